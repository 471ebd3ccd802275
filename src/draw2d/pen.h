// draw2d::pen: a stroke described by type, width, colour, caps, join and an optional brush.
#pragma once

#include "containers/smart_pointer.h"
#include "draw2d/object.h"

namespace draw2d {

class brush;

class pen : virtual public draw2d::object {
public:
  enum e_type : int32 { type_null = 0, type_solid = 1, type_dash = 2, type_brush = 3 };
  enum e_cap : int32 { cap_flat = 0, cap_round = 1, cap_square = 2 };
  enum e_join : int32 { join_miter = 0, join_bevel = 1, join_round = 2, join_miter_clipped = 3 };

  pen();
  pen(const pen& source);
  pen& operator=(const pen& source);
  ~pen() override;

  virtual bool create_null();
  virtual bool create_solid(double width, uint32 color);
  virtual bool create_brush(double width, draw2d::brush* brush);
  virtual e_cap get_start_cap();
  virtual bool set_start_cap(e_cap cap);
  virtual e_cap get_end_cap();
  virtual bool set_end_cap(e_cap cap);
  virtual e_join get_line_join();
  virtual bool set_line_join(e_join join);

  int32 m_type = type_solid;
  e_cap m_start_cap = cap_flat;
  e_cap m_end_cap = cap_flat;
  e_join m_line_join = join_miter;
  double m_width = 1.0;
  // Red in byte 0, alpha in byte 3: black at alpha 127 by default.
  uint32 m_color = 0x7F000000u;
  smart_pointer<draw2d::brush> m_brush;
};

}  // namespace draw2d
