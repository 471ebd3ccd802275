// draw2d::font: the font description and its cached character set.
#include "draw2d/font.h"

namespace draw2d {

// Holds a font description and changes it without building a native font. Creation calls replace
// the description and the setters replace parts of it; both then clear m_updated, which marks the
// description as changed. The character set is worked out on first request and kept.
font::font() = default;
font::~font() = default;

font::font(const font& source) : ::object(source), draw2d::object(source) { *this = source; }

font& font::operator=(const font& source) {
  if (this == &source) return *this;
  m_face_name = source.m_face_name;
  m_size = source.m_size;
  m_width_scale = source.m_width_scale;
  m_unit = source.m_unit;
  m_weight = source.m_weight;
  m_italic = source.m_italic;
  m_underline = source.m_underline;
  m_strikeout = source.m_strikeout;
  m_updated = false;
  return *this;
}

// Stores the description with the height in pixels and does no font lookup, so success says
// nothing about whether the face exists. The two trailing integers are ignored.
bool font::create_pixel_font(const char* face, double height, int32 weight, bool italic, bool underline, bool strikeout,
                             int32, int32) {
  const string name(face != nullptr ? face : "");
  // Any upper or lower case spelling of this face is stored in one form.
  m_face_name = name.compare_ci("Arial Unicode") == 0 ? string("Arial Unicode") : name;
  m_size = height;
  m_width_scale = 1.0;
  m_unit = unit_pixel;
  m_weight = weight;
  m_italic = italic;
  m_underline = underline;
  m_strikeout = strikeout;
  m_updated = false;
  return true;
}

bool font::create_point_font(const char* face, double points, int32 weight, bool italic, bool underline, bool strikeout,
                             int32, int32) {
  m_face_name = face != nullptr ? face : "";
  m_size = points;
  m_width_scale = 1.0;
  m_unit = unit_point;
  m_weight = weight;
  m_italic = italic;
  m_underline = underline;
  m_strikeout = strikeout;
  m_updated = false;
  return true;
}

void font::set_face_name(const char* face) {
  m_face_name = face != nullptr ? face : "";
  m_updated = false;
}

void font::set_size(double size, e_unit unit) {
  m_size = size;
  m_unit = unit;
  m_updated = false;
}

// Replaces the weight outright, so a weight of 300 becomes 400 when bold is switched off.
void font::set_bold(bool bold) {
  m_weight = bold ? 700 : 400;
  m_updated = false;
}

void font::set_italic(bool italic) {
  m_italic = italic;
  m_updated = false;
}

void font::set_underline(bool underline) {
  m_underline = underline;
  m_updated = false;
}

void font::set_strikeout(bool strikeout) {
  m_strikeout = strikeout;
  m_updated = false;
}

font::e_cs font::calc_character_set(draw2d::graphics*) { return cs_default; }

font::e_cs font::get_character_set(draw2d::graphics* graphics) {
  // cs_none means not yet determined, so the virtual calculation runs while that value is stored.
  if (m_character_set == cs_none) m_character_set = calc_character_set(graphics);
  return m_character_set;
}

// The sample texts per character set belong to the font lists; the face names itself meanwhile.
string font::get_sample_text(draw2d::graphics*) { return m_face_name; }

}  // namespace draw2d
