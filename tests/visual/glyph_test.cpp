// Outline buffers to poly-Bézier contours: fixed-point rounding, lines as degenerate cubics,
// quadratic splines with implied midpoints, closing, flipping; the ordered set; a DejaVu Sans
// glyph read through FreeType.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

#include "visual/glyph.h"
#include "visual_fixture.h"

using visual::glyph_point;

namespace {

int32 fixed(double v) { return static_cast<int32>(v * 65536); }

// Builds an outline buffer: one polygon of records.
struct outline_buffer {
  std::vector<unsigned char> bytes;
  std::size_t polygon = 0;
  void put(uint32 v) { bytes.insert(bytes.end(), reinterpret_cast<unsigned char*>(&v), reinterpret_cast<unsigned char*>(&v) + 4); }
  void start(double x, double y) {
    polygon = bytes.size();
    put(16), put(visual::tt_polygon_type), put(static_cast<uint32>(fixed(x))), put(static_cast<uint32>(fixed(y)));
  }
  void record(uint16_t kind, std::initializer_list<std::pair<double, double>> points) {
    const uint32 head = kind | static_cast<uint32>(points.size()) << 16;
    put(head);
    for (const auto& p : points) put(static_cast<uint32>(fixed(p.first))), put(static_cast<uint32>(fixed(p.second)));
    const uint32 size = static_cast<uint32>(bytes.size() - polygon);
    std::memcpy(&bytes[polygon], &size, 4);
  }
  visual::glyph convert(int32 flip) const {
    visual::glyph g;
    g.initialize(bytes.data(), static_cast<uint32>(bytes.size()), flip);
    return g;
  }
};

TEST(glyph, start_points_round_halves_up) {
  for (const auto& [x, y, rx, ry] : {std::tuple{1.5, 2.5, 2, 3}, std::tuple{-1.5, 0.25, -1, 0}}) {
    outline_buffer b;
    b.start(x, y);
    const auto g = b.convert(0);
    ASSERT_EQ(g.contours.size(), 1u);
    EXPECT_EQ(g.contours[0][0], (glyph_point{rx, -ry}));
  }
}

TEST(glyph, lines_become_degenerate_cubics_and_contours_close) {
  outline_buffer open;
  open.start(0, 0);
  open.record(visual::tt_prim_line, {{10, 0}, {10, 10}, {0, 10}});
  const auto g = open.convert(100);
  ASSERT_EQ(g.contours[0].size(), 13u);
  // The first segment: end, start, end; flipped against 100.
  EXPECT_EQ(g.contours[0][1], (glyph_point{10, 100}));
  EXPECT_EQ(g.contours[0][2], (glyph_point{0, 100}));
  EXPECT_EQ(g.contours[0][12], (glyph_point{0, 100}));
  outline_buffer closed;
  closed.start(0, 0);
  closed.record(visual::tt_prim_line, {{10, 0}, {10, 10}, {0, 10}, {0, 0}});
  EXPECT_EQ(closed.convert(0).contours[0].size(), 13u);
  // y = 30 is stored at 70 with flip height 100.
  outline_buffer one;
  one.start(5, 30);
  EXPECT_EQ(one.convert(100).contours[0][0].y, 70);
  // Nothing that is not a polygon header is read.
  visual::glyph untouched;
  const uint32 junk[4] = {16, 7, 0, 0};
  untouched.initialize(junk, sizeof junk, 0);
  untouched.initialize(nullptr, 0, 0);
  EXPECT_TRUE(untouched.contours.empty());
}

TEST(glyph, quadratic_splines_end_at_midpoints_until_the_last_point) {
  outline_buffer two;
  two.start(0, 0);
  two.record(visual::tt_prim_qspline, {{30, 30}, {60, 0}});
  const auto a = two.convert(0).contours[0];
  // One cubic: a + (b − a)·2/3, b + (c − b)/3, c; then the closing triple.
  ASSERT_EQ(a.size(), 1u + 3 + 3);
  EXPECT_EQ(a[1], (glyph_point{20, -20}));
  EXPECT_EQ(a[2], (glyph_point{40, -20}));
  EXPECT_EQ(a[3], (glyph_point{60, 0}));
  outline_buffer three;
  three.start(0, 0);
  three.record(visual::tt_prim_qspline, {{30, 30}, {60, 30}, {90, 0}});
  const auto b = three.convert(0).contours[0];
  ASSERT_EQ(b.size(), 1u + 6 + 3);
  EXPECT_EQ(b[3], (glyph_point{45, -30}));
  EXPECT_EQ(b[6], (glyph_point{90, 0}));
}

TEST(glyph, sets_stay_ordered_and_find_the_first_of_equal_codes) {
  visual::glyph_set set;
  for (const uint32 code : {67u, 66u, 65u, 66u}) {
    visual::glyph g;
    g.code = code;
    set.add(g);
  }
  EXPECT_EQ(set.find_index(66), 1);
  EXPECT_EQ(set.find_index(68), -1);
  EXPECT_EQ(set.get_glyph(65)->code, 65u);
  EXPECT_EQ(set.get_glyph(0xFFFFFFE9u), nullptr);
}

TEST(glyph, a_dejavu_sans_glyph_gives_freetypes_points) {
  const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(font)) GTEST_SKIP() << "DejaVu Sans is not installed";
  const auto buffer = visual::freetype_outline_buffer(font, 'L');
  ASSERT_FALSE(buffer.empty());
  visual::glyph g;
  g.initialize(buffer.data(), static_cast<uint32>(buffer.size()), 0);
  // The oracle: FreeType's own points of the glyph in font units.
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(library, font.c_str(), 0, &face), 0);
  ASSERT_EQ(FT_Load_Char(face, 'L', FT_LOAD_NO_SCALE), 0);
  const FT_Outline& o = face->glyph->outline;
  ASSERT_EQ(g.contours.size(), static_cast<std::size_t>(o.n_contours));
  // "L" is straight lines only: its contour is a start point and one degenerate cubic per corner,
  // each ending at the next corner, flipped (flip height 0) and back at the start.
  const auto& c = g.contours[0];
  ASSERT_EQ(c.size(), 1u + 3u * static_cast<std::size_t>(o.n_points));
  for (int k = 0; k < o.n_points; ++k) {
    const glyph_point want{static_cast<int32>(o.points[(k + 1) % o.n_points].x), -static_cast<int32>(o.points[(k + 1) % o.n_points].y)};
    EXPECT_EQ(c[3u * k + 3], want) << k;
    EXPECT_EQ(c[3u * k + 1], want) << k;
  }
  EXPECT_EQ(c.front(), c.back());
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

}  // namespace
