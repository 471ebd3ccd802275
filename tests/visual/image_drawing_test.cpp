// The drawing helpers of the image operations: the disabled look on raw rows and on bitmaps,
// lines of text on a device context, shadowed and translucent text, the divided copy and the
// work bitmap.
#include <algorithm>
#include <cstring>
#include <vector>

#include "draw2d/bitmap.h"
#include "draw2d/font.h"
#include "draw2d/graphics.h"
#include "object_model/exception/exception.h"
#include "platform/gdiplus/gdiplus.h"
#include "visual/image_drawing.h"
#include "visual_fixture.h"

using namespace visual_fixture;

namespace {

TEST(image_drawing, dark_drawn_pixels_become_shadow_with_a_highlight_below_right) {
  // 4 × 3 image (rows padded to 12 bytes), the rectangle its first three columns.
  const int32 stride = 12, mask_stride = 4;
  // The mask has one byte a pixel: 0 where the image is drawn, 1 where it is clear.
  std::vector<unsigned char> image(stride * 3, 0), mask(mask_stride * 3, 0);
  auto grey = [&](int32 x, int32 y, unsigned char v) { std::memset(&image[y * stride + 3 * x], v, 3); };
  grey(0, 0, 0);                   // dark and drawn: flagged
  grey(1, 0, 255);                 // light
  grey(2, 0, 0), mask[2] = 1;      // dark but clear
  grey(0, 1, 255);
  grey(1, 1, 191);                 // (r + g + b) / 3 = 191 is still dark
  grey(2, 1, 10);                  // dark on the last column: no highlight
  grey(0, 2, 255), grey(1, 2, 255);
  grey(2, 2, 192);                 // just light
  grey(3, 0, 77), mask[3] = 1;     // outside the rectangle
  // Both colours have three equal channels, so the expected bytes don't depend on the channel
  // order.
  visual::make_disabled_bits(image.data(), stride, mask.data(), mask_stride, 0, 0, 3, 3, 0x808080, 0xFFFFFF);
  enum kind { black, shadow, highlight };
  // The flagged pixels (0, 0), (1, 1) and (2, 1) turn to shadow. A highlight falls one right and
  // one down of each: at (1, 1) the shadow wins, at (2, 2) it shows, and that of (2, 1) would land
  // in column 3, outside the rectangle.
  const kind want[3][3] = {{shadow, black, black}, {black, shadow, shadow}, {black, black, highlight}};
  for (int32 y = 0; y < 3; ++y)
    for (int32 x = 0; x < 3; ++x) {
      const unsigned char* p = &image[y * stride + 3 * x];
      const int v = want[y][x] == black ? 0 : want[y][x] == shadow ? 0x80 : 0xFF;
      EXPECT_TRUE(p[0] == v && p[1] == v && p[2] == v) << x << "," << y;
      // The mask is rewritten too: shadow and highlight count as drawn, and everything else
      // becomes clear, even light pixels that were drawn before.
      EXPECT_EQ(mask[y * mask_stride + x], want[y][x] == black ? 1 : 0) << x << "," << y;
    }
  // Byte 9 is the start of pixel (3, 0), the first column past the rectangle; neither its colour
  // nor its mask may change.
  EXPECT_EQ(image[9], 77);
  EXPECT_EQ(mask[3], 1);
}

// A bitmap of the factory over the given pixels, and its pixels read back.
smart_pointer<draw2d::bitmap> bitmap_of(const std::vector<uint32>& pixels, int32 cx, int32 cy) {
  smart_pointer<draw2d::bitmap> b;
  b.alloc(&context());
  // An EXPECT, because the ASSERT macros return without a value and can't be used in a function
  // that returns one.
  EXPECT_TRUE(b->create_bitmap(nullptr, cx, cy, 1, 32, pixels.data()));
  return b;
}
std::vector<uint32> bitmap_pixels(draw2d::bitmap* b) {
  auto* native = static_cast<GpBitmap*>(b->get_os_data());
  BitmapData data{};
  // A null rectangle locks the whole bitmap. The premultiplied format makes the values comparable
  // with the uint32 pixels that the tests write.
  EXPECT_EQ(GdipBitmapLockBits(native, nullptr, ImageLockModeRead, PixelFormat32bppPARGB, &data), Ok);
  std::vector<uint32> out;
  for (UINT y = 0; y < data.Height; ++y) {
    // Stride is signed and may be negative; without the cast of y the product would be computed
    // unsigned.
    const auto* row = reinterpret_cast<const uint32*>(static_cast<unsigned char*>(data.Scan0) + data.Stride * static_cast<int>(y));
    // Width pixels are copied from each row, which leaves out padding that the stride may include.
    out.insert(out.end(), row, row + data.Width);
  }
  GdipBitmapUnlockBits(native, &data);
  return out;
}

TEST(image_drawing, bitmaps_get_the_disabled_look_in_the_button_colours) {
  const uint32 white = 0xFFFFFFFFu, black = 0xFF000000u;
  auto image = bitmap_of({black, white, white, white}, 2, 2);
  auto mask = bitmap_of({black, black, black, white}, 2, 2);
  ASSERT_TRUE(visual::make_disabled(nullptr, image, mask, RECT{0, 0, 2, 2}));
  // The drawn black pixel at (0, 0) becomes button shadow and its highlight lands on (1, 1), clear
  // until now. The two light pixels go black and their mask turns white, which means clear.
  EXPECT_EQ(bitmap_pixels(image), (std::vector<uint32>{0xFF808080u, black, black, white}));
  EXPECT_EQ(bitmap_pixels(mask), (std::vector<uint32>{black, white, white, black}));
  // The bits go no further than the bitmaps.
  EXPECT_FALSE(visual::make_disabled(nullptr, image, mask, 1, 0, 2, 2));
  // This bitmap object is allocated but never given pixels, so there is no mask to work on and the
  // call has to fail.
  smart_pointer<draw2d::bitmap> none;
  none.alloc(&context());
  EXPECT_FALSE(visual::make_disabled(nullptr, image, none, 0, 0, 1, 1));
}

// A memory DC over a transparent DIB section with DejaVu Sans of 16 pixels.
class text_dc {
public:
  text_dc(int32 cx, int32 cy) : cx(cx), cy(cy) {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{40, cx, -cy, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    pixels = static_cast<uint32*>(bits);
    SelectObject(dc, bitmap);
    LOGFONTA f{};
    // A negative height asks for a character height of 16 pixels; a positive one would be the cell
    // height, with the internal leading included.
    f.lfHeight = -16;
    std::strcpy(f.lfFaceName, "DejaVu Sans");
    font = CreateFontIndirectA(&f);
    SelectObject(dc, font);
    // Keeps the text background unpainted, so that a lit row means ink.
    SetBkMode(dc, TRANSPARENT);
  }
  ~text_dc() {
    // The context goes first: the bitmap and the font are still selected into it, and they can be
    // deleted only once it lets go of them.
    DeleteDC(dc);
    DeleteObject(bitmap);
    DeleteObject(font);
  }
  // A copy would hold the same handles and delete them a second time.
  text_dc(const text_dc&) = delete;
  text_dc& operator=(const text_dc&) = delete;
  // Looks at the alpha byte and not at the colour, since the default text colour is black and
  // would look like an empty pixel.
  bool row_lit(int32 y) const { return std::any_of(pixels + y * cx, pixels + (y + 1) * cx, [](uint32 p) { return p >> 24 != 0; }); }

  int32 cx, cy;
  HDC dc;
  HBITMAP bitmap;
  HFONT font;
  uint32* pixels = nullptr;
};

TEST(image_drawing, lines_step_by_height_and_leadings_and_measure_by_height_and_external_leading) {
  text_dc t(200, 120);
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(t.dc, &tm));
  const string_array<> lines{"Ag", "Wide line", "Ag"};
  ASSERT_TRUE(visual::draw_lines(t.dc, lines));
  const int32 step = tm.tmHeight + tm.tmInternalLeading + tm.tmExternalLeading;
  // Keeps the row checks below inside the bitmap, because row_lit does not check its argument.
  ASSERT_LE(3 * step, t.cy);
  for (int32 k = 0; k < 3; ++k) {
    bool lit = false;
    for (int32 y = k * step; y < k * step + tm.tmHeight; ++y) lit |= t.row_lit(y);
    EXPECT_TRUE(lit) << k;
    // The rows between one line's cell and the next must stay empty; a step that left out a
    // leading would put ink of the next line there.
    for (int32 y = k * step + tm.tmHeight; y < (k + 1) * step; ++y) EXPECT_FALSE(t.row_lit(y)) << k << " " << y;
  }
  SIZE measured{};
  ASSERT_TRUE(visual::measure_lines(lines, t.dc, measured));
  SIZE widest{};
  ASSERT_TRUE(GetTextExtentPoint32A(t.dc, "Wide line", 9, &widest));
  EXPECT_EQ(measured.cx, widest.cx);
  // The measured height leaves out the internal leading that draw_lines adds to its step, so where
  // that leading is not 0 the drawn lines reach further down than this answer.
  EXPECT_EQ(measured.cy, 3 * (tm.tmHeight + tm.tmExternalLeading));
  // The size still holds the answer of the previous call, so the zeros below show that an empty
  // list overwrites it.
  EXPECT_TRUE(visual::measure_lines(string_array<>{}, t.dc, measured));
  EXPECT_EQ(measured.cx, 0);
  EXPECT_EQ(measured.cy, 0);
}

// The extreme columns of pixels whose colour is mostly the given channel (0 blue, 2 red).
std::pair<int32, int32> columns_of(draw2d::dib* d, int channel) {
  // These starting values survive when no pixel matches, so a last column of -1 means that the
  // colour was not found.
  int32 first = d->m_cx, last = -1;
  d->map();
  for (int32 y = 0; y < d->m_cy; ++y)
    for (int32 x = 0; x < d->m_cx; ++x) {
      const uint32 p = d->pixel_row(y)[x];
      // The index 2 - channel picks the opposite end: red is compared with blue and blue with red.
      // Green is not looked at.
      const int own = p >> (8 * channel) & 0xFF, other = p >> (8 * (2 - channel)) & 0xFF;
      // The wide gap between the limits leaves out blended edge pixels, where text and shadow mix.
      if (own > 200 && other < 40) first = std::min(first, x), last = std::max(last, x);
    }
  return {first, last};
}

smart_pointer<draw2d::font> dejavu_pixel_font(double pixels) {
  smart_pointer<draw2d::font> font;
  font.alloc(&context());
  EXPECT_TRUE(font->create_pixel_font("DejaVu Sans", pixels));
  return font;
}

TEST(image_drawing, shadowed_text_puts_the_shadow_colour_behind_at_the_offset) {
  auto target = make_dib(60, 40, 0);
  draw2d::graphics* g = target->get_graphics();
  auto font = dejavu_pixel_font(24);
  g->select_font(font);
  // The colours are COLORREFs with red in the low byte: 0x0000FF is red text and 0xFF0000 is its
  // blue shadow, 3 right and 2 down.
  ASSERT_TRUE(visual::draw_text_shadowed(g, 5, 5, "HI", -1, 0x0000FF, 0xFF0000, 3, 2));
  const auto red = columns_of(target, 2), blue = columns_of(target, 0);
  // Without these checks a missing colour would enter the comparison below as column -1.
  ASSERT_GE(red.second, 0);
  ASSERT_GE(blue.second, 0);
  // The text covers its own pixels of the shadow: only the shadow's right edge shows past it.
  EXPECT_EQ(blue.second, red.second + 3);
  // The button colours stand for -1: black text on a grey shadow.
  target->fill(0);
  ASSERT_TRUE(visual::draw_text_shadowed(g, 5, 5, "HI", 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 3, 2));
  bool black = false, grey = false;
  target->map();
  // Only solid pixels match exactly; the smoothed edges of the glyph have other values and are
  // passed over.
  for (int32 i = 0; i < 60 * 40; ++i) {
    black |= target->get_data()[i] == 0xFF000000u;
    grey |= target->get_data()[i] == 0xFF808080u;
  }
  EXPECT_TRUE(black);
  EXPECT_TRUE(grey);
}

TEST(image_drawing, translucent_text_carries_the_opacity_in_its_brush) {
  auto font = dejavu_pixel_font(24);
  const struct {
    double opacity;
    // The opacity is clamped to 0..1 and scaled to a byte with the fraction dropped: 0.5 × 255 =
    // 127.5 gives 127, 2.0 gives 255 and -1.0 gives 0.
    uint32 top_alpha;
  } cases[] = {{0.5, 127}, {1.0, 255}, {2.0, 255}, {0.0, 0}, {-1.0, 0}};
  for (const auto& c : cases) {
    // Each case needs an empty dib, as the highest alpha of an earlier case would otherwise hide a
    // lower one.
    auto target = make_dib(40, 40, 0);
    draw2d::graphics* g = target->get_graphics();
    g->select_font(font);
    ASSERT_TRUE(visual::text_out_with_opacity(g, 4, 4, "H", -1, 0xFFFFFF, c.opacity)) << c.opacity;
    uint32 top = 0;
    target->map();
    // The highest alpha belongs to a fully covered pixel of the letter, so it equals the alpha of
    // the brush; edge pixels have less.
    for (int32 i = 0; i < 40 * 40; ++i) top = std::max(top, target->get_data()[i] >> 24);
    EXPECT_EQ(top, c.top_alpha) << c.opacity;
  }
}

TEST(image_drawing, the_divided_copy_halves_the_colour_of_the_second_graphics) {
  auto second = make_dib(4, 4, 0xFF804020u);
  auto target = make_dib(4, 4, 0);
  draw2d::graphics* g = target->get_graphics();
  // In this mode the copy replaces the target, so the divided pixels can be compared exactly.
  g->set_alpha_mode(draw2d::graphics::alpha_mode_set);
  ASSERT_TRUE(visual::blit_through_dib(g, 1, 1, 2, 2, second->get_graphics(), 0, 0, 2));
  // Each colour channel is halved, 80 40 20 to 40 20 10 in hex, while alpha stays at FF. The copy
  // covers (1, 1) to (2, 2), so the corners checked below stay empty.
  EXPECT_EQ(px(target, 1, 1), 0xFF402010u);
  EXPECT_EQ(px(target, 2, 2), 0xFF402010u);
  EXPECT_EQ(px(target, 0, 0), 0u);
  EXPECT_EQ(px(target, 3, 3), 0u);
  // Divisor 0 (or a multiple of 256) leaves the colour; an empty size draws nothing.
  ASSERT_TRUE(visual::blit_through_dib(g, 0, 0, 1, 1, second->get_graphics(), 0, 0, 256));
  EXPECT_EQ(px(target, 0, 0), 0xFF804020u);
  // A width of 0 counts as success, not as a failed copy.
  EXPECT_TRUE(visual::blit_through_dib(g, 3, 3, 0, 1, second->get_graphics(), 0, 0, 2));
  EXPECT_EQ(px(target, 3, 3), 0u);
}

TEST(image_drawing, a_prepared_bitmap_is_kept_while_large_enough) {
  smart_pointer<draw2d::graphics> g;
  g.alloc(&context());
  ASSERT_TRUE(g->create_compatible_dc(nullptr));
  smart_pointer<draw2d::bitmap> work;
  ASSERT_TRUE(visual::prepare_clear_bitmap(g, nullptr, work, 10, 8));
  ASSERT_TRUE(work.is_set());
  EXPECT_EQ(work->get_size(), ::size(10, 8));
  EXPECT_EQ(g->get_current_bitmap().get(), work.get());
  draw2d::bitmap* first = work.get();
  // 6 × 8 fits into the 10 × 8 bitmap, so the same object stays and is not shrunk.
  ASSERT_TRUE(visual::prepare_bitmap(g, nullptr, work, 6, 8));
  EXPECT_EQ(work.get(), first);
  // One side too small is enough: 12 is wider than 10, though the height still fits.
  ASSERT_TRUE(visual::prepare_bitmap(g, nullptr, work, 12, 8));
  // The old pointer is compared and never followed, because the bitmap may be gone after the
  // replacement.
  EXPECT_NE(work.get(), first);
  EXPECT_EQ(work->get_size(), ::size(12, 8));
  EXPECT_EQ(g->get_current_bitmap().get(), work.get());
  // A newly made bitmap starts fully transparent, also through the call without "clear" in its
  // name.
  for (const uint32 p : bitmap_pixels(work)) EXPECT_EQ(p, 0u);
  EXPECT_FALSE(visual::prepare_bitmap(nullptr, nullptr, work, 4, 4));
}

TEST(image_drawing, blends_and_fills_from_the_origin) {
  auto source = make_dib(4, 4, 0xFF0000FFu);
  auto target = make_dib(4, 4, 0);
  draw2d::graphics* g = target->get_graphics();
  g->set_alpha_mode(draw2d::graphics::alpha_mode_blend);
  // The opaque source at 128 of 255 over an empty target leaves an alpha of about 128.
  ASSERT_TRUE(visual::alpha_blend_graphics(g, 1, 1, 2, 2, source->get_graphics(), 0, 0, 128));
  EXPECT_NEAR(static_cast<int>(px(target, 1, 1) >> 24), 128, 1);
  EXPECT_EQ(px(target, 0, 0), 0u);
  // From the origin, blended; the RECT's size in the mode the graphics is in (here replacing).
  target->fill(0);
  // Width 2 and height 1 from the origin: (1, 0) is the last pixel filled and (2, 0) the first one
  // left alone.
  ASSERT_TRUE(visual::fill_alpha_rect(g, 2, 1, 0x00FF00, 255));
  EXPECT_EQ(px(target, 1, 0), 0xFF00FF00u);
  EXPECT_EQ(px(target, 2, 0), 0u);
  target->fill(0xFFFFFFFFu);
  // Blending with alpha 0 would change nothing; replacing writes transparent pixels, which shows
  // that the mode of the graphics is used.
  g->set_alpha_mode(draw2d::graphics::alpha_mode_set);
  // Only the size of the RECT counts, 1 × 2, and not its position: (0, 0) and (0, 1) are cleared,
  // while (1, 1) and (0, 2) keep their white.
  ASSERT_TRUE(visual::fill_alpha_rect_in_mode(g, RECT{2, 2, 3, 4}, 0x000000, 0));
  EXPECT_EQ(px(target, 0, 1), 0u);
  EXPECT_EQ(px(target, 1, 1), 0xFFFFFFFFu);
  EXPECT_EQ(px(target, 0, 2), 0xFFFFFFFFu);
  EXPECT_THROW(visual::not_implemented(nullptr), ::not_implemented);
}

}  // namespace
