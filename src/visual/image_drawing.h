// The drawing helpers of the image operations that work on bitmaps, device contexts and texts:
// the embossed disabled look, lines of text, shadowed and translucent text, a copy through a
// divided dib and the preparation of a work bitmap.
#pragma once

#include <cstdint>

#include "containers/smart_pointer.h"
#include "containers/string_array.h"
#include "object_model/types.h"
#include "platform/gdi/gdi.h"

namespace draw2d {
class bitmap;
class graphics;
}  // namespace draw2d

namespace visual {

// The classic user-interface colours the helpers fall back on (button shadow, text, highlight).
inline constexpr int32 ui_colour_button_shadow = 16;
inline constexpr int32 ui_colour_button_text = 18;
inline constexpr int32 ui_colour_button_highlight = 20;
COLORREF ui_colour(int32 index);

// The disabled look on raw rows: image rows of blue, green, red bytes and mask rows of one byte a
// pixel (0 drawn, 1 clear), each `stride` bytes apart. Dark drawn pixels of the rectangle become
// the shadow colour with a highlight one pixel down and right; everything else of the rectangle
// clears.
void make_disabled_bits(unsigned char* image, int32 image_stride, unsigned char* mask, int32 mask_stride, int32 x, int32 y,
                        int32 cx, int32 cy, COLORREF shadow, COLORREF highlight);
// The same on an image bitmap and its mask bitmap (white clear, black drawn), read and written
// back whole. False when a bitmap cannot be read or written, or the rectangle leaves either one.
bool make_disabled(draw2d::graphics* graphics, draw2d::bitmap* image, draw2d::bitmap* mask, int32 x, int32 y, int32 cx,
                   int32 cy);
bool make_disabled(draw2d::graphics* graphics, draw2d::bitmap* image, draw2d::bitmap* mask, const RECT& r);

// One line a string at (0, y), y growing by the height, internal and external leading of the
// context's font.
bool draw_lines(HDC dc, const string_array<>& lines);
// The widest line and count × (height + external leading).
bool measure_lines(const string_array<>& lines, HDC dc, SIZE& out);

// The text at (x + dx, y + dy) in the shadow colour, then at (x, y) in the text colour; a colour
// of 0xFFFFFFFF stands for the button text (text) or button shadow (shadow) colour, a length of
// -1 for the text up to its terminator.
bool draw_text_shadowed(draw2d::graphics* graphics, int32 x, int32 y, const char* text, int32 length, COLORREF text_colour,
                        COLORREF shadow_colour, int32 dx, int32 dy);
// The text with a solid brush of the colour at the opacity (0.0 to 1.0); nothing for 0 or less.
bool text_out_with_opacity(draw2d::graphics* graphics, int32 x, int32 y, const char* text, int32 length, COLORREF colour,
                           double opacity);
// The second graphics' rectangle at (x_src, y_src) through a dib whose colour bytes are divided
// by the divisor (its low byte; 0 leaves them), copied to (x, y) of the destination.
bool blit_through_dib(draw2d::graphics* destination, int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* second,
                      int32 x_src, int32 y_src, int32 divisor);

// The graphics' alpha blend of the source rectangle at opacity / 255.
bool alpha_blend_graphics(draw2d::graphics* destination, int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source,
                          int32 x_src, int32 y_src, int32 opacity);
// The translucent fill over (0, 0, cx, cy), blended; and over (0, 0) and the RECT's size in the
// graphics' alpha mode as it stands.
bool fill_alpha_rect(draw2d::graphics* graphics, int32 cx, int32 cy, uint32 colour, int32 alpha);
bool fill_alpha_rect_in_mode(draw2d::graphics* graphics, const RECT& r, uint32 colour, int32 alpha);
// Operations this system does not offer: throws the framework's not_implemented.
[[noreturn]] void not_implemented(quelm::application* app);

// Selects a bitmap of at least cx × cy into the graphics, after the previous bitmap: the held one
// when large enough, else a new compatible one filled with the fill colour (0xFFC4FF, or 0 for the
// clearing form). False when no bitmap can be made or selected.
inline constexpr uint32 prepared_bitmap_fill = 0xFFC4FFu;
bool prepare_bitmap(draw2d::graphics* graphics, draw2d::bitmap* previous, smart_pointer<draw2d::bitmap>& bitmap, int32 cx,
                    int32 cy, uint32 fill = prepared_bitmap_fill);
inline bool prepare_clear_bitmap(draw2d::graphics* graphics, draw2d::bitmap* previous, smart_pointer<draw2d::bitmap>& bitmap,
                                 int32 cx, int32 cy) {
  return prepare_bitmap(graphics, previous, bitmap, cx, cy, 0);
}

}  // namespace visual
