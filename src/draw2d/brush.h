// draw2d::brush: a fill described as none, a solid colour, a linear or radial two-colour
// gradient or a pattern dib; the back end builds the native brush from it.
#pragma once

#include "containers/smart_pointer.h"
#include "draw2d/object.h"

namespace draw2d {

class dib;

class brush : virtual public draw2d::object {
public:
  enum e_style : int32 { style_null = 0, style_solid = 1, style_linear_gradient = 2, style_radial_gradient = 3, style_pattern = 4 };

  brush();
  brush(const brush& source);
  brush& operator=(const brush& source);
  ~brush() override;

  virtual bool create_null();
  virtual bool create_solid(uint32 color);
  virtual bool reserved_a();
  virtual bool reserved_b();
  virtual bool create_pattern(draw2d::dib* pattern);
  virtual bool reserved_c();
  virtual bool reserved_d();
  virtual bool reserved_e();
  virtual bool create_linear_gradient(double x1, double y1, double x2, double y2, uint32 color1, uint32 color2);
  virtual bool create_linear_gradient(int32 x1, int32 y1, int32 x2, int32 y2, uint32 color1, uint32 color2);
  virtual bool create_radial_gradient(double center_x, double center_y, double width, double height, uint32 color1, uint32 color2);
  virtual bool create_radial_gradient(int32 center_x, int32 center_y, int32 width, int32 height, uint32 color1, uint32 color2);
  virtual bool reserved_f();

  // Red in byte 0, then green, blue and alpha.
  uint32 m_color = 0;
  int32 m_style = style_solid;
  double m_x1 = 0, m_y1 = 0, m_x2 = 0, m_y2 = 0;
  uint32 m_color1 = 0, m_color2 = 0;
  double m_center_x = 0, m_center_y = 0, m_width = 0, m_height = 0;
  smart_pointer<draw2d::dib> m_pattern;
};

}  // namespace draw2d
