// draw2d::region: an area described as a rectangle, an ellipse, a polygon, a set of polygons
// or a combination of two regions, with hit tests and bounding boxes in double precision.
#pragma once

#include <vector>

#include "containers/smart_pointer.h"
#include "draw2d/object.h"
#include "values/rect.h"

namespace draw2d {

// Describes one shape at a time: m_type tags the kind, and corners, a point list or two operand
// regions hold its data. The expand_box functions come in pairs, one for rectd and one for rect,
// and grow takes a rect together with a pointer to a rectd member, so that integer boxes can go
// through the double-precision code. Since draw2d::object is a virtual base, the most derived
// class constructs it, not region.
class region : virtual public draw2d::object {
public:
  enum e_type : int32 { type_none = 0, type_rect = 1, type_oval = 2, type_polygon = 3, type_poly_polygon = 4,
                        type_round_rect = 5, type_combine = 6 };
  enum e_combine : int32 { combine_add = 0, combine_exclude = 1, combine_intersect = 2, combine_xor = 3 };
  // Each buffer's size in bytes stays within 32 bits.
  static constexpr int32 max_points = 1 << 28;
  static constexpr int32 max_polygons = 1 << 30;

  region();
  region(const region& source);
  region& operator=(const region& source);
  ~region() override;

  virtual bool create_rect(const rect& r);
  virtual bool create_rect(int32 x1, int32 y1, int32 x2, int32 y2);
  virtual bool create_oval(const rect& r);
  virtual bool create_oval(int32 x1, int32 y1, int32 x2, int32 y2);
  virtual bool create_polygon(const pointd* points, int32 count, int32 fill_mode);
  virtual bool create_polygon(const point* points, int32 count, int32 fill_mode);
  virtual bool create_poly_polygon(const point* points, const int32* counts, int32 count, int32 fill_mode);
  virtual bool create_poly_polygon(const pointd* points, const int32* counts, int32 count, int32 fill_mode);
  virtual bool combine(const smart_pointer<region>& a, const smart_pointer<region>& b, e_combine mode);
  virtual bool translate(const point& offset);
  virtual bool translate(int32 dx, int32 dy);
  virtual bool get_bounding_box(rect& box);
  virtual bool contains(const pointd& p);
  virtual bool contains(const point& p);
  virtual void expand_box(rectd& box);
  virtual void expand_box(rect& box);
  virtual void expand_box_rect(rectd& box);
  virtual void expand_box_rect(rect& box);
  virtual void expand_box_oval(rectd& box);
  virtual void expand_box_oval(rect& box);
  virtual void expand_box_polygon(rectd& box);
  virtual void expand_box_polygon(rect& box);
  virtual void expand_box_poly_polygon(rectd& box);
  virtual void expand_box_poly_polygon(rect& box);
  virtual void expand_box_combine(rectd& box);
  virtual void expand_box_combine(rect& box);

  bool destroy() override;

  // Tells which of the fields below carry meaning; a new region starts with no shape at all.
  e_type m_type = type_none;
  double m_x1 = 0, m_y1 = 0, m_x2 = 0, m_y2 = 0;
  double m_corner_width = 0, m_corner_height = 0;
  // Points are kept as pointd even when they were given as integers.
  std::vector<pointd> m_points;
  // Splits the points of a polygon set: counts of 3 and 4 mean points 0 to 2, then 3 to 6.
  std::vector<int32> m_counts;
  int32 m_count = 0;
  int32 m_fill_mode = 0;
  // An operand may itself be a combination, so a region can be the root of a tree.
  smart_pointer<region> m_a;
  smart_pointer<region> m_b;
  e_combine m_combine = combine_add;

private:
  void empty_before_create();
  // Copies the shape of the source; operands of a combination become plain copies.
  void copy_shape(const region& source);
  static smart_pointer<region> copy_operand(const smart_pointer<region>& operand);
  // Static and without a fill mode, so the answer depends on the arguments alone.
  static bool crossing_test(const pointd* points, int32 n, double x, double y);
  // Calls through the member pointer stay virtual, so an override in a derived class is still
  // reached.
  void grow(rect& box, void (region::*expand)(rectd&));
};

}  // namespace draw2d
