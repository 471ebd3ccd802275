// The disabled look, lines and effects of text, the divided copy and work bitmaps.
#include "visual/image_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "draw2d/bitmap.h"
#include "draw2d/brush.h"
#include "draw2d/dib.h"
#include "draw2d/graphics.h"
#include "object_model/exception/exception.h"
#include "visual/image_regions.h"
#include "platform/gdiplus/gdiplus.h"

namespace visual {

// Gives bitmaps a disabled look, draws and measures text, and copies or fills through draw2d
// graphics. For the disabled look, both bitmaps are locked and unpacked into byte rows,
// make_disabled_bits reworks those rows, and the result is packed back before the locks end. The
// shadowed text sets the colour on the caller's graphics and does not restore it. prepare_bitmap
// works on a bitmap the caller holds between calls and replaces it only when it is too small or
// cannot be selected.
COLORREF ui_colour(int32 index) {
  switch (index) {
    case ui_colour_button_shadow: return 0x808080;
    case ui_colour_button_text: return 0x000000;
    case ui_colour_button_highlight: return 0xFFFFFF;
    default: return 0xC0C0C0;
  }
}

// Works in three stages: note which pixels are dark, clear the rectangle, then paint highlight and
// shadow from the notes. Pixels outside the rectangle are not touched. The caller must make sure
// the rectangle lies within both buffers, as only null pointers and empty sizes are checked here.
void make_disabled_bits(unsigned char* image, int32 image_stride, unsigned char* mask, int32 mask_stride, int32 x, int32 y,
                        int32 cx, int32 cy, COLORREF shadow, COLORREF highlight) {
  if (image == nullptr || mask == nullptr || cx <= 0 || cy <= 0) return;
  auto pixel = [&](int32 j, int32 i) { return image + static_cast<std::ptrdiff_t>(y + i) * image_stride + 3 * (x + j); };
  auto mask_byte = [&](int32 j, int32 i) { return mask + static_cast<std::ptrdiff_t>(y + i) * mask_stride + (x + j); };
  auto paint = [&](int32 j, int32 i, COLORREF c) {
    unsigned char* p = pixel(j, i);
    // A COLORREF holds red in its low byte and blue in its third, while the rows run blue, green,
    // red, so the bytes are taken from the top down.
    p[0] = static_cast<unsigned char>(c >> 16), p[1] = static_cast<unsigned char>(c >> 8), p[2] = static_cast<unsigned char>(c);
    *mask_byte(j, i) = 0;
  };
  // The dark pixels are recorded before anything is written, because the clearing pass below wipes
  // both the colours and the mask they are judged by.
  std::vector<unsigned char> dark(static_cast<std::size_t>(cx) * static_cast<std::size_t>(cy));
  for (int32 i = 0; i < cy; ++i)
    for (int32 j = 0; j < cx; ++j) {
      const unsigned char* p = pixel(j, i);
      // The average is an integer division: bytes 200, 190 and 184 sum to 574 and give 191, which
      // still counts as dark, while a sum of 576 gives 192 and does not.
      dark[static_cast<std::size_t>(i) * cx + j] = (p[0] + p[1] + p[2]) / 3 <= 191 && *mask_byte(j, i) == 0;
    }
  for (int32 i = 0; i < cy; ++i)
    for (int32 j = 0; j < cx; ++j) {
      std::memset(pixel(j, i), 0, 3);
      *mask_byte(j, i) = 1;
    }
  // The loops stop one row and one column short so that the shifted highlight stays inside the
  // rectangle.
  for (int32 i = 0; i + 1 < cy; ++i)
    for (int32 j = 0; j + 1 < cx; ++j)
      if (dark[static_cast<std::size_t>(i) * cx + j]) paint(j + 1, i + 1, highlight);
  // The shadow is painted last so that it wins where a dark pixel also received the highlight of
  // its upper left neighbour.
  for (int32 i = 0; i < cy; ++i)
    for (int32 j = 0; j < cx; ++j)
      if (dark[static_cast<std::size_t>(i) * cx + j]) paint(j, i, shadow);
}

namespace {

// A bitmap's pixels in place, for reading and writing back.
class locked_bits {
public:
  // A null bitmap or a refused lock leaves the object false, and callers must test it before using
  // row(), since there is no pixel address then.
  explicit locked_bits(draw2d::bitmap* b) : m_bitmap(b != nullptr ? static_cast<GpBitmap*>(b->get_os_data()) : nullptr) {
    m_locked = m_bitmap != nullptr &&
               GdipBitmapLockBits(m_bitmap, nullptr, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppPARGB, &m_data) == Ok;
  }
  // Unlocking is what hands the changed pixels back to the bitmap, so writes made through row()
  // take effect when the object goes out of scope.
  ~locked_bits() {
    if (m_locked) GdipBitmapUnlockBits(m_bitmap, &m_data);
  }
  locked_bits(const locked_bits&) = delete;
  locked_bits& operator=(const locked_bits&) = delete;
  explicit operator bool() const { return m_locked; }
  int32 width() const { return static_cast<int32>(m_data.Width); }
  int32 height() const { return static_cast<int32>(m_data.Height); }
  // The stride is signed in GDI+ and may be negative for rows stored bottom-up, hence the signed
  // offset.
  uint32* row(int32 y) { return reinterpret_cast<uint32*>(static_cast<unsigned char*>(m_data.Scan0) + static_cast<std::ptrdiff_t>(m_data.Stride) * y); }

private:
  GpBitmap* m_bitmap;
  BitmapData m_data{};
  bool m_locked = false;
};

// Rows padded to four bytes, as device-independent bits come.
int32 dib_row_bytes(int32 bytes) { return (bytes + 3) & ~3; }

}  // namespace

// Both locks last until the function returns. The bitmaps must have equal sizes, because one pair
// of coordinates addresses both. An empty rectangle succeeds without a change, but only after
// those checks.
bool make_disabled(draw2d::graphics*, draw2d::bitmap* image, draw2d::bitmap* mask, int32 x, int32 y, int32 cx, int32 cy) {
  locked_bits picture(image), cover(mask);
  if (!picture || !cover) return false;
  const int32 w = picture.width(), h = picture.height();
  if (cover.width() != w || cover.height() != h) return false;
  if (cx <= 0 || cy <= 0) return true;
  // The bits reach no further than the bitmaps: a rectangle outside them is refused.
  if (x < 0 || y < 0 || cx > w - x || cy > h - y) return false;
  // For a width of 5, the image row needs 15 bytes and is padded to 16, and the mask row needs 5
  // and is padded to 8.
  const int32 image_stride = dib_row_bytes(3 * w), mask_stride = dib_row_bytes(w);
  std::vector<unsigned char> bits(static_cast<std::size_t>(image_stride) * h), flags(static_cast<std::size_t>(mask_stride) * h);
  for (int32 row = 0; row < h; ++row) {
    const uint32* from = picture.row(row);
    const uint32* under = cover.row(row);
    for (int32 col = 0; col < w; ++col) {
      unsigned char* p = &bits[static_cast<std::size_t>(row) * image_stride + 3 * col];
      p[0] = static_cast<unsigned char>(from[col]), p[1] = static_cast<unsigned char>(from[col] >> 8);
      p[2] = static_cast<unsigned char>(from[col] >> 16);
      // Only the colour bytes of the mask decide; any nonzero one makes the pixel clear, and its
      // alpha is ignored.
      flags[static_cast<std::size_t>(row) * mask_stride + col] = (under[col] & 0xFFFFFFu) != 0;
    }
  }
  make_disabled_bits(bits.data(), image_stride, flags.data(), mask_stride, x, y, cx, cy, ui_colour(ui_colour_button_shadow),
                     ui_colour(ui_colour_button_highlight));
  for (int32 row = 0; row < h; ++row) {
    uint32* to = picture.row(row);
    uint32* under = cover.row(row);
    for (int32 col = 0; col < w; ++col) {
      const unsigned char* p = &bits[static_cast<std::size_t>(row) * image_stride + 3 * col];
      // The whole bitmap is written back, so pixels outside the rectangle also come out opaque,
      // and mask pixels become pure white or black.
      to[col] = 0xFF000000u | static_cast<uint32>(p[2]) << 16 | static_cast<uint32>(p[1]) << 8 | p[0];
      under[col] = flags[static_cast<std::size_t>(row) * mask_stride + col] != 0 ? 0xFFFFFFFFu : 0xFF000000u;
    }
  }
  return true;
}

bool make_disabled(draw2d::graphics* graphics, draw2d::bitmap* image, draw2d::bitmap* mask, const RECT& r) {
  return make_disabled(graphics, image, mask, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

bool draw_lines(HDC dc, const string_array<>& lines) {
  TEXTMETRICW metrics{};
  if (!GetTextMetricsW(dc, &metrics)) return false;
  const int32 step = metrics.tmHeight + metrics.tmInternalLeading + metrics.tmExternalLeading;
  int32 y = 0;
  bool drawn = true;
  for (int i = 0; i < lines.get_size(); ++i, y += step) {
    const string& line = lines.element_at(i);
    // The call stands left of the && so that the remaining lines are still drawn after one has
    // failed.
    drawn = TextOutA(dc, 0, y, line.c_str(), static_cast<int>(line.get_length())) != FALSE && drawn;
  }
  return drawn;
}

bool measure_lines(const string_array<>& lines, HDC dc, SIZE& out) {
  // Cleared before the first call that can fail; the height is filled in only at the end, so after
  // a failure it is still 0.
  out = SIZE{0, 0};
  TEXTMETRICW metrics{};
  if (!GetTextMetricsW(dc, &metrics)) return false;
  for (int i = 0; i < lines.get_size(); ++i) {
    const string& line = lines.element_at(i);
    SIZE s{0, 0};
    if (!GetTextExtentPoint32A(dc, line.c_str(), static_cast<int>(line.get_length()), &s)) return false;
    out.cx = std::max(out.cx, s.cx);
  }
  out.cy = static_cast<LONG>(lines.get_size()) * (metrics.tmHeight + metrics.tmExternalLeading);
  return true;
}

bool draw_text_shadowed(draw2d::graphics* graphics, int32 x, int32 y, const char* text, int32 length, COLORREF text_colour,
                        COLORREF shadow_colour, int32 dx, int32 dy) {
  if (graphics == nullptr || text == nullptr) return false;
  if (length < 0) length = static_cast<int32>(std::strlen(text));
  // The marker cannot be mistaken for white, which is 0x00FFFFFF as a COLORREF.
  if (text_colour == 0xFFFFFFFFu) text_colour = ui_colour(ui_colour_button_text);
  if (shadow_colour == 0xFFFFFFFFu) shadow_colour = ui_colour(ui_colour_button_shadow);
  graphics->set_text_color(0xFF000000u | (shadow_colour & 0xFFFFFFu));
  const bool shadow = graphics->text_out(x + dx, y + dy, text, length);
  graphics->set_text_color(0xFF000000u | (text_colour & 0xFFFFFFu));
  // The text goes on top of its shadow and is drawn even if the shadow failed; the result is true
  // only when both succeeded.
  return graphics->text_out(x, y, text, length) && shadow;
}

bool text_out_with_opacity(draw2d::graphics* graphics, int32 x, int32 y, const char* text, int32 length, COLORREF colour,
                           double opacity) {
  if (graphics == nullptr || text == nullptr) return false;
  // An invisible text counts as drawn, so this is a success and the graphics keeps its brush.
  if (opacity <= 0) return true;
  // The product is rounded down: an opacity of 0.5 gives 127.5 and so alpha 127.
  const uint32 alpha = opacity >= 1 ? 255u : static_cast<uint32>(std::floor(opacity * 255));
  smart_pointer<draw2d::brush> brush;
  brush.alloc(graphics);
  if (brush.is_null() || !brush->create_solid(alpha << 24 | (colour & 0xFFFFFFu))) return false;
  graphics->select_brush(brush.get());
  if (length < 0) length = static_cast<int32>(std::strlen(text));
  return graphics->text_out(x, y, text, length);
}

// The dib is filled from the second graphics rather than drawn onto it: a fresh dib holds no
// picture worth drawing, and what is divided and copied is then the second graphics' picture.
bool blit_through_dib(draw2d::graphics* destination, int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* second,
                      int32 x_src, int32 y_src, int32 divisor) {
  if (destination == nullptr || second == nullptr) return false;
  if (cx < 1 || cy < 1) return true;
  smart_pointer<draw2d::dib> through;
  through.alloc(destination);
  if (through.is_null() || !through->create(cx, cy)) return false;
  through->fill(0);
  draw2d::graphics* g = through->get_graphics();
  // Set mode makes the copy replace the cleared pixels, alpha included, instead of blending with
  // them.
  g->set_alpha_mode(draw2d::graphics::alpha_mode_set);
  if (!g->bit_blt(0, 0, cx, cy, second, x_src, y_src, SRCCOPY)) return false;
  through->map();
  // The division must fall between the two copies, so that it changes the picture on its way and
  // leaves the second graphics as it was.
  through->divide_rgb(divisor);
  return destination->bit_blt(x, y, cx, cy, through->get_graphics(), 0, 0, SRCCOPY);
}

bool alpha_blend_graphics(draw2d::graphics* destination, int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source,
                          int32 x_src, int32 y_src, int32 opacity) {
  if (destination == nullptr || source == nullptr) return false;
  // Only the low byte counts: 128 gives about 0.502, and 256 wraps round to 0.
  return destination->alpha_blend(x, y, cx, cy, source, x_src, y_src, (opacity & 0xFF) / 255.0);
}

bool fill_alpha_rect(draw2d::graphics* graphics, int32 cx, int32 cy, uint32 colour, int32 alpha) {
  return fill_alpha_rect(graphics, 0, 0, cx, cy, colour, alpha);
}

bool fill_alpha_rect_in_mode(draw2d::graphics* graphics, const RECT& r, uint32 colour, int32 alpha) {
  if (graphics == nullptr) return false;
  const int32 cx = r.right - r.left, cy = r.bottom - r.top;
  // An empty rectangle draws nothing yet still returns true. Alpha is clamped before the shift, so
  // 300 becomes 255 rather than spilling out of its byte.
  if (cx >= 1 && cy >= 1)
    graphics->fill_solid_rect(0, 0, cx, cy, static_cast<uint32>(std::clamp(alpha, 0, 255)) << 24 | (colour & 0xFFFFFFu));
  return true;
}

// The leading :: selects the framework's exception type; without it the name would mean this
// function.
void not_implemented(quelm::application* app) { throw ::not_implemented(app); }

bool prepare_bitmap(draw2d::graphics* graphics, draw2d::bitmap* previous, smart_pointer<draw2d::bitmap>& bitmap, int32 cx,
                    int32 cy, uint32 fill) {
  if (graphics == nullptr) return false;
  // Putting the previous bitmap back first takes the held one out of the graphics before it may be
  // released below.
  if (previous != nullptr) graphics->select_bitmap(previous);
  auto make = [&] {
    bitmap.release();
    bitmap.alloc(graphics);
    return bitmap.is_set() && bitmap->create_compatible_bitmap(graphics, cx, cy);
  };
  bool created = false;
  // Either side being too small forces a new bitmap: a held 200 × 100 serves a request for 150 ×
  // 80, but not one for 150 × 120, which gets a bitmap of exactly that size.
  if (bitmap.is_null() || bitmap->get_size().cx < cx || bitmap->get_size().cy < cy) {
    if (!make()) return false;
    created = true;
  }
  // A held bitmap that is large enough may still be refused by this graphics, so one replacement
  // is made and tried before giving up.
  if (graphics->select_bitmap(bitmap.get()) == nullptr) {
    if (!make() || graphics->select_bitmap(bitmap.get()) == nullptr) return false;
    created = true;
  }
  // Only a new bitmap is filled. A reused one keeps the pixels of its last use, and the caller has
  // to draw over them.
  if (created) graphics->fill_solid_rect(0, 0, cx, cy, fill);
  return true;
}

}  // namespace visual
