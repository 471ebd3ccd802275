// Rectangle operations, bounding boxes, the point array from double points and rect_array.
#include "containers/point_array.h"

#include <algorithm>

namespace {
// 32-bit sums wrap as the system's do, without signed overflow.
int32 wrap_add(int32 a, int32 b) { return static_cast<int32>(static_cast<uint32>(a) + static_cast<uint32>(b)); }
}  // namespace

bool intersect_rect(rect& out, const rect& a, const rect& b) {
  const rect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom));
  if (a.is_empty() || b.is_empty() || r.is_empty()) {
    out = rect();
    return false;
  }
  out = r;
  return true;
}

bool union_rect(rect& out, const rect& a, const rect& b) {
  if (a.is_empty() && b.is_empty()) {
    out = rect();
    return false;
  }
  if (a.is_empty()) {
    out = b;
    return true;
  }
  if (b.is_empty()) {
    out = a;
    return true;
  }
  out = rect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
             std::max(a.bottom, b.bottom));
  return true;
}

namespace {
template <class R, class P>
R box_of(const P* first, int count) {
  R r{};
  if (count <= 0 || first == nullptr) return r;
  r.left = r.right = first[0].x;
  r.top = r.bottom = first[0].y;
  for (int i = 1; i < count; ++i) {
    const P& p = first[i];
    if (p.x < r.left) r.left = p.x;
    else if (p.x > r.right) r.right = p.x;
    if (p.y < r.top) r.top = p.y;
    else if (p.y > r.bottom) r.bottom = p.y;
  }
  return r;
}
}  // namespace

rect bounding_box(const point* first, int count) { return box_of<rect>(first, count); }
rectd bounding_box(const pointd* first, int count) { return box_of<rectd>(first, count); }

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
  const rect with = r;
  for (int i = 0; i < get_size();) {
    intersect_rect(element_at(i), element_at(i), with);
    if (element_at(i).is_null()) remove_at(i);
    else ++i;
  }
  return get_size();
}

rect rect_array::get_union() const {
  rect u;
  for (int i = 0; i < get_size(); ++i) union_rect(u, u, element_at(i));
  return u;
}

void rect_array::get_union(rect* out) const {
  if (out != nullptr) *out = get_union();
}

int rect_array::offset(int32 dx, int32 dy) {
  for (int i = 0; i < get_size(); ++i) {
    rect& r = element_at(i);
    r = rect(wrap_add(r.left, dx), wrap_add(r.top, dy), wrap_add(r.right, dx), wrap_add(r.bottom, dy));
  }
  return get_size();
}
