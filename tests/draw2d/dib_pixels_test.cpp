// Dib pixel operations against hand-computed integer values: blends in 256ths and 255ths, mixes,
// the five blend modes, premultiplication, channels, colour transforms, geometry, gradients.
#include <cstring>
#include <vector>

#include "draw2d_fixture.h"
#include "values/color.h"

using namespace draw2d_fixture;

namespace {

// One input with two expected pixels: by_256 is what blend() gives and by_255 what blend_exact()
// gives.
struct blend_case {
  uint32 destination;
  uint32 source;
  int opacity;
  uint32 by_256;
  uint32 by_255;
};

TEST(dib_blend, both_roundings_follow_their_formulas) {
  const blend_case cases[] = {
      // Opaque source at full opacity copies.
      {bgra(10, 20, 30, 255), bgra(1, 2, 3, 255), 255, bgra(1, 2, 3, 255), bgra(1, 2, 3, 255)},
      // Clear source at full opacity: d × 255 / 256 against d × 255 / 255.
      {bgra(255, 128, 1, 255), 0, 255, bgra(254, 127, 0, 254), bgra(255, 128, 1, 255)},
      // Half-transparent source over opaque: d × 127 / 256 + s against d × 127 / 255 + s.
      {bgra(200, 100, 0, 255), bgra(64, 0, 128, 128), 255, bgra(64 + 99, 49, 128, 128 + 126), bgra(64 + 99, 49, 128, 128 + 127)},
      // Opacity 128, opaque source: w = 256 − ⌈256 × 128 / 256⌉ = 128 and 256 − ⌊256 × 128 / 255⌋ = 128.
      {bgra(200, 100, 0, 255), bgra(0, 0, 200, 255), 128, bgra(100, 50, 100, 255), bgra(100, 50, 100, 255)},
  };
  for (const auto& c : cases) {
    // Both blends write into their destination, so each gets a fresh one with the same start
    // value. In the third case the two results differ in alpha alone: 255 × 127 / 256 = 126
    // against 255 × 127 / 255 = 127.
    auto d1 = make_dib(1, 1, c.destination), d2 = make_dib(1, 1, c.destination), s = make_dib(1, 1, c.source);
    EXPECT_TRUE(d1->blend(0, 0, s, 0, 0, 1, 1, c.opacity));
    EXPECT_TRUE(d2->blend_exact(0, 0, s, 0, 0, 1, 1, c.opacity));
    EXPECT_EQ(px(d1, 0, 0), c.by_256) << std::hex << c.destination << " " << c.source;
    EXPECT_EQ(px(d2, 0, 0), c.by_255) << std::hex << c.destination << " " << c.source;
  }
}

TEST(dib_blend, faint_exact_blend_over_a_clear_source_keeps_the_destination) {
  // ⌊(0 + 1) × 1 / 255⌋ = 0: kept to a byte the destination's weight would be 0 and erase it.
  auto d = make_dib(1, 1, bgra(90, 90, 90, 200)), s = make_dib(1, 1, 0);
  // The weight is 256 − 0 = 256, one more than a byte can hold, and it leaves the alpha of 200
  // whole.
  d->blend_exact(0, 0, s, 0, 0, 1, 1, 1);
  EXPECT_EQ(px(d, 0, 0) >> 24, 200u);
}

TEST(dib_blend, zero_opacity_and_clipping) {
  auto d = make_dib(10, 10, 0), s = make_dib(10, 10, bgra(1, 1, 1, 255));
  // Opacity 0 counts as success although nothing is drawn.
  EXPECT_TRUE(d->blend(0, 0, s, 0, 0, 10, 10, 0));
  EXPECT_EQ(px(d, 0, 0), 0u);
  for (int x = 0; x < 10; ++x) set_px(s, x, 0, bgra(x, 0, 0, 255));
  // Starting three columns left of the dib drops source columns 0 to 2: destination column 0 shows
  // source column 3, seven columns land, and column 7 keeps its 0.
  EXPECT_TRUE(d->blend(-3, 0, s, 0, 0, 10, 10, 255));
  for (int x = 0; x < 7; ++x) EXPECT_EQ(px(d, x, 0), bgra(x + 3, 0, 0, 255));
  EXPECT_EQ(px(d, 7, 0), 0u);
  // A source position left of the source moves the destination right instead.
  auto e = make_dib(10, 10, 0);
  // Of the four columns asked for, the two left of the source are lost, so source column 0 lands
  // in destination column 2 and columns 0 and 1 stay as they were.
  EXPECT_TRUE(e->from(0, 0, s, -2, 0, 4, 1));
  EXPECT_EQ(px(e, 2, 0), bgra(0, 0, 0, 255));
  EXPECT_EQ(px(e, 1, 0), 0u);
}

TEST(dib_blend, threaded_blend_without_tools_is_the_plain_blend) {
  auto d1 = make_dib(40, 40, bgra(200, 10, 30, 255)), d2 = make_dib(40, 40, bgra(200, 10, 30, 255));
  auto s = make_dib(40, 40, bgra(50, 60, 70, 128));
  s->build_opacity_masks();
  d1->blend(3, 5, s, 0, 0, 30, 30, 200);
  d2->blend_threaded(3, 5, s, 0, 0, 30, 30, 200);
  // The pixels are mapped before m_data is read directly. The comparison runs over m_scan × 40
  // bytes, so it takes in whole rows and not just the blended 30 × 30 area.
  d1->map(), d2->map();
  EXPECT_EQ(0, std::memcmp(d1->m_data, d2->m_data, static_cast<std::size_t>(d1->m_scan) * 40));
}

TEST(dib_opacity_masks, runs_count_to_their_end_and_break_at_240) {
  auto d = make_dib(300, 1, 0);
  for (int x = 0; x < 300; ++x) set_px(d, x, 0, x < 250 ? 0xFF000000u : (x < 260 ? 0x80000000u : 0));
  d->build_opacity_masks();
  // Two counters per pixel: the first 300 entries count opaque runs and the next 300 count clear
  // ones. An entry tells how many pixels are left in its run, itself included, so pixel 260 reads
  // 40 for the clear pixels 260 to 299, and the half-transparent pixel 255 reads 0.
  ASSERT_EQ(d->m_work.size(), 600u);
  EXPECT_EQ(d->m_work[249], 1);
  EXPECT_EQ(d->m_work[10], 240);  // 250 opaque pixels: a run of 10, then one of 240
  EXPECT_EQ(d->m_work[9], 1);
  EXPECT_EQ(d->m_work[0], 10);
  EXPECT_EQ(d->m_work[255], 0);
  EXPECT_EQ(d->m_work[300 + 260], 40);
}

TEST(dib_copy, copy_with_opacity_and_copy_opaque) {
  auto d = make_dib(2, 1, bgra(9, 9, 9, 9)), s = make_dib(2, 1, bgra(255, 128, 2, 255));
  set_px(s, 1, 0, 0);
  // All four bytes are scaled by 128 / 256: 255 becomes 127, 128 becomes 64 and 2 becomes 1. The
  // clear source pixel is copied too and wipes the 9s.
  EXPECT_TRUE(d->copy_with_opacity(0, 0, s, 0, 0, 2, 1, 128));
  EXPECT_EQ(px(d, 0, 0), bgra(127, 64, 1, 127));
  EXPECT_EQ(px(d, 1, 0), 0u);
  d->fill(bgra(9, 9, 9, 9));
  // Unlike the copy above, a clear source pixel is skipped here, so pixel 1 keeps its 9s.
  EXPECT_TRUE(d->copy_opaque(0, 0, s, 0, 0, 2, 1));
  EXPECT_EQ(px(d, 0, 0), bgra(255, 128, 2, 255));
  EXPECT_EQ(px(d, 1, 0), bgra(9, 9, 9, 9));
}

// A pointer to a member function lets one loop run the five modes, which share this signature.
struct mode_case {
  const char* name;
  bool (draw2d::dib::*op)(draw2d::dib*);
  uint32 expected;
};

// Worked through, multiply gives (19, 195, 0) and screen gives (131, 254, 31); the shifts by 8
// drop the fraction.
TEST(dib_modes, five_blend_modes_on_colour_bytes_only) {
  // c = (100, 200, 10), s = (50, 250, 20); alpha stays 77.
  const mode_case cases[] = {
      {"darken", &draw2d::dib::darken, bgra(50, 200, 10, 77)},
      {"lighten", &draw2d::dib::lighten, bgra(100, 250, 20, 77)},
      {"difference", &draw2d::dib::difference, bgra(50, 50, 10, 77)},
      {"multiply", &draw2d::dib::multiply, bgra(100 * 50 >> 8, 200 * 250 >> 8, 10 * 20 >> 8, 77)},
      {"screen", &draw2d::dib::screen, bgra(255 - (155 * 205 >> 8), 255 - (55 * 5 >> 8), 255 - (245 * 235 >> 8), 77)},
  };
  for (const auto& c : cases) {
    // The source's alpha of 99 differs from the destination's 77, so a mode that touched alpha
    // would show up.
    auto d = make_dib(1, 1, bgra(100, 200, 10, 77)), s = make_dib(1, 1, bgra(50, 250, 20, 99));
    EXPECT_TRUE(((*d).*c.op)(s)) << c.name;
    EXPECT_EQ(px(d, 0, 0), c.expected) << c.name;
  }
  // A source of another size is refused.
  auto d = make_dib(1, 1), other = make_dib(2, 1);
  EXPECT_FALSE(d->darken(other));
}

TEST(dib_mix, amount_and_weights) {
  auto d = make_dib(1, 1, bgra(100, 200, 10, 50)), s = make_dib(1, 1, bgra(200, 0, 10, 0));
  // In numbers: (−12800 + 255) >> 8 is −50, so 100 becomes 150; (25600 + 255) >> 8 is 100, so 200
  // becomes 100; equal bytes stay at 10. Rounding toward zero would give 149 for the first.
  EXPECT_TRUE(d->mix(s, 128));
  // c − ((128 × (c − s) + 255) >> 8), with >> rounding toward minus infinity.
  EXPECT_EQ(px(d, 0, 0), bgra(100 - ((128 * -100 + 255) >> 8), 200 - ((128 * 200 + 255) >> 8), 10 - 0, 50));
  auto a = make_dib(1, 1, bgra(0, 100, 200, 10)), b = make_dib(1, 1, bgra(255, 100, 0, 250)), w = make_dib(1, 1, bgra(255, 0, 51, 128));
  // Each byte of the weights rules the same byte of the result: blue at 255 takes the source
  // whole, red at 51 moves 200 to 160, and alpha at 128 gives 33270 / 255 = 130.
  EXPECT_TRUE(a->mix_by_weights(b, w));
  EXPECT_EQ(px(a, 0, 0), bgra(255, 100, (51 * -200 + 200 * 255) / 255, (128 * 240 + 10 * 255) / 255));
  auto c = make_dib(1, 1, bgra(0, 100, 200, 10));
  // Here the weights' alpha, 128, rules the three colours together: blue becomes 127 and red 100.
  // The destination's own alpha of 10 is kept.
  EXPECT_TRUE(c->mix_by_alpha(b, w));
  EXPECT_EQ(px(c, 0, 0), bgra((0 + 128 * 255) >> 8, 100, (200 * 256 + 128 * -200) >> 8, 10));
}

TEST(dib_alpha, premultiply_variants_and_back) {
  auto d = make_dib(4, 1);
  set_px(d, 0, 0, bgra(200, 100, 255, 128));
  set_px(d, 1, 0, bgra(200, 100, 255, 0));
  set_px(d, 2, 0, bgra(200, 100, 255, 255));
  auto exact = make_dib(4, 1), trimmed = make_dib(4, 1);
  exact->copy_from(d), trimmed->copy_from(d);
  exact->premultiply();
  // The two forms part at red: 255 × 128 / 255 is 128, while 255 × 128 >> 8 is 127.
  trimmed->premultiply_trimmed();
  EXPECT_EQ(px(exact, 0, 0), bgra(200 * 128 / 255, 100 * 128 / 255, 255 * 128 / 255, 128));
  EXPECT_EQ(px(trimmed, 0, 0), bgra(200 * 128 >> 8, 100 * 128 >> 8, 255 * 128 >> 8, 128));
  EXPECT_EQ(px(trimmed, 1, 0), 0u);
  // Full alpha leaves the colours alone; the shift formula would have turned 255 into 254.
  EXPECT_EQ(px(trimmed, 2, 0), bgra(200, 100, 255, 255));
  // The way back is not exact: 200 was stored as 100, and 100 × 255 / 128 gives 199.
  exact->unpremultiply();
  EXPECT_EQ(px(exact, 0, 0), bgra(100 * 255 / 128, 50 * 255 / 128, 128 * 255 / 128, 128));
  // Alpha 0 must not be divided by; the pixel premultiplied to 0 stays 0.
  EXPECT_EQ(px(exact, 1, 0), 0u);
}

TEST(dib_alpha, alpha_from_channels_and_colorize) {
  auto d = make_dib(1, 1, bgra(40, 80, 120, 0));
  // Channels count from the low byte: 0 is blue, 1 green, 2 red and 3 alpha. Green is 80, so alpha
  // becomes 80.
  d->alpha_from_channel(1);
  EXPECT_EQ(px(d, 0, 0), bgra(40, 80, 120, 80));
  // The blue value 40 becomes the alpha and also scales the tint, which gives (20, 10, 5, 40).
  d->alpha_from_blue_tinted(0x00804020);  // blue 0x80, green 0x40, red 0x20
  EXPECT_EQ(px(d, 0, 0), bgra(40 * 0x80 >> 8, 40 * 0x40 >> 8, 40 * 0x20 >> 8, 40));
  auto s = make_dib(2, 1, 0xFF000000u);
  set_px(s, 1, 0, 0x80000000u);
  auto c = make_dib(1, 1);
  // The target is 1 × 1 and takes over the source's 2 × 1 size. Its colours come out
  // premultiplied, so red at alpha 128 is 127.
  EXPECT_TRUE(c->colorize_from_alpha(s, 255, 0, 0));
  EXPECT_EQ(px(c, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(px(c, 1, 0), bgra(0, 0, 127, 128));
  color key;
  key.byte_red = 1, key.byte_green = 2, key.byte_blue = 3;
  auto k = make_dib(2, 1, bgra(1, 2, 3, 9));
  set_px(k, 1, 0, bgra(3, 2, 1, 9));
  // The key's red, 1, is matched against a pixel's lowest byte and its blue, 3, against the third,
  // so pixel 0 matches and pixel 1 does not. A match gets alpha 255, the other pixel 0, whatever
  // alpha was there before.
  k->color_key_mask(key);
  EXPECT_EQ(px(k, 0, 0) >> 24, 255u);
  EXPECT_EQ(px(k, 1, 0) >> 24, 0u);
}

TEST(dib_colour, saturate_rotate_hue_tint_invert_divide) {
  auto d = make_dib(1, 1, bgra(10, 200, 90, 255));
  d->saturate(1.0);
  EXPECT_EQ(px(d, 0, 0), bgra(10, 200, 90, 255));
  // The grey is the middle between the largest and the smallest byte, (200 + 10) / 2 = 105; the
  // mean of the three would be 100.
  d->saturate(0.0);
  EXPECT_EQ(px(d, 0, 0), bgra(105, 105, 105, 255));
  // Turning the hue by 0 still goes through the conversion and back, which may cost one step: red
  // falls from 90 to 89 and from 100 to 99, while pure red comes back whole.
  const struct {
    uint32 before, after;
  } hue[] = {{bgra(10, 200, 90, 1), bgra(10, 200, 89, 1)}, {bgra(100, 100, 100, 1), bgra(100, 100, 99, 1)}, {bgra(0, 0, 200, 1), bgra(0, 0, 200, 1)}};
  for (const auto& h : hue) {
    auto p = make_dib(1, 1, h.before);
    p->rotate_hue(0);
    EXPECT_EQ(px(p, 0, 0), h.after);
  }
  auto t = make_dib(1, 1, bgra(0, 100, 200, 7));
  // The amount is the share of the distance from the target that is kept, so red ends at 255 − 55
  // × 128 / 256, cut to 227. The target colour has red in its low byte, unlike a pixel.
  t->tint_toward(0x000000FF, 128);  // toward red 255
  EXPECT_EQ(px(t, 0, 0), bgra((0 + (0 - 0) * 128) >> 8, (0 * 256 + 100 * 128) >> 8, (255 * 256 + (200 - 255) * 128) >> 8, 7));
  auto i = make_dib(2, 2, bgra(10, 20, 30, 40));
  // The rectangle reaches past the 2 × 2 dib and is cut to pixel (1, 1). Inverting leaves alpha at
  // 40.
  const rect corner(1, 1, 5, 5);
  i->invert_rect(&corner);
  EXPECT_EQ(px(i, 1, 1), bgra(245, 235, 225, 40));
  EXPECT_EQ(px(i, 0, 0), bgra(10, 20, 30, 40));
  // Dividing by 256 leaves the pixel as it is instead of making it 0, whereas dividing by 10 cuts
  // all four bytes, alpha included.
  i->divide(256);
  EXPECT_EQ(px(i, 0, 0), bgra(10, 20, 30, 40));
  i->divide(10);
  EXPECT_EQ(px(i, 0, 0), bgra(1, 2, 3, 4));
}

TEST(dib_colour, channels_and_averages) {
  auto d = make_dib(2, 1, bgra(10, 20, 30, 40));
  // The value comes first and the channel second; in copy_channel_within below, the destination
  // channel comes before the source channel.
  d->set_channel(7, 3);
  EXPECT_EQ(px(d, 0, 0), bgra(10, 20, 30, 7));
  d->copy_channel_within(0, 2);
  EXPECT_EQ(px(d, 0, 0), bgra(30, 20, 30, 7));
  // Blue and red both hold 30 here, but the change to 1 is confined to channel 0.
  d->replace_channel_value(30, 1, 2, 0);
  EXPECT_EQ(px(d, 0, 0), bgra(1, 20, 30, 7));
  auto s = make_dib(2, 1, bgra(0, 0, 0, 128));
  d->fill(bgra(0, 0, 0, 200));
  EXPECT_TRUE(d->multiply_channel(3, s, true));
  EXPECT_EQ(px(d, 0, 0) >> 24, 200u * 128 / 255);
  auto half = make_dib(2, 1, 0);
  set_px(half, 0, 0, 0xFFFFFFFFu);
  // One white and one clear pixel average to 255 / 2 = 127 in each colour, and the top byte of the
  // answer is 0.
  EXPECT_EQ(half->get_average_opaque_color(), 0x007F7F7Fu);
  EXPECT_EQ(half->get_average_color(), 0x007F7F7Fu);
  EXPECT_FALSE(half->is_black());
  auto m = make_dib(2, 1, 0);
  set_px(m, 1, 0, 0x00000102u);
  // The colours passed in have red in the low byte and pixels have blue there, so 0x00020100
  // matches the pixel 0x00000102. The match turns red, stored as 0x00FF0000, and the other pixel
  // gets the second colour, green.
  m->map_two_colors(0x00020100, 0x000000FF, 0x0000FF00);
  EXPECT_EQ(px(m, 1, 0), 0x00FF0000u);
  EXPECT_EQ(px(m, 0, 0), 0x0000FF00u);
}

TEST(dib_geometry, mirror_flip_swap_rotate) {
  auto s = make_dib(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) set_px(s, x, y, static_cast<uint32>(10 * y + x));
  auto m = make_dib(1, 1);
  // The 1 × 1 target is resized to 3 × 2. Pixel values are 10y + x, so 12 at (0, 1) tells that it
  // came from the source's column 2, row 1.
  EXPECT_TRUE(m->mirror_copy(s));
  EXPECT_EQ(px(m, 0, 1), 12u);
  EXPECT_TRUE(m->flip_copy(s));
  EXPECT_EQ(px(m, 2, 0), 12u);
  // Names are matched with their case. The refused call has to leave `m` alone, since the next one
  // swaps the flipped row 10, 11, 12 into 12, 11, 10.
  EXPECT_FALSE(m->apply_transform("Horz-Swap"));
  EXPECT_TRUE(m->apply_transform("horz-swap"));
  EXPECT_EQ(px(m, 0, 0), 12u);
  EXPECT_EQ(px(m, 1, 0), 11u);
  auto wide = make_dib(100, 50), r = make_dib(1, 1);
  EXPECT_TRUE(r->rotate_copy(wide, 90));
  EXPECT_EQ(r->m_cx, 50);
  EXPECT_EQ(r->m_cy, 100);
}

TEST(dib_geometry, pixelate_blocks_average) {
  auto d = make_dib(10, 10, 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) set_px(d, x, y, bgra(x < 8 && y < 8 ? ((x + y) % 2) * 100 : 40, 0, 0, 255));
  // 10 is no multiple of 4, so the last blocks are two pixels wide or high and average just what
  // lies inside. The checkered blocks mix 0 and 100 evenly to 50.
  EXPECT_TRUE(d->pixelate(4));
  EXPECT_EQ(px(d, 0, 0), bgra(50, 0, 0, 255));
  EXPECT_EQ(px(d, 9, 9), bgra(40, 0, 0, 255));
  EXPECT_EQ(px(d, 9, 0), bgra(40, 0, 0, 255));
  auto same = make_dib(3, 3, 5);
  // A block size of 1 succeeds and leaves the pixels unchanged.
  EXPECT_TRUE(same->pixelate(1));
  EXPECT_EQ(px(same, 1, 1), 5u);
}

TEST(dib_geometry, gradients_lines_and_circles) {
  auto g = make_dib(11, 1);
  g->horizontal_gradient(0xFF000000u, 0xFF0000C8u, 0, 10);
  EXPECT_EQ(px(g, 0, 0), 0xFF000000u);
  EXPECT_EQ(px(g, 5, 0), 0xFF000064u);
  EXPECT_EQ(px(g, 10, 0), 0xFF0000C8u);
  auto h = make_dib(11, 1);
  // Swapping both the colours and the end points must give the same bytes; 44 is 11 pixels of 4
  // bytes.
  h->horizontal_gradient(0xFF0000C8u, 0xFF000000u, 10, 0);
  g->map(), h->map();
  EXPECT_EQ(0, std::memcmp(g->m_data, h->m_data, 44));
  auto beyond = make_dib(4, 1);
  // The span begins right of the dib, so its pixels lie before the start and take the first
  // colour.
  beyond->horizontal_gradient(1, 2, 10, 20);
  EXPECT_EQ(px(beyond, 3, 0), 1u);
  auto l = make_dib(4, 2, 0);
  // The end point is left out, so column 3 stays 0. The colour is written with alpha 0.
  l->line(0, 0, 3, 0, 255, 0, 0);
  EXPECT_EQ(px(l, 2, 0), 0x00FF0000u);
  EXPECT_EQ(px(l, 3, 0), 0u);
  auto hl = make_dib(10, 1, 0);
  // A start of -1 stands for the last column, here 9, so a single pixel is drawn.
  hl->horizontal_line(0, 1, 2, 3, 4, -1, 9);
  EXPECT_EQ(px(hl, 9, 0), bgra(3, 2, 1, 4));
  EXPECT_EQ(px(hl, 8, 0), 0u);
  hl->fill(0);
  // With the start right of the end nothing is drawn; the ends are not swapped.
  hl->horizontal_line(0, 1, 2, 3, 4, 9, 0);
  EXPECT_EQ(px(hl, 9, 0), 0u);
  auto c = make_dib(1, 1);
  // The 1 × 1 dib is made again at the circle's size. The corner lies outside the circle and stays
  // clear, while the middle is opaque.
  EXPECT_TRUE(c->create_circle(nullptr, 10));
  EXPECT_EQ(px(c, 0, 0) >> 24, 0u);
  EXPECT_EQ(px(c, 5, 5) >> 24, 255u);
}

TEST(dib_basics, create_fill_get_pixel) {
  auto d = make_dib(3, 2, 0x11223344u);
  EXPECT_EQ(d->m_scan, 16);  // 12 bytes rounded up to 16
  // A refused size keeps the old pixels, and asking below for the size the dib already has keeps
  // the same buffer.
  EXPECT_FALSE(d->create(0, 10));
  EXPECT_EQ(px(d, 2, 1), 0x11223344u);
  uint32* before = d->m_data;
  EXPECT_TRUE(d->create(3, 2));
  EXPECT_EQ(d->m_data, before);
  d->fill_argb(0, 0, 0, 0);
  // Two rows of 16 bytes are eight values; the fourth and the eighth are the slack.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(d->m_data[i], 0u);  // row slack too
  d->fill(0x80808080u);
  EXPECT_EQ(px(d, 1, 1), 0x80808080u);
  set_px(d, 0, 1, bgra(0, 0, 64, 128));  // bottom-left: get_pixel counts rows from the bottom
  // The colour comes back divided by its alpha, 64 × 255 / 128 = 127, with red in the low byte and
  // alpha on top.
  EXPECT_EQ(d->get_pixel(0, 0), 0x8000007Fu);
  auto src = make_dib(3, 2, 7);
  // Code 123 copies the source; with 124 the call returns false and the 7s stay.
  EXPECT_TRUE(d->copy_on_code(src, 123));
  EXPECT_EQ(px(d, 0, 0), 7u);
  src->fill(8);
  EXPECT_FALSE(d->copy_on_code(src, 124));
  EXPECT_EQ(px(d, 0, 0), 7u);
}

}  // namespace

#include "streams/byte_stream.h"

namespace {

TEST(dib_stream, packed_rows_round_trip_and_crafted_sizes_are_refused) {
  auto d = make_dib(3, 2);  // scan 16 for 12 bytes of pixels
  // The pixels run from 0x01010101 to 0x06060606, so the last one at (2, 1) shows whether row
  // slack slipped into the packed data.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) set_px(d, x, y, static_cast<uint32>(0x01010101u * (1 + x + 3 * y)));
  memory_file f;
  {
    file::byte_ostream out(&f);
    d->write(out);
  }
  memory_file back(nullptr, f.get_data(), f.get_size());
  file::byte_istream in(&back);
  // Size and fill both differ from the written dib, so the values checked below have to come from
  // the stream.
  auto copy = make_dib(1, 1, 0xABABABABu);
  copy->read(in);
  ASSERT_EQ(copy->m_cx, 3);
  ASSERT_EQ(copy->m_cy, 2);
  EXPECT_EQ(px(copy, 2, 1), 0x06060606u);
  // An empty dib writes its two zeros and reads back as nothing.
  auto empty = make<draw2d::dib>();
  memory_file zeros;
  {
    file::byte_ostream out(&zeros);
    empty->write(out);
  }
  memory_file zeros_back(nullptr, zeros.get_data(), zeros.get_size());
  file::byte_istream zin(&zeros_back);
  copy->read(zin);
  EXPECT_EQ(copy->m_cx, 3);
  // A header claiming 100000 × 100000 pixels asks for no memory and changes nothing.
  memory_file crafted;
  {
    file::byte_ostream out(&crafted);
    // Four bytes for each of these pixels would be 40,000,000,000 bytes, more than 32 bits can
    // count, so the header has to be refused before any buffer is made.
    out.write(int32(100000));
    out.write(int32(100000));
    out.write(int32(7));
  }
  memory_file crafted_back(nullptr, crafted.get_data(), crafted.get_size());
  file::byte_istream cin(&crafted_back);
  copy->read(cin);
  EXPECT_TRUE(cin.fail());
  EXPECT_EQ(copy->m_cx, 3);
  // A header whose rows are not all there leaves the dib as it was.
  memory_file short_rows;
  {
    file::byte_ostream out(&short_rows);
    // The header asks for 4 × 4, but no pixel follows it. The reader may not take on the new size
    // before the rows have arrived, or the old 3 × 2 picture would be lost.
    out.write(int32(4));
    out.write(int32(4));
    out.write(int32(7));
  }
  memory_file short_back(nullptr, short_rows.get_data(), short_rows.get_size());
  file::byte_istream sin(&short_back);
  copy->read(sin);
  EXPECT_EQ(copy->m_cx, 3);
  EXPECT_EQ(px(copy, 2, 1), 0x06060606u);
}

}  // namespace

namespace dib_copies_test {

using namespace draw2d_fixture;

// Each pixel tells where it came from.
smart_pointer<draw2d::dib> numbered(int32 cx, int32 cy) {
  auto d = make_dib(cx, cy);
  for (int32 y = 0; y < cy; ++y)
    for (int32 x = 0; x < cx; ++x) set_px(d, x, y, 0xFF000000u | static_cast<uint32>(x) << 8 | static_cast<uint32>(y));
  return d;
}
// The same formula as in numbered(): at(7, 5) is 0xFF000705. Positions stay distinct as long as x
// and y are below 256.
constexpr uint32 at(int32 x, int32 y) { return 0xFF000000u | static_cast<uint32>(x) << 8 | static_cast<uint32>(y); }

TEST(dib_copies, paste_copy_region_copy_pixels_and_from_clip_to_both_dibs) {
  auto source = numbered(8, 6);
  {
    auto d = make_dib(10, 10, 0xFFFFFFFFu);
    // Two source columns fall off on the left, so column 0 shows source column 2. Six columns land
    // in rows 1 to 6, and the white pixels checked below lie just outside that area.
    ASSERT_TRUE(d->paste(source, -2, 1));
    EXPECT_EQ(px(d, 0, 1), at(2, 0));
    EXPECT_EQ(px(d, 5, 6), at(7, 5));
    EXPECT_EQ(px(d, 6, 1), 0xFFFFFFFFu);
    EXPECT_EQ(px(d, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(px(d, 0, 7), 0xFFFFFFFFu);
    // Column 10 is the first one past a dib of width 10, so nothing could land and the call
    // returns false.
    EXPECT_FALSE(d->paste(source, 10, 0));
  }
  {
    // The target's size asks for 6 x 5; only 5 x 4 lie inside the source, so it is made again.
    auto part = make_dib(6, 5);
    ASSERT_TRUE(source->copy_region_to(part, 3, 2));
    EXPECT_EQ(part->m_cx, 5);
    EXPECT_EQ(part->m_cy, 4);
    EXPECT_EQ(px(part, 0, 0), at(3, 2));
    EXPECT_EQ(px(part, 4, 3), at(7, 5));
    EXPECT_FALSE(source->copy_region_to(part, 8, 0));
  }
  {
    auto d = make_dib(8, 6, 0xFFFFFFFFu);
    // Equal row pitches: two whole rows in one piece, whatever the width asked for.
    ASSERT_TRUE(d->copy_pixels(3, 2, source, 0));
    EXPECT_EQ(px(d, 2, 1), at(2, 1));
    EXPECT_EQ(px(d, 7, 1), at(7, 1));
    EXPECT_EQ(px(d, 0, 2), 0xFFFFFFFFu);
    // Differing pitches: the 3 x 2 corner row by row.
    auto narrow = numbered(4, 4);
    auto e = make_dib(8, 6, 0xFFFFFFFFu);
    // Rows of 4 and of 8 pixels have different pitches, so one block copy would shear the picture;
    // column 3 and row 2 must stay white.
    ASSERT_TRUE(e->copy_pixels(3, 2, narrow, 0));
    EXPECT_EQ(px(e, 2, 1), at(2, 1));
    EXPECT_EQ(px(e, 3, 1), 0xFFFFFFFFu);
    EXPECT_EQ(px(e, 0, 2), 0xFFFFFFFFu);
    ASSERT_TRUE(d->copy_pixels(8, 6, source, 1));  // same size: whole rows
    EXPECT_EQ(px(d, 7, 5), at(7, 5));
    auto other = make_dib(8, 6, 0xFFFFFFFFu);
    EXPECT_TRUE(other->copy_pixels(8, 6, source, 2));  // an unknown mode copies nothing
    EXPECT_EQ(px(other, 0, 0), 0xFFFFFFFFu);
  }
  {
    // A destination left of the dib: the columns that land inside come from further right.
    auto d = make_dib(6, 6, 0xFFFFFFFFu);
    // Of the eight columns, source columns 5 to 7 land in columns 0 to 2, and four rows are
    // copied, so column 3 and row 4 stay white.
    ASSERT_TRUE(d->from(-5, 0, source, 0, 0, 8, 4));
    EXPECT_EQ(px(d, 0, 0), at(5, 0));
    EXPECT_EQ(px(d, 2, 3), at(7, 3));
    EXPECT_EQ(px(d, 3, 0), 0xFFFFFFFFu);
    EXPECT_EQ(px(d, 0, 4), 0xFFFFFFFFu);
  }
}

}  // namespace dib_copies_test

namespace dib_footnote_operations_test {

TEST(dib_channels, straight_blend_channel_mix_scale_min_max_and_rectangles) {
  {
    // D = 100, B = 200: alpha max(100, (200 × 100 + 100 × 255) / 255) = 178; c = (200 × 200 + 50 × 255) / 255.
    auto d = make_dib(2, 1, bgra(50, 50, 50, 100));
    auto s = make_dib(2, 1, bgra(250, 250, 250, 200));
    // Source alpha 0 has to leave the destination pixel exactly as it was, including its own alpha
    // of 100.
    set_px(s, 1, 0, bgra(250, 250, 250, 0));
    auto mask = make_dib(2, 1);
    EXPECT_TRUE(d->blend_straight(0, 0, s, 0, 0, mask, 0, 0, 2, 1));
    EXPECT_EQ(px(d, 0, 0), bgra(206, 206, 206, 178));
    EXPECT_EQ(px(d, 1, 0), bgra(50, 50, 50, 100));
  }
  {
    // Channel 0 weighs by the weights' red byte, channel -1 by their alpha.
    auto w = make_dib(1, 1, bgra(0, 0, 128, 64));
    auto s = make_dib(1, 1, bgra(200, 200, 200, 9));
    auto by_red = make_dib(1, 1, bgra(100, 0, 50, 7));
    // With weight 128 the colours become (150, 100, 125), and with weight 64 below (125, 50, 87).
    // The source's alpha of 9 is ignored and the 7 stays.
    EXPECT_TRUE(by_red->mix_by_channel(s, w, 0));
    EXPECT_EQ(px(by_red, 0, 0), bgra((100 * 256 + 128 * 100) >> 8, (0 + 128 * 200) >> 8, (50 * 256 + 128 * 150) >> 8, 7));
    auto by_alpha = make_dib(1, 1, bgra(100, 0, 50, 7));
    EXPECT_TRUE(by_alpha->mix_by_channel(s, w, -1));
    EXPECT_EQ(px(by_alpha, 0, 0), bgra((100 * 256 + 64 * 100) >> 8, (64 * 200) >> 8, (50 * 256 + 64 * 150) >> 8, 7));
    auto other = make_dib(2, 1);
    EXPECT_FALSE(other->mix_by_channel(s, w, 0));
  }
  {
    auto d = make_dib(2, 1, bgra(200, 100, 10, 200));
    EXPECT_TRUE(d->scale_channel(0, 0.5, true));
    EXPECT_EQ(px(d, 0, 0), bgra(100, 100, 10, 200));
    // 100 × 3 is 300 and is capped at 255 instead of wrapping; the negative factor below leaves
    // red at 10.
    EXPECT_TRUE(d->scale_channel(1, 3.0, true));
    EXPECT_EQ(px(d, 0, 0), bgra(100, 255, 10, 200));
    d->scale_channel(2, -1.0, true);
    EXPECT_EQ(px(d, 0, 0), bgra(100, 255, 10, 200));
    auto s = make_dib(2, 1, bgra(150, 50, 0, 0));
    EXPECT_TRUE(d->max_channel(0, s));
    EXPECT_EQ(px(d, 1, 0), bgra(150, 255, 10, 200));
    EXPECT_TRUE(d->min_channel(1, s));
    EXPECT_EQ(px(d, 1, 0), bgra(150, 50, 10, 200));
  }
  {
    // Rectangles are cut to both dibs: only column 1 and row 0 lie inside (1, -3, 9, 1).
    auto d = make_dib(2, 2, bgra(10, 20, 30, 200));
    auto s = make_dib(3, 3, bgra(1, 2, 3, 128));
    EXPECT_TRUE(d->copy_channel_rect(2, s, rect(1, -3, 9, 1)));
    EXPECT_EQ(px(d, 1, 0), bgra(10, 20, 3, 200));
    EXPECT_EQ(px(d, 0, 0), bgra(10, 20, 30, 200));
    EXPECT_EQ(px(d, 1, 1), bgra(10, 20, 30, 200));
    // Just pixel (0, 1) lies in this rectangle; 10 × 1 / 255 cuts its blue to 0.
    EXPECT_TRUE(d->multiply_channel_rect(0, s, rect(0, 1, 1, 2), true));
    EXPECT_EQ(px(d, 0, 1), bgra(10 * 1 / 255, 20, 30, 200));
    EXPECT_EQ(px(d, 1, 1), bgra(10, 20, 30, 200));
  }
}

TEST(dib_modes, placed_forms_clip_like_paste_and_keep_alpha) {
  // Source 2 × 2 at (-1, 1) on 3 × 3: only its right column lands, in column 0 rows 1-2.
  auto s = make_dib(2, 2, bgra(50, 250, 20, 99));
  // Lambdas without captures fit a plain function pointer and hide that mix_at takes an amount
  // besides the position. Its row works out to (75, 225, 15, 77).
  const struct {
    const char* name;
    bool (*op)(draw2d::dib*, draw2d::dib*);
    uint32 expected;
  } cases[] = {
      {"darken_at", [](draw2d::dib* target, draw2d::dib* source) { return target->darken_at(source, -1, 1); }, bgra(50, 200, 10, 77)},
      {"lighten_at", [](draw2d::dib* target, draw2d::dib* source) { return target->lighten_at(source, -1, 1); }, bgra(100, 250, 20, 77)},
      {"difference_at", [](draw2d::dib* target, draw2d::dib* source) { return target->difference_at(source, -1, 1); }, bgra(50, 50, 10, 77)},
      {"multiply_at", [](draw2d::dib* target, draw2d::dib* source) { return target->multiply_at(source, -1, 1); },
       bgra(100 * 50 >> 8, 200 * 250 >> 8, 10 * 20 >> 8, 77)},
      {"screen_at", [](draw2d::dib* target, draw2d::dib* source) { return target->screen_at(source, -1, 1); },
       bgra(255 - (155 * 205 >> 8), 255 - (55 * 5 >> 8), 255 - (245 * 235 >> 8), 77)},
      {"mix_at", [](draw2d::dib* target, draw2d::dib* source) { return target->mix_at(source, -1, 1, 128); },
       bgra(100 - ((128 * 50 + 255) >> 8), 200 - ((128 * -50 + 255) >> 8), 10 - ((128 * -10 + 255) >> 8), 77)},
  };
  const uint32 before = bgra(100, 200, 10, 77);
  for (const auto& c : cases) {
    auto d = make_dib(3, 3, before);
    c.op(d, s);
    EXPECT_EQ(px(d, 0, 1), c.expected) << c.name;
    EXPECT_EQ(px(d, 0, 2), c.expected) << c.name;
    EXPECT_EQ(px(d, 0, 0), before) << c.name;
    EXPECT_EQ(px(d, 1, 1), before) << c.name;
  }
  auto d = make_dib(3, 3, before);
  // Both placements miss by the smallest step: column 3 is just past the right edge, and two rows
  // starting at -2 end just above row 0.
  d->darken_at(s, 3, 0);
  d->darken_at(s, 0, -2);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(px(d, x, y), before) << x << "," << y;
}

TEST(dib_geometry, scaled_and_mirrored_rotations_repeat_the_source) {
  auto s = make_dib(4, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) set_px(s, x, y, static_cast<uint32>(10 * y + x));
  {
    // Scale 2 at 0°: sx = |2j + 2| mod 4 for j = -4..3, sy = |2i + 1| mod 2 = 1.
    auto d = make_dib(8, 2, 0xEEu);
    d->rotate_from(s, 0, 2.0);
    const uint32 row[] = {12, 10, 12, 10, 12, 10, 12, 10};
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 8; ++x) EXPECT_EQ(px(d, x, y), row[x]) << x << "," << y;
  }
  {
    // Mirrored at scale 2: X = |2j + 2| for j = -2..1 gives 2, 0, 2, 4; X = 4 lies in the reflected copy.
    auto d = make_dib(4, 2, 0xEEu);
    d->rotate_mirrored(s, 0, 2.0);
    // Y = |2i + 1| for i = -1, 0 is 1 twice.
    const uint32 row[] = {12, 10, 12, 13};
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(px(d, x, y), row[x]) << x << "," << y;
  }
  {
    // Moved right by one: column 0 is never written, the column past the dib is skipped.
    auto d = make_dib(4, 2, 0xEEu);
    d->rotate_mirrored_at(s, rect(1, 0, 0, 0), 0, 1.0);
    for (int y = 0; y < 2; ++y) {
      // The rectangle's right and bottom of 0 do not limit the drawing. From column 1 on, each
      // column shows the source column of the same number.
      EXPECT_EQ(px(d, 0, y), 0xEEu);
      for (int x = 1; x < 4; ++x) EXPECT_EQ(px(d, x, y), static_cast<uint32>(10 * y + x)) << x << "," << y;
    }
  }
}

TEST(dib_geometry, radial_fills_rectangles_checkerboards_tiles_and_frames) {
  {
    auto g = make_dib(5, 5, 0x11u);
    // Colours are given as alpha, red, green, blue, first for the centre and then for the rim. The
    // rim colour is reached at distance 2 on the left, but column 4 and row 4 are left out, so the
    // painted square does not include its right and bottom edges.
    g->radial_gradient(255, 200, 100, 0, 55, 0, 100, 200, 2, 2, 2);
    EXPECT_EQ(px(g, 2, 2), bgra(0, 100, 200, 255));
    EXPECT_EQ(px(g, 0, 2), bgra(200, 100, 0, 55));
    // d = 1: w = trunc(127.5) = 127, W = 128.
    EXPECT_EQ(px(g, 3, 2), bgra(200 * 127 / 255, (100 * 127 + 100 * 128) / 255, 200 * 128 / 255, (55 * 127 + 255 * 128) / 255));
    EXPECT_EQ(px(g, 4, 2), 0x11u);
    EXPECT_EQ(px(g, 2, 4), 0x11u);
  }
  {
    auto r = make_dib(5, 5, 0x11u);
    // The spot fades from its centre toward 0 in all four bytes: 200 × 128 / 255 = 100 at distance
    // 1 and 200 × 75 / 255 = 58 on the diagonal. At distance 2 nothing is written, where the
    // gradient still paints its rim colour.
    r->radial_spot(200, 100, 50, 250, 2, 2, 2);
    EXPECT_EQ(px(r, 2, 2), bgra(250, 50, 100, 200));
    // T[0][1] = 255 − 127, T[1][1] = 255 − trunc(√2 × 127.5).
    EXPECT_EQ(px(r, 1, 2), bgra(250 * 128 / 255, 50 * 128 / 255, 100 * 128 / 255, 200 * 128 / 255));
    EXPECT_EQ(px(r, 3, 3), bgra(250 * 75 / 255, 50 * 75 / 255, 100 * 75 / 255, 200 * 75 / 255));
    EXPECT_EQ(px(r, 0, 2), 0x11u);
  }
  {
    auto b = make_dib(3, 1, bgra(100, 200, 0, 9));
    // The rectangle is cut to columns 1 and 2. Amount 128 goes halfway, blue from 100 to 150 and
    // green from 200 to 100, and alpha keeps its 9.
    b->blend_rect_rgb(1, -4, 10, 10, 0, 0, 200, 128);
    EXPECT_EQ(px(b, 0, 0), bgra(100, 200, 0, 9));
    EXPECT_EQ(px(b, 1, 0), bgra(150, 100, 0, 9));
    auto c = make_dib(3, 2, 0xFFFFFFFFu);
    // Pixels whose x + y is even get the colour with alpha 0; the others keep what they had.
    c->checkerboard(1, 2, 3);
    EXPECT_EQ(px(c, 0, 0), 0x00010203u);
    EXPECT_EQ(px(c, 1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(px(c, 1, 1), 0x00010203u);
    auto cr = make_dib(3, 2, 0xFFFFFFFFu);
    // Clipped to (0, 0)-(2, 2): the offsets count from the clipped corner.
    cr->checkerboard_rect(-1, 0, 3, 2, 1, 2, 3);
    // Counted from the unclipped corner at -1, this pixel would be an odd one and stay white.
    EXPECT_EQ(px(cr, 0, 0), 0x00010203u);
    EXPECT_EQ(px(cr, 1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(px(cr, 1, 1), 0x00010203u);
    EXPECT_EQ(px(cr, 2, 0), 0xFFFFFFFFu);
  }
  {
    // Four tiles: a 4 × 4 dib of 2 × 2 tiles, tile 3 at the bottom right.
    auto t = make<draw2d::dib>();
    ASSERT_TRUE(t->create_tile(8, 8, 4));
    EXPECT_EQ(t->m_cx, 4);
    t->fill(0);
    t->write_tile({1, 2, 3, 4}, 3, 4);
    EXPECT_EQ(px(t, 2, 2), 1u);
    EXPECT_EQ(px(t, 3, 3), 4u);
    // The first value goes to the bottom row, so tile 0 holds 3, 4 above 1, 2. The xor with 1
    // makes that 2, 5 above 0, 3, and read_tile returns it from the top down.
    t->write_tile_bottom_up({1, 2, 3, 4}, 0, 4);
    EXPECT_EQ(px(t, 0, 1), 1u);
    EXPECT_EQ(px(t, 1, 0), 4u);
    t->xor_tile_bottom_up({1, 1, 1, 1}, 0, 4);
    std::vector<uint32> read;
    t->read_tile(read, 0, 4);
    EXPECT_EQ(read, (std::vector<uint32>{2, 5, 0, 3}));
    EXPECT_EQ(px(t, 2, 0), 0u);
  }
  {
    auto s = make_dib(2, 2, 0xFF0000FFu);
    set_px(s, 1, 1, 0xFF00FF00u);
    auto f = make<draw2d::dib>();
    // The 2 × 2 source is stretched to 4 × 4 and gets a border of 1 on each side, 4 + 2 = 6. The
    // picture therefore fills (1, 1) to (4, 4), and those corners show the source's first and last
    // pixel.
    ASSERT_TRUE(f->create_framed(s, 4, 1, 0xFF808080u));
    EXPECT_EQ(f->m_cx, 6);
    EXPECT_EQ(f->m_cy, 6);
    EXPECT_EQ(px(f, 0, 0), 0xFF808080u);
    EXPECT_EQ(px(f, 5, 3), 0xFF808080u);
    EXPECT_EQ(px(f, 1, 1), 0xFF0000FFu);
    EXPECT_EQ(px(f, 4, 4), 0xFF00FF00u);
  }
}

}  // namespace dib_footnote_operations_test
