// Glyph outlines as GDI records, read back against FreeType's own decomposition of the same
// face (the font file the DC answers with GetFontData), and the gray bitmaps' levels.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gdi/gdi.h"

namespace {

// One segment of a contour: kind 0 move, 1 line, 2 quadratic, 3 cubic; points in 26.6 pixels.
struct outline_segment {
  // The kind fixes the number of points: one for a move or a line, two for a quadratic, three for
  // a cubic. The last point is where the segment ends, so the tests read points.back() without
  // looking at the kind. The start is not stored; it is the end of the segment before.
  int kind;
  std::vector<FT_Vector> points;
};
using outline_path = std::vector<outline_segment>;

// Little-endian bytes. The top byte is widened to unsigned before its shift, since a value of 0x80
// or more would not fit in a signed int. The result is signed so that coordinates can be negative:
// 00 80 FF FF reads as -32768, which read_point turns into -32, half a pixel left of the origin.
std::int32_t read32(const unsigned char* p) {
  return static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t read16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// A POINTFX (16.16) as 26.6; the records carry 26.6 values exactly.
FT_Vector read_point(const unsigned char* p) { return FT_Vector{read32(p) / 1024, read32(p + 4) / 1024}; }

// Reads GDI's records the way a consumer does: quadratic records are TrueType splines whose
// on-curve points between two controls are implied midpoints.
outline_path parse_records(const std::vector<unsigned char>& data, bool& well_formed) {
  // On malformed data the path holds what was read up to that point, so callers must check
  // well_formed before comparing. Empty data is well formed and gives an empty path.
  outline_path path;
  well_formed = true;
  std::size_t at = 0;
  while (at < data.size()) {
    // The polygon's byte length counts from the start of its header, so it includes the 16 bytes
    // skipped below: length, type and start point.
    const std::size_t polygon_end = at + static_cast<std::uint32_t>(read32(&data[at]));
    if (polygon_end > data.size() || read32(&data[at + 4]) != static_cast<std::int32_t>(TT_POLYGON_TYPE)) {
      well_formed = false;
      return path;
    }
    FT_Vector pen = read_point(&data[at + 8]);
    path.push_back({0, {pen}});
    at += 16;
    while (at < polygon_end) {
      // A curve record is a 16-bit type, a 16-bit point count and then 8 bytes for each point.
      // With three points it takes 4 + 8 * 3 = 28 bytes.
      const int type = read16(&data[at]);
      const int count = read16(&data[at + 2]);
      std::vector<FT_Vector> pts;
      for (int i = 0; i < count; ++i) pts.push_back(read_point(&data[at + 4 + 8 * static_cast<std::size_t>(i)]));
      at += 4 + 8 * static_cast<std::size_t>(count);
      if (type == TT_PRIM_LINE) {
        for (const FT_Vector& p : pts) path.push_back({1, {p}});
      } else if (type == TT_PRIM_QSPLINE) {
        // The last point is on the curve and the ones before it are controls, so a record of n
        // points gives n - 1 curves. For c0, c1, e the first curve ends at the midpoint of c0 and
        // c1, and the second runs from there through c1 to e. The integer halving matches the one
        // in FT_Outline_Decompose, which lets the test compare points exactly.
        for (int i = 0; i + 1 < count; ++i) {
          const FT_Vector end = i + 2 == count ? pts[static_cast<std::size_t>(i + 1)]
                                               : FT_Vector{(pts[static_cast<std::size_t>(i)].x + pts[static_cast<std::size_t>(i + 1)].x) / 2,
                                                           (pts[static_cast<std::size_t>(i)].y + pts[static_cast<std::size_t>(i + 1)].y) / 2};
          path.push_back({2, {pts[static_cast<std::size_t>(i)], end}});
        }
      } else if (type == TT_PRIM_CSPLINE && count % 3 == 0) {
        // Each cubic takes three points, two controls and an end, so six points make two curves.
        for (int i = 0; i < count; i += 3)
          path.push_back({3, {pts[static_cast<std::size_t>(i)], pts[static_cast<std::size_t>(i + 1)], pts[static_cast<std::size_t>(i + 2)]}});
      } else {
        well_formed = false;
        return path;
      }
    }
    // The records must end exactly where the header said. An overrun leaves the loop as well, and
    // is caught here.
    if (at != polygon_end) well_formed = false;
  }
  return path;
}

outline_path freetype_path(FT_Outline& outline) {
  outline_path path;
  // Value initialisation leaves shift and delta at zero, so the points arrive in plain 26.6 units.
  // The callbacks are lambdas without captures because FreeType takes C function pointers; the
  // path reaches them through the user pointer, and returning 0 keeps the decomposition going.
  FT_Outline_Funcs funcs{};
  funcs.move_to = [](const FT_Vector* to, void* user) {
    static_cast<outline_path*>(user)->push_back({0, {*to}});
    return 0;
  };
  funcs.line_to = [](const FT_Vector* to, void* user) {
    static_cast<outline_path*>(user)->push_back({1, {*to}});
    return 0;
  };
  funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* user) {
    static_cast<outline_path*>(user)->push_back({2, {*c, *to}});
    return 0;
  };
  funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    static_cast<outline_path*>(user)->push_back({3, {*c1, *c2, *to}});
    return 0;
  };
  FT_Outline_Decompose(&outline, &funcs, &path);
  return path;
}

// Holds one font twice: selected into a GDI device context, and opened by FreeType from the bytes
// that context returns. Both are set to the same pixel size, so outlines from the two sides can be
// compared number by number.
class glyph_outline : public ::testing::Test {
protected:
  void SetUp() override {
    dc = CreateCompatibleDC(nullptr);
    LOGFONTW logical{};
    // A negative height asks for the em size rather than the cell height: 32 pixels per em.
    // FT_Set_Char_Size below gives the same, 32 points at 72 dpi.
    logical.lfHeight = -32;
    const char16_t face[] = u"DejaVu Sans";
    // sizeof counts the terminator too: 12 units of 2 bytes, 24 in all.
    std::memcpy(logical.lfFaceName, face, sizeof face);
    font = CreateFontIndirectW(&logical);
    SelectObject(dc, font);
    file.resize(GetFontData(dc, 0, 0, nullptr, 0));
    // A failed ASSERT leaves SetUp at once and the test body is skipped, but TearDown still runs.
    // That is why it checks the FreeType handles for null.
    ASSERT_GT(file.size(), 1000u);
    ASSERT_EQ(GetFontData(dc, 0, 0, file.data(), static_cast<DWORD>(file.size())), file.size());
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    // FreeType reads from this buffer for as long as the face is open and makes no copy, so file
    // must not be resized or freed before FT_Done_Face.
    ASSERT_EQ(FT_New_Memory_Face(library, file.data(), static_cast<FT_Long>(file.size()), 0, &ft), 0);
    FT_Set_Char_Size(ft, 0, 32 * 64, 72, 72);
  }
  void TearDown() override {
    if (ft != nullptr) FT_Done_Face(ft);
    if (library != nullptr) FT_Done_FreeType(library);
    // The context goes first, because a font should not be deleted while it is still selected into
    // one.
    DeleteDC(dc);
    DeleteObject(font);
  }
  // Asks for the size, then fetches the data in a second call with the same arguments. A size of
  // zero is a valid answer for a glyph without contours and gives an empty vector. The checks are
  // EXPECTs because ASSERT cannot be used in a function that returns a value.
  std::vector<unsigned char> records(UINT character, UINT format, GLYPHMETRICS& gm, const MAT2& m = identity) {
    const DWORD size = GetGlyphOutlineA(dc, character, format, &gm, 0, nullptr, &m);
    EXPECT_NE(size, GDI_ERROR_DWORD);
    if (size == GDI_ERROR_DWORD) return {};
    std::vector<unsigned char> out(size);
    if (size > 0) {
      EXPECT_EQ(GetGlyphOutlineA(dc, character, format, &gm, size, out.data(), &m), size);
    }
    return out;
  }
  // FIXED stores the fraction before the whole part, so {0, 1} is 1.0 and {0, 0} is zero.
  static constexpr MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  HDC dc = nullptr;
  HFONT font = nullptr;
  std::vector<unsigned char> file;
  FT_Library library = nullptr;
  FT_Face ft = nullptr;
};

TEST_F(glyph_outline, native_records_are_freetypes_outline) {
  // Straight-sided, curved, and several contours.
  for (const char c : {'H', 'O', 'S', 'g', '%', 'e'}) {
    SCOPED_TRACE(c);
    GLYPHMETRICS gm{};
    const std::vector<unsigned char> data = records(static_cast<UINT>(c), GGO_NATIVE, gm);
    bool well_formed = false;
    const outline_path ours = parse_records(data, well_formed);
    ASSERT_TRUE(well_formed);
    // Without FT_LOAD_NO_BITMAP an embedded bitmap could be loaded in place of the outline.
    ASSERT_EQ(FT_Load_Glyph(ft, FT_Get_Char_Index(ft, static_cast<FT_ULong>(c)), FT_LOAD_NO_BITMAP), 0);
    const outline_path theirs = freetype_path(ft->glyph->outline);
    // FreeType emits the segment that closes a contour, so equal counts require the records to
    // spell it out too. Stopping here also keeps the index below within both paths.
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
      ASSERT_EQ(ours[i].kind, theirs[i].kind) << i;
      for (std::size_t k = 0; k < ours[i].points.size(); ++k) {
        EXPECT_EQ(ours[i].points[k].x, theirs[i].points[k].x) << i << ' ' << k;
        EXPECT_EQ(ours[i].points[k].y, theirs[i].points[k].y) << i << ' ' << k;
      }
    }
    // The black box holds the outline's control box on whole pixels; the advance is FreeType's.
    FT_BBox box{};
    FT_Outline_Get_CBox(&ft->glyph->outline, &box);
    // The shift rounds down and adding 63 first rounds up. With xMin -10 and xMax 70 the box runs
    // from -1 to 2 and is 3 pixels wide.
    EXPECT_EQ(gm.gmptGlyphOrigin.x, box.xMin >> 6);
    EXPECT_EQ(gm.gmptGlyphOrigin.y, (box.yMax + 63) >> 6);
    EXPECT_EQ(static_cast<long>(gm.gmBlackBoxX), ((box.xMax + 63) >> 6) - (box.xMin >> 6));
    // Adding 32 rounds to the nearest pixel: 1250 is 19.53 pixels and gives 20.
    EXPECT_EQ(gm.gmCellIncX, (ft->glyph->advance.x + 32) >> 6);
  }
  // 'O' is curves only, and runs of implied midpoints share one record: fewer records than curves.
  GLYPHMETRICS gm{};
  const std::vector<unsigned char> o = records('O', GGO_NATIVE, gm);
  std::size_t curve_records = 0, at = 0;
  // Walks the raw bytes again, since parse_records has already split the runs and no longer shows
  // where a record ended.
  while (at < o.size()) {
    const std::size_t end = at + static_cast<std::uint32_t>(read32(&o[at]));
    for (at += 16; at < end; at += 4 + 8 * static_cast<std::size_t>(read16(&o[at + 2])))
      if (read16(&o[at]) == TT_PRIM_QSPLINE) ++curve_records;
  }
  bool well_formed = false;
  const outline_path parsed = parse_records(o, well_formed);
  const auto curves = static_cast<std::size_t>(std::count_if(parsed.begin(), parsed.end(), [](const outline_segment& s) { return s.kind == 2; }));
  EXPECT_GT(curves, 0u);
  EXPECT_LT(curve_records, curves);
}

TEST_F(glyph_outline, bezier_records_are_the_same_curves_as_cubics) {
  for (const char c : {'O', 'a', 'H'}) {
    SCOPED_TRACE(c);
    GLYPHMETRICS gm{};
    bool well_formed = false;
    const outline_path ours = parse_records(records(static_cast<UINT>(c), GGO_BEZIER, gm), well_formed);
    ASSERT_TRUE(well_formed);
    ASSERT_EQ(FT_Load_Glyph(ft, FT_Get_Char_Index(ft, static_cast<FT_ULong>(c)), FT_LOAD_NO_BITMAP), 0);
    const outline_path theirs = freetype_path(ft->glyph->outline);
    ASSERT_EQ(ours.size(), theirs.size());
    // The current point on FreeType's side. A quadratic does not store its start, which the first
    // control's formula needs, so this is updated after every segment, moves included.
    FT_Vector pen{};
    for (std::size_t i = 0; i < ours.size(); ++i) {
      const outline_segment& t = theirs[i];
      const outline_segment& o = ours[i];
      if (t.kind == 2) {
        // Degree elevation: controls at two thirds towards the quadratic's control, within a 64th.
        ASSERT_EQ(o.kind, 3) << i;
        const FT_Vector& q = t.points[0];
        const FT_Vector& end = t.points[1];
        // On one axis, a start of 0, a control of 30 and an end of 60 give cubic controls at 20
        // and 40.
        EXPECT_NEAR(o.points[0].x, pen.x + 2.0 * (q.x - pen.x) / 3, 1.0) << i;
        EXPECT_NEAR(o.points[0].y, pen.y + 2.0 * (q.y - pen.y) / 3, 1.0) << i;
        EXPECT_NEAR(o.points[1].x, end.x + 2.0 * (q.x - end.x) / 3, 1.0) << i;
        EXPECT_NEAR(o.points[1].y, end.y + 2.0 * (q.y - end.y) / 3, 1.0) << i;
        EXPECT_EQ(o.points[2].x, end.x);
        EXPECT_EQ(o.points[2].y, end.y);
      } else {
        ASSERT_EQ(o.kind, t.kind) << i;
        EXPECT_EQ(o.points.back().x, t.points.back().x);
        EXPECT_EQ(o.points.back().y, t.points.back().y);
      }
      pen = t.points.back();
    }
  }
}

TEST_F(glyph_outline, sizes_transforms_and_errors) {
  GLYPHMETRICS gm{};
  // A space has no contours: no records, a one-pixel box.
  EXPECT_EQ(GetGlyphOutlineA(dc, ' ', GGO_NATIVE, &gm, 0, nullptr, &identity), 0u);
  EXPECT_EQ(gm.gmBlackBoxX, 1u);
  // Too small a buffer fails; a glyph index asks for the same glyph.
  const DWORD size = GetGlyphOutlineA(dc, 'H', GGO_NATIVE, &gm, 0, nullptr, &identity);
  std::vector<unsigned char> small(size - 1);
  // Cleared so that the code checked below cannot be left over from an earlier call.
  SetLastError(0);
  EXPECT_EQ(GetGlyphOutlineA(dc, 'H', GGO_NATIVE, &gm, size - 1, small.data(), &identity), GDI_ERROR_DWORD);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(GetGlyphOutlineA(dc, FT_Get_Char_Index(ft, 'H'), GGO_NATIVE | GGO_GLYPH_INDEX, &gm, 0, nullptr, &identity), size);
  // The matrix applies: mirrored in x, every x changes sign.
  GLYPHMETRICS plain{}, mirrored{};
  // The first entry scales x by -1.0; the last leaves y alone.
  const MAT2 mirror{{0, -1}, {0, 0}, {0, 0}, {0, 1}};
  bool ok1 = false, ok2 = false;
  const outline_path a = parse_records(records('L', GGO_NATIVE, plain), ok1);
  const outline_path b = parse_records(records('L', GGO_NATIVE, mirrored, mirror), ok2);
  ASSERT_TRUE(ok1 && ok2);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].points.back().x, -b[i].points.back().x) << i;
    EXPECT_EQ(a[i].points.back().y, b[i].points.back().y) << i;
  }
  EXPECT_EQ(mirrored.gmCellIncX, -plain.gmCellIncX);
  // Unhinted, the points are FreeType's unhinted ones.
  bool ok3 = false;
  const outline_path loose = parse_records(records('O', GGO_NATIVE | GGO_UNHINTED, plain), ok3);
  ASSERT_TRUE(ok3);
  ASSERT_EQ(FT_Load_Glyph(ft, FT_Get_Char_Index(ft, 'O'), FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING), 0);
  const outline_path unhinted = freetype_path(ft->glyph->outline);
  ASSERT_EQ(loose.size(), unhinted.size());
  for (std::size_t i = 0; i < loose.size(); ++i) {
    EXPECT_EQ(loose[i].points.back().x, unhinted[i].points.back().x) << i;
    EXPECT_EQ(loose[i].points.back().y, unhinted[i].points.back().y) << i;
  }
  // An unknown format and a missing matrix are refused.
  SetLastError(0);
  EXPECT_EQ(GetGlyphOutlineA(dc, 'H', 9, &gm, 0, nullptr, &identity), GDI_ERROR_DWORD);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetGlyphOutlineA(dc, 'H', GGO_NATIVE, &gm, 0, nullptr, nullptr), GDI_ERROR_DWORD);
}

TEST_F(glyph_outline, gray_bitmaps_have_their_levels) {
  struct gray_case {
    UINT format;
    int top;
  };
  GLYPHMETRICS reference{};
  // The finest scale, 0 to 64, serves as the reference for all three formats.
  const std::vector<unsigned char> eight = records('W', GGO_GRAY8_BITMAP, reference);
  for (const gray_case& g : {gray_case{GGO_GRAY2_BITMAP, 4}, gray_case{GGO_GRAY4_BITMAP, 16}, gray_case{GGO_GRAY8_BITMAP, 64}}) {
    SCOPED_TRACE(g.format);
    GLYPHMETRICS gm{};
    const std::vector<unsigned char> bits = records('W', g.format, gm);
    EXPECT_EQ(gm.gmBlackBoxX, reference.gmBlackBoxX);
    EXPECT_EQ(gm.gmBlackBoxY, reference.gmBlackBoxY);
    // Every format stores one byte per pixel, whatever its number of levels, so the sizes agree.
    ASSERT_EQ(bits.size(), eight.size());
    EXPECT_EQ(*std::max_element(bits.begin(), bits.end()), g.top);
    // Coarser levels are the finer ones rounded down the scale: never brighter by more than one.
    for (std::size_t i = 0; i < bits.size(); ++i) {
      EXPECT_LE(bits[i], g.top);
      // Scaled to 64, a level of 3 out of 4 is 48 and may differ from the fine value by 16. For
      // the 64-level format itself the margin is 1.
      EXPECT_NEAR(bits[i] * 64.0 / g.top, eight[i], 64.0 / g.top) << i;
    }
  }
}

}  // namespace
