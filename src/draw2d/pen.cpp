// draw2d::pen: the stroke description; solid pens that barely change keep their native pen.
#include "draw2d/pen.h"

#include <cmath>

#include "draw2d/brush.h"

namespace draw2d {

pen::pen() = default;
pen::~pen() = default;

pen::pen(const pen& source)
    : ::object(source), draw2d::object(source), m_type(source.m_type), m_start_cap(source.m_start_cap),
      m_end_cap(source.m_end_cap), m_line_join(source.m_line_join), m_width(source.m_width), m_color(source.m_color),
      m_brush(source.m_brush) {}

pen& pen::operator=(const pen& source) {
  if (this == &source) return *this;
  m_type = source.m_type;
  m_width = source.m_width;
  m_color = source.m_color;
  m_brush = source.m_brush;
  m_start_cap = source.m_start_cap;
  m_end_cap = source.m_end_cap;
  m_line_join = source.m_line_join;
  m_updated = false;
  return *this;
}

bool pen::create_null() {
  m_type = type_null;
  m_width = 0.0;
  m_color = 0;
  m_updated = false;
  return true;
}

bool pen::create_solid(double width, uint32 color) {
  // Only the same width keeps the native pen (to within the rounding of the arithmetic that made
  // it): a caller stepping widths by a tenth gets every step drawn.
  if (m_type == type_solid && std::fabs(width - m_width) <= 1e-9 && m_color == color) return true;
  m_type = type_solid;
  m_width = width;
  m_color = color;
  m_updated = false;
  return true;
}

bool pen::create_brush(double width, draw2d::brush* brush) {
  m_type = type_brush;
  m_width = width;
  m_brush = brush;
  m_updated = false;
  return true;
}

pen::e_cap pen::get_start_cap() { return m_start_cap; }
bool pen::set_start_cap(e_cap cap) {
  m_start_cap = cap;
  return true;
}
pen::e_cap pen::get_end_cap() { return m_end_cap; }
bool pen::set_end_cap(e_cap cap) {
  m_end_cap = cap;
  return true;
}
pen::e_join pen::get_line_join() { return m_line_join; }
bool pen::set_line_join(e_join join) {
  m_line_join = join;
  m_updated = false;
  return true;
}

}  // namespace draw2d
