// Arrays of points and rectangles: point_array (32-bit), pointd_array, point64_array, arrays
// of 3-D points, arrays of whole point arrays (one contour each) and rect_array.
#pragma once

#include "containers/array.h"
#include "containers/comparable_array.h"
#include "containers/point_types.h"
#include "xml/exportable.h"

// The one class behind the three point arrays. In an XML tree an array writes the named values
// "count", then "x0", "y0", "x1", "y1", ... into its node, each coordinate at the array's own
// width (32-bit integers, doubles or 64-bit integers).
template <class T>
class point2d_array_base : public comparable_array<T, const T&>,
                           virtual public xml::exportable,
                           virtual public xml::importable {
 public:
  point2d_array_base() = default;
  point2d_array_base(const point2d_array_base& a)
      : object(), xml::exportable(), xml::importable(), comparable_array<T, const T&>(a) {}
  point2d_array_base(point2d_array_base&& a) noexcept
      : object(), xml::exportable(), xml::importable(), comparable_array<T, const T&>(std::move(a)) {}
  ~point2d_array_base() override = default;

  void export_xml(xml::output_tree& tree);
  // Replaces the contents with the tree's points. Reading stops at the first point whose
  // coordinates are both missing, however large the count claims to be.
  void import_xml(xml::input_tree& tree);
  void export_to(xml::output_tree& tree) override { export_xml(tree); }
  void import_from(xml::input_tree& tree) override { import_xml(tree); }

  point2d_array_base& operator=(const point2d_array_base& a) {
    if (this != &a) {
      comparable_array<T, const T&>::operator=(a);
      object::operator=(a);
    }
    return *this;
  }
  point2d_array_base& operator=(point2d_array_base&& a) {
    comparable_array<T, const T&>::operator=(std::move(a));
    return *this;
  }
};

class point_array : public point2d_array_base<point> {
 public:
  point_array() = default;
  // One point per source point, each coordinate truncated toward zero.
  point_array(int count, const pointd* points);
  point_array(const point_array& a) : object(), xml::exportable(), xml::importable(), point2d_array_base<point>(a) {}
  point_array(point_array&& a) noexcept
      : object(), xml::exportable(), xml::importable(), point2d_array_base<point>(std::move(a)) {}
  ~point_array() override = default;
  point_array& operator=(const point_array& a) {
    point2d_array_base<point>::operator=(a);
    return *this;
  }
  point_array& operator=(point_array&& a) {
    point2d_array_base<point>::operator=(std::move(a));
    return *this;
  }
};

class pointd_array : public point2d_array_base<pointd> {};
class point64_array : public point2d_array_base<point64> {};

extern template void point2d_array_base<point>::export_xml(xml::output_tree&);
extern template void point2d_array_base<point>::import_xml(xml::input_tree&);
extern template void point2d_array_base<pointd>::export_xml(xml::output_tree&);
extern template void point2d_array_base<pointd>::import_xml(xml::input_tree&);
extern template void point2d_array_base<point64>::export_xml(xml::output_tree&);
extern template void point2d_array_base<point64>::import_xml(xml::input_tree&);

using point3d_array = array<point3d>;
using point3d_array_array = array<array<point3d>>;
using point_array_array = array<point_array, point_array&>;

class rect_array : public array<rect> {
 public:
  // Stored as (left, top, left + width, top + height); returns the new index.
  int add_rect(int32 left, int32 top, int32 width, int32 height);
  int add_coordinates(int32 left, int32 top, int32 right, int32 bottom);
  int add_copy(const rect& r);
  // Each element becomes its intersection with r; elements that are then all zeros go.
  int intersect(const rect& r);
  // The union of all elements, starting from all zeros.
  rect get_union() const;
  void get_union(rect* out) const;
  int offset(int32 dx, int32 dy);
  // The index of the element meeting r with the highest weight (area of the intersection with r)
  // * q.area() / (element area), the first on ties; -1 when q has no area or nothing meets r.
  int best_overlap(const rect& r, const rect& q) const;
};
