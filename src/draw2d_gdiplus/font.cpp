// draw2d_gdiplus::font: families resolve through fontconfig, so every face name gives a font.
#include "draw2d_gdiplus/font.h"

#include "platform/gdiplus/gdiplus.h"
#include "text/unicode/wstring.h"

namespace draw2d_gdiplus {


font::font(quelm::application* app) : ::object(app) {}
// The handle stays at its null initializer and m_updated is cleared, so the copy builds its own
// GpFont on first use and no two objects delete the same one.
font::font(const font& source) : ::object(source), draw2d::object(source), draw2d::font(source) { m_updated = false; }
font::~font() { destroy(); }

bool font::destroy() {
  if (m_gdiplus_font != nullptr) GdipDeleteFont(m_gdiplus_font);
  m_gdiplus_font = nullptr;
  return true;
}

void* font::get_os_data() {
  // Both tests count: destroy() nulls the handle but leaves m_updated as it was. After a failed
  // build the handle is null, so the next call tries again.
  if (m_gdiplus_font != nullptr && m_updated) return m_gdiplus_font;
  destroy();
  // The flags add up: weight 700 with italic gives FontStyleBold | FontStyleItalic, while weight
  // 599 gives no bold.
  const int style = (m_weight >= 600 ? FontStyleBold : 0) | (m_italic ? FontStyleItalic : 0) |
                    (m_underline ? FontStyleUnderline : 0) | (m_strikeout ? FontStyleStrikeout : 0);
  const GpUnit unit = m_unit == unit_point ? UnitPoint : UnitPixel;
  GpFontFamily* family = nullptr;
  const wstring face(m_face_name);
  GpStatus status = GdipCreateFontFamilyFromName(face.c_str(), nullptr, &family);
  if (status == Ok) status = GdipCreateFont(family, static_cast<REAL>(m_size), style, unit, &m_gdiplus_font);
  // This catches an unknown family as well as a family that cannot supply the style. The first
  // family is released before its variable takes the generic sans serif one.
  if (status != Ok) {
    GdipDeleteFontFamily(family);
    family = nullptr;
    GdipGetGenericFontFamilySansSerif(&family);
    status = GdipCreateFont(family, static_cast<REAL>(m_size), style, unit, &m_gdiplus_font);
  }
  GdipDeleteFontFamily(family);
  m_last_status = status;
  if (status != Ok) m_gdiplus_font = nullptr;
  if (m_gdiplus_font != nullptr) m_updated = true;
  return m_gdiplus_font;
}

// Every face here covers the ANSI set at least; fontconfig fills what a face lacks.
draw2d::font::e_cs font::calc_character_set(draw2d::graphics*) { return cs_ansi; }

void font::copy_os_font(draw2d::font* other) {
  auto* source = dynamic_cast<draw2d_gdiplus::font*>(other);
  destroy();
  if (source != nullptr && source->m_gdiplus_font != nullptr) GdipCloneFont(source->m_gdiplus_font, &m_gdiplus_font);
}

}  // namespace draw2d_gdiplus
