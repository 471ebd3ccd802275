// Region forms over two fresh dibs (the copy of the source rectangle and the result), fills and
// copies with opacity, and the text effects that draw through them.
#include "visual/image_regions.h"

#include <algorithm>
#include <cmath>

#include "containers/smart_pointer.h"
#include "draw2d/brush.h"
#include "draw2d/dib.h"
#include "draw2d/font.h"
#include "draw2d/graphics.h"
#include "values/rect.h"
#include "visual/fastblur.h"
#include "visual/image_list.h"
#include "visual/image_operations.h"

namespace visual {

namespace {

// Copies the source rectangle into `from`, runs the operation from it into `to` and draws `to`
// at (x, y).
template <class Operation>
bool through_dibs(draw2d::graphics* destination, int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src,
                  int32 y_src, Operation operation) {
  // The empty check comes before the null check, so a zero-sized region succeeds even with null
  // graphics, and nothing is allocated or drawn.
  if (cx < 1 || cy < 1) return true;
  if (destination == nullptr || source == nullptr) return false;
  // Both pictures get the same cx × cy because the pixel operations refuse dibs of unequal size.
  // They live only for this call.
  smart_pointer<draw2d::dib> to, from;
  to.alloc(destination);
  from.alloc(destination);
  if (to.is_null() || from.is_null() || !to->create(cx, cy) || !from->create(cx, cy)) return false;
  // Both dibs start as all zero bytes, so a pixel that the copy or the operation leaves unwritten
  // has a known value.
  to->fill(0);
  from->fill(0);
  draw2d::graphics* g = from->get_graphics();
  g->set_alpha_mode(draw2d::graphics::alpha_mode_set);
  if (!g->bit_blt(0, 0, cx, cy, source, x_src, y_src, SRCCOPY)) return false;
  // Drawing into `from` has to be finished before mapping, since the operation works on the pixel
  // bytes and not through the graphics.
  from->map();
  to->map();
  // A failed operation returns before the final copy, so the destination is still unchanged. It is
  // touched only by the last line.
  if (!operation(to.get(), from.get())) return false;
  return destination->bit_blt(x, y, cx, cy, to->get_graphics(), 0, 0, SRCCOPY);
}

// RECT edges are exclusive at right and bottom: left 10 and right 10 is empty, left 10 and right
// 11 is one pixel wide. Inverted rectangles also count as empty.
bool empty_rect(const RECT& r) { return r.right - r.left < 1 || r.bottom - r.top < 1; }

}  // namespace

bool spread_channel_region(draw2d::graphics* destination, int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source,
                           int32 x_src, int32 y_src, int32 channel, int32 radius, filter_maps& maps) {
  // The lambda captures by reference, which holds because through_dibs calls it before returning
  // and never stores it. `maps` belongs to the caller, so masks built for one radius are reused by
  // later calls.
  return through_dibs(destination, x, y, cx, cy, source, x_src, y_src,
                      [&](draw2d::dib* to, draw2d::dib* from) { return spread_channel(to, from, channel, radius, maps); });
}

bool spread_alpha_region(draw2d::graphics* destination, int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source,
                         int32 x_src, int32 y_src, int32 radius, filter_maps& maps) {
  return through_dibs(destination, x, y, cx, cy, source, x_src, y_src,
                      [&](draw2d::dib* to, draw2d::dib* from) { return spread_alpha(to, from, radius, maps); });
}

bool channel_blur_grey_region(draw2d::graphics* destination, int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source,
                              int32 x_src, int32 y_src, int32 channel, int32 kernel_rows, int32 kernel_columns) {
  return through_dibs(destination, x, y, cx, cy, source, x_src, y_src, [&](draw2d::dib* to, draw2d::dib* from) {
    return channel_blur_grey(to, from, channel, kernel_rows, kernel_columns);
  });
}

bool channel_blur_keep_alpha_region(draw2d::graphics* destination, int32 x, int32 y, int32 cx, int32 cy,
                                    draw2d::graphics* source, int32 x_src, int32 y_src, int32 channel, int32 radius) {
  return through_dibs(destination, x, y, cx, cy, source, x_src, y_src,
                      [&](draw2d::dib* to, draw2d::dib* from) { return channel_blur_keep_alpha(to, from, channel, radius); });
}

bool channel_blur_region(draw2d::graphics* destination, int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source,
                         int32 x_src, int32 y_src, int32 channel, int32 radius) {
  return through_dibs(destination, x, y, cx, cy, source, x_src, y_src,
                      [&](draw2d::dib* to, draw2d::dib* from) { return channel_blur(to, from, channel, radius); });
}

// Unlike the other region forms this uses a single picture: the fastblur object receives the
// source pixels, blurs them in place and is then copied out.
bool blur_region(draw2d::graphics* destination, int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src,
                 int32 y_src, int32 radius) {
  if (cx < 1 || cy < 1) return true;
  if (destination == nullptr || source == nullptr) return false;
  fastblur blur(destination);
  // The sign of the radius is dropped, so -3 blurs like 3. Initialisation has to come before
  // get_graphics, because it sets up the cx × cy picture that is drawn into.
  if (!blur.initialize(cx, cy, std::abs(radius))) return false;
  draw2d::graphics* g = blur->get_graphics();
  g->set_alpha_mode(draw2d::graphics::alpha_mode_set);
  if (!g->bit_blt(0, 0, cx, cy, source, x_src, y_src, SRCCOPY)) return false;
  blur.blur();
  return destination->bit_blt(x, y, cx, cy, blur->get_graphics(), 0, 0, SRCCOPY);
}

bool capture_region(draw2d::graphics*, const RECT&) { return false; }

bool pixelate_region(draw2d::graphics* graphics, const RECT& r, int32) { return empty_rect(r) || capture_region(graphics, r); }

bool pixelate_blend_region(draw2d::graphics* graphics, const RECT& r, int32, int32) {
  return empty_rect(r) || capture_region(graphics, r);
}

bool glow_region(draw2d::graphics* graphics, const RECT& r, int32, int32) { return empty_rect(r) || capture_region(graphics, r); }

bool glow_5x5_region(draw2d::graphics* graphics, const RECT& r, int32) { return empty_rect(r) || capture_region(graphics, r); }

bool draw_with_opacity(draw2d::graphics* destination, int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source,
                       int32 x_src, int32 y_src, double opacity) {
  if (destination == nullptr || source == nullptr) return false;
  // A negative position is clipped by hand, moving the source origin by the same amount. With x =
  // -10, x_src = 0 and cx = 50, the result is x = 0, x_src = 10 and cx = 40, so the visible part
  // keeps its place.
  if (x < 0) {
    x_src -= x;
    cx += x;
    x = 0;
  }
  if (y < 0) {
    y_src -= y;
    cy += y;
    y = 0;
  }
  // Full opacity needs no scaling, so the source is copied directly without a temporary dib.
  if (opacity >= 1.0) return destination->bit_blt(x, y, cx, cy, source, x_src, y_src, SRCCOPY);
  if (cx < 1 || cy < 1) return true;
  smart_pointer<draw2d::dib> copy;
  copy.alloc(destination);
  if (copy.is_null() || !copy->create(cx, cy)) return false;
  copy->fill(0);
  draw2d::graphics* g = copy->get_graphics();
  g->set_alpha_mode(draw2d::graphics::alpha_mode_set);
  if (!g->bit_blt(0, 0, cx, cy, source, x_src, y_src, SRCCOPY)) return false;
  copy->map();
  // The pixels are premultiplied: colour and alpha scale together, so the copy stays a valid
  // premultiplied picture.
  const double factor = std::max(opacity, 0.0);
  // Each of the four bytes of a pixel is scaled and truncated: at 0.5, 255 becomes 127. Rows are
  // fetched one by one through pixel_row, so the loop doesn't assume that they lie back to back.
  // Opacity below 0 acts as 0 and clears the copy.
  for (int32 row = 0; row < cy; ++row) {
    auto* bytes = reinterpret_cast<unsigned char*>(copy->pixel_row(row));
    for (int32 i = 0; i < cx * 4; ++i) bytes[i] = static_cast<unsigned char>(bytes[i] * factor);
  }
  return destination->bit_blt(x, y, cx, cy, copy->get_graphics(), 0, 0, SRCCOPY);
}

bool draw_with_opacity_rect(draw2d::graphics* destination, const RECT& r, draw2d::graphics* source, int32 x_src, int32 y_src,
                            double opacity) {
  return draw_with_opacity(destination, r.left, r.top, r.right - r.left, r.bottom - r.top, source, x_src, y_src, opacity);
}

bool bit_blt_rect(draw2d::graphics* destination, const RECT& r, draw2d::graphics* source, int32 x_src, int32 y_src) {
  if (destination == nullptr || source == nullptr) return false;
  return destination->bit_blt(r.left, r.top, r.right - r.left, r.bottom - r.top, source, x_src, y_src, SRCCOPY);
}

// The graphics is left in blend mode afterwards, even when the rectangle is empty, so a caller
// that needs another mode must set it again.
bool fill_alpha_rect(draw2d::graphics* graphics, int32 x, int32 y, int32 cx, int32 cy, uint32 colour, int32 alpha) {
  if (graphics == nullptr) return false;
  graphics->set_alpha_mode(draw2d::graphics::alpha_mode_blend);
  if (cx < 1 || cy < 1) return true;
  // The top byte of `colour` is discarded and replaced by the clamped alpha: colour 0xFF102030
  // with alpha 128 gives 0x80102030, and alpha 300 counts as 255.
  graphics->fill_solid_rect(x, y, cx, cy, static_cast<uint32>(std::clamp(alpha, 0, 255)) << 24 | (colour & 0xFFFFFFu));
  return true;
}

bool fill_alpha_rect(draw2d::graphics* graphics, const RECT& r, uint32 colour, int32 alpha) {
  return fill_alpha_rect(graphics, r.left, r.top, r.right - r.left, r.bottom - r.top, colour, alpha);
}

// An empty dib is a failure here, whereas fill_alpha_rect reports success for an empty rectangle.
// Exceptions thrown while unmapping or drawing are turned into false.
bool fill_dib_colour(draw2d::dib* target, uint32 colour, int32 alpha) {
  if (target == nullptr || target->m_cx <= 0 || target->m_cy <= 0) return false;
  try {
    // The fill goes through the graphics, so the dib leaves its mapped state first.
    target->unmap();
    return fill_alpha_rect(target->get_graphics(), 0, 0, target->m_cx, target->m_cy, colour, alpha);
  } catch (...) {
    return false;
  }
}

bool fill_image_list(image_list* destination, image_list* source, uint32 colour, int32 alpha) {
  if (destination == nullptr || source == nullptr) return false;
  *destination = *source;
  // The list has already been assigned by now, so a false result from here on still leaves
  // `destination` changed.
  if (destination->m_strip.is_null()) return false;
  return fill_dib_colour(destination->m_strip.get(), colour, alpha);
}

bool tint_image_list(image_list* destination, image_list* source, COLORREF colour, double minimum_lightness) {
  if (destination == nullptr || source == nullptr) return false;
  // Passing the same list twice tints it in place, and the assignment is skipped.
  if (destination != source) *destination = *source;
  draw2d::dib* strip = destination->m_strip.get();
  if (strip == nullptr) return false;
  strip->map();
  // A strip without pixel data counts as success with nothing to tint. Only a missing strip is an
  // error.
  if (strip->get_data() == nullptr) {
    strip->unmap();
    return true;
  }
  colorize(strip, minimum_lightness, colour);
  return true;
}

// Each edge is one pixel thick, the first colour at top and left, the second at right and bottom.
// For a 10 × 5 rectangle at the origin, the top covers x 0 to 8, the left y 0 to 3, the right y 1
// to 4 and the bottom x 1 to 9. The top right and bottom left corner pixels are not painted.
bool draw_3d_frame(draw2d::graphics* graphics, const RECT& r, uint32 colour1, int32 alpha1, uint32 colour2, int32 alpha2) {
  if (graphics == nullptr) return false;
  const int32 w = r.right - r.left, h = r.bottom - r.top;
  fill_alpha_rect(graphics, r.left, r.top, w - 1, 1, colour1, alpha1);
  fill_alpha_rect(graphics, r.left, r.top, 1, h - 1, colour1, alpha1);
  fill_alpha_rect(graphics, r.left + w - 1, r.top + 1, 1, h - 1, colour2, alpha2);
  fill_alpha_rect(graphics, r.left + 1, r.top + h - 1, w - 1, 1, colour2, alpha2);
  return true;
}

// The margin q is one more than the largest setting. Spread 2, blur 3 and 1 pass give q = 4: the
// halo starts 4 pixels left of and above the text, ends 12 past its right and bottom, and text_x
// and text_y are both 5. These two are relative to the halo's corner. With all settings 0, q is 1,
// text_x 1 and text_y 2.
glow_layout text_glow_layout(const RECT& text_rect, int32 spread, int32 blur_radius, int32 passes) {
  const int32 q = std::max({spread, blur_radius, passes}) + 1;
  glow_layout layout{};
  layout.halo = RECT{text_rect.left - q, text_rect.top - q, text_rect.right + 3 * q, text_rect.bottom + 3 * q};
  layout.text_x = q >= 2 ? q + 1 : q;
  layout.text_y = q + 1;
  return layout;
}

// `halo` is a cache owned by the caller. When it already holds a picture and `force` is false,
// only the position, size and opacity of this call count. Changed text, font, colour, spread,
// radius or passes show up only with `force`.
bool render_text_glow(draw2d::graphics* target, const RECT& text_rect, draw2d::font* font, const string& text,
                      const RECT& draw_rect, int32 format, fastblur& halo, uint32 colour, int32 spread, int32 blur_radius,
                      int32 passes, bool force, double opacity, filter_maps& maps) {
  if (target == nullptr) return false;
  const glow_layout layout = text_glow_layout(text_rect, spread, blur_radius, passes);
  const int32 w = layout.halo.right - layout.halo.left, h = layout.halo.bottom - layout.halo.top;
  const bool ready = halo.is_set() && halo->m_cx > 0 && halo->m_cy > 0;
  if (force || !ready) {
    if (halo.is_null()) halo.alloc(target);
    if (!halo.initialize(w, h, blur_radius)) return false;
    halo->fill_argb(0, 0, 0, 0);
    smart_pointer<draw2d::dib> scratch;
    scratch.alloc(target);
    if (scratch.is_null() || !scratch->create(w, h)) return false;
    scratch->fill_argb(0, 0, 0, 0);
    draw2d::graphics* g = scratch->get_graphics();
    smart_pointer<draw2d::brush> white;
    white.alloc(target);
    if (white.is_set()) {
      white->create_solid(0xFFFFFFFFu);
      g->select_brush(white.get());
    }
    if (font != nullptr) g->select_font(font);
    // The shift moves the text from target coordinates into the scratch dib: with text_rect.left =
    // 10 and text_x = 5, dx is -5. It is undone after drawing. draw_rect must therefore use the
    // same coordinates as text_rect.
    const int32 dx = layout.text_x - text_rect.left, dy = layout.text_y - text_rect.top;
    g->offset_viewport_org(dx, dy);
    g->draw_text(text, rect(draw_rect.left, draw_rect.top, draw_rect.right, draw_rect.bottom), format);
    g->offset_viewport_org(-dx, -dy);
    scratch->map();
    halo->map();
    // Byte 3 is the alpha byte, so every pixel touched by the text grows into an opaque white
    // patch of radius `spread`. The blur passes then soften the edges of that shape.
    spread_channel(halo.get(), scratch.get(), 3, spread, maps);
    for (int32 i = 0; i < passes; ++i) halo.blur(-1, -1);
    halo->map();
    // The colour goes in after blurring, and premultiplying comes last so that it works on the
    // final colour and not on the white of the spread.
    halo->set_color(colour);
    halo->premultiply();
  }
  target->set_alpha_mode(draw2d::graphics::alpha_mode_blend);
  target->alpha_blend(layout.halo.left, layout.halo.top, w, h, halo->get_graphics(), 0, 0, opacity);
  return true;
}

// The text is drawn twice: first as plain letters, then recorded as a path whose outline is
// stroked over them. The result reports the stroke alone.
bool outlined_text(draw2d::graphics* graphics, const POINT& at, const string& text) {
  if (graphics == nullptr) return false;
  graphics->text_out(static_cast<int32>(at.x), static_cast<int32>(at.y), text);
  graphics->begin_path();
  graphics->text_out(static_cast<int32>(at.x), static_cast<int32>(at.y), text);
  graphics->end_path();
  return graphics->stroke_path();
}

bool text_out_at(draw2d::graphics* graphics, const POINT& at, const string& text) {
  return graphics != nullptr && graphics->text_out(static_cast<int32>(at.x), static_cast<int32>(at.y), text);
}

// Subtracts `amount` from each of the three low bytes separately, stopping at 0: 0x402010 less
// 0x20 gives 0x200000. A negative amount brightens, up to 255. The top byte of the result is 0, so
// any alpha in `colour` is lost.
uint32 darken_colour(uint32 colour, int32 amount) {
  uint32 out = 0;
  for (int shift = 0; shift < 24; shift += 8)
    out |= static_cast<uint32>(std::clamp(static_cast<int32>(colour >> shift & 0xFF) - amount, 0, 255)) << shift;
  return out;
}

}  // namespace visual
