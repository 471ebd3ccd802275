// The saver's frame road: black fills, saved states, view origins, view clips, blending and
// block transfers of premultiplied sprite dibs, exact to the pixel on both the GDI+ path and
// the dibs' own pixel path, and never past a view's edge.

#include "draw2d/font.h"
#include "draw2d_fixture.h"
#include "multithreading/thread.h"
#include "platform/gdi/gdi.h"

using namespace draw2d_fixture;

namespace {

// A sprite whose pixel (x, y) is premultiplied and tells where it came from.
smart_pointer<draw2d::dib> sprite(int32 cx, int32 cy) {
  auto s = make_dib(cx, cy);
  for (int32 y = 0; y < cy; ++y)
    for (int32 x = 0; x < cx; ++x) {
      // Alpha follows the position: diagonals where x + y divides by 3 are clear, and elsewhere
      // even columns are opaque and odd ones half clear. Pixel (1, 0) gets alpha 128 and a first
      // channel of 7 × 128 / 255 = 3.
      const int a = (x + y) % 3 == 0 ? 0 : (x % 2 == 0 ? 255 : 128);
      // Scaling by a / 255 keeps each channel at or below alpha, which premultiplied pixels
      // require; the division rounds down.
      set_px(s, x, y, bgra((x * 7) % 256 * a / 255, (y * 5) % 256 * a / 255, 60 * a / 255, a));
    }
  return s;
}

// The area is in back buffer coordinates and supplies both the viewport origin and the size of the
// clip.
struct view {
  rect area;
  point sprite_at;  // in the view's own coordinates
};

// One frame of two monitor views side by side on a 1920 × 1080 back buffer.
smart_pointer<draw2d::dib> frame(draw2d::dib* frame_sprite) {
  auto buffer = make_dib(1920, 1080);
  draw2d::graphics* g = buffer->get_graphics();
  g->fill_solid_rect(0, 0, 1920, 1080, 0xFF000000u);
  // Both sprites straddle the shared edge at x = 960. With a sprite 120 wide, the first would run
  // from 900 to 1020 and must stop at 960; the second starts at 960 − 40 = 920 and must show from
  // its column 40 on.
  const view views[] = {{rect(0, 0, 960, 1080), point(900, 500)}, {rect(960, 0, 1920, 1080), point(-40, 100)}};
  for (const auto& v : views) {
    // Origin and clip are set afresh for each view, so the state is saved first. Without the
    // restore below, the second clip would be intersected with the first, and as the two views
    // don't overlap nothing would be left to draw on.
    const int32 state = g->save_dc();
    g->set_viewport_org(v.area.left, v.area.top);
    // The clip is given in the view's own coordinates, so it has to follow the call that moves the
    // origin. Set before it, the second view's clip would cover the left half of the buffer.
    g->intersect_clip_rect(rect(0, 0, v.area.width(), v.area.height()));
    g->fill_solid_rect(0, 0, v.area.width(), v.area.height(), 0xFF000000u);
    // Blending lets the sprite's clear pixels leave the black of the view.
    g->set_alpha_mode(draw2d::graphics::alpha_mode_blend);
    EXPECT_TRUE(g->bit_blt(v.sprite_at.x, v.sprite_at.y, frame_sprite->m_cx, frame_sprite->m_cy, frame_sprite->get_graphics(), 0,
                           0, SRCCOPY));
    EXPECT_TRUE(g->restore_dc(state));
  }
  EXPECT_EQ(g->get_viewport_org(), point(0, 0));
  return buffer;
}

// The pixel path blends in 256ths, so alpha over the black buffer may end one short of opaque.
void expect_frame(draw2d::dib* buffer, draw2d::dib* s, bool alpha_in_256ths = false) {
  // Sprite over opaque black: its colour bytes with alpha 255, inside the view only.
  auto expected_at = [&](int32 bx, int32 by) -> uint32 {
    // Here the placements are in buffer coordinates, with the view's origin already added. For the
    // second, bx = 960 gives sx = 960 − 920 = 40, the first column inside its view.
    const struct {
      int32 left, right, x, y;
    } placed[] = {{0, 960, 900, 500}, {960, 1920, 960 - 40, 100}};
    for (const auto& p : placed) {
      const int32 sx = bx - p.x, sy = by - p.y;
      if (bx >= p.left && bx < p.right && sx >= 0 && sy >= 0 && sx < s->m_cx && sy < s->m_cy)
        return (px(s, sx, sy) & 0x00FFFFFFu) | 0xFF000000u;
    }
    return 0xFF000000u;
  };
  int mismatches = 0;
  // The columns from 860 to 1099 hold both placements, 900 to 1039, and a margin on either side
  // where stray pixels would show. The break leaves just the current row; the outer condition ends
  // the scan after five failures.
  for (int32 y = 0; y < 1080 && mismatches < 5; y += 1)
    for (int32 x = 860; x < 1100; ++x)
      if (const uint32 got = px(buffer, x, y), want = expected_at(x, y);
          (got & 0x00FFFFFFu) != (want & 0x00FFFFFFu) || (got >> 24) < (alpha_in_256ths ? 254u : 255u)) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << px(buffer, x, y) << " expected " << expected_at(x, y);
        if (++mismatches == 5) break;
      }
  EXPECT_EQ(px(buffer, 0, 0), 0xFF000000u);
  EXPECT_EQ(px(buffer, 1919, 1079), 0xFF000000u);
}

// No thread object is installed here, and expect_frame keeps its strict default: alpha must be
// exactly 255.
TEST(saver_road, frame_is_exact_and_clipped_per_view_through_gdiplus) {
  auto s = sprite(120, 90);
  auto buffer = frame(s);
  expect_frame(buffer, s);
}

TEST(saver_road, pixel_path_clips_to_the_view_and_counts_the_origin_once) {
  auto s = sprite(120, 90);
  // The thread object serves as a marker on the calling thread: while it is set, the transfers in
  // frame() take the pixel path. No thread is started here.
  thread drawing(nullptr);
  ::object* previous = get_thread_object();
  set_thread_object(&drawing);
  auto buffer = frame(s);
  // The former object goes back before the reference frame is drawn, so that one takes the other
  // path, and before the local thread object goes out of scope.
  set_thread_object(previous);
  expect_frame(buffer, s, true);
  // The two roads give the same colours.
  auto reference = frame(s);
  // This compares the whole buffer, not just the strip around the edge. Alpha is masked out
  // because the two paths may differ there by one.
  int differing = 0;
  for (int32 y = 0; y < 1080; ++y)
    for (int32 x = 0; x < 1920; ++x) differing += (px(buffer, x, y) & 0x00FFFFFFu) != (px(reference, x, y) & 0x00FFFFFFu);
  EXPECT_EQ(differing, 0);
}

TEST(saver_road, copy_mode_replaces_and_stretch_scales) {
  auto target = make_dib(8, 8, 0xFFFFFFFFu);
  auto clear = make_dib(4, 4, 0);
  draw2d::graphics* g = target->get_graphics();
  // In set mode the source replaces the target, alpha included, so a clear block writes zeros over
  // white. The same block blended further down changes nothing.
  g->set_alpha_mode(draw2d::graphics::alpha_mode_set);
  EXPECT_TRUE(g->bit_blt(2, 2, 4, 4, clear->get_graphics(), 0, 0, SRCCOPY));
  EXPECT_EQ(px(target, 2, 2), 0u);
  EXPECT_EQ(px(target, 1, 1), 0xFFFFFFFFu);
  g->set_alpha_mode(draw2d::graphics::alpha_mode_blend);
  EXPECT_TRUE(g->bit_blt(0, 0, 4, 4, clear->get_graphics(), 0, 0, SRCCOPY));
  EXPECT_EQ(px(target, 0, 0), 0xFFFFFFFFu);
  auto solid = make_dib(2, 2, 0xFF102030u);
  g->set_stretch_blt_mode(0);
  // The 2 × 2 source is a single opaque colour, so the blend mode still in force gives exactly
  // that colour; the last pixel shows that the scaling reaches the far corner.
  EXPECT_TRUE(g->stretch_blt(0, 0, 8, 8, solid->get_graphics(), 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(px(target, 7, 7), 0xFF102030u);
  // Equal sizes: the same pixels as bit_blt.
  auto a = make_dib(4, 4, 0), b = make_dib(4, 4, 0), src = sprite(4, 4);
  a->get_graphics()->set_alpha_mode(draw2d::graphics::alpha_mode_set);
  b->get_graphics()->set_alpha_mode(draw2d::graphics::alpha_mode_set);
  a->get_graphics()->stretch_blt(0, 0, 4, 4, src->get_graphics(), 0, 0, 4, 4, SRCCOPY);
  b->get_graphics()->bit_blt(0, 0, 4, 4, src->get_graphics(), 0, 0, SRCCOPY);
  // The dibs are mapped before their bytes are read directly. The 64 bytes compared are 4 × 4
  // pixels of 4 bytes, alpha included.
  a->map(), b->map();
  EXPECT_EQ(0, std::memcmp(a->m_data, b->m_data, 64));
}

TEST(saver_road, solid_fills_reuse_the_brush_and_turn_smoothing_off) {
  auto target = make_dib(4, 4);
  draw2d::graphics* g = target->get_graphics();
  EXPECT_EQ(g->m_smooth_mode, draw2d::graphics::smooth_mode_high);
  g->fill_solid_rect(0, 0, 4, 4, 0xFF0000FFu);
  EXPECT_EQ(g->m_smooth_mode, draw2d::graphics::smooth_mode_none);
  draw2d::brush* first = g->m_brush;
  g->fill_solid_rect(1, 1, 2, 2, 0xFF0000FFu);
  EXPECT_EQ(g->m_brush.get(), first);
  g->fill_solid_rect(1, 1, 2, 2, 0xFF00FF00u);
  EXPECT_NE(g->m_brush.get(), first);
  EXPECT_EQ(px(target, 0, 0), 0xFFFF0000u);  // red in the framework colour's low byte
  // Green is the middle byte in both colour orders, so it reads back as it was given, unlike the
  // red above.
  EXPECT_EQ(px(target, 1, 1), 0xFF00FF00u);
}

TEST(saver_road, viewport_origin_is_a_pure_translation) {
  auto target = make_dib(4, 4);
  draw2d::graphics* g = target->get_graphics();
  // A scale is put in place first to show that setting the origin replaces the whole transform:
  // eM11 reads 1 afterwards, not 2.
  XFORM scale{2, 0, 0, 2, 0, 0};
  g->set_world_transform(scale);
  EXPECT_EQ(g->set_viewport_org(10, 20), point(10, 20));
  XFORM now{};
  g->get_world_transform(now);
  EXPECT_EQ(now.eM11, 1.0f);
  EXPECT_EQ(g->get_viewport_org(), point(10, 20));
  // The offset adds to the origin in force, (10 + 1, 20 + 2), and the call returns the new origin.
  EXPECT_EQ(g->offset_viewport_org(1, 2), point(11, 22));
}

}  // namespace

namespace {

TEST(alpha_mask, the_mask_lines_up_with_the_device_pixels_it_covers) {
  auto target = make_dib(10, 10, 0);
  auto source = make_dib(10, 10, 0xFF0000FFu);  // opaque blue
  auto mask = make_dib(4, 4, 0xFFFF0000u);      // opaque red
  draw2d::graphics* g = target->get_graphics();
  g->m_alpha_blend_dib = mask;
  // A 4 × 4 mask at (6, 6) covers pixels 6 to 9 both ways. There the mask's red must come out;
  // from 5 down the blue source passes unchanged.
  g->m_alpha_blend_origin = point(6, 6);
  g->set_alpha_mode(draw2d::graphics::alpha_mode_set);
  EXPECT_TRUE(g->bit_blt(0, 0, 10, 10, source->get_graphics(), 0, 0, SRCCOPY));
  // The mask applies to transfers for as long as it is attached, so it is detached after each use.
  g->m_alpha_blend_dib = nullptr;
  EXPECT_EQ(px(target, 6, 6), 0xFFFF0000u);
  EXPECT_EQ(px(target, 9, 9), 0xFFFF0000u);
  EXPECT_EQ(px(target, 5, 5), 0xFF0000FFu);
  EXPECT_EQ(px(target, 0, 0), 0xFF0000FFu);
  // Text through the mask leaves the device's alpha mode as it found it.
  auto f = make<draw2d::font>();
  f->create_pixel_font("Tahoma", 8);
  g->select_font(f);
  g->m_alpha_blend_dib = mask;
  EXPECT_TRUE(g->text_out_alpha_mask(5.0, 5.0, "W", 1));
  EXPECT_EQ(g->m_alpha_mode, draw2d::graphics::alpha_mode_set);
  g->m_alpha_blend_dib = nullptr;
  // A mask that misses the block leaves the plain transfer.
  auto far = make_dib(2, 2, 0xFFFF0000u);
  g->m_alpha_blend_dib = far;
  g->m_alpha_blend_origin = point(50, 50);
  EXPECT_TRUE(g->bit_blt(0, 0, 10, 10, source->get_graphics(), 0, 0, SRCCOPY));
  g->m_alpha_blend_dib = nullptr;
}

TEST(alpha_mask, blends_fade_the_source_by_the_opacity_and_cut_it_by_the_mask) {
  auto target = make_dib(4, 1, 0);
  auto source = make_dib(4, 1, 0xFFC8C8C8u);
  auto mask = make_dib(2, 1, 0);  // clear mask over the right half
  draw2d::graphics* g = target->get_graphics();
  g->m_alpha_blend_dib = mask;
  g->m_alpha_blend_origin = point(2, 0);
  g->set_alpha_mode(draw2d::graphics::alpha_mode_set);
  EXPECT_TRUE(g->alpha_blend(0, 0, 4, 1, source->get_graphics(), 0, 0, 4, 1, 0.5));
  g->m_alpha_blend_dib = nullptr;
  // Opacity 0.5 becomes 127 of 255. The grey 200 gives 200 × 127 × 255 / 65025 = 99 and alpha
  // gives 127, both rounded down, so the pixel is 0x7F636363.
  EXPECT_EQ(px(target, 0, 0), 0xFFC8C8C8u * 0 + (0xC8u * 127 * 255 / 65025) * 0x010101u + ((255u * 127 * 255 / 65025) << 24));
  EXPECT_EQ(px(target, 3, 0), 0u);
}

TEST(error_line, straight_line_two_below_and_the_alpha_mode_stays) {
  auto target = make_dib(20, 10, 0xFFFFFFFFu);
  draw2d::graphics* g = target->get_graphics();
  g->set_solid_pen(1.0, 0xFF000000u);
  g->set_alpha_mode(draw2d::graphics::alpha_mode_set);
  EXPECT_TRUE(g->draw_error_line(2, 3, 15, false));
  // The line was asked for at y = 3 and lands on row 5; row 4 must stay white.
  EXPECT_EQ(px(target, 8, 5), 0xFF000000u);
  EXPECT_EQ(px(target, 8, 4), 0xFFFFFFFFu);
  EXPECT_TRUE(g->draw_error_line(2, 0, 15, true));
  EXPECT_EQ(g->m_alpha_mode, draw2d::graphics::alpha_mode_set);
}

TEST(svg, pictures_take_their_size_and_draw_what_they_describe) {
  auto d = make<draw2d::dib>();
  d->load_svg(string("<svg xmlns='http://www.w3.org/2000/svg' width='32' height='32'><rect width='32' height='32' fill='#ff0000'/></svg>"));
  EXPECT_EQ(d->get_size(), ::size(32, 32));
  EXPECT_EQ(px(d, 5, 5), 0xFFFF0000u);  // red, as the picture says
  // Fractions of a pixel are cut off, not rounded: 10.9 gives 10.
  d->load_svg(string("<svg xmlns='http://www.w3.org/2000/svg' width='10.9' height='10.9'/>"));
  EXPECT_EQ(d->get_size(), ::size(10, 10));
  // 2.54 cm is one inch, which is 96 pixels at the CSS resolution.
  d->load_svg(string("<svg xmlns='http://www.w3.org/2000/svg' width='2.54cm' height='1cm'/>"));
  EXPECT_EQ(d->m_cx, 96);
  // Text that can't be parsed leaves the dib at the 96 pixels of the load before.
  d->load_svg(string("not svg at all"));
  EXPECT_EQ(d->m_cx, 96);
  // A size no dib can hold keeps the dib as it is (found by fuzzing: it overflowed the width).
  d->load_svg(string("<svg xmlns='http://www.w3.org/2000/svg' width='1000000000000000000000000000006' height='32'/>"));
  EXPECT_EQ(d->m_cx, 96);
  auto big = make<draw2d::dib>();
  big->create(32, 32);
  // The picture is twice the dib's size and must be cut, not shrunk. Green ends at column 31, so
  // pixel (31, 31) is green; scaled to fit, it would come from the blue half.
  big->render_svg(string("<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'><rect x='32' width='32' height='64' fill='#0000ff'/><rect width='32' height='64' fill='#00ff00'/></svg>"));
  EXPECT_EQ(px(big, 31, 31), 0xFF00FF00u);  // the top-left quarter of the picture
  auto canvas = make_dib(40, 40, 0xFFFFFFFFu);
  // The circle's centre (10, 10) moves by the offset (10, 10) to (20, 20), while (2, 2) lies
  // outside the picture's box.
  EXPECT_TRUE(canvas->get_graphics()->draw_svg(string("<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'><circle cx='10' cy='10' r='8' fill='#0000ff'/></svg>"), 10, 10, 20, 20));
  EXPECT_EQ(px(canvas, 20, 20), 0xFF0000FFu);
  EXPECT_EQ(px(canvas, 2, 2), 0xFFFFFFFFu);
}

}  // namespace

TEST(gdi_clip, dropping_the_clip_region_of_a_paint_dc_succeeds_and_regions_are_refused) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(SelectClipRgn(dc, nullptr), SIMPLEREGION);
  // The DC handle is cast merely to have a region argument that isn't null.
  EXPECT_EQ(SelectClipRgn(dc, reinterpret_cast<HRGN>(dc)), 0);
  EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
  DeleteDC(dc);
  EXPECT_EQ(SelectClipRgn(nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "draw2d_gdiplus/graphics.h"
#include "object_model/module.h"

namespace copies_and_blends_test {

using namespace draw2d_fixture;

// The debug hook is a plain function pointer, so its lambda can't capture the test's vector and
// reaches it through this global.
std::vector<std::string>* g_debug_lines = nullptr;

// Blends fork from 4 x P rows and 64 x P pixels (P processors); the hundredth forked blend of the
// process writes one trace line with its size.
TEST(threaded_blend, large_blends_fork_at_the_threshold_and_the_hundredth_is_traced) {
  // hardware_concurrency may return 0 when the count is unknown; one processor is assumed then.
  const int32 p = static_cast<int32>(std::max(1u, std::thread::hardware_concurrency()));
  auto target = make_dib(100, 4 * p + 4, 0xFF000000u);
  auto source = make_dib(100, 4 * p + 4, 0x80402010u);
  draw2d::graphics* g = target->get_graphics();
  g->set_alpha_mode(draw2d::graphics::alpha_mode_blend);
  thread drawing(nullptr);
  ::object* previous = get_thread_object();
  set_thread_object(&drawing);
  int32& forked = draw2d_gdiplus::graphics::s_threaded_blends;
  // The counter is shared by the whole process and earlier blends may have raised it, so the
  // checks are relative to this start.
  const int32 start = forked;
  // At 100 pixels wide the pixel threshold is well passed, so the missing row alone prevents the
  // fork.
  ASSERT_TRUE(g->bit_blt(0, 0, 100, 4 * p - 1, source->get_graphics(), 0, 0, SRCCOPY));
  EXPECT_EQ(forked, start);  // one row short
  ASSERT_TRUE(g->bit_blt(0, 0, 100, 4 * p, source->get_graphics(), 0, 0, SRCCOPY));
  EXPECT_EQ(forked, start + 1);
  ASSERT_TRUE(g->bit_blt(0, 0, 15, 4 * p, source->get_graphics(), 0, 0, SRCCOPY));
  EXPECT_EQ(forked, start + 1);  // 60 x P pixels
  // 16 × 4 × P is exactly 64 × P, so both thresholds are inclusive. With 8 processors that is 32
  // rows and 512 pixels.
  ASSERT_TRUE(g->bit_blt(0, 0, 16, 4 * p, source->get_graphics(), 0, 0, SRCCOPY));
  EXPECT_EQ(forked, start + 2);

  std::vector<std::string> lines;
  g_debug_lines = &lines;
  const debug_output_function before = get_debug_output_hook();
  set_debug_output_hook([](const char* text) { g_debug_lines->emplace_back(text); });
  // Setting the counter to 98 makes the next three forked blends the 99th, 100th and 101st without
  // running a hundred.
  forked = 98;
  const auto fork_lines = [&lines] {
    return std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("fork_blend") != std::string::npos; });
  };
  g->bit_blt(0, 0, 100, 4 * p, source->get_graphics(), 0, 0, SRCCOPY);  // the 99th
  EXPECT_EQ(fork_lines(), 0);
  g->bit_blt(0, 0, 100, 4 * p, source->get_graphics(), 0, 0, SRCCOPY);  // the 100th
  g->bit_blt(0, 0, 100, 4 * p, source->get_graphics(), 0, 0, SRCCOPY);  // the 101st
  // The hook is restored before the pointer it writes through is cleared, and both before the
  // ASSERT below, which leaves the test when it fails.
  set_debug_output_hook(before);
  g_debug_lines = nullptr;
  set_thread_object(previous);
  ASSERT_EQ(fork_lines(), 1);
  std::string joined;
  // Joining the pieces lets the search find the message even if it reached the hook in several
  // calls.
  for (const std::string& l : lines) joined += l;
  EXPECT_NE(joined.find("\nfork_blend(100) sample=100," + std::to_string(4 * p)), std::string::npos) << joined;
}

TEST(plg_blt, the_source_bitmap_lands_on_the_parallelogram) {
  auto source = make_dib(10, 10, 0xFFFF0000u);
  auto target = make_dib(40, 40, 0xFFFFFFFFu);
  draw2d::graphics* g = target->get_graphics();
  // The points are the images of the source's top-left, top-right and bottom-left corners; the
  // fourth follows from them, here (15, 15).
  const point square[] = {{5, 5}, {15, 5}, {5, 15}};
  ASSERT_TRUE(g->plg_blt(square, source->get_graphics(), 0, 0, 10, 10, nullptr, 0, 0));
  EXPECT_EQ(px(target, 10, 10), 0xFFFF0000u);
  EXPECT_EQ(px(target, 20, 10), 0xFFFFFFFFu);
  // A diamond: its corners' points, its middle red, the box around it white at the corners.
  const point diamond[] = {{30, 20}, {38, 28}, {22, 28}};
  // The fourth corner is (38 + 22 − 30, 28 + 28 − 20) = (30, 36), which puts the centre at (30,
  // 28). The points (23, 21) and (37, 21) are inside the bounding box but outside the diamond.
  ASSERT_TRUE(g->plg_blt(diamond, source->get_graphics(), 0, 0, 10, 10, nullptr, 0, 0));
  EXPECT_EQ(px(target, 30, 28), 0xFFFF0000u);
  EXPECT_EQ(px(target, 23, 21), 0xFFFFFFFFu);
  EXPECT_EQ(px(target, 37, 21), 0xFFFFFFFFu);
  EXPECT_FALSE(g->plg_blt(square, nullptr, 0, 0, 10, 10, nullptr, 0, 0));
  // A flat parallelogram draws nothing and leaves the context drawing.
  const point flat[] = {{0, 30}, {10, 30}, {20, 30}};
  // The three points lie on one line, so the area is zero. That counts as success, unlike the null
  // source above, and the fill that follows shows the context still works.
  EXPECT_TRUE(g->plg_blt(flat, source->get_graphics(), 0, 0, 10, 10, nullptr, 0, 0));
  EXPECT_EQ(px(target, 5, 30), 0xFFFFFFFFu);
  g->fill_solid_rect(0, 36, 4, 4, 0xFF00FF00u);
  EXPECT_EQ(px(target, 1, 37), 0xFF00FF00u);
}

}  // namespace copies_and_blends_test
