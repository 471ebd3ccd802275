// The point array from double points and rect_array.
#include "containers/point_array.h"

#include <algorithm>

#include "values/var.h"
#include "xml/input_tree.h"
#include "xml/output_tree.h"

namespace {
// 32-bit sums wrap as the system's do, without signed overflow.
int32 wrap_add(int32 a, int32 b) { return static_cast<int32>(static_cast<uint32>(a) + static_cast<uint32>(b)); }
}  // namespace

namespace {

// The var a coordinate is written as, and its reading back at the same width.
var coordinate_var(int32 c) { return var(c); }
var coordinate_var(int64 c) { return var(c); }
var coordinate_var(double c) { return var(c); }

// The argument does not tell the coordinate type, so callers name it; just the three
// specializations below have a body.
template <class C>
C coordinate_of(const var& v);
template <>
int32 coordinate_of<int32>(const var& v) { return v.int32(0); }
template <>
int64 coordinate_of<int64>(const var& v) { return v.int64(0); }
template <>
double coordinate_of<double>(const var& v) { return v.get_double(0.0); }

// The letter, then the index: ('x', 12) gives x12. Export and import both build their names here,
// so they cannot drift apart.
string indexed_name(char letter, int i) {
  string digits;
  digits = static_cast<int32>(i);
  return string(letter) + digits;
}

}  // namespace

template <class T>
void point2d_array_base<T>::export_xml(xml::output_tree& tree) {
  tree.write_value("count", var(static_cast<int32>(this->get_size())));
  for (int i = 0; i < this->get_size(); ++i) {
    const T& p = this->element_at(i);
    tree.write_value(indexed_name('x', i), coordinate_var(p.x));
    tree.write_value(indexed_name('y', i), coordinate_var(p.y));
  }
}

// Replaces the points held with those read. A count of 0 or below leaves the array empty.
template <class T>
void point2d_array_base<T>::import_xml(xml::input_tree& tree) {
  using coordinate = decltype(T().x);
  this->remove_all();
  var count;
  tree.read_value("count", count);
  const int32 n = count.int32(0);
  for (int32 i = 0; i < n; ++i) {
    // Fresh in each round, so that is_new tells whether this round's read filled them. A point
    // with just one coordinate present is still added, 0 being the fallback for the other.
    var x;
    var y;
    tree.read_value(indexed_name('x', i), x);
    tree.read_value(indexed_name('y', i), y);
    // The count is only a claim: points that are not there end the array.
    if (x.is_new() && y.is_new()) break;
    this->add(T(coordinate_of<coordinate>(x), coordinate_of<coordinate>(y)));
  }
}

// The bodies above are seen by this source alone, so each point type that uses them elsewhere
// needs its pair of lines here.
template void point2d_array_base<point>::export_xml(xml::output_tree&);
template void point2d_array_base<point>::import_xml(xml::input_tree&);
template void point2d_array_base<pointd>::export_xml(xml::output_tree&);
template void point2d_array_base<pointd>::import_xml(xml::input_tree&);
template void point2d_array_base<point64>::export_xml(xml::output_tree&);
template void point2d_array_base<point64>::import_xml(xml::input_tree&);

// Coordinates are cut toward zero (2.9 gives 2, -2.9 gives -2) and must then fit 32 bits. Null
// points give an empty array.
point_array::point_array(int count, const pointd* points) {
  for (int i = 0; i < count && points != nullptr; ++i)
    add(point(static_cast<int32>(points[i].x), static_cast<int32>(points[i].y)));
}

int rect_array::add_rect(int32 left, int32 top, int32 width, int32 height) {
  return add(rect(left, top, wrap_add(left, width), wrap_add(top, height)));
}

int rect_array::add_coordinates(int32 left, int32 top, int32 right, int32 bottom) {
  return add(rect(left, top, right, bottom));
}

int rect_array::add_copy(const rect& r) {
  const rect copy = r;  // r may be an element that the growth moves
  return add(copy);
}

int rect_array::intersect(const rect& r) {
  // A copy, since r may be an element of this array, which the loop overwrites or removes.
  const rect with = r;
  for (int i = 0; i < get_size();) {
    intersect_rect(element_at(i), element_at(i), with);
    // After a removal i stays, because the next element has moved into its place.
    if (element_at(i).is_null()) remove_at(i);
    else ++i;
  }
  return get_size();
}

// The union grows from a default rect, which is also the result for an empty array.
rect rect_array::get_union() const {
  rect u;
  for (int i = 0; i < get_size(); ++i) union_rect(u, u, element_at(i));
  return u;
}

void rect_array::get_union(rect* out) const {
  if (out != nullptr) *out = get_union();
}

// Opposite edges move by the same amount, so width and height stay as they were, modulo 2^32.
int rect_array::offset(int32 dx, int32 dy) {
  for (int i = 0; i < get_size(); ++i) {
    rect& r = element_at(i);
    r = rect(wrap_add(r.left, dx), wrap_add(r.top, dy), wrap_add(r.right, dx), wrap_add(r.bottom, dy));
  }
  return get_size();
}

// Picks the element with the largest share of its own area inside r, scaled by q's area, or -1
// when none meets r or q's area is 0. With a q area of 100, an element of area 50 with 25 inside
// weighs 50, and one of area 10 wholly inside weighs 100 and wins.
int rect_array::best_overlap(const rect& r, const rect& q) const {
  const int64 q_area = q.area();
  if (q_area == 0) return -1;
  int best = -1;
  __int128 best_weight = 0;
  for (int i = 0; i < get_size(); ++i) {
    const rect& e = element_at(i);
    rect common;
    if (!intersect_rect(common, e, r)) continue;
    // 128 bits: the product of two 64-bit areas does not wrap.
    const __int128 weight = static_cast<__int128>(common.area()) * q_area / e.area();
    // The test on best lets a first weight of 0 count; on a tie the earlier element stays.
    if (best < 0 || weight > best_weight) best = i, best_weight = weight;
  }
  return best;
}
