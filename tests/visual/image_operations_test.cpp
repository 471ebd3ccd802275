// The pixel operations against hand-computed values: mosaics, box blurs, spread, glow, blends,
// colourisation, the web palette and the water ripple.
#include <cstring>

#include "visual/image_operations.h"
#include "visual_fixture.h"

using namespace visual_fixture;

namespace {

constexpr COLORREF colorref(int red, int green, int blue) { return static_cast<COLORREF>(red | green << 8 | blue << 16); }

struct buffer24 {
  int32 width, height, stride;
  std::vector<unsigned char> bits;
  buffer24(int32 w, int32 h, unsigned char fill = 0) : width(w), height(h), stride((w * 3 + 3) & ~3), bits(static_cast<std::size_t>(stride) * h, fill) {}
  unsigned char* at(int32 x, int32 y) { return bits.data() + y * stride + x * 3; }
};

TEST(image_operations, mosaic_blocks_stop_short_of_the_right_and_bottom_margins) {
  const struct {
    int32 side, block, last_averaged;
  } cases[] = {{8, 4, 3}, {9, 3, 8}};
  for (const auto& c : cases) {
    buffer24 source(c.side, c.side), destination(c.side, c.side, 7);
    for (int32 y = 0; y < c.side; ++y)
      for (int32 x = 0; x < c.side; ++x) std::memset(source.at(x, y), x + 10 * y, 3);
    ASSERT_TRUE(visual::pixelate(destination.bits.data(), destination.stride, c.side, c.side, source.bits.data(), source.stride, c.block));
    // The top-left block averages x + 10y over it; pixels past the last averaged one stay.
    const int expected = (c.block - 1) * 11 / 2;
    EXPECT_EQ(destination.at(0, 0)[0], expected) << c.block;
    EXPECT_EQ(destination.at(c.last_averaged, c.last_averaged)[1] == 7, false) << c.block;
    if (c.last_averaged + 1 < c.side) {
      EXPECT_EQ(destination.at(c.last_averaged + 1, 0)[0], 7) << c.block;
    }
  }
}

TEST(image_operations, box_blurs_write_the_interior_only) {
  auto source = make_dib(3, 3), destination = make_dib(3, 3, bgra(1, 2, 3, 4));
  source->map();
  for (int32 i = 0; i < 9; ++i) source->pixel_row(i / 3)[i % 3] = bgra(9 * i, 0, 90, 255);
  ASSERT_TRUE(visual::blur(destination, source, 1));
  EXPECT_EQ(px(destination, 1, 1), bgra(36, 0, 90, 255));
  EXPECT_EQ(px(destination, 0, 0), bgra(1, 2, 3, 4));
  auto other = make_dib(4, 3);
  EXPECT_FALSE(visual::blur(other, source, 1));
  // A kernel wider than it is high reaches no pixel past the right edge (ASan would tell).
  auto wide = make_dib(6, 3, bgra(50, 0, 0, 200)), grey = make_dib(6, 3);
  ASSERT_TRUE(visual::channel_blur_grey(grey, wide, 0, 1, 5));
  EXPECT_EQ(px(grey, 1, 1), bgra(50, 50, 50, 200));
  EXPECT_EQ(px(grey, 5, 1), 0u);
  // Clipped averages count only the pixels inside: a corner of a one-bright-pixel picture.
  auto dot = make_dib(3, 3), blurred = make_dib(3, 3);
  dot->map();
  dot->pixel_row(0)[0] = bgra(0, 0, 0, 200);
  ASSERT_TRUE(visual::channel_blur(blurred, dot, 3, 1));
  EXPECT_EQ(px(blurred, 0, 0), 0x32323232u);  // 200 / 4
  EXPECT_EQ(px(blurred, 1, 1), 0x16161616u);  // 200 / 9
}

TEST(image_operations, spread_and_glow_follow_the_disc_mask) {
  visual::filter_maps maps;
  auto source = make_dib(5, 5), destination = make_dib(5, 5);
  source->map();
  source->pixel_row(2)[2] = bgra(0, 0, 0, 255);
  ASSERT_TRUE(visual::spread_channel(destination, source, 3, 1, maps));
  for (int32 y = 0; y < 5; ++y)
    for (int32 x = 0; x < 5; ++x) {
      const bool cross = std::abs(x - 2) + std::abs(y - 2) <= 1;
      EXPECT_EQ(px(destination, x, y), cross ? 0xFFFFFFFFu : 0u) << x << "," << y;
    }
  // Brightness exactly 3t is not above the threshold; one level more whitens the neighbours.
  for (const int extra : {0, 1}) {
    buffer24 glow_source(3, 3, 0), glow_destination(3, 3, 9);
    std::memset(glow_source.at(1, 1), 100, 3);
    glow_source.at(1, 1)[0] = static_cast<unsigned char>(100 + extra);
    ASSERT_TRUE(visual::glow(glow_destination.bits.data(), glow_destination.stride, 3, 3, glow_source.bits.data(),
                             glow_source.stride, 100, 1, maps));
    EXPECT_EQ(glow_destination.at(1, 0)[0], extra ? 255 : 9);
    EXPECT_EQ(glow_destination.at(0, 0)[0], 9);
  }
}

TEST(image_operations, colour_blends_round_as_specified) {
  buffer24 destination(2, 1, 0), source(2, 1, 255);
  std::memset(destination.at(1, 0), 255, 3);
  std::memset(source.at(1, 0), 0, 3);
  ASSERT_TRUE(visual::blend_24(destination.bits.data(), 0, 0, destination.stride, 2, 1, source.bits.data(), 0, 0, source.stride, 128));
  EXPECT_EQ(destination.at(0, 0)[0], 127);  // 0 + 128 × 255 / 256
  EXPECT_EQ(destination.at(1, 0)[0], 128);  // 255 − 127, toward zero
  buffer24 mask(1, 1, 255), tinted(1, 1, 10);
  mask.at(0, 0)[2] = 0;
  ASSERT_TRUE(visual::tint_by_mask(tinted.bits.data(), 0, 0, tinted.stride, 1, 1, colorref(200, 100, 50), mask.bits.data(), 0, 0, mask.stride));
  EXPECT_EQ(tinted.at(0, 0)[0], 50);   // blue from the colour's bits 16-23
  EXPECT_EQ(tinted.at(0, 0)[1], 100);
  EXPECT_EQ(tinted.at(0, 0)[2], 10);   // mask 0 keeps red
  // With a = 1 every grey level becomes the colour itself; alpha stays.
  auto d = make_dib(3, 1);
  d->map();
  d->pixel_row(0)[0] = bgra(0, 0, 0, 255);
  d->pixel_row(0)[1] = bgra(128, 128, 128, 128);
  d->pixel_row(0)[2] = bgra(255, 255, 255, 7);
  visual::colorize(d, 1.0, colorref(200, 100, 50));
  for (int32 x = 0; x < 3; ++x) EXPECT_EQ(px(d, x, 0) & 0xFFFFFF, 0xC86432u) << x;
  EXPECT_EQ(px(d, 2, 0) >> 24, 7u);
}

TEST(image_operations, web_palette_steps_blue_green_red) {
  visual::rgb_quad_array palette;
  palette.create_web_palette();
  ASSERT_EQ(palette.size(), 216u);
  const struct {
    int index, red, green, blue;
  } cases[] = {{0, 0, 0, 0}, {5, 255, 0, 0}, {30, 0, 255, 0}, {180, 0, 0, 255}, {215, 255, 255, 255}, {51, 153, 102, 51}};
  for (const auto& c : cases) {
    const RGBQUAD& q = palette[static_cast<std::size_t>(c.index)];
    EXPECT_EQ(q.rgbRed, c.red) << c.index;
    EXPECT_EQ(q.rgbGreen, c.green) << c.index;
    EXPECT_EQ(q.rgbBlue, c.blue) << c.index;
    EXPECT_EQ(q.rgbReserved, 0);
  }
}

TEST(water_routine, drops_wider_than_the_surface_fall_in_the_middle) {
  visual::water_routine water;
  EXPECT_FALSE(water.create(1 << 15, 1 << 15));
  ASSERT_TRUE(water.create(5, 5));
  // 5 − 2 × 2 − 1 = 0: no room for a random place, and no division by it.
  water.drop_disc(-1, -1, 2, 64, false);
  EXPECT_EQ(water.buffers[0][2 * 5 + 2], 64);
  // Drops stay off the border whatever their place.
  water.drop_flat(0, 0, 3, 9, true);
  for (int32 x = 0; x < 5; ++x) EXPECT_EQ(water.buffers[1][x], 0);
  EXPECT_EQ(water.buffers[1][1 * 5 + 1], 9);
  // A still surface refracts nothing: the plain render copies what it visits.
  ASSERT_TRUE(water.create(6, 4));
  std::vector<uint32> source(24), destination(24, 0);
  for (uint32 i = 0; i < 24; ++i) source[i] = 0xFF000000u | i;
  water.interpolate = false;
  water.render(source.data(), destination.data());
  EXPECT_EQ(destination[1 * 6 + 1], source[1 * 6 + 1]);
  EXPECT_EQ(destination[2 * 6 + 4], source[2 * 6 + 4]);
  EXPECT_EQ(destination[1 * 6 + 5], 0u);  // even width: the last column is not visited
  EXPECT_EQ(water.page, 1);
}

TEST(image_operations, masked_blends_and_channel_blurs_that_keep_alpha) {
  buffer24 d(2, 1), s(1, 1), m(1, 1);
  d.at(1, 0)[0] = 100, d.at(1, 0)[1] = 0, d.at(1, 0)[2] = 200;
  d.at(0, 0)[0] = 7;
  s.at(0, 0)[0] = 200, s.at(0, 0)[1] = 255, s.at(0, 0)[2] = 0;
  m.at(0, 0)[0] = 0, m.at(0, 0)[1] = 255, m.at(0, 0)[2] = 51;
  EXPECT_TRUE(visual::blend_24_by_mask(d.bits.data(), 1, 0, d.stride, 1, 1, s.bits.data(), 0, 0, s.stride, m.bits.data(), 0, 0, m.stride));
  EXPECT_EQ(d.at(1, 0)[0], 100);
  EXPECT_EQ(d.at(1, 0)[1], 255);
  EXPECT_EQ(d.at(1, 0)[2], (204 * 200) / 255);
  EXPECT_EQ(d.at(0, 0)[0], 7);

  // Green 9 × (x + 3y) over 3 × 3, source alpha 77, destination alpha 200: the middle averages all
  // nine and takes the source's alpha, a corner averages its four and keeps its own.
  auto source = make_dib(3, 3), destination = make_dib(3, 3, bgra(1, 1, 1, 200));
  for (int32 y = 0; y < 3; ++y)
    for (int32 x = 0; x < 3; ++x) {
      source->map();
      source->pixel_row(y)[x] = bgra(0, 9 * (x + 3 * y), 0, 77);
    }
  EXPECT_TRUE(visual::channel_blur_keep_alpha(destination, source, 1, 1));
  EXPECT_EQ(px(destination, 1, 1), bgra(36, 36, 36, 77));
  EXPECT_EQ(px(destination, 0, 0), bgra(18, 18, 18, 200));
  EXPECT_EQ(px(destination, 2, 1), bgra((9 * (1 + 2 + 4 + 5 + 7 + 8)) / 6, (9 * 27) / 6, (9 * 27) / 6, 200));
  EXPECT_TRUE(visual::channel_blur_keep_alpha(destination, source, 1, 0));
}

TEST(water_routine, cones_cosines_and_the_smooth_step) {
  visual::water_routine water;
  ASSERT_TRUE(water.create(5, 5));
  // ⌊(2 − distance) × ⌊128 / 64⌋⌋ inside the disc of radius 2.
  water.drop_cone(2, 2, 2, 128, false);
  EXPECT_EQ(water.buffers[0][2 * 5 + 2], 4);
  EXPECT_EQ(water.buffers[0][2 * 5 + 3], 2);
  EXPECT_EQ(water.buffers[0][1 * 5 + 1], 1);
  EXPECT_EQ(water.buffers[0][0], 0);
  water.clear();
  // (cos 0 + 65535) × 1024 >> 19 at the centre; off it, a hair less.
  water.drop_cosine(2, 2, 2, 1024, true);
  EXPECT_EQ(water.buffers[1][2 * 5 + 2], 128);
  EXPECT_GE(water.buffers[1][2 * 5 + 1], 127);
  EXPECT_LE(water.buffers[1][2 * 5 + 1], 128);
  EXPECT_EQ(water.buffers[0][2 * 5 + 2], 0);

  // One cell lies two from every edge: knight 128 >> 2, direct 2 × 16, two away 32 >> 1, diagonal 8;
  // (32 + 32 + 16 + 8) >> 3 − 3 = 8, damped by 8 >> 2.
  water.clear();
  auto& current = water.buffers[0];
  current[4 * 5 + 3] = 128;
  current[1 * 5 + 2] = 16;
  current[2 * 5 + 0] = 32;
  current[1 * 5 + 1] = 8;
  water.buffers[1][2 * 5 + 2] = 3;
  water.step_smooth(1, 2);
  EXPECT_EQ(water.buffers[1][2 * 5 + 2], 6);
  EXPECT_EQ(water.buffers[1][1 * 5 + 1], 0);
}

}  // namespace
