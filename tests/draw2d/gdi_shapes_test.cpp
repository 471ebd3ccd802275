// GDI shapes, fills, regions and masked transfers: each drawn through the GDI calls and through the
// GDI+ drawing context, and checked pixel for pixel against cairo drawing the same shape itself
// (aliased, as GDI draws).
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "draw2d/bitmap.h"
#include "draw2d/brush.h"
#include "draw2d/pen.h"
#include "draw2d/region.h"
#include "draw2d_fixture.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"

namespace gdi_shapes_test {

using namespace draw2d_fixture;

// Each shape is described three ways, as a GDI call, a drawing context call and a cairo path, and
// a parameterised test runs the three on white 40 x 40 surfaces. The surfaces share an at(x, y)
// reading one 32-bit pixel, so one pair of templates can count differences between them. The cairo
// picture is first tested against a few hand-picked pixels, then serves as the expected result for
// the other two. Separate tests below cover state that a single picture cannot show: selected
// brushes, the current position, failure results, and regions, flood fills, masks and icons.
constexpr int side = 40;
// COLORREF keeps red in its low byte, while the pixels read back have blue there, so this colour
// shows up in memory as 0xFFFF0000.
constexpr COLORREF pen_red = 0x000000FF;
constexpr COLORREF brush_blue = 0x00FF0000;
constexpr uint32 white = 0xFFFFFFFFu;
constexpr double pi = std::numbers::pi;

// A white GDI memory DC with the red DC pen and blue DC brush.
struct canvas {
  canvas() {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = side;
    // The negative height makes the DIB top-down, so bits[y * side + x] counts rows from the top
    // as cairo's surface does; a positive height would flip the picture.
    info.bmiHeader.biHeight = -side;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* memory = nullptr;
    bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
    bits = static_cast<uint32_t*>(memory);
    SelectObject(dc, bitmap);
    for (int i = 0; i < side * side; ++i) bits[i] = white;
    // These two colours matter only while the stock DC pen and DC brush are selected. Nothing is
    // selected here, so the shapes rely on a new DC starting with them; gdi_brushes checks this
    // for the brush.
    SetDCPenColor(dc, pen_red);
    SetDCBrushColor(dc, brush_blue);
  }
  ~canvas() {
    // The DC goes first because the bitmap is still selected into it, and GDI does not delete a
    // bitmap that a DC holds.
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  uint32_t at(int x, int y) const { return bits[y * side + x]; }
  HDC dc;
  HBITMAP bitmap;
  uint32_t* bits = nullptr;
};

// Cairo on a white surface, aliased, with points naming pixel centres.
struct reference {
  // The context is created from the surface, so surface must stay declared before cr: members are
  // initialised in declaration order, whatever this list says.
  reference() : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side)), cr(cairo_create(surface)) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    // With the half-pixel shift a one-wide line at y = 4 spans 3.5 to 4.5 here, which is 4 to 5 on
    // the surface: exactly pixel row 4. Without it the line would straddle two rows.
    cairo_translate(cr, 0.5, 0.5);
  }
  ~reference() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  uint32_t at(int x, int y) {
    // Cairo may hold back drawing, so the surface is flushed before its memory is read directly.
    cairo_surface_flush(surface);
    // The stride is in bytes, so the row is found on the byte pointer before the cast to 32-bit
    // pixels.
    const auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const uint32_t*>(row)[x];
  }
  void stroke() {
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_stroke(cr);
  }
  // Fills the current path and then outlines it, in that order, so the red line covers the blue
  // along the edge. cairo_fill_preserve keeps the path for the stroke, which then clears it;
  // even-odd filling leaves a hole where two figures overlap.
  void fill_and_stroke() {
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_fill_preserve(cr);
    stroke();
  }
  // An arc of the ellipse inscribed in the pixels l..r-1, t..b-1 between two parameter angles.
  void ellipse_arc(double l, double t, double r, double b, double from, double to, bool negative = false) {
    // The unit circle is moved and scaled onto the pixel centres: l = 4, r = 37 gives centre 20
    // and radius 16, so pixels 4 to 36. The restore comes before any stroke, or the pen width
    // would be scaled too. Angles grow clockwise on the screen because y points down. A box one
    // pixel wide or high would scale by zero, which puts the cairo context into an error state.
    cairo_save(cr);
    cairo_translate(cr, (l + r - 1) / 2, (t + b - 1) / 2);
    cairo_scale(cr, (r - 1 - l) / 2, (b - 1 - t) / 2);
    negative ? cairo_arc_negative(cr, 0, 0, 1, from, to) : cairo_arc(cr, 0, 0, 1, from, to);
    cairo_restore(cr);
  }
  // Takes half-open pixel bounds as GDI rectangles do; the 0.5 undoes the constructor's shift so
  // the edges fall between pixels. 5, 5, 20, 15 covers columns 5 to 19 and rows 5 to 14.
  void pixel_rect(double l, double t, double r, double b) { cairo_rectangle(cr, l - 0.5, t - 0.5, r - l, b - t); }
  cairo_surface_t* surface;
  cairo_t* cr;
};

// Compares whole pixels, top byte included, so drawing must leave that byte at 0xFF to match. The
// arguments are non-const references because some at() methods are not const, so a temporary view
// cannot be passed.
template <class A, class B>
int differing(A& a, B& b) {
  int n = 0;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) n += a.at(x, y) != b.at(x, y) ? 1 : 0;
  return n;
}

// Counts pixels that are no longer exactly white, to prove that something was drawn or that
// nothing is left.
template <class A>
int painted(A& a) {
  int n = 0;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) n += a.at(x, y) != white ? 1 : 0;
  return n;
}

// The dib behind a GDI+ drawing context read as the others are.
struct dib_view {
  // A plain pointer, so the dib must outlive the view.
  draw2d::dib* d;
  uint32_t at(int x, int y) { return px(d, x, y); }
};

// One row of the table. The gdi and device functions return the call's own success, which the test
// checks apart from the pixels; the cairo function starts from an empty path on a fresh surface.
struct shape_case {
  const char* name;
  std::function<BOOL(HDC)> gdi;
  std::function<bool(draw2d::graphics*)> device;  // the same through the drawing context
  std::function<void(reference&)> cairo;
  // These are checked on the cairo picture, so a mistake in the reference itself is caught before
  // the others are measured against it.
  std::vector<std::pair<POINT, uint32_t>> known;  // pixels whose colour the shape's meaning fixes
};

// Pixel values as read back from memory, with red in the third byte, unlike the COLORREF constants
// above.
constexpr uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu;

// Builds the whole table anew on each call. The point arrays are static so that the lambdas can
// use them without capturing and still find them after this function has returned.
std::vector<shape_case> shape_cases() {
  static const POINT rings[] = {{4, 4}, {34, 4}, {34, 34}, {4, 34}, {12, 12}, {26, 12}, {26, 26}, {12, 26}};
  static const INT ring_counts[] = {4, 4};
  static const point ring_points[] = {{4, 4}, {34, 4}, {34, 34}, {4, 34}, {12, 12}, {26, 12}, {26, 26}, {12, 26}};
  static const int32 ring_counts32[] = {4, 4};
  static const POINT run[] = {{30, 2}, {30, 30}, {10, 20}};
  static const point run_points[] = {{30, 2}, {30, 30}, {10, 20}};
  static const POINT runs[] = {{2, 2}, {20, 2}, {5, 10}, {5, 35}, {35, 35}};
  static const DWORD run_counts[] = {2, 3};
  static const uint32 run_counts32[] = {2, 3};
  return {
      {"round_rect", [](HDC dc) { return RoundRect(dc, 4, 4, 36, 30, 12, 8); },
       [](draw2d::graphics* g) { return g->round_rect(4, 4, 36, 30, 12, 8); },
       [](reference& r) {
         r.ellipse_arc(4, 4, 16, 12, -pi / 2 - pi / 2, -pi / 2);  // top-left corner: 12 x 8 ellipse
         // cairo_arc joins the previous arc's end to its own start with a line, which gives the
         // straight sides. The corner boxes follow from the 12 x 8 corner size: 36 - 12 = 24 on
         // the right and 30 - 8 = 22 at the bottom.
         r.ellipse_arc(24, 4, 36, 12, -pi / 2, 0);
         r.ellipse_arc(24, 22, 36, 30, 0, pi / 2);
         r.ellipse_arc(4, 22, 16, 30, pi / 2, pi);
         cairo_close_path(r.cr);
         r.fill_and_stroke();
       },
       {{{4, 4}, white}, {{20, 4}, red}, {{20, 15}, blue}, {{36, 20}, white}}},
      {"chord", [](HDC dc) { return Chord(dc, 4, 4, 37, 37, 40, 20, 0, 20); },
       [](draw2d::graphics* g) { return g->chord(4, 4, 37, 37, 40, 20, 0, 20); },
       [](reference& r) {
         // Counter-clockwise on the screen from the right radial to the left one: the upper half.
         r.ellipse_arc(4, 4, 37, 37, pi, 2 * pi);
         // Closing adds the straight cut, from the arc's end at (36, 20) back to its start at (4,
         // 20).
         cairo_close_path(r.cr);
         r.fill_and_stroke();
       },
       {{{20, 10}, blue}, {{20, 30}, white}, {{20, 4}, red}}},
      {"pie", [](HDC dc) { return Pie(dc, 4, 4, 37, 37, 40, 20, 20, 0); },
       [](draw2d::graphics* g) { return g->pie(4, 4, 37, 37, 40, 20, 20, 0); },
       [](reference& r) {
         // Starting at the centre makes cairo draw the first radius up to (20, 4); closing the
         // path draws the second one back from (36, 20). The radials point right and up, so the
         // slice is the upper right quarter.
         cairo_move_to(r.cr, 20, 20);
         r.ellipse_arc(4, 4, 37, 37, -pi / 2, 0);
         cairo_close_path(r.cr);
         r.fill_and_stroke();
       },
       {{{28, 12}, blue}, {{12, 12}, white}, {{28, 28}, white}}},
      {"poly_polygon", [](HDC dc) { return PolyPolygon(dc, rings, ring_counts, 2); },
       [](draw2d::graphics* g) { return g->poly_polygon(ring_points, ring_counts32, 2); },
       [](reference& r) {
         // Both squares run in the same direction, so only the even-odd rule leaves the inner one
         // empty; a winding fill would paint (20, 20) blue.
         for (int figure = 0; figure < 2; ++figure) {
           cairo_move_to(r.cr, rings[figure * 4].x, rings[figure * 4].y);
           for (int k = 1; k < 4; ++k) cairo_line_to(r.cr, rings[figure * 4 + k].x, rings[figure * 4 + k].y);
           cairo_close_path(r.cr);
         }
         r.fill_and_stroke();
       },
       {{{8, 8}, blue}, {{20, 20}, white}, {{4, 20}, red}}},
      {"polyline_to",
       [](HDC dc) {
         // PolylineTo starts from the current position, so three points make three segments, the
         // first from (2, 2) to (30, 2).
         MoveToEx(dc, 2, 2, nullptr);
         return PolylineTo(dc, run, 3);
       },
       [](draw2d::graphics* g) {
         g->move_to(2, 2);
         return g->polyline_to(run_points, 3);
       },
       [](reference& r) {
         cairo_move_to(r.cr, 2, 2);
         for (const POINT& p : run) cairo_line_to(r.cr, p.x, p.y);
         r.stroke();
       },
       {{{16, 2}, red}, {{30, 16}, red}, {{16, 16}, white}}},
      {"poly_polyline", [](HDC dc) { return PolyPolyline(dc, runs, run_counts, 2); },
       [](draw2d::graphics* g) {
         static const point p[] = {{2, 2}, {20, 2}, {5, 10}, {5, 35}, {35, 35}};
         return g->poly_polyline(p, run_counts32, 2);
       },
       [](reference& r) {
         cairo_move_to(r.cr, 2, 2);
         cairo_line_to(r.cr, 20, 2);
         // The counts 2 and 3 split the five points into separate lines, so a new move is needed
         // here: nothing joins (20, 2) to (5, 10).
         cairo_move_to(r.cr, 5, 10);
         cairo_line_to(r.cr, 5, 35);
         cairo_line_to(r.cr, 35, 35);
         r.stroke();
       },
       {{{10, 2}, red}, {{5, 6}, white}, {{5, 20}, red}}},
      {"angle_arc",
       [](HDC dc) {
         // AngleArc first draws a line from the current position to the arc's start at (30, 20),
         // so this point shapes the picture.
         MoveToEx(dc, 2, 38, nullptr);
         return AngleArc(dc, 20, 20, 10, 0, 90);
       },
       [](draw2d::graphics* g) {
         g->move_to(2, 38);
         return g->angle_arc(20, 20, 10, 0, 90);
       },
       [](reference& r) {
         cairo_move_to(r.cr, 2, 38);
         cairo_arc_negative(r.cr, 20, 20, 10, 0, -pi / 2);  // a quarter turn up on the screen
         r.stroke();
       },
       {{{30, 20}, red}, {{20, 10}, red}, {{20, 30}, white}}},
      {"arc_to",
       [](HDC dc) {
         MoveToEx(dc, 0, 0, nullptr);
         return ArcTo(dc, 4, 4, 37, 37, 40, 20, 0, 20);
       },
       [](draw2d::graphics* g) {
         g->move_to(0, 0);
         return g->arc_to(4, 4, 37, 37, 40, 20, 0, 20);
       },
       [](reference& r) {
         cairo_move_to(r.cr, 0, 0);
         // The arc must run backwards from the right end. Going the other way round from the left,
         // as in the chord, would tie the line from (0, 0) to the wrong end.
         r.ellipse_arc(4, 4, 37, 37, 0, -pi, true);
         r.stroke();
       },
       {{{20, 4}, red}, {{20, 36}, white}}},
      {"poly_bezier_to",
       [](HDC dc) {
         // Two control points and an end point; the curve starts at the current position, so the
         // count must be a multiple of three.
         static const POINT curve[] = {{35, 2}, {2, 35}, {35, 35}};
         MoveToEx(dc, 2, 2, nullptr);
         return PolyBezierTo(dc, curve, 3);
       },
       [](draw2d::graphics* g) {
         static const point curve[] = {{35, 2}, {2, 35}, {35, 35}};
         g->move_to(2, 2);
         return g->poly_bezier_to(curve, 3);
       },
       [](reference& r) {
         cairo_move_to(r.cr, 2, 2);
         cairo_curve_to(r.cr, 35, 2, 2, 35, 35, 35);
         r.stroke();
       },
       {{{2, 2}, red}}},
      {"poly_draw",
       [](HDC dc) {
         static const POINT p[] = {{5, 5}, {30, 5}, {30, 15}, {5, 30}, {30, 35}};
         // A Bézier step takes three points, each with its own type byte. The close flag on the
         // last adds a line from (30, 35) back to the figure's start at (5, 5).
         static const BYTE t[] = {PT_MOVETO, PT_LINETO, PT_BEZIERTO, PT_BEZIERTO, PT_BEZIERTO | PT_CLOSEFIGURE};
         return PolyDraw(dc, p, t, 5);
       },
       [](draw2d::graphics* g) {
         static const point p[] = {{5, 5}, {30, 5}, {30, 15}, {5, 30}, {30, 35}};
         static const BYTE t[] = {PT_MOVETO, PT_LINETO, PT_BEZIERTO, PT_BEZIERTO, PT_BEZIERTO | PT_CLOSEFIGURE};
         return g->poly_draw(p, t, 5);
       },
       [](reference& r) {
         cairo_move_to(r.cr, 5, 5);
         cairo_line_to(r.cr, 30, 5);
         cairo_curve_to(r.cr, 30, 15, 5, 30, 30, 35);
         cairo_close_path(r.cr);
         r.stroke();
       },
       {{{15, 5}, red}}},
      {"frame_rect",
       [](HDC dc) {
         HBRUSH b = CreateSolidBrush(pen_red);
         const RECT box{5, 5, 20, 15};
         const int done = FrameRect(dc, &box, b);
         DeleteObject(b);
         // FrameRect returns an int that is zero on failure, reduced here to the BOOL the table
         // expects.
         return done != 0 ? TRUE : FALSE;
       },
       [](draw2d::graphics* g) {
         auto b = make<draw2d::brush>();
         b->create_solid(0xFF0000FFu);
         return g->frame_rect(rect(5, 5, 20, 15), b);
       },
       [](reference& r) {
         r.pixel_rect(5, 5, 20, 15);
         // The second box lies one pixel inside the first, and even-odd filling removes it,
         // leaving a frame one pixel thick that still includes (19, 14).
         r.pixel_rect(6, 6, 19, 14);
         cairo_set_fill_rule(r.cr, CAIRO_FILL_RULE_EVEN_ODD);
         cairo_set_source_rgb(r.cr, 1, 0, 0);
         cairo_fill(r.cr);
       },
       {{{5, 5}, red}, {{19, 14}, red}, {{20, 15}, white}, {{10, 10}, white}}},
      {"invert_rect",
       [](HDC dc) {
         const RECT box{3, 4, 30, 20};
         return InvertRect(dc, &box);
       },
       [](draw2d::graphics* g) { return g->invert_rect(rect(3, 4, 30, 20)); },
       [](reference& r) {
         r.pixel_rect(3, 4, 30, 20);
         // Inverting white gives black, so a black box stands for the inversion; the top byte is
         // expected to stay 0xFF.
         cairo_set_source_rgb(r.cr, 0, 0, 0);
         cairo_fill(r.cr);
       },
       {{{3, 4}, 0xFF000000u}, {{30, 20}, white}}},
      {"draw_focus_rect",
       [](HDC dc) {
         const RECT box{3, 4, 30, 20};
         return DrawFocusRect(dc, &box);
       },
       [](draw2d::graphics* g) { return g->draw_focus_rect(rect(3, 4, 30, 20)); },
       [](reference& r) {
         // Every other pixel of the frame from its corner.
         for (int y = 4; y < 20; ++y)
           for (int x = 3; x < 30; ++x)
             if ((x == 3 || x == 29 || y == 4 || y == 19) && (x - 3 + y - 4) % 2 == 0) r.pixel_rect(x, y, x + 1, y + 1);
         cairo_set_source_rgb(r.cr, 0, 0, 0);
         cairo_fill(r.cr);
       },
       {{{3, 4}, 0xFF000000u}, {{4, 4}, white}}},
  };
}

// The parameter is an index into shape_cases().
class gdi_shapes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(gdi_shapes, gdi_and_the_drawing_context_draw_what_cairo_draws) {
  // Copied out because the table is a temporary that is gone after this statement; a reference to
  // the element would dangle.
  const shape_case c = shape_cases()[GetParam()];
  SCOPED_TRACE(c.name);
  reference want;
  c.cairo(want);
  // A blank or nearly blank reference would match a call that drew nothing, so the test stops here
  // in that case.
  ASSERT_GT(painted(want), 10);
  for (const auto& [p, colour] : c.known) EXPECT_EQ(want.at(p.x, p.y), colour) << p.x << "," << p.y;

  canvas gdi;
  EXPECT_TRUE(c.gdi(gdi.dc));
  EXPECT_EQ(differing(gdi, want), 0);

  auto target = make_dib(side, side, white);
  draw2d::graphics* g = target->get_graphics();
  auto pen = make<draw2d::pen>();
  pen->create_solid(1, 0xFF0000FFu);  // red, red in the low byte
  g->select_pen(pen);
  g->select_solid_brush(0xFFFF0000u);  // blue
  EXPECT_TRUE(c.device(g));
  dib_view drawn{target};
  EXPECT_EQ(differing(drawn, want), 0);
}

// The range excludes its end, so the indexes run from 0 to the last row, and a new row is picked
// up by itself. Row names become test names: they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(every_shape, gdi_shapes, ::testing::Range<std::size_t>(0, shape_cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) { return std::string(shape_cases()[info.param].name); });

// A brush picked with SelectObject is what PatBlt and the fills paint with, whatever the DC brush
// colour says; DC_BRUSH selected again brings the DC brush colour back, NULL_BRUSH paints nothing.
TEST(gdi_brushes, the_selected_brush_paints_and_dc_brush_only_while_selected) {
  canvas c;  // DC brush colour blue
  const COLORREF green = 0x0000C000;
  HBRUSH solid = CreateSolidBrush(green);
  ASSERT_NE(solid, nullptr);
  // SelectObject returns the object it replaces, so these comparisons also confirm which brush was
  // in force up to then.
  EXPECT_EQ(SelectObject(c.dc, solid), GetStockObject(DC_BRUSH));  // a new DC's brush
  ASSERT_TRUE(PatBlt(c.dc, 2, 2, 6, 6, PATCOPY));
  EXPECT_EQ(c.at(4, 4), 0xFF00C000u);
  // Another frame's DC brush colour does not change the selected brush.
  SetDCBrushColor(c.dc, 0x00000080);
  ASSERT_TRUE(PatBlt(c.dc, 10, 2, 4, 4, PATCOPY));
  EXPECT_EQ(c.at(11, 3), 0xFF00C000u);
  // Shapes fill with it too; the outline stays the DC pen's.
  const POINT square[] = {{20, 20}, {29, 20}, {29, 29}, {20, 29}};
  const INT corners = 4;
  ASSERT_TRUE(PolyPolygon(c.dc, square, &corners, 1));
  EXPECT_EQ(c.at(25, 25), 0xFF00C000u);
  EXPECT_EQ(c.at(20, 25), 0xFFFF0000u);  // red pen

  EXPECT_EQ(SelectObject(c.dc, GetStockObject(NULL_BRUSH)), solid);
  ASSERT_TRUE(PatBlt(c.dc, 2, 12, 4, 4, PATCOPY));
  EXPECT_EQ(c.at(3, 13), white);

  EXPECT_EQ(SelectObject(c.dc, GetStockObject(DC_BRUSH)), GetStockObject(NULL_BRUSH));
  ASSERT_TRUE(PatBlt(c.dc, 2, 20, 4, 4, PATCOPY));
  // The colour set while another brush was selected was remembered: COLORREF 0x80 is dark red,
  // 0xFF800000 in memory.
  EXPECT_EQ(c.at(3, 21), 0xFF800000u);
  EXPECT_EQ(SelectObject(c.dc, GetStockObject(BLACK_BRUSH)), GetStockObject(DC_BRUSH));
  ASSERT_TRUE(PatBlt(c.dc, 2, 30, 4, 4, PATCOPY));
  EXPECT_EQ(c.at(3, 31), 0xFF000000u);
  // Deleted last, when the DC no longer has it selected.
  EXPECT_TRUE(DeleteObject(solid));
}

TEST(gdi_shapes_position, the_to_calls_leave_the_position_at_their_last_point) {
  canvas c;
  POINT at{};
  static const POINT run[] = {{30, 2}, {30, 30}, {10, 20}};
  MoveToEx(c.dc, 2, 2, nullptr);
  ASSERT_TRUE(PolylineTo(c.dc, run, 3));
  GetCurrentPositionEx(c.dc, &at);
  EXPECT_EQ(at.x, 10);
  EXPECT_EQ(at.y, 20);
  ASSERT_TRUE(AngleArc(c.dc, 20, 20, 10, 0, 90));
  GetCurrentPositionEx(c.dc, &at);
  // A quarter turn up from (30, 20) around (20, 20) with radius 10 ends at (20, 10).
  EXPECT_EQ(at.x, 20);
  EXPECT_EQ(at.y, 10);
  ASSERT_TRUE(ArcTo(c.dc, 4, 4, 37, 37, 40, 20, 0, 20));
  GetCurrentPositionEx(c.dc, &at);
  // The end radial points left, so the arc stops at the ellipse's left edge: centre 20 minus
  // radius 16.
  EXPECT_EQ(at.x, 4);
  EXPECT_EQ(at.y, 20);
  // A cut-short Bézier run or an unknown point type draws nothing and moves nothing.
  static const BYTE bad[] = {PT_MOVETO, PT_BEZIERTO};
  // Cleared first so that an old error code cannot satisfy the check after the failing call.
  SetLastError(0);
  EXPECT_FALSE(PolyDraw(c.dc, run, bad, 2));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(PolyBezierTo(c.dc, run, 2));
  GetCurrentPositionEx(c.dc, &at);
  // Had PolyDraw carried out its leading move before failing, x would now be 30.
  EXPECT_EQ(at.x, 4);
}

// The dotted frame is combined with the screen by XOR, so drawing the same box again restores the
// pixels. The check between the two calls rules out a pass where neither drew.
TEST(gdi_shapes_focus, a_second_focus_rect_takes_the_first_away) {
  canvas c;
  const RECT box{3, 4, 30, 20};
  ASSERT_TRUE(DrawFocusRect(c.dc, &box));
  EXPECT_GT(painted(c), 0);
  ASSERT_TRUE(DrawFocusRect(c.dc, &box));
  EXPECT_EQ(painted(c), 0);
}

// A red 20 x 10 band at the top left: the region's pixels in device space.
TEST(gdi_regions, fill_frame_invert_and_paint_cover_the_regions_pixels) {
  // Draws the expected box in red (red_part 1) or blue (0). With a frame size it also cuts out an
  // inner box: 5, 6, 25, 16 with w = 2 and h = 1 loses 7, 7, 23, 15, so column 6 is painted and
  // column 7 is not. Zero w means a solid box.
  const auto region_reference = [](reference& r, double l, double t, double right, double b, int w, int h, double red_part) {
    r.pixel_rect(l, t, right, b);
    if (w > 0) r.pixel_rect(l + w, t + h, right - w, b - h);
    cairo_set_fill_rule(r.cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_source_rgb(r.cr, red_part, 0, 1 - red_part);
    cairo_fill(r.cr);
  };
  HRGN region = CreateRectRgn(5, 6, 25, 16);
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(GetObjectType(region), OBJ_REGION);
  EXPECT_TRUE(PtInRegion(region, 5, 6));
  // Right and bottom are outside the region, as with rectangles.
  EXPECT_FALSE(PtInRegion(region, 25, 16));
  HBRUSH brush = CreateSolidBrush(pen_red);
  {
    canvas c;
    reference want;
    region_reference(want, 5, 6, 25, 16, 0, 0, 1);
    ASSERT_TRUE(FillRgn(c.dc, region, brush));
    EXPECT_EQ(differing(c, want), 0);
  }
  {
    canvas c;
    reference want;
    region_reference(want, 5, 6, 25, 16, 2, 1, 1);
    ASSERT_TRUE(FrameRgn(c.dc, region, brush, 2, 1));
    EXPECT_EQ(differing(c, want), 0);
    EXPECT_EQ(c.at(6, 10), red);
    EXPECT_EQ(c.at(7, 10), white);
  }
  {
    canvas c;
    reference want;
    region_reference(want, 5, 6, 25, 16, 0, 0, 0);
    // PaintRgn takes no brush and uses the DC's own, hence the blue reference.
    ASSERT_TRUE(PaintRgn(c.dc, region));
    EXPECT_EQ(differing(c, want), 0);
    ASSERT_TRUE(InvertRgn(c.dc, region));
    EXPECT_EQ(c.at(10, 10), 0xFFFFFF00u);  // blue's complement
  }
  // The region is moved in place and remains a single rectangle, so its old corner is now outside
  // it.
  EXPECT_EQ(OffsetRgn(region, 100, 0), SIMPLEREGION);
  EXPECT_FALSE(PtInRegion(region, 5, 6));
  EXPECT_FALSE(FillRgn(nullptr, region, brush));
  EXPECT_FALSE(FrameRgn(nullptr, nullptr, brush, 1, 1));
  DeleteObject(brush);
  DeleteObject(region);

  // Through the drawing context: its region (GDI+) reaches GDI as the same pixels.
  auto target = make_dib(side, side, white);
  draw2d::graphics* g = target->get_graphics();
  auto r = make<draw2d::region>();
  r->create_rect(5, 6, 25, 16);
  auto b = make<draw2d::brush>();
  b->create_solid(0xFF0000FFu);
  ASSERT_TRUE(g->frame_region(r, b, 2, 1));
  reference want;
  region_reference(want, 5, 6, 25, 16, 2, 1, 1);
  dib_view drawn{target};
  EXPECT_EQ(differing(drawn, want), 0);
  ASSERT_TRUE(g->invert_region(r));
  // The frame pixel goes from red to cyan, while the untouched white inside turns black.
  EXPECT_EQ(px(target, 5, 6), 0xFF00FFFFu);
  EXPECT_EQ(px(target, 10, 10), 0xFF000000u);
  EXPECT_FALSE(g->invert_region(nullptr));
}

TEST(gdi_flood_fill, border_and_surface_fills_stop_where_the_colour_says) {
  canvas c;
  HBRUSH black = CreateSolidBrush(0);
  const RECT box{5, 5, 25, 20};
  FrameRect(c.dc, &box, black);
  DeleteObject(black);
  // Inside the black frame the blue DC brush fills every pixel up to the frame.
  ASSERT_TRUE(FloodFill(c.dc, 10, 10, 0));
  reference want;
  want.pixel_rect(5, 5, 25, 20);
  cairo_set_source_rgb(want.cr, 0, 0, 0);
  cairo_fill(want.cr);
  // The frame is one pixel thick, so painting blue over the black box from 6, 6 to 24, 19 leaves
  // just the border.
  want.pixel_rect(6, 6, 24, 19);
  cairo_set_source_rgb(want.cr, 0, 0, 1);
  cairo_fill(want.cr);
  EXPECT_EQ(differing(c, want), 0);
  // Starting on the border colour fails; so does a surface fill whose start is another colour.
  EXPECT_FALSE(FloodFill(c.dc, 5, 5, 0));
  EXPECT_FALSE(ExtFloodFill(c.dc, 1, 1, 0x000000FF, FLOODFILLSURFACE));
  // A start point outside the bitmap fails as well.
  EXPECT_FALSE(ExtFloodFill(c.dc, -1, 1, 0, FLOODFILLBORDER));
  // A surface fill of white reaches every white pixel around the frame, not inside it.
  SetDCBrushColor(c.dc, pen_red);
  ASSERT_TRUE(ExtFloodFill(c.dc, 0, 0, 0x00FFFFFF, FLOODFILLSURFACE));
  cairo_set_source_rgb(want.cr, 1, 0, 0);
  want.pixel_rect(0, 0, side, side);
  // The reference still holds the earlier picture. With even-odd filling this second box is left
  // out of the red, so the black frame and blue inside survive.
  want.pixel_rect(5, 5, 25, 20);
  cairo_set_fill_rule(want.cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_fill(want.cr);
  EXPECT_EQ(differing(c, want), 0);

  // The drawing context fills with its current brush.
  auto target = make_dib(side, side, white);
  draw2d::graphics* g = target->get_graphics();
  g->select_solid_brush(0xFF00FF00u);
  ASSERT_TRUE(g->ext_flood_fill(3, 3, 0x00FFFFFF, FLOODFILLSURFACE));
  EXPECT_EQ(px(target, 39, 39), 0xFF00FF00u);
  EXPECT_FALSE(g->flood_fill(3, 3, 0x0000FF00));  // the start pixel is the border colour now
}

TEST(gdi_mask_blt, the_mask_picks_the_foreground_or_the_background_operation) {
  canvas source, dest;
  for (int i = 0; i < side * side; ++i) source.bits[i] = 0xFFFF0000u;  // red
  // The mask: white (foreground) on the left half, black (background) on the right.
  canvas mask;
  for (int y = 0; y < side; ++y)
    for (int x = side / 2; x < side; ++x) mask.bits[y * side + x] = 0xFF000000u;
  // The top byte AA is the background operation and the rest is the foreground one: AA leaves the
  // destination as it is, and 00CC0020 is SRCCOPY.
  const DWORD copy_where_white = 0xAACC0020u;  // foreground SRCCOPY, background keeps the destination
  ASSERT_TRUE(MaskBlt(dest.dc, 0, 0, side, side, source.dc, 0, 0, mask.bitmap, 0, 0, copy_where_white));
  reference want;
  want.pixel_rect(0, 0, side / 2, side);
  cairo_set_source_rgb(want.cr, 1, 0, 0);
  cairo_fill(want.cr);
  EXPECT_EQ(differing(dest, want), 0);
  // No mask: the foreground everywhere; an operation on the destination alone needs no source.
  ASSERT_TRUE(MaskBlt(dest.dc, 0, 0, 10, 10, nullptr, 0, 0, nullptr, 0, 0, 0x00550009u /* DSTINVERT */));
  // The earlier copy made this pixel red, so its inverse is cyan; (25, 5) lies outside the 10 x 10
  // area.
  EXPECT_EQ(dest.at(5, 5), 0xFF00FFFFu);
  EXPECT_EQ(dest.at(25, 5), white);
  SetLastError(0);
  // SRCCOPY reads a source, so a null source DC has to be refused.
  EXPECT_FALSE(MaskBlt(dest.dc, 0, 0, 10, 10, nullptr, 0, 0, nullptr, 0, 0, SRCCOPY));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // Through the drawing context, with a framework bitmap as the mask.
  auto from = make_dib(side, side, 0xFFFF0000u);
  auto to = make_dib(side, side, white);
  auto mask_dib = make_dib(side, side, white);
  mask_dib->get_graphics()->fill_solid_rect(side / 2, 0, side / 2, side, 0xFF000000u);
  auto bitmap = make<draw2d::bitmap>();
  ASSERT_TRUE(bitmap->create_bitmap(nullptr, side, side));
  auto bitmap_dc = make<draw2d::graphics>();
  bitmap_dc->create_compatible_dc(nullptr);
  bitmap_dc->select_bitmap(bitmap);
  // The new bitmap was created without initial pixels, so the black and white mask is copied in
  // through a DC of its own.
  bitmap_dc->bit_blt(0, 0, side, side, mask_dib->get_graphics(), 0, 0, SRCCOPY);
  ASSERT_TRUE(to->get_graphics()->mask_blt(0, 0, side, side, from->get_graphics(), 0, 0, bitmap, 0, 0, copy_where_white));
  dib_view drawn{to};
  // The same reference fits: it was drawn for the masked copy and never followed the inversion
  // made on dest.
  EXPECT_EQ(differing(drawn, want), 0);
}

// An icon is drawn in two steps, AND with the mask and then XOR with the colour. Black mask pixels
// clear the destination so the green lands unchanged; white mask with black colour leaves it as it
// was. The green strip is four columns wide, so at x = 10 it covers 10 to 13.
TEST(gdi_icons, draw_icon_lays_the_colour_where_the_mask_is_black) {
  canvas mask, colour, dest;
  // The icon is 8 x 8 of the canvases' 40 x 40: the mask black (draw) in its left half.
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      mask.bits[y * side + x] = x < 4 ? 0xFF000000u : white;
      colour.bits[y * side + x] = x < 4 ? 0xFF00FF00u : 0xFF000000u;
    }
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask.bitmap;
  info.hbmColor = colour.bitmap;
  // CreateIconIndirect copies both bitmaps, so the canvases still own and delete theirs, and the
  // test destroys only the icon.
  HICON icon = CreateIconIndirect(&info);
  ASSERT_NE(icon, nullptr);
  ASSERT_TRUE(DrawIcon(dest.dc, 10, 10, icon));
  EXPECT_EQ(dest.at(10, 10), 0xFF00FF00u);
  EXPECT_EQ(dest.at(13, 39), 0xFF00FF00u);
  EXPECT_EQ(dest.at(14, 10), white);  // white mask, black colour: XOR keeps the destination
  EXPECT_EQ(dest.at(9, 10), white);

  auto target = make_dib(side, side, white);
  draw2d::graphics* g = target->get_graphics();
  EXPECT_FALSE(g->draw_icon_handle(0, 0, nullptr));
  ASSERT_TRUE(g->draw_icon_handle(point(2, 3), icon));
  EXPECT_EQ(px(target, 2, 3), 0xFF00FF00u);
  // Drawn at x = 2, the four green columns end at 5, so column 6 keeps the white.
  EXPECT_EQ(px(target, 6, 3), white);
  DestroyIcon(icon);
}

}  // namespace gdi_shapes_test
