// visual::graphics_extension: solid fills on a device context by the opaque-background text
// trick, and text measured or drawn through a drawing context; with the three Windows text calls
// that take UTF-8 text.
#pragma once

#include <vector>

#include "object_model/object.h"
#include "platform/gdi/gdi.h"
#include "text/string.h"
#include "values/point.h"
#include "values/rect.h"

namespace draw2d {
class font;
class graphics;
}  // namespace draw2d

namespace visual {

class graphics_extension : virtual public ::object {
public:
  explicit graphics_extension(quelm::application* app = nullptr) : object(app) {}

  // The background colour set to the colour, then an opaque text run of no characters over the
  // rectangle: no brush or pen is made, and the context keeps the new background colour.
  bool fill_solid_rect(HDC dc, int32 x, int32 y, int32 cx, int32 cy, COLORREF colour);
  bool fill_solid_rect(HDC dc, const RECT& r, COLORREF colour);
  // Draws nothing and answers false when a coordinate does not fit 32 bits.
  bool fill_solid_rect(HDC dc, const rect64& r, COLORREF colour);

  // The extent of the first `length` bytes (of the text up to its end), truncated toward zero.
  void get_text_extent(draw2d::graphics* graphics, const char* text, strsize length, ::size& out);
  void get_text_extent(draw2d::graphics* graphics, const char* text, ::size& out);
  // One size per byte of the text: (0, 0), then the extent of the first 1, 2, ... bytes measured
  // on the context's device; the whole text's extent is not among them.
  void get_char_positions(draw2d::graphics* graphics, const char* text, std::vector<::size>& out);
  // Measures as get_text_extent, then draws the text at (x, y); the drawing's answer.
  bool text_out_and_measure(draw2d::graphics* graphics, int32 x, int32 y, const char* text, strsize length, ::size& out);
  // Selects the font, then draws the text in the rectangle with the format; the drawing's answer.
  int32 draw_text_with_font(draw2d::graphics* graphics, draw2d::font* font, const string& text, const ::rect& r, int32 format);
};

// The Windows text calls over UTF-8 bytes (converted to UTF-16 first; a null text goes to Windows
// as it is): true when the call answered non-zero.
bool draw_text_utf8(HDC dc, const char* text, int32 count, RECT* r, UINT format);
bool get_text_extent_utf8(HDC dc, const char* text, int32 count, SIZE* out);
bool text_out_utf8(HDC dc, int32 x, int32 y, const char* text, int32 count);

}  // namespace visual
