// Glyph contours and point arrays drawn on a graphics: what each helper asks of the graphics
// (mapping, path bracket, poly-Béziers), a DejaVu Sans glyph drawn against FreeType's own outline,
// and text with a four-way outline.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "draw2d/graphics.h"
#include "platform/gdi/gdi.h"
#include "visual/glyph_drawing.h"
#include "visual_fixture.h"

using namespace visual_fixture;

namespace {

// A graphics that notes the calls the helpers make and keeps its mapping as GDI does.
class noting_graphics : public draw2d::graphics {
public:
  ::size get_window_ext() override { return window; }
  ::size set_window_ext(int32 cx, int32 cy) override { return std::exchange(window, ::size(cx, cy)); }
  ::size get_viewport_ext() override { return viewport; }
  ::size set_viewport_ext(int32 cx, int32 cy) override { return std::exchange(viewport, ::size(cx, cy)); }
  ::size scale_viewport_ext(int32 xn, int32 xd, int32 yn, int32 yd) override {
    calls.push_back("scale " + std::to_string(xn) + "/" + std::to_string(xd) + " " + std::to_string(yn) + "/" + std::to_string(yd));
    // Multiplying before dividing keeps the integer result exact where it can be: a viewport of 1
    // scaled by 500/1 becomes 500. The old extent is returned, as from the setters, so a helper
    // can put it back.
    return std::exchange(viewport, ::size(viewport.cx * xn / xd, viewport.cy * yn / yd));
  }
  point get_viewport_org() override { return origin; }
  point set_viewport_org(int32 x, int32 y) override { return std::exchange(origin, point(x, y)); }
  point offset_viewport_org(int32 dx, int32 dy) override { return std::exchange(origin, point(origin.x + dx, origin.y + dy)); }
  bool poly_bezier(const point* points, int32 count) override {
    // The origin is noted at the moment of drawing, so the log shows that the shift was in force
    // then, even though it is undone afterwards.
    calls.push_back("bezier " + std::to_string(count) + " at " + std::to_string(origin.x) + "," + std::to_string(origin.y));
    // The points are copied, so they can be compared after the helper has returned and its array
    // may be gone.
    drawn.emplace_back(points, points + count);
    return true;
  }
  bool begin_path() override { return note("begin"); }
  bool end_path() override { return note("end"); }
  bool stroke_path() override { return note("stroke"); }
  bool stroke_and_fill_path() override { return note("stroke and fill"); }

  bool note(const char* what) {
    calls.emplace_back(what);
    return true;
  }
  ::size window{1000, 1000}, viewport{1, 1};
  // A start away from zero tells a shift from a plain set: moving by 10,20 gives 13,24, where
  // setting would give 10,20.
  point origin{3, 4};
  std::vector<std::string> calls;
  std::vector<std::vector<point>> drawn;
};

// Each contour has one start point and three points per cubic, 7 = 1 + 2·3 and 4 = 1 + 3. The
// different counts tell the two apart in the log.
visual::glyph two_contours() {
  visual::glyph g;
  g.contours.push_back({{0, 0}, {5, 0}, {0, 0}, {5, 0}, {0, 0}, {5, 0}, {0, 0}});
  g.contours.push_back({{1, 1}, {2, 1}, {1, 1}, {2, 1}});
  return g;
}

TEST(glyph_drawing, helpers_map_by_point_and_scale_and_give_the_mapping_back) {
  noting_graphics g;
  const visual::glyph glyph = two_contours();
  ASSERT_TRUE(visual::draw_glyph_contours(&g, glyph, POINT{10, 20}, 0.5));
  // The numerator is the scale times 1000: 500 over a window of 1000 is 0.5. One scaling serves
  // both contours, and the second is drawn at the same origin as the first.
  EXPECT_EQ(g.calls, (std::vector<std::string>{"scale 500/1 500/1", "bezier 7 at 13,24", "bezier 4 at 13,24"}));
  ASSERT_EQ(g.drawn.size(), 2u);
  // Points must arrive in the glyph's own coordinates, since size and place come from the mapping
  // alone.
  for (std::size_t c = 0; c < 2; ++c)
    for (std::size_t i = 0; i < glyph.contours[c].size(); ++i)
      EXPECT_EQ(g.drawn[c][i], point(glyph.contours[c][i].x, glyph.contours[c][i].y));
  // The viewport extent comes back too: a second call scales from where the first began.
  EXPECT_EQ(g.origin, point(3, 4));
  EXPECT_EQ(g.viewport, ::size(1, 1));
  EXPECT_EQ(g.window, ::size(1000, 1000));

  g.calls.clear();
  const auto& points = glyph.contours[0];
  ASSERT_TRUE(visual::fill_glyph_path(&g, points.data(), static_cast<int32>(points.size()), POINT{-3, 0}, 0.001));
  // The shift of -3 from the restored origin 3,4 gives 0,4; had the first call left its shift
  // behind, this would read 10,24.
  EXPECT_EQ(g.calls, (std::vector<std::string>{"scale 1/1 1/1", "begin", "bezier 7 at 0,4", "end", "stroke and fill"}));
  g.calls.clear();
  ASSERT_TRUE(visual::stroke_glyph_path(&g, points.data(), static_cast<int32>(points.size()), POINT{0, 0}, 2.0));
  EXPECT_EQ(g.calls, (std::vector<std::string>{"scale 2000/1 2000/1", "begin", "bezier 7 at 3,4", "end", "stroke"}));
  EXPECT_EQ(g.viewport, ::size(1, 1));
  EXPECT_FALSE(visual::stroke_glyph_path(&g, nullptr, 0, POINT{0, 0}, 1.0));
}

TEST(glyph_drawing, the_bounding_rectangle_starts_back_by_the_origin_and_reaches_the_black_box) {
  visual::glyph g;
  g.metrics.origin_x = 2, g.metrics.origin_y = 10;
  g.metrics.black_box_x = 8, g.metrics.black_box_y = 12;
  const RECT r = g.get_bounding_rect(100, 50);
  EXPECT_EQ(r.left, 98);
  EXPECT_EQ(r.top, 40);
  // Right and bottom are measured from the given point, not from the shifted corner: 100 + 8 and
  // 50 + 12. The rectangle is therefore 10 wide, the origin's 2 plus the box's 8.
  EXPECT_EQ(r.right, 108);
  EXPECT_EQ(r.bottom, 62);
}

// Points at most half a unit apart along a stretch of that length.
int sample_steps(double length) { return std::max(1, static_cast<int>(std::ceil(length * 2))); }

// FreeType's own outline of a glyph in font units, flipped, as points close together along it.
std::vector<std::pair<double, double>> freetype_samples(const FT_Outline& outline, double flip) {
  // FreeType takes plain function pointers, so the callbacks capture nothing and reach this
  // through the user pointer. x and y hold the current point unflipped; only add() flips.
  struct state {
    std::vector<std::pair<double, double>> points;
    double x = 0, y = 0, flip = 0;
    void add(double px, double py) { points.emplace_back(px, flip - py); }
  } s;
  s.flip = flip;
  // Zeroed shift and delta make FreeType hand over the coordinates unchanged.
  FT_Outline_Funcs funcs{};
  funcs.move_to = [](const FT_Vector* to, void* user) {
    auto* st = static_cast<state*>(user);
    st->x = static_cast<double>(to->x), st->y = static_cast<double>(to->y);
    st->add(st->x, st->y);
    return 0;
  };
  funcs.line_to = [](const FT_Vector* to, void* user) {
    auto* st = static_cast<state*>(user);
    const int n = sample_steps(std::hypot(static_cast<double>(to->x) - st->x, static_cast<double>(to->y) - st->y));
    // k starts at 1 because the segment before has already added the start point; k = n lands on
    // the end. A line of length 10 gets 20 steps of 0.5.
    for (int k = 1; k <= n; ++k)
      st->add(st->x + (static_cast<double>(to->x) - st->x) * k / n, st->y + (static_cast<double>(to->y) - st->y) * k / n);
    st->x = static_cast<double>(to->x), st->y = static_cast<double>(to->y);
    return 0;
  };
  funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* user) {
    auto* st = static_cast<state*>(user);
    const double cx = static_cast<double>(c->x), cy = static_cast<double>(c->y);
    // The two legs over the control point are never shorter than the arc, so the step count errs
    // towards more points.
    const int n = sample_steps(std::hypot(cx - st->x, cy - st->y) + std::hypot(static_cast<double>(to->x) - cx, static_cast<double>(to->y) - cy));
    for (int k = 1; k <= n; ++k) {
      const double t = static_cast<double>(k) / n, u = 1 - t;
      st->add(u * u * st->x + 2 * u * t * static_cast<double>(c->x) + t * t * static_cast<double>(to->x),
              u * u * st->y + 2 * u * t * static_cast<double>(c->y) + t * t * static_cast<double>(to->y));
    }
    // The current point moves only after the loop, because every sample is computed from the start
    // of the arc.
    st->x = static_cast<double>(to->x), st->y = static_cast<double>(to->y);
    return 0;
  };
  // TrueType outlines consist of lines and quadratic arcs, so for this font a bare end point is
  // enough here.
  funcs.cubic_to = [](const FT_Vector*, const FT_Vector*, const FT_Vector* to, void* user) {
    auto* st = static_cast<state*>(user);
    st->x = static_cast<double>(to->x), st->y = static_cast<double>(to->y);
    st->add(st->x, st->y);
    return 0;
  };
  // The decomposition closes each contour with a segment back to its start, so the closing edge is
  // sampled too. The cast is needed because the parameter is not const.
  FT_Outline_Decompose(const_cast<FT_Outline*>(&outline), &funcs, &s);
  return s.points;
}

TEST(glyph_drawing, a_dejavu_sans_glyph_is_drawn_along_freetypes_outline) {
  const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(font)) GTEST_SKIP() << "DejaVu Sans is not installed";
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(library, font.c_str(), 0, &face), 0);
  // "o" and "g": two contours of quadratic arcs; "g" has a descender.
  for (const char letter : {'o', 'g'}) {
    ASSERT_EQ(FT_Load_Char(face, static_cast<FT_ULong>(letter), FT_LOAD_NO_SCALE), 0);
    // Font units run upwards and rows downwards: the baseline lands on row 1600 of 2100, leaving
    // 500 rows for the descender.
    const double flip = 1600;
    const auto samples = freetype_samples(face->glyph->outline, flip);
    // With no samples the search for missed points below would pass without testing anything.
    ASSERT_GT(samples.size(), 100u);

    visual::glyph outline;
    const auto buffer = visual::freetype_outline_buffer(font, static_cast<uint32>(letter));
    outline.initialize(buffer.data(), static_cast<uint32>(buffer.size()), static_cast<int32>(flip));
    ASSERT_EQ(outline.contours.size(), static_cast<std::size_t>(face->glyph->outline.n_contours));
    // Font units on a canvas of their own size, 20 units right.
    auto canvas = make_dib(1400, 2100, 0);
    draw2d::graphics* g = canvas->get_graphics();
    g->set_solid_pen(1, 0xFF000000u);
    // The samples are compared with pixels one to one, so this scale must give one pixel per font
    // unit.
    ASSERT_TRUE(visual::draw_glyph_contours(g, outline, POINT{20, 0}, 0.001));
    canvas->map();
    // Ink: at least a sixteenth covered (the antialiased fringe of a one-unit pen fades further out).
    auto lit = [&](int32 x, int32 y) {
      // The bounds are tested first, so no row or column off the canvas is read; such places count
      // as unlit.
      return x >= 0 && y >= 0 && x < canvas->m_cx && y < canvas->m_cy && canvas->pixel_row(y)[x] >> 24 >= 16;
    };
    // Every point of FreeType's outline has ink within two units...
    int missed = 0;
    for (const auto& [sx, sy] : samples) {
      const auto cx = static_cast<int32>(std::lround(sx)) + 20, cy = static_cast<int32>(std::lround(sy));
      bool near = false;
      for (int32 dy = -2; dy <= 2 && !near; ++dy)
        for (int32 dx = -2; dx <= 2 && !near; ++dx) near = lit(cx + dx, cy + dy);
      missed += !near;
    }
    EXPECT_EQ(missed, 0) << letter;
    // ...and no ink lies further than two and a half units from it.
    std::vector<unsigned char> near_outline(static_cast<std::size_t>(canvas->m_cx) * canvas->m_cy, 0);
    // The square of 7 x 7 pixels around the truncated sample (17 to 23 is 20 ± 3) holds the whole
    // circle of radius 2.5, whatever fraction was cut off.
    for (const auto& [sx, sy] : samples)
      for (int32 y = static_cast<int32>(sy) - 3; y <= static_cast<int32>(sy) + 3; ++y)
        for (int32 x = static_cast<int32>(sx) + 17; x <= static_cast<int32>(sx) + 23; ++x) {
          const double dx = sx + 20 - x, dy = sy - y;
          if (x >= 0 && y >= 0 && x < canvas->m_cx && y < canvas->m_cy && dx * dx + dy * dy <= 2.5 * 2.5)
            near_outline[static_cast<std::size_t>(y) * canvas->m_cx + x] = 1;
        }
    int stray = 0, ink = 0;
    for (int32 y = 0; y < canvas->m_cy; ++y)
      for (int32 x = 0; x < canvas->m_cx; ++x) {
        if (!lit(x, y)) continue;
        ++ink;
        stray += near_outline[static_cast<std::size_t>(y) * canvas->m_cx + x] == 0;
      }
    // A blank canvas would have no stray ink either, so a minimum of ink is required.
    EXPECT_GT(ink, 1000) << letter;
    EXPECT_EQ(stray, 0) << letter;
  }
  // The face goes first, since closing the library also destroys the faces still open in it.
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

TEST(glyph_drawing, outlined_gdi_text_has_the_outline_colour_around_the_text_colour) {
  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  // The negative height puts the top row first, and 32-bit rows need no padding, so pixel x,y is
  // at y * 60 + x.
  info.bmiHeader = BITMAPINFOHEADER{40, 60, -40, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  SelectObject(dc, section);
  LOGFONTA f{};
  f.lfHeight = -24;
  std::strcpy(f.lfFaceName, "DejaVu Sans");
  HFONT font = CreateFontIndirectA(&f);
  SelectObject(dc, font);
  // An opaque background would fill the cell behind each piece of text and could cover what was
  // drawn before.
  SetBkMode(dc, TRANSPARENT);
  {
    smart_pointer<draw2d::graphics> g;
    g.alloc(&context());
    ASSERT_TRUE(g->attach_hdc(dc));
    // GDI colours keep red in the low byte, so 0x0000FF is red and 0xFF0000 blue; in the bitmap's
    // pixels read below it is the other way round.
    ASSERT_TRUE(visual::gdi_outlined_text(g, "I", 20, 5, 2, 0x0000FF, 0xFF0000, -1));
    g->detach_hdc();
  }
  // The stem of "I": red inside, blue two pixels out on either side.
  const auto* pixels = static_cast<const uint32*>(bits);
  // The starting values lie outside the columns 0 to 59, so a colour that is not found leaves its
  // last column at -1 for the assertions to catch.
  int32 red_first = 60, red_last = -1, blue_first = 60, blue_last = -1;
  for (int32 y = 0; y < 40; ++y)
    for (int32 x = 0; x < 60; ++x) {
      const uint32 p = pixels[y * 60 + x];
      // The top byte is masked off, and only the pure colour counts, so blended edge pixels do not
      // widen the range.
      if ((p & 0xFFFFFFu) == 0xFF0000u) red_first = std::min(red_first, x), red_last = std::max(red_last, x);
      if ((p & 0xFFFFFFu) == 0x0000FFu) blue_first = std::min(blue_first, x), blue_last = std::max(blue_last, x);
    }
  ASSERT_GE(red_last, 0);
  ASSERT_GE(blue_last, 0);
  EXPECT_EQ(blue_first, red_first - 2);
  EXPECT_EQ(blue_last, red_last + 2);
  // The DC goes first because GDI does not delete a bitmap or font properly while it is selected
  // into one. The pixels belong to the section and must be read before this.
  DeleteDC(dc);
  DeleteObject(section);
  DeleteObject(font);
}

}  // namespace
