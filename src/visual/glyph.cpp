// Outline buffers to poly-Bézier contours, the ordered glyph set, and outline buffers from
// FreeType.
#include "visual/glyph.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstring>

namespace visual {

namespace {

// 16.16 fixed point: fraction below, signed integer part above.
int32 round_fixed(int32 value) {
  // The right shift floors and the low 16 bits then decide the rounding, so halves go up for both
  // signs: 0x18000 (1.5) becomes 2, while -0x18000 (-1.5) floors to -2 and becomes -1.
  const int32 whole = value >> 16;
  return (value & 0xFFFF) >= 0x8000 ? whole + 1 : whole;
}

template <class T>
T read_at(const unsigned char* p) {
  T v;
  // Copying the bytes lets a value be read at an offset that is not aligned for T, which a pointer
  // cast would not allow.
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

void glyph::initialize(const void* buffer, uint32 size, int32 flip_height) {
  if (buffer == nullptr) return;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  uint32 at = 0;
  // Each pass turns one polygon into one contour. A malformed header ends the loop, and the
  // contours already appended stay.
  while (at + 16 <= size) {
    const uint32 polygon_size = read_at<uint32>(bytes + at);
    const uint32 type = read_at<uint32>(bytes + at + 4);
    // Comparing with size - at avoids adding an untrusted length to the offset, and the minimum of
    // 16 makes the outer loop move forward.
    if (type != tt_polygon_type || polygon_size < 16 || polygon_size > size - at) break;
    // The pen stays in unrounded 16.16. Points are rounded only when stored, so rounding errors do
    // not build up along a contour.
    int32 cx = read_at<int32>(bytes + at + 8), cy = read_at<int32>(bytes + at + 12);
    std::vector<glyph_point> points{{round_fixed(cx), round_fixed(cy)}};
    const uint32 end = at + polygon_size;
    uint32 record = at + 16;
    while (record + 4 <= end) {
      const uint16_t kind = read_at<uint16_t>(bytes + record);
      const uint16_t count = read_at<uint16_t>(bytes + record + 2);
      // A record is a 4-byte head plus 8 bytes a point, so 3 points take 28 bytes. One that runs
      // past its polygon ends the record loop.
      const uint32 next = record + 4 + 8u * count;
      if (next > end) break;
      auto fx = [&](int i) { return read_at<int32>(bytes + record + 4 + 8 * i); };
      auto fy = [&](int i) { return read_at<int32>(bytes + record + 8 + 8 * i); };
      if (kind == tt_prim_line) {
        for (int i = 0; i < count; ++i) {
          const glyph_point s{round_fixed(cx), round_fixed(cy)}, e{round_fixed(fx(i)), round_fixed(fy(i))};
          // As a cubic, a line from s to e has the controls e and s. Its position along the line
          // is 3t - 6t² + 4t³, which never runs backwards, so the curve covers exactly the
          // straight segment.
          points.insert(points.end(), {e, s, e});
          cx = fx(i), cy = fy(i);
        }
      } else if (kind == tt_prim_qspline && count >= 2) {
        // Points before the last are controls, and two neighbouring controls imply an on-curve
        // point midway. With B0, B1, E the first curve ends at the middle of B0 and B1, the second
        // at E. The sum is taken in 64 bits so that it cannot overflow.
        for (int i = 0; i + 1 < count; ++i) {
          const bool last = i + 2 == count;
          const int32 ex = last ? fx(i + 1) : static_cast<int32>((static_cast<int64_t>(fx(i)) + fx(i + 1)) / 2);
          const int32 ey = last ? fy(i + 1) : static_cast<int32>((static_cast<int64_t>(fy(i)) + fy(i + 1)) / 2);
          const glyph_point a{round_fixed(cx), round_fixed(cy)}, b{round_fixed(fx(i)), round_fixed(fy(i))}, c{round_fixed(ex), round_fixed(ey)};
          // Raises the quadratic a, b, c to a cubic: the controls lie two thirds of the way from a
          // to b and one third from b to c. For x values 0, 6, 12 this stores 4, 8, 12.
          points.push_back({a.x + (b.x - a.x) * 2 / 3, a.y + (b.y - a.y) * 2 / 3});
          points.push_back({b.x + (c.x - b.x) / 3, b.y + (c.y - b.y) / 3});
          points.push_back(c);
          cx = ex, cy = ey;
        }
      }
      record = next;
    }
    // An open contour gets a closing line in the same e, s, e form, which keeps the count at 1 +
    // 3n.
    if (!(points.back() == points.front())) points.insert(points.end(), {points.front(), points.back(), points.front()});
    // Flipping waits until the contour is closed, so each point is mirrored once: with a flip
    // height of 20, y = 5 becomes 15.
    for (auto& p : points) p.y = flip_height - p.y;
    contours.push_back(std::move(points));
    at = end;
  }
}

int32 glyph_set::add(const glyph& g) {
  const auto index = static_cast<int32>(size());
  push_back(g);
  // Stability keeps glyphs with equal codes in the order they were added. The index was taken
  // before sorting: adding code 5 to {3, 9} returns 2, though the glyph ends up at 1.
  std::stable_sort(begin(), end());
  return index;
}

int32 glyph_set::find_index(uint32 code) const {
  // The binary search relies on the order add leaves, so changing a stored code or pushing through
  // the vector interface would break it.
  const auto found = std::lower_bound(begin(), end(), code, [](const glyph& g, uint32 c) { return g.code < c; });
  return found != end() && found->code == code ? static_cast<int32>(found - begin()) : -1;
}

const glyph* glyph_set::get_glyph(uint32 code) const {
  const int32 i = find_index(code);
  // The pointer refers to the vector's own storage; a later add can move the elements and leave it
  // stale.
  return i < 0 ? nullptr : &(*this)[static_cast<std::size_t>(i)];
}

namespace {

// Bytes go out in the machine's own order, which is also how read_at takes them back in.
void put32(std::vector<unsigned char>& out, uint32 v) {
  const auto* p = reinterpret_cast<const unsigned char*>(&v);
  out.insert(out.end(), p, p + 4);
}
void put16(std::vector<unsigned char>& out, uint16_t v) {
  const auto* p = reinterpret_cast<const unsigned char*>(&v);
  out.insert(out.end(), p, p + 2);
}
// The value must fit the signed 16-bit integer part: 32767 still fits, 32768 would overflow.
int32 to_fixed(FT_Pos v) { return static_cast<int32>(v) * 65536; }

}  // namespace

std::vector<unsigned char> freetype_outline_buffer(const std::string& font_file, uint32 code) {
  std::vector<unsigned char> out;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return out;
  FT_Face face = nullptr;
  if (FT_New_Face(library, font_file.c_str(), 0, &face) == 0) {
    const FT_UInt index = FT_Get_Char_Index(face, code);
    // Index 0 means the font has no glyph for the code. Without scaling, coordinates arrive in
    // whole font units, and the format test rejects glyphs that carry no outline.
    if (index != 0 && FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE) == 0 && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      const FT_Outline& o = face->glyph->outline;
      int first = 0;
      for (int c = 0; c < o.n_contours; ++c) {
        // FreeType stores the index of each contour's last point, so the first one is carried over
        // from the contour before.
        const int last = o.contours[c], n = last - first + 1;
        auto on = [&](int k) { return (FT_CURVE_TAG(o.tags[first + (k % n)]) == FT_CURVE_TAG_ON); };
        auto point = [&](int k) { return o.points[first + (k % n)]; };
        // The contour starts at an on-curve point (or the midpoint of two off-curve ones).
        int start = 0;
        while (start < n && !on(start)) ++start;
        // With no on-curve point, the origin lies between points 0 and 1. The walk then takes
        // points 1 to n - 1, then point 0, and returns to the origin.
        FT_Vector origin = start < n ? point(start) : FT_Vector{(point(0).x + point(1 % n).x) / 2, (point(0).y + point(1 % n).y) / 2};
        if (start == n) start = 0;
        std::vector<unsigned char> records;
        int k = 1;
        while (k <= n) {
          if (on(start + k)) {
            std::vector<FT_Vector> line;
            while (k <= n && on(start + k)) line.push_back(k == n ? origin : point(start + k)), ++k;
            put16(records, tt_prim_line), put16(records, static_cast<uint16_t>(line.size()));
            for (const auto& p : line) put32(records, to_fixed(p.x)), put32(records, to_fixed(p.y));
          } else {
            std::vector<FT_Vector> spline;
            while (k <= n && !on(start + k)) spline.push_back(point(start + k)), ++k;
            // The on-curve point that ends the run belongs to this record, so k steps past it.
            // Once the walk is round, the origin ends the curve, and initialize finds the contour
            // closed.
            spline.push_back(k >= n ? origin : point(start + k));
            ++k;
            put16(records, tt_prim_qspline), put16(records, static_cast<uint16_t>(spline.size()));
            for (const auto& p : spline) put32(records, to_fixed(p.x)), put32(records, to_fixed(p.y));
          }
        }
        // The size includes the header, which is why the records are gathered first: a triangle of
        // three on-curve points has 4 + 24 record bytes and a size of 44.
        put32(out, static_cast<uint32>(16 + records.size()));
        put32(out, tt_polygon_type);
        put32(out, to_fixed(origin.x));
        put32(out, to_fixed(origin.y));
        out.insert(out.end(), records.begin(), records.end());
        first = last + 1;
      }
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return out;
}

}  // namespace visual
