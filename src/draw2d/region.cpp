// draw2d::region: shapes kept as geometry, hit tests, translation and bounding boxes.
#include "draw2d/region.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <span>

#include "object_model/exception/exception.h"

namespace draw2d {

namespace {
// Keeps a region as plain geometry, tagged by m_type, and answers hit tests, moves and box queries
// from it. The create calls and combine check their input, empty the old shape and store the new
// one. A combined region holds two operand regions, so copying, translating, testing and measuring
// recurse through them. Changing the shape clears m_updated, which marks a native object as out of
// date. Box functions only ever grow the box they are given, so the caller chooses its start: from
// 0, 0, 0, 0 a rectangle 10, 10, 20, 20 gives 0, 0, 20, 20.
void cover(rectd& box, double x, double y) {
  box.left = std::min(box.left, x), box.right = std::max(box.right, x);
  box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
}
// Negative counts add nothing, so 3, -2, 4 gives 7. The 64-bit total cannot wrap, which lets the
// callers compare it with their limit before they cast or allocate.
int64 sum_counts(std::span<const int32> counts) {
  int64 total = 0;
  for (const int32 c : counts) total += c > 0 ? c : 0;
  return total;
}
}  // namespace

// Copies deeply: the assignment below reaches copy_shape, which calls this again for nested
// operands. A null operand stays null.
smart_pointer<region> region::copy_operand(const smart_pointer<region>& operand) {
  if (operand.is_null()) return nullptr;
  smart_pointer<region> copy;
  copy.alloc(operand);
  // Without an object from alloc a plain region takes the copy; it still has the geometry, but its
  // get_bounding_box throws.
  if (copy.is_null()) copy = adopt_new(new region());
  static_cast<region&>(*copy) = *operand;
  return copy;
}

region::region() = default;
region::~region() = default;

// The copy starts with no native object of its own, so m_updated is cleared whatever the source
// had.
region::region(const region& source) : ::object(source), draw2d::object(source) {
  copy_shape(source);
  m_updated = false;
}

region& region::operator=(const region& source) {
  if (this == &source) return *this;
  // Checked before destroy, so a source with an unknown type throws while this region still has
  // its old shape. The test relies on type_none and type_combine being the ends of the enum.
  if (source.m_type < type_none || source.m_type > type_combine) throw not_implemented(get_app());
  if (m_type != type_none) destroy();
  copy_shape(source);
  return *this;
}

// Copies just the fields that the source's type uses; the others keep their old values and must
// not be read under the new type.
void region::copy_shape(const region& source) {
  m_type = source.m_type;
  switch (source.m_type) {
    case type_round_rect:
      m_corner_width = source.m_corner_width, m_corner_height = source.m_corner_height;
      [[fallthrough]];
    case type_rect:
    case type_oval:
      m_x1 = source.m_x1, m_y1 = source.m_y1, m_x2 = source.m_x2, m_y2 = source.m_y2;
      break;
    case type_polygon:
    case type_poly_polygon:
      m_points = source.m_points;
      m_counts = source.m_counts;
      m_count = source.m_count;
      m_fill_mode = source.m_fill_mode;
      break;
    case type_combine: {
      // Operand copies of the back end's class, so that the copy can build its native region.
      m_a = copy_operand(source.m_a);
      m_b = copy_operand(source.m_b);
      m_combine = source.m_combine;
      break;
    }
    default:
      break;
  }
}

void region::empty_before_create() {
  if (m_type != type_none) destroy();
  // A native object built for the old shape must not outlive it.
  m_updated = false;
}

// Answers whether there was a shape to drop. The corner coordinates stay behind, unused once the
// type is type_none.
bool region::destroy() {
  if (m_type < type_none || m_type > type_combine) throw not_implemented(get_app());
  const e_type old = m_type;
  m_type = type_none;
  m_points.clear();
  m_points.shrink_to_fit();
  m_counts.clear();
  m_count = 0;
  m_a.release();
  m_b.release();
  return old != type_none;
}

bool region::create_rect(const rect& r) { return create_rect(r.left, r.top, r.right, r.bottom); }
bool region::create_rect(int32 x1, int32 y1, int32 x2, int32 y2) {
  empty_before_create();
  m_type = type_rect;
  m_x1 = x1, m_y1 = y1, m_x2 = x2, m_y2 = y2;
  return true;
}
bool region::create_oval(const rect& r) { return create_oval(r.left, r.top, r.right, r.bottom); }
bool region::create_oval(int32 x1, int32 y1, int32 x2, int32 y2) {
  empty_before_create();
  m_type = type_oval;
  m_x1 = x1, m_y1 = y1, m_x2 = x2, m_y2 = y2;
  return true;
}

bool region::create_polygon(const pointd* points, int32 count, int32 fill_mode) {
  // Bad input is refused before the old shape is emptied, so a false answer leaves the region as
  // it was. A count of 0 is accepted and makes a polygon that contains no point.
  if (count < 0 || count >= max_points || (count > 0 && points == nullptr)) return false;
  empty_before_create();
  m_type = type_polygon;
  // The points must not come from this region's own m_points, which has just been emptied.
  m_points.assign(points, points + count);
  m_count = count;
  m_fill_mode = fill_mode;
  return true;
}

bool region::create_polygon(const point* points, int32 count, int32 fill_mode) {
  // Repeated from the overload above because the loop reads the points before that overload can
  // check them.
  if (count < 0 || count >= max_points || (count > 0 && points == nullptr)) return false;
  std::vector<pointd> converted;
  converted.reserve(static_cast<std::size_t>(count));
  for (int32 i = 0; i < count; ++i) converted.emplace_back(points[i].x, points[i].y);
  return create_polygon(converted.data(), count, fill_mode);
}

bool region::create_poly_polygon(const pointd* points, const int32* counts, int32 count, int32 fill_mode) {
  if (count < 0 || count >= max_polygons || (count > 0 && counts == nullptr)) return false;
  // The sizes are copied before the region is emptied, so counts may point at its own m_counts.
  std::vector<int32> sizes(counts, counts + count);
  const int64 total = sum_counts(sizes);
  if (total >= max_points || (total > 0 && points == nullptr)) return false;
  empty_before_create();
  m_type = type_poly_polygon;
  m_counts = std::move(sizes);
  m_points.assign(points, points + total);
  m_count = count;
  m_fill_mode = fill_mode;
  return true;
}

bool region::create_poly_polygon(const point* points, const int32* counts, int32 count, int32 fill_mode) {
  if (count < 0 || count >= max_polygons || (count > 0 && counts == nullptr)) return false;
  const int64 total = sum_counts({counts, static_cast<std::size_t>(count)});
  if (total >= max_points || (total > 0 && points == nullptr)) return false;
  std::vector<pointd> converted;
  converted.reserve(static_cast<std::size_t>(total));
  for (int64 i = 0; i < total; ++i) converted.emplace_back(points[i].x, points[i].y);
  return create_poly_polygon(converted.data(), counts, count, fill_mode);
}

// Keeps the operands themselves, not copies: translating the combined region later moves them too.
bool region::combine(const smart_pointer<region>& a, const smart_pointer<region>& b, e_combine mode) {
  // Hold the operands first: either may be this region's own operand.
  smart_pointer<region> first(a), second(b);
  empty_before_create();
  m_type = type_combine;
  m_a = first;
  m_b = second;
  m_combine = mode;
  return true;
}

bool region::translate(const point& offset) { return translate(offset.x, offset.y); }

bool region::translate(int32 dx, int32 dy) {
  m_updated = false;
  switch (m_type) {
    case type_none:
      return false;
    case type_round_rect:
      m_corner_width += dx, m_corner_height += dy;
      [[fallthrough]];
    case type_rect:
    case type_oval:
      m_x1 += dx, m_x2 += dx, m_y1 += dy, m_y2 += dy;
      return true;
    case type_polygon:
    case type_poly_polygon:
      for (auto& p : m_points) p.x += dx, p.y += dy;
      return true;
    case type_combine: {
      // Both operands are moved before the answers are joined, so a failure of the first does not
      // leave the second behind. An unset or empty operand makes the answer false.
      const bool a = m_a.is_set() && m_a->translate(dx, dy);
      const bool b = m_b.is_set() && m_b->translate(dx, dy);
      return a && b;
    }
  }
  throw not_implemented(get_app());
}

// The base has no native region to ask, so a back end must override this; expand_box works from
// the geometry alone.
bool region::get_bounding_box(rect&) { throw interface_only_exception(get_app()); }

// Even-odd test: counts the edges crossed to the left of the point, and an odd number means
// inside. For the square 0, 0 to 10, 10 and the point 5, 5, the edge at x 0 flips the answer and
// the edge at x 10 does not, so it is inside.
bool region::crossing_test(const pointd* p, int32 n, double x, double y) {
  bool inside = false;
  for (int32 j = 0; j < n; ++j) {
    const pointd& a = p[j];
    const pointd& b = p[j == 0 ? n - 1 : j - 1];
    // An edge owns its end with the larger y but not the other, so a line through a shared vertex
    // is not counted twice. Horizontal edges never pass, which keeps the division below from
    // dividing by zero.
    if ((y > a.y && y <= b.y) || (y > b.y && y <= a.y)) {
      const double t = (y - a.y) / (b.y - a.y);
      const double xc = a.x + t * (b.x - a.x);
      if ((x >= a.x || x >= b.x) && x > xc) inside = !inside;
    }
  }
  return inside;
}

bool region::contains(const pointd& p) {
  switch (m_type) {
    case type_none:
      return false;
    case type_rect:
      // All four sides count as inside. The corners must be in order, since x1 greater than x2
      // matches no point.
      return p.x >= m_x1 && p.y >= m_y1 && p.x <= m_x2 && p.y <= m_y2;
    case type_oval: {
      const double rx = std::fabs(m_x2 - m_x1) / 2, ry = std::fabs(m_y2 - m_y1) / 2;
      // A flat oval contains nothing, and leaving here avoids dividing by a zero radius.
      if (rx == 0 || ry == 0) return false;
      const double cx = (m_x1 + m_x2) / 2, cy = (m_y1 + m_y2) / 2;
      return (p.x - cx) * (p.x - cx) / (rx * rx) + (p.y - cy) * (p.y - cy) / (ry * ry) <= 1;
    }
    case type_polygon:
      return m_count > 0 && crossing_test(m_points.data(), m_count, p.x, p.y);
    case type_poly_polygon: {
      std::size_t at = 0;
      // Each polygon is tested alone and one hit is enough, so overlapping polygons do not cancel
      // out. The offset must pass over each polygon's points to reach the next.
      for (const int32 n : m_counts) {
        if (n > 0 && crossing_test(m_points.data() + at, n, p.x, p.y)) return true;
        at += n > 0 ? static_cast<std::size_t>(n) : 0;
      }
      return false;
    }
    case type_combine: {
      // An unset operand counts as containing nothing, so adding it changes nothing and
      // intersecting with it gives nothing.
      auto in = [&p](const smart_pointer<region>& r) { return r.is_set() && r->contains(p); };
      switch (m_combine) {
        case combine_add:
          return in(m_a) || in(m_b);
        case combine_exclude:
          return !in(m_b) && in(m_a);
        case combine_intersect:
          return in(m_a) && in(m_b);
        case combine_xor:
          return in(m_a) != in(m_b);
      }
      return false;
    }
    default:
      throw not_implemented(get_app());
  }
}

bool region::contains(const point& p) { return contains(pointd(p.x, p.y)); }

void region::expand_box(rectd& box) {
  switch (m_type) {
    case type_none:
      return;
    case type_rect:
      return expand_box_rect(box);
    case type_oval:
      return expand_box_oval(box);
    case type_polygon:
      return expand_box_polygon(box);
    case type_poly_polygon:
      return expand_box_poly_polygon(box);
    case type_combine:
      return expand_box_combine(box);
    default:
      throw not_implemented(get_app());
  }
}

// The expansion runs in doubles, through nested operands too, and is converted to integers once at
// the end, so rounding does not build up.
void region::grow(rect& box, void (region::*expand)(rectd&)) {
  // The working box starts from the caller's, so the integer forms grow it as the double ones do.
  rectd work(box);
  (this->*expand)(work);
  box.from_rectd(work);
}

void region::expand_box(rect& box) { grow(box, static_cast<void (region::*)(rectd&)>(&region::expand_box)); }
void region::expand_box_rect(rectd& box) {
  cover(box, m_x1, m_y1);
  cover(box, m_x2, m_y2);
}
void region::expand_box_rect(rect& box) { grow(box, static_cast<void (region::*)(rectd&)>(&region::expand_box_rect)); }
// An upright ellipse touches all four sides of its rectangle, so both have the same box.
void region::expand_box_oval(rectd& box) { expand_box_rect(box); }
void region::expand_box_oval(rect& box) { grow(box, static_cast<void (region::*)(rectd&)>(&region::expand_box_oval)); }
void region::expand_box_polygon(rectd& box) {
  // Bounded by the stored points as well as m_count, so a count that is too large cannot read past
  // the vector.
  for (int32 i = 0; i < m_count && i < static_cast<int32>(m_points.size()); ++i) cover(box, m_points[i].x, m_points[i].y);
}
void region::expand_box_polygon(rect& box) { grow(box, static_cast<void (region::*)(rectd&)>(&region::expand_box_polygon)); }
void region::expand_box_poly_polygon(rectd& box) {
  for (const auto& p : m_points) cover(box, p.x, p.y);
}
void region::expand_box_poly_polygon(rect& box) {
  grow(box, static_cast<void (region::*)(rectd&)>(&region::expand_box_poly_polygon));
}
// Covers both operands whatever the mode, so the box can be larger than the result: intersecting x
// 0 to 10 with 5 to 20 gives 0 to 20, though just 5 to 10 is shared.
void region::expand_box_combine(rectd& box) {
  if (m_a.is_set()) m_a->expand_box(box);
  if (m_b.is_set()) m_b->expand_box(box);
}
void region::expand_box_combine(rect& box) { grow(box, static_cast<void (region::*)(rectd&)>(&region::expand_box_combine)); }

}  // namespace draw2d
