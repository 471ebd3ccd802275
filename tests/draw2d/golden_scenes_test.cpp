// Small scenes drawn through the drawing context, compared with golden PNGs made once by this
// renderer and reviewed as pictures. SKIPLETS_WRITE_GOLDENS=1 writes them again.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "draw2d/bitmap.h"
#include "draw2d/brush.h"
#include "draw2d/font.h"
#include "draw2d/path.h"
#include "draw2d/pen.h"
#include "draw2d/region.h"
#include "draw2d_fixture.h"
#include "platform/gdiplus/gdiplus.h"
#include "text/unicode/wstring.h"

using namespace draw2d_fixture;

namespace {

// Width and height of every scene in pixels. The coordinates in the scenes are written for 96, so
// changing it means new numbers and new golden pictures.
constexpr int32 side = 96;

// Draws on an opaque white square and counts the pixels that differ from the golden picture of
// that name. Unless a scene passes its own allowance, a single differing pixel fails it.
void check_scene(const std::string& name, const std::function<void(draw2d::graphics*)>& draw, int allowed = 0) {
  auto target = make_dib(side, side, 0xFFFFFFFFu);
  draw2d::graphics* g = target->get_graphics();
  draw(g);
  g->flush();
  target->map();
  std::vector<uint32> pixels;
  // Copies row by row into one packed buffer, so the comparison does not depend on how the bitmap
  // lays out its rows.
  for (int32 y = 0; y < side; ++y) pixels.insert(pixels.end(), target->pixel_row(y), target->pixel_row(y) + side);
  const int differing = golden_difference(pixels.data(), side, side, name, 8);
  // A negative count means there is no golden picture. It needs its own check, as it would pass
  // the upper limit below.
  EXPECT_GE(differing, 0) << name << ": no golden picture";
  EXPECT_LE(differing, allowed) << name;
}

smart_pointer<draw2d::pen> solid_pen(double width, uint32 color) {
  auto p = make<draw2d::pen>();
  p->create_solid(width, color);
  return p;
}

TEST(golden, fills_lines_and_rectangles) {
  check_scene("lines", [](draw2d::graphics* g) {
    g->fill_solid_rect(8, 8, 30, 20, 0xFF2040C0u);
    g->select_pen(solid_pen(1, 0xFF000000u));
    g->draw_line(4, 40, 90, 40);
    g->draw_line(4, 44, 90, 90);
    // Stays selected for the rest of the scene, so the order of the calls is part of the picture.
    g->select_pen(solid_pen(5, 0xFF0080FFu));
    g->draw_line(50, 10, 90, 30);
    g->draw_3d_rect(10, 60, 30, 25, 0xFFFFFFFFu, 0xFF404040u);
    g->draw_rect(60, 60, 90, 90);
  });
}

TEST(golden, ellipses_arcs_and_smoothing) {
  check_scene("ellipses", [](draw2d::graphics* g) {
    g->select_pen(solid_pen(2, 0xFF0000FFu));
    g->select_solid_brush(0xFF00C000u);
    g->ellipse(rect(8, 8, 48, 40));
    g->draw_ellipse(rectd(50.5, 8.5, 90.5, 40.5));
    g->draw_arc(rect(10, 50, 90, 90), 0, 135);
    // Switched off only for the last arc, so the picture holds both smoothed and unsmoothed edges.
    g->set_smooth_mode(draw2d::graphics::smooth_mode_none);
    g->arc(10, 50, 90, 90, 90, 70, 50, 50);
  });
}

TEST(golden, polygons_with_winding) {
  check_scene("polygons", [](draw2d::graphics* g) {
    // Each point joins to one across the star, so the edges cross and go round the centre twice.
    // An even-odd fill would leave a hole there.
    const point star[] = {{48, 4}, {76, 90}, {4, 36}, {92, 36}, {20, 90}};
    g->select_solid_brush(0xFFC08000u);
    g->select_pen(solid_pen(1, 0xFF000000u));
    g->polygon(star, 5);  // winding fills the centre too
  });
}

TEST(golden, gradients_and_patterns) {
  check_scene("gradients", [](draw2d::graphics* g) {
    auto linear = make<draw2d::brush>();
    linear->create_linear_gradient(0.0, 0.0, 96.0, 0.0, 0xFF0000FFu, 0xFFFF0000u);
    g->fill_rect(rect(0, 0, 96, 40), linear);
    auto radial = make<draw2d::brush>();
    // Centre and size match the ellipse filled below: 18 to 78 has its middle at 48 and is 60
    // wide, 48 to 88 has its middle at 68 and is 40 high.
    radial->create_radial_gradient(48.0, 68.0, 60.0, 40.0, 0xFFFFFFFFu, 0xFF008000u);
    g->select_brush(radial);
    g->fill_ellipse(rectd(18, 48, 78, 88));
  });
}

TEST(golden, paths_and_clipping) {
  check_scene("paths", [](draw2d::graphics* g) {
    auto p = make<draw2d::path>();
    p->begin_figure(true, 0);
    p->add_round_rect(rect(8, 8, 88, 56), 24);
    p->end_figure(true);
    g->select_solid_brush(0xFF8040FFu);
    g->select_pen(solid_pen(3, 0xFF000000u));
    g->path(p);
    auto r = make<draw2d::region>();
    r->create_oval(20, 60, 76, 96);
    g->select_clip_region(r);
    // Wider than the oval, so the clip alone shapes what appears.
    g->fill_solid_rect(0, 60, 96, 36, 0xFF00A0A0u);
    // The oval has to go before the next clip, or the two would be intersected. The black band is
    // then cut at x = 48 and covers only the left half.
    g->select_clip_region(nullptr);
    g->intersect_clip_rect(rect(0, 0, 48, 96));
    g->fill_solid_rect(0, 88, 96, 8, 0xFF000000u);
  });
}

TEST(golden, viewport_alpha_and_bicubic_stretch) {
  check_scene("transfers", [](draw2d::graphics* g) {
    auto small = make_dib(4, 4, 0);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) set_px(small, x, y, (x + y) % 2 == 0 ? 0xFFFF0000u : 0x80000080u);
    // Moves every destination below by 8 pixels. The rightmost ones end at 8 + 48 + 40 = 96,
    // exactly the edge of the scene.
    g->set_viewport_org(8, 8);
    g->set_alpha_mode(draw2d::graphics::alpha_mode_blend);
    g->bit_blt(0, 0, 4, 4, small->get_graphics(), 0, 0, SRCCOPY);
    g->set_stretch_blt_mode(4);
    g->stretch_blt(8, 0, 40, 40, small->get_graphics(), 0, 0, 4, 4, SRCCOPY);
    // The same source and size as the stretch before, so the two squares differ only through the
    // stretch mode.
    g->set_stretch_blt_mode(0);
    g->stretch_blt(48, 0, 40, 40, small->get_graphics(), 0, 0, 4, 4, SRCCOPY);
    g->alpha_blend(8, 48, 40, 40, small->get_graphics(), 0, 0, 4, 4, 0.5);
    // Repeats the last stretch with its mode unchanged, this time setting pixels instead of
    // blending them.
    g->set_alpha_mode(draw2d::graphics::alpha_mode_set);
    g->stretch_blt(48, 48, 40, 40, small->get_graphics(), 0, 0, 4, 4, SRCCOPY);
  });
}

TEST(golden, text_and_japanese_text) {
  // The only scene with an allowance: 96 * 96 / 50 lets 184 pixels differ.
  check_scene(
      "text",
      [](draw2d::graphics* g) {
        auto f = make<draw2d::font>();
        f->create_pixel_font("Tahoma", 16);
        g->select_font(f);
        g->set_text_color(0xFF000000u);
        g->text_out(4, 4, string("Skiplets"));
        // The rectangle ends at 92, which leaves 4 pixels between the right-aligned text and the
        // edge.
        g->draw_text(string("right"), rect(0, 24, 92, 44), draw2d::graphics::format_right);
        auto jp = make<draw2d::font>();
        jp->create_pixel_font("Noto Sans CJK JP", 20);
        g->select_font(jp);
        g->set_text_color(0xFFC00000u);
        // UTF-8 written as escapes, three bytes for each character, so the string does not depend
        // on the encoding the compiler assumes for the source.
        g->text_out(4, 50, string("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"));  // 日本語
      },
      side * side / 50);
}

}  // namespace
