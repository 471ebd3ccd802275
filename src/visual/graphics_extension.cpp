// Fills by ExtTextOutA's opaque background, text extents in whole pixels, and the UTF-8 forms of
// the Windows text calls.
#include "visual/graphics_extension.h"

#include <cstring>

#include "draw2d/font.h"
#include "draw2d/graphics.h"
#include "text/unicode/wstring.h"

namespace visual {

bool graphics_extension::fill_solid_rect(HDC dc, int32 x, int32 y, int32 cx, int32 cy, COLORREF colour) {
  // RECT holds edges, not sizes: x = 10 with cx = 5 gives a right edge of 15, which GDI leaves out
  // of the fill.
  return fill_solid_rect(dc, RECT{x, y, x + cx, y + cy}, colour);
}

bool graphics_extension::fill_solid_rect(HDC dc, const RECT& r, COLORREF colour) {
  // ETO_OPAQUE fills with the current background colour, so the colour has to be set before the
  // call.
  SetBkColor(dc, colour);
  return ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr) != FALSE;
}

bool graphics_extension::fill_solid_rect(HDC dc, const rect64& r, COLORREF colour) {
  // The colour is set before the coordinates are checked, so the context has the new background
  // colour even when the answer is false.
  SetBkColor(dc, colour);
  ::rect narrow;
  if (!narrow.from_rect64(r)) return false;
  const RECT box{narrow.left, narrow.top, narrow.right, narrow.bottom};
  return ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr) != FALSE;
}

void graphics_extension::get_text_extent(draw2d::graphics* graphics, const char* text, strsize length, ::size& out) {
  // The piece limits measuring to the requested bytes, so the text needs no terminator at that
  // length.
  const string piece(text, length);
  const sized extent = graphics->get_text_extent(piece);
  // The context measures in floating point, and the casts drop the fraction: 10.9 becomes 10.
  out = ::size(static_cast<int32>(extent.cx), static_cast<int32>(extent.cy));
}

void graphics_extension::get_text_extent(draw2d::graphics* graphics, const char* text, ::size& out) {
  // The text must not be null, because strlen reads it straight away.
  get_text_extent(graphics, text, static_cast<strsize>(std::strlen(text)), out);
}

void graphics_extension::get_char_positions(draw2d::graphics* graphics, const char* text, std::vector<::size>& out) {
  const std::size_t length = text != nullptr ? std::strlen(text) : 0;
  // Filling with zeros first replaces the caller's old content and gives every byte an entry, even
  // when no device context can be had.
  out.assign(length, ::size(0, 0));
  // Entry 0 is zero by definition, so a text of one byte needs no device context.
  if (length < 2) return;
  HDC dc = static_cast<HDC>(graphics->get_os_data_ex(1));
  if (dc == nullptr) return;
  // Each prefix is converted and measured from the start, so the work grows with the square of the
  // length. For "abc" the entries are zero, the extent of "a" and the extent of "ab".
  for (std::size_t i = 1; i < length; ++i) {
    const wstring wide(text, static_cast<strsize>(i));
    SIZE extent{};
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.get_length()), &extent);
    out[i] = ::size(extent.cx, extent.cy);
  }
  // Gives back the context obtained above, with the same first argument.
  graphics->release_os_data_ex(1, dc);
}

bool graphics_extension::text_out_and_measure(draw2d::graphics* graphics, int32 x, int32 y, const char* text, strsize length,
                                              ::size& out) {
  // Measuring comes first, so the extent is filled in whatever the drawing answers.
  get_text_extent(graphics, text, length, out);
  return graphics->text_out(x, y, text, static_cast<int32>(length));
}

int32 graphics_extension::draw_text_with_font(draw2d::graphics* graphics, draw2d::font* font, const string& text, const ::rect& r,
                                              int32 format) {
  // The font stays selected in the graphics after the call.
  graphics->select_font(font);
  return graphics->draw_text(text, r, format);
}

bool draw_text_utf8(HDC dc, const char* text, int32 count, RECT* r, UINT format) {
  if (text == nullptr) return DrawTextExW(dc, nullptr, count, r, format, nullptr) != 0;
  // Not const, because DrawTextExW takes a writable buffer and some formats let it change the
  // text. Such changes stay in this copy and do not reach the caller.
  wstring wide(text, count);
  return DrawTextExW(dc, wide.data(), static_cast<int>(wide.get_length()), r, format, nullptr) != 0;
}

bool get_text_extent_utf8(HDC dc, const char* text, int32 count, SIZE* out) {
  if (text == nullptr) return GetTextExtentPoint32W(dc, nullptr, count, out) != FALSE;
  const wstring wide(text, count);
  // The count passed on is in UTF-16 units, not bytes: "é" is two bytes in UTF-8 but one unit
  // here.
  return GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.get_length()), out) != FALSE;
}

bool text_out_utf8(HDC dc, int32 x, int32 y, const char* text, int32 count) {
  // With no text to convert, the caller's count goes through unchanged.
  if (text == nullptr) return TextOutW(dc, x, y, nullptr, count) != FALSE;
  const wstring wide(text, count);
  return TextOutW(dc, x, y, wide.c_str(), static_cast<int>(wide.get_length())) != FALSE;
}

}  // namespace visual
