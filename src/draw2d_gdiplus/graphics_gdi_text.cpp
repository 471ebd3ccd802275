// draw2d_gdiplus::graphics: the GDI text, font-query, drawn-control and state operations, run on
// the device's own GDI device context with the device's current font and text colour selected
// into it; font enumeration, colour adjustment, the GDI world transform and the hooks.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "draw2d/bitmap.h"
#include "draw2d/brush.h"
#include "draw2d/font.h"
#include "draw2d_gdiplus/graphics.h"
#include "object_model/exception/exception.h"
#include "os/windows/font_enumeration.h"
#include "text/unicode/wstring.h"

namespace draw2d_gdiplus {

namespace {

// Runs text output, text measuring, font queries and themed control drawing through GDI on the
// single device context m_hdc. Calls that depend on the font go through text_dc, which first
// brings the cached GDI font and the text colour into line with the current font and brush; shape
// and transform calls use m_hdc as it stands. Overloads taking a string or a drawing brush reduce
// it to a pointer and byte count or to a temporary GDI brush, then forward. UTF-8 text is
// converted before the wide GDI calls, so the length they get is the converted one, not the
// caller's byte count.
RECT gdi_text_rect(const rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

// A GDI solid brush of a drawing brush's colour, for the GDI calls that take one; none for a
// brush that is not solid.
class gdi_solid_brush {
public:
  // GDI wants the top byte of a colour clear, so the mask drops it: 0x800000FF becomes 0x000000FF.
  explicit gdi_solid_brush(draw2d::brush* brush)
      : m_brush(brush != nullptr && brush->m_style == draw2d::brush::style_solid ? CreateSolidBrush(brush->m_color & 0x00FFFFFF)
                                                                                 : nullptr) {}
  ~gdi_solid_brush() {
    if (m_brush != nullptr) DeleteObject(m_brush);
  }
  // The destructor deletes the handle, so a copy would delete the same brush twice.
  gdi_solid_brush(const gdi_solid_brush&) = delete;
  gdi_solid_brush& operator=(const gdi_solid_brush&) = delete;
  // The handle stays owned here and is valid only while this object lives, so it must outlast the
  // GDI call that uses it.
  HBRUSH get() const { return m_brush; }

private:
  HBRUSH m_brush;
};

// GDI's tabbed text calls pack the width into the low word and the height into the high word:
// 0x00100064 is 100 wide and 16 high. The value must be unsigned so that the shift does not spread
// a sign bit into the height.
size packed_extent(DWORD packed) { return size(static_cast<int32>(packed & 0xFFFF), static_cast<int32>(packed >> 16)); }

}  // namespace

// The device's font as a GDI font, made again only when the font's description changed.
HDC graphics::text_dc() {
  if (m_hdc == nullptr) return nullptr;
  if (m_font.is_set()) {
    const draw2d::font& f = *m_font;
    // A point is 1/72 inch, so 12 points at 96 dpi are 16 pixels; other units are taken as pixels
    // already.
    const double pixels = f.m_unit == draw2d::font::unit_point ? f.m_size * get_dpi() / 72.0 : f.m_size;
    LOGFONTW logical{};
    // A negative height asks GDI for the character height without internal leading, so 16 pixels
    // become -16. The floor of 1 matters because a height of 0 would make GDI pick a default size.
    logical.lfHeight = -std::max<LONG>(1, static_cast<LONG>(std::lround(pixels)));
    logical.lfWeight = f.m_weight;
    logical.lfItalic = f.m_italic ? 1 : 0;
    logical.lfUnderline = f.m_underline ? 1 : 0;
    logical.lfStrikeOut = f.m_strikeout ? 1 : 0;
    const wstring face(f.m_face_name.c_str());
    // The face field holds 32 units; copying at most 31 into the zeroed structure keeps the
    // terminator. The zeroed remainder also lets the byte comparison below work, as no stray data
    // follows the name.
    std::copy_n(face.c_str(), std::min<strsize>(face.get_length(), 31), logical.lfFaceName);
    const bool same = m_gdi_font != nullptr && std::memcmp(&logical, &m_gdi_font_logical, sizeof logical) == 0;
    if (!same) {
      HFONT made = CreateFontIndirectW(&logical);
      if (made != nullptr) {
        // The new font is selected before the old one is deleted, because a GDI font must not be
        // deleted while a device context has it selected. If creation fails, the old font and its
        // description both stay in place.
        SelectObject(m_hdc, made);
        if (m_gdi_font != nullptr) DeleteObject(m_gdi_font);
        m_gdi_font = made;
        m_gdi_font_logical = logical;
      }
    }
    // Selected again even when the font is unchanged, so that the call does not depend on what was
    // selected into the device context since the last one.
    if (m_gdi_font != nullptr) SelectObject(m_hdc, m_gdi_font);
  }
  // Text takes the colour of a solid current brush, as the device's own text does, and
  // draws over what is there: the interface has no background mode.
  if (m_brush.is_set() && m_brush->m_style == draw2d::brush::style_solid) SetTextColor(m_hdc, m_brush->m_color & 0x00FFFFFF);
  SetBkMode(m_hdc, TRANSPARENT);
  return m_hdc;
}

// Releases the cached font. The next text_dc call with a font set builds a new one, since a null
// m_gdi_font never counts as the same font, whatever m_gdi_font_logical still holds.
void graphics::drop_gdi_font() {
  if (m_gdi_font == nullptr) return;
  // Selecting a stock object takes the cached font out of the device context, so it can be
  // deleted; stock objects need no deletion themselves.
  if (m_hdc != nullptr) SelectObject(m_hdc, GetStockObject(13));
  DeleteObject(m_gdi_font);
  m_gdi_font = nullptr;
}

bool graphics::ext_text_out(int32 x, int32 y, uint32 options, const rect* clip, const string& text, const int32* widths) {
  // Glyph ids are two bytes each.
  const auto count = static_cast<uint32>(text.get_length());
  // The string length is in bytes, but GDI counts glyphs: 6 bytes of glyph ids are 3 glyphs. For
  // plain text the byte count goes on unchanged and is converted in the pointer overload.
  return ext_text_out(x, y, options, clip, text.c_str(), (options & ETO_GLYPH_INDEX) != 0 ? count / 2 : count, widths);
}

// The text is UTF-8; GDI gets it as UTF-16, one width per UTF-16 unit. With ETO_GLYPH_INDEX the
// bytes are count 16-bit glyph ids of the selected font, passed on as they are.
bool graphics::ext_text_out(int32 x, int32 y, uint32 options, const rect* clip, const char* text, uint32 count,
                            const int32* widths) {
  const RECT box = clip != nullptr ? gdi_text_rect(*clip) : RECT{};
  // Glyph ids leave before the UTF-8 conversion, which would corrupt them. With this flag even the
  // ANSI call reads the buffer as 16-bit ids.
  if ((options & ETO_GLYPH_INDEX) != 0)
    return ExtTextOutA(text_dc(), x, y, options, clip != nullptr ? &box : nullptr, text, count, widths) != FALSE;
  const wstring wide(text, static_cast<strsize>(count));
  // The length comes from the converted text: a two-byte "é" is one unit, while a four-byte
  // character beyond the basic plane is two and so needs two entries in widths.
  return ExtTextOutW(text_dc(), x, y, options, clip != nullptr ? &box : nullptr, wide.c_str(),
                     static_cast<UINT>(wide.get_length()), widths) != FALSE;
}

size graphics::tabbed_text_out(int32 x, int32 y, const string& text, int32 tab_count, const int32* tabs, int32 tab_origin) {
  return tabbed_text_out(x, y, text.c_str(), static_cast<int32>(text.get_length()), tab_count, tabs, tab_origin);
}

size graphics::tabbed_text_out(int32 x, int32 y, const char* text, int32 count, int32 tab_count, const int32* tabs,
                               int32 tab_origin) {
  const wstring wide(text, count);
  // The signed result is made unsigned before unpacking. A failed call returns 0, which unpacks to
  // an empty size.
  return packed_extent(static_cast<DWORD>(
      TabbedTextOutW(text_dc(), x, y, wide.c_str(), static_cast<int>(wide.get_length()), tab_count, tabs, tab_origin)));
}

// No device context to draw on answers -1.
int32 graphics::draw_text_ex(const string& text, const rect& box, int32 format, DRAWTEXTPARAMS* params) {
  HDC dc = text_dc();
  if (dc == nullptr) return -1;
  wstring wide(text.c_str(), text.get_length());
  // DrawTextExW may write to its rectangle, for instance when only calculating, so it gets a copy.
  // The caller's box stays unchanged and only the returned height carries a measurement back.
  RECT r = gdi_text_rect(box);
  return DrawTextExW(dc, const_cast<char16_t*>(wide.c_str()), static_cast<int>(wide.get_length()), &r, static_cast<UINT>(format),
                     params);
}

size graphics::get_output_text_extent(const string& text) {
  return get_output_text_extent(text.c_str(), static_cast<int32>(text.get_length()));
}

size graphics::get_output_text_extent(const char* text, int32 count) {
  const wstring wide(text, count);
  // Starts at zero so that a failed measurement gives an empty size instead of uninitialised
  // values.
  SIZE s{0, 0};
  GetTextExtentPoint32W(text_dc(), wide.c_str(), static_cast<int>(wide.get_length()), &s);
  return size(s.cx, s.cy);
}

size graphics::get_tabbed_text_extent(const string& text, int32 tab_count, const int32* tabs) {
  return get_tabbed_text_extent(text.c_str(), static_cast<int32>(text.get_length()), tab_count, tabs);
}

size graphics::get_tabbed_text_extent(const char* text, int32 count, int32 tab_count, const int32* tabs) {
  const wstring wide(text, count);
  return packed_extent(GetTabbedTextExtentW(text_dc(), wide.c_str(), static_cast<int>(wide.get_length()), tab_count, tabs));
}

// Output and attribute context are one device context here.
size graphics::get_output_tabbed_text_extent(const string& text, int32 tab_count, const int32* tabs) {
  return get_tabbed_text_extent(text, tab_count, tabs);
}

size graphics::get_output_tabbed_text_extent(const char* text, int32 count, int32 tab_count, const int32* tabs) {
  return get_tabbed_text_extent(text, count, tab_count, tabs);
}

bool graphics::gray_string(draw2d::brush* brush, GRAYSTRINGPROC proc, LPARAM data, int32 count, int32 x, int32 y,
                           int32 width, int32 height) {
  // The temporary brush lives until the call has returned. When there is no solid brush the handle
  // is null, and GDI then grays with the brush it uses for window text.
  const gdi_solid_brush gdi(brush);
  return GrayStringA(text_dc(), gdi.get(), proc, data, count, x, y, width, height) != FALSE;
}

int32 graphics::get_text_face(int32 count, char* face) { return GetTextFaceA(text_dc(), count, face); }

bool graphics::get_output_text_metrics(draw2d::text_metric&) { throw not_implemented(get_app()); }

bool graphics::draw_edge(const rect& r, uint32 edge, uint32 flags) {
  // The edge flags can ask GDI to shrink the rectangle to the inner area; that change stays in
  // this copy. No text is drawn, so m_hdc is used without text_dc.
  RECT box = gdi_text_rect(r);
  return DrawEdge(m_hdc, &box, edge, flags) != FALSE;
}

bool graphics::draw_frame_control(const rect& r, uint32 type, uint32 state) {
  RECT box = gdi_text_rect(r);
  return DrawFrameControl(m_hdc, &box, type, state) != FALSE;
}

// The range includes both ends, so widths needs last - first + 1 entries: 65 to 90 fills 26. The
// other character width queries follow the same rule.
bool graphics::get_char_width_float(uint32 first, uint32 last, float* widths) {
  return GetCharWidthFloatA(text_dc(), first, last, widths) != FALSE;
}
bool graphics::get_char_width(uint32 first, uint32 last, int32* widths) {
  return GetCharWidthA(text_dc(), first, last, widths) != FALSE;
}
bool graphics::get_output_char_width(uint32 first, uint32 last, int32* widths) { return get_char_width(first, last, widths); }

size graphics::get_aspect_ratio_filter() {
  SIZE s{0, 0};
  GetAspectRatioFilterEx(m_hdc, &s);
  return size(s.cx, s.cy);
}

bool graphics::get_char_abc_widths_float(uint32 first, uint32 last, ABCFLOAT* widths) {
  return GetCharABCWidthsFloatA(text_dc(), first, last, widths) != FALSE;
}
bool graphics::get_char_abc_widths(uint32 first, uint32 last, ABC* widths) {
  return GetCharABCWidthsA(text_dc(), first, last, widths) != FALSE;
}
// The result is a byte count, or GDI_ERROR on failure, which as an unsigned value is very large;
// compare against it before using the result as a size.
uint32 graphics::get_font_data(uint32 table, uint32 offset, void* buffer, uint32 size) {
  return GetFontData(text_dc(), table, offset, buffer, size);
}
uint32 graphics::get_kerning_pairs(int32 count, KERNINGPAIR* pairs) {
  // A negative count would turn into a huge unsigned one and let GDI write far past the array, so
  // it is raised to 0. The count is in pairs, not bytes.
  return GetKerningPairsA(text_dc(), static_cast<DWORD>(std::max(0, count)), pairs);
}
uint32 graphics::get_outline_text_metrics(uint32 size, OUTLINETEXTMETRICW* metrics) {
  return GetOutlineTextMetricsW(text_dc(), size, metrics);
}
// The untyped pointers are cast unchecked: metrics must point to a GLYPHMETRICS and matrix to a
// MAT2.
uint32 graphics::get_glyph_outline(uint32 character, uint32 format, void* metrics, uint32 buffer_size, void* buffer,
                                   const void* matrix) {
  return GetGlyphOutlineA(text_dc(), character, format, static_cast<GLYPHMETRICS*>(metrics), buffer_size, buffer,
                          static_cast<const MAT2*>(matrix));
}
uint32 graphics::get_font_language_info() { return GetFontLanguageInfo(text_dc()); }

uint32 graphics::get_character_placement(const string& text, int32 max_extent, GCP_RESULTSW* results, uint32 flags) {
  return get_character_placement(text.c_str(), static_cast<int32>(text.get_length()), max_extent, results, flags);
}

// The UTF-8 text is placed as UTF-16: the result arrays have one entry per UTF-16 unit.
uint32 graphics::get_character_placement(const char* text, int32 count, int32 max_extent, GCP_RESULTSW* results,
                                         uint32 flags) {
  const wstring wide(text, count);
  return GetCharacterPlacementW(text_dc(), wide.c_str(), static_cast<int>(wide.get_length()), max_extent, results, flags);
}

// ---- state drawing: the flags' state bits with the source's type ----

namespace {
// The low four bits name the kind of source and the bits above them the state. A caller's kind is
// replaced: 0x23 with DST_BITMAP, which is 4, gives 0x24.
UINT state_flags(uint32 flags, UINT type) { return (flags & ~0xFu) | type; }
}  // namespace

bool graphics::draw_state(point p, ::size s, HBITMAP bitmap, uint32 flags, HBRUSH brush) {
  return DrawStateW(m_hdc, brush, nullptr, reinterpret_cast<LPARAM>(bitmap), 0, p.x, p.y, s.cx, s.cy,
                    state_flags(flags, DST_BITMAP)) != FALSE;
}

bool graphics::draw_state(point p, ::size s, draw2d::bitmap* bitmap, uint32 flags, draw2d::brush* brush) {
  if (bitmap == nullptr) return false;
  const gdi_solid_brush gdi(brush);
  // The handle is borrowed from the bitmap and given back only after the drawing is done, whether
  // or not it succeeded.
  HBITMAP handle = bitmap->get_hbitmap();
  const bool drawn = draw_state(p, s, handle, flags, gdi.get());
  bitmap->release_hbitmap(handle);
  return drawn;
}

bool graphics::draw_state(point p, ::size s, HICON icon, uint32 flags, HBRUSH brush) {
  return DrawStateW(m_hdc, brush, nullptr, reinterpret_cast<LPARAM>(icon), 0, p.x, p.y, s.cx, s.cy,
                    state_flags(flags, DST_ICON)) != FALSE;
}

bool graphics::draw_state(point p, ::size s, HICON icon, uint32 flags, draw2d::brush* brush) {
  const gdi_solid_brush gdi(brush);
  return draw_state(p, s, icon, flags, gdi.get());
}

bool graphics::draw_state(point p, ::size s, const char* text, uint32 flags, bool prefix_text, int32 count, HBRUSH brush) {
  if (text == nullptr) return false;
  // A count of zero or less means the whole terminated string, which is why null is turned away
  // first. A positive count is in UTF-8 bytes.
  const wstring wide(text, count <= 0 ? static_cast<strsize>(std::char_traits<char>::length(text)) : count);
  return DrawStateW(text_dc(), brush, nullptr, reinterpret_cast<LPARAM>(wide.c_str()), static_cast<WPARAM>(wide.get_length()),
                    p.x, p.y, s.cx, s.cy, state_flags(flags, prefix_text ? DST_PREFIXTEXT : DST_TEXT)) != FALSE;
}

bool graphics::draw_state(point p, ::size s, const string& text, uint32 flags, bool prefix_text, int32 count,
                          draw2d::brush* brush) {
  const gdi_solid_brush gdi(brush);
  // The string's own length stands in for a missing count, so the terminator need not be searched
  // for. An empty string passes 0, is measured again in the pointer overload and comes out as 0
  // there too.
  return draw_state(p, s, text.c_str(), flags, prefix_text, count <= 0 ? static_cast<int32>(text.get_length()) : count,
                    gdi.get());
}

// The callback draws the image and receives data unchanged. GDI cannot work out the size of such
// an image, so s must be given, whereas for text, icons and bitmaps zero lets GDI calculate it.
bool graphics::draw_state(point p, ::size s, DRAWSTATEPROC proc, LPARAM data, uint32 flags, HBRUSH brush) {
  return DrawStateW(m_hdc, brush, proc, data, 0, p.x, p.y, s.cx, s.cy, state_flags(flags, DST_COMPLEX)) != FALSE;
}

bool graphics::draw_state(point p, ::size s, DRAWSTATEPROC proc, LPARAM data, uint32 flags, draw2d::brush* brush) {
  const gdi_solid_brush gdi(brush);
  return draw_state(p, s, proc, data, flags, gdi.get());
}

int32 graphics::enum_objects(int32 type, GOBJENUMPROC proc, LPARAM data) { return EnumObjects(m_hdc, type, proc, data); }

void graphics::enum_fonts(string_array<>& names, string_array<>& work, array<draw2d::font::e_cs>& character_sets) {
  windows::enumerate_fonts(work, character_sets);
  // Callers may pass one array as both names and work. Clearing names would then empty the very
  // list being copied, so the copy is skipped.
  if (&names != &work) {
    names.remove_all();
    for (int i = 0; i < work.get_size(); ++i) names.add(work[i]);
  }
}

bool graphics::get_color_adjustment(COLORADJUSTMENT& adjustment) { return GetColorAdjustment(m_hdc, &adjustment) != FALSE; }
bool graphics::set_color_adjustment(const COLORADJUSTMENT& adjustment) {
  return SetColorAdjustment(m_hdc, &adjustment) != FALSE;
}
// GDI refuses this unless the device context is already in advanced graphics mode; the refusal
// comes back as false.
bool graphics::modify_world_transform(const XFORM& transform, uint32 mode) {
  return ModifyWorldTransform(m_hdc, &transform, mode) != FALSE;
}

// The qualified name calls the base implementation directly; an unqualified call would come back
// to this override.
bool graphics::text_hook_a(uint32 a, uint32 b, uint32 c, uint32 d) { return draw2d::graphics::text_hook_a(a, b, c, d); }
bool graphics::path_hook_b(uint32) { throw not_implemented(get_app()); }

}  // namespace draw2d_gdiplus
