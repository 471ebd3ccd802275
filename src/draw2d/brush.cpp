// draw2d::brush: the fill description; setters clear the updated flag only when they change it.
#include "draw2d/brush.h"

#include "draw2d/dib.h"
#include "object_model/exception/exception.h"

namespace draw2d {

// Records what a fill should look like without building a native object. The create methods store
// a style and its parameters, and m_updated tells whether what was built still matches them.
// Repeating the current solid, gradient or pattern description leaves the flag alone, so it causes
// no rebuild. Fields of the other styles keep their old values, which is why the comparisons
// include the style.
brush::brush() = default;
brush::~brush() = default;

// Both virtual bases are initialised here, then the assignment copies the description and leaves
// the new brush marked as not built.
brush::brush(const brush& source) : ::object(source), draw2d::object(source) { *this = source; }

brush& brush::operator=(const brush& source) {
  // Assigning a brush to itself must not clear m_updated, since nothing changed.
  if (this == &source) return *this;
  m_color = source.m_color;
  m_style = source.m_style;
  m_x1 = source.m_x1, m_y1 = source.m_y1, m_x2 = source.m_x2, m_y2 = source.m_y2;
  m_color1 = source.m_color1, m_color2 = source.m_color2;
  m_center_x = source.m_center_x, m_center_y = source.m_center_y, m_width = source.m_width, m_height = source.m_height;
  m_pattern = source.m_pattern;
  m_updated = false;
  return *this;
}

bool brush::create_null() {
  m_color = 0;
  m_style = style_null;
  // Nothing to build for a brush that paints nothing.
  m_updated = true;
  return true;
}

bool brush::create_solid(uint32 color) {
  // A fresh brush is already solid with colour 0, so create_solid(0) on it changes nothing; after
  // create_null the style differs and the flag is cleared.
  if (m_color != color || m_style != style_solid) {
    m_color = color;
    m_style = style_solid;
    m_updated = false;
  }
  return true;
}

// The reserved slots throw unless a derived class overrides them.
bool brush::reserved_a() { throw interface_only_exception(get_app()); }
bool brush::reserved_b() { throw interface_only_exception(get_app()); }
bool brush::reserved_c() { throw interface_only_exception(get_app()); }
bool brush::reserved_d() { throw interface_only_exception(get_app()); }
bool brush::reserved_e() { throw interface_only_exception(get_app()); }
bool brush::reserved_f() { throw interface_only_exception(get_app()); }

bool brush::create_pattern(draw2d::dib* pattern) {
  // The pattern is compared by address, not by its pixels.
  if (m_pattern.get() == pattern && m_style == style_pattern) return true;
  m_pattern = pattern;
  m_style = style_pattern;
  m_updated = false;
  return true;
}

bool brush::create_linear_gradient(double x1, double y1, double x2, double y2, uint32 color1, uint32 color2) {
  // Coordinates are compared exactly, so the smallest difference counts as a change.
  if (m_style == style_linear_gradient && m_x1 == x1 && m_y1 == y1 && m_x2 == x2 && m_y2 == y2 && m_color1 == color1 &&
      m_color2 == color2)
    return true;
  m_x1 = x1, m_y1 = y1, m_x2 = x2, m_y2 = y2, m_color1 = color1, m_color2 = color2;
  m_style = style_linear_gradient;
  m_updated = false;
  return true;
}

bool brush::create_linear_gradient(int32 x1, int32 y1, int32 x2, int32 y2, uint32 color1, uint32 color2) {
  // The casts select the double overload; without them this would call itself forever. A double
  // holds each int32 exactly, so both forms compare equal for the same numbers.
  return create_linear_gradient(static_cast<double>(x1), static_cast<double>(y1), static_cast<double>(x2),
                                static_cast<double>(y2), color1, color2);
}

bool brush::create_radial_gradient(double center_x, double center_y, double width, double height, uint32 color1, uint32 color2) {
  if (m_style == style_radial_gradient && m_center_x == center_x && m_center_y == center_y && m_width == width &&
      m_height == height && m_color1 == color1 && m_color2 == color2)
    return true;
  m_center_x = center_x, m_center_y = center_y, m_width = width, m_height = height, m_color1 = color1, m_color2 = color2;
  m_style = style_radial_gradient;
  m_updated = false;
  return true;
}

bool brush::create_radial_gradient(int32 center_x, int32 center_y, int32 width, int32 height, uint32 color1, uint32 color2) {
  return create_radial_gradient(static_cast<double>(center_x), static_cast<double>(center_y), static_cast<double>(width),
                                static_cast<double>(height), color1, color2);
}

}  // namespace draw2d
