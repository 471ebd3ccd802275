// Region forms copy a rectangle of a graphics through dibs and draw the result back; fills and
// copies with opacity; the halo of a glowing text and where it lands.
#include "draw2d/font.h"
#include "draw2d/graphics.h"
#include "visual/fastblur.h"
#include "visual/image_operations.h"
#include "visual/image_regions.h"
#include "visual_fixture.h"

using namespace visual_fixture;

namespace {

TEST(image_regions, spread_and_blur_run_on_a_copy_of_the_rectangle_and_draw_back) {
  visual::filter_maps maps;
  auto source = make_dib(9, 9, 0);
  source->map();
  source->pixel_row(4)[4] = 0xFF000000u;
  auto target = make_dib(7, 7, 0);
  draw2d::graphics* g = target->get_graphics();
  g->set_alpha_mode(draw2d::graphics::alpha_mode_set);
  // The 5 × 5 rectangle at (2, 2) of the source lands at (1, 1): its centre at (3, 3).
  ASSERT_TRUE(visual::spread_channel_region(g, 1, 1, 5, 5, source->get_graphics(), 2, 2, 3, 1, maps));
  EXPECT_EQ(px(target.get(), 3, 3), 0xFFFFFFFFu);
  EXPECT_EQ(px(target.get(), 3, 2), 0xFFFFFFFFu);
  EXPECT_EQ(px(target.get(), 2, 2), 0u);
  EXPECT_EQ(px(target.get(), 0, 0), 0u);
  EXPECT_TRUE(visual::spread_alpha_region(g, 0, 0, 0, 5, source->get_graphics(), 0, 0, 1, maps));

  auto flat = make_dib(6, 6, 0xFF204060u);
  target->fill(0);
  ASSERT_TRUE(visual::blur_region(g, 0, 0, 6, 6, flat->get_graphics(), 0, 0, -3));
  EXPECT_EQ(px(target.get(), 0, 0), 0xFF204060u);
  EXPECT_EQ(px(target.get(), 5, 5), 0xFF204060u);
  ASSERT_TRUE(visual::channel_blur_region(g, 0, 0, 6, 6, flat->get_graphics(), 0, 0, 1, 1));
  EXPECT_EQ(px(target.get(), 2, 2), 0x40404040u);

  // Reading back a graphics is not available: the mosaic and glow regions fail unless empty.
  EXPECT_FALSE(visual::pixelate_region(g, RECT{0, 0, 4, 4}, 2));
  EXPECT_FALSE(visual::glow_region(g, RECT{0, 0, 4, 4}, 100, 1));
  EXPECT_TRUE(visual::glow_5x5_region(g, RECT{0, 0, 0, 4}, 100));
}

TEST(image_regions, opacity_copies_scale_premultiplied_pixels_and_frames_blend_their_edges) {
  auto source = make_dib(4, 4, 0xFFC08040u);
  auto target = make_dib(4, 4, 0);
  draw2d::graphics* g = target->get_graphics();
  g->set_alpha_mode(draw2d::graphics::alpha_mode_blend);
  ASSERT_TRUE(visual::draw_with_opacity(g, -1, 0, 4, 4, source->get_graphics(), 0, 0, 0.5));
  EXPECT_EQ(px(target.get(), 0, 0), 0x7F604020u);
  EXPECT_EQ(px(target.get(), 3, 0), 0u);  // moved left by one: the last column stays clear
  target->fill(0);
  ASSERT_TRUE(visual::draw_with_opacity_rect(g, RECT{0, 0, 2, 2}, source->get_graphics(), 0, 0, 1.0));
  EXPECT_EQ(px(target.get(), 1, 1), 0xFFC08040u);

  // A 2 × 2 frame: top-left blended twice in colour 1, bottom-right twice in colour 2.
  target->fill(0);
  ASSERT_TRUE(visual::draw_3d_frame(g, RECT{0, 0, 2, 2}, 0xFFFFFF, 128, 0x000000, 128));
  const uint32 top_left = px(target.get(), 0, 0), bottom_right = px(target.get(), 1, 1);
  EXPECT_NEAR(static_cast<int>(top_left >> 24), 192, 2);
  EXPECT_NEAR(static_cast<int>(top_left & 0xFF), 192, 2);
  EXPECT_NEAR(static_cast<int>(bottom_right >> 24), 192, 2);
  EXPECT_EQ(bottom_right & 0xFFFFFFu, 0u);
  EXPECT_EQ(px(target.get(), 1, 0), 0u);
  EXPECT_EQ(px(target.get(), 0, 1), 0u);
  target->fill(0);
  ASSERT_TRUE(visual::draw_3d_frame(g, RECT{1, 1, 2, 2}, 0xFFFFFF, 255, 0xFFFFFF, 255));
  EXPECT_EQ(px(target.get(), 1, 1), 0u);

  auto dib = make_dib(3, 3, 0);
  ASSERT_TRUE(visual::fill_dib_colour(dib.get(), 0x0000FF, 255));
  EXPECT_EQ(px(dib.get(), 2, 2) >> 24, 255u);
  EXPECT_EQ(visual::darken_colour(0xFF102030u, 0x18), 0x000818u);
}

TEST(image_regions, the_text_glow_halo_is_laid_out_around_the_text) {
  const struct {
    int32 spread, blur, passes;
    RECT halo;
    int32 x, y;
  } cases[] = {
      {2, 4, 3, {5, 5, 125, 45}, 6, 6},
      {0, 0, 0, {9, 9, 113, 33}, 1, 2},
      {1, 1, 0, {8, 8, 116, 36}, 3, 3},
  };
  for (const auto& c : cases) {
    const visual::glow_layout layout = visual::text_glow_layout(RECT{10, 10, 110, 30}, c.spread, c.blur, c.passes);
    EXPECT_EQ(layout.halo.left, c.halo.left) << c.spread << c.blur << c.passes;
    EXPECT_EQ(layout.halo.top, c.halo.top);
    EXPECT_EQ(layout.halo.right, c.halo.right);
    EXPECT_EQ(layout.halo.bottom, c.halo.bottom);
    EXPECT_EQ(layout.text_x, c.x);
    EXPECT_EQ(layout.text_y, c.y);
  }
}

TEST(image_regions, the_text_glow_is_rendered_once_and_reused_until_forced) {
  visual::filter_maps maps;
  smart_pointer<draw2d::font> font;
  font.alloc(&context());
  ASSERT_TRUE(font->create_pixel_font("DejaVu Sans", 14));
  auto target = make_dib(80, 40, 0);
  draw2d::graphics* g = target->get_graphics();
  visual::fastblur halo(&context());
  const RECT text_rect{4, 4, 60, 24};
  ASSERT_TRUE(visual::render_text_glow(g, text_rect, font.get(), "Hello", RECT{4, 4, 60, 24}, 0, halo, 0x0000FF, 1, 1, 0, false, 1.0, maps));
  ASSERT_GT(halo->m_cx, 0);
  // No blur pass: the spread mask keeps only clear and opaque pixels, all in the halo colour.
  int lit = 0;
  halo->map();
  for (int32 y = 0; y < halo->m_cy; ++y)
    for (int32 x = 0; x < halo->m_cx; ++x) {
      const uint32 p = halo->pixel_row(y)[x];
      EXPECT_TRUE(p == 0 || p == 0xFFFF0000u) << x << "," << y << " " << std::hex << p;
      lit += p != 0;
    }
  EXPECT_GT(lit, 20);
  std::vector<uint32> first(halo->get_data(), halo->get_data() + halo->m_cx * halo->m_cy);
  uint32 drawn = 0;
  target->map();
  for (int32 y = 0; y < 40; ++y)
    for (int32 x = 0; x < 80; ++x) drawn |= target->pixel_row(y)[x];
  EXPECT_EQ(drawn, 0xFFFF0000u);
  // Reused: no font and another text give the same halo; forced with blur passes it softens.
  ASSERT_TRUE(visual::render_text_glow(g, text_rect, nullptr, "x", RECT{}, 0, halo, 0x0000FF, 1, 1, 0, false, 1.0, maps));
  halo->map();
  EXPECT_TRUE(std::equal(first.begin(), first.end(), halo->get_data()));
  ASSERT_TRUE(visual::render_text_glow(g, text_rect, font.get(), "Hello", RECT{4, 4, 60, 24}, 0, halo, 0x0000FF, 1, 1, 2, true, 1.0, maps));
  halo->map();
  bool soft = false;
  for (int32 i = 0; i < halo->m_cx * halo->m_cy; ++i) soft |= (halo->get_data()[i] >> 24) % 255 != 0;
  EXPECT_TRUE(soft);
}

}  // namespace
