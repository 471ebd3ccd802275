// Rectangle values: rect (32-bit, laid out as RECT), rect64 and rectd, with their moving,
// sizing, placing, combining and converting operations.
#pragma once

#include "values/point.h"

class point_array;
class pointd_array;

// Flags of rect::align; the horizontal part is under 0x29, the vertical under 0x16.
enum : uint32 {
  align_left = 0x01,
  align_top = 0x02,
  align_bottom = 0x04,
  align_right = 0x08,
  align_vertical_center = 0x10,
  align_horizontal_center = 0x20,
};

// value * num / den through a 64-bit intermediate, nearest integer with halves away from zero;
// -1 for a zero den or a result outside 32 bits.
int32 mul_div_32(int32 value, int32 num, int32 den);
// value * num / den on unsigned 64-bit operands with a 128-bit intermediate; 0 for a zero den.
uint64 muldiv64(uint64 value, uint64 num, uint64 den);

struct rect64;
struct rectd;

struct rect {
  int32 left = 0;
  int32 top = 0;
  int32 right = 0;
  int32 bottom = 0;

  constexpr rect() = default;
  constexpr rect(int32 l, int32 t, int32 r, int32 b) : left(l), top(t), right(r), bottom(b) {}
  // The low 32 bits of each value.
  constexpr rect(int64 l, int64 t, int64 r, int64 b)
      : left(geometry_detail::low32(l)), top(geometry_detail::low32(t)), right(geometry_detail::low32(r)),
        bottom(geometry_detail::low32(b)) {}
  constexpr rect(const point& p, const size& s)
      : left(p.x), top(p.y), right(geometry_detail::add32(p.x, s.cx)), bottom(geometry_detail::add32(p.y, s.cy)) {}
  constexpr rect(const point& top_left_, const point& bottom_right_)
      : left(top_left_.x), top(top_left_.y), right(bottom_right_.x), bottom(bottom_right_.y) {}
  // Through from_rect64: an out-of-range source leaves all zeros.
  explicit rect(const rect64& r);
  // (x, y, x + cx, y + cy).
  static constexpr rect from_extent(int32 x, int32 y, int32 cx, int32 cy) {
    return rect(x, y, geometry_detail::add32(x, cx), geometry_detail::add32(y, cy));
  }

  // ---- construction and access
  constexpr void set(int32 l, int32 t, int32 r, int32 b) { left = l, top = t, right = r, bottom = b; }
  constexpr void set(int32 x, int32 y) { set(x, y, x, y); }
  constexpr void set(int32 value) { set(value, value, value, value); }
  constexpr void set_empty() { set(0, 0, 0, 0); }
  constexpr void copy(const rect& other) { *this = other; }
  // Copies a 64-bit rectangle when all four fields fit 32 bits; else leaves this and gives false.
  bool from_rect64(const rect64& r);
  // Every field must satisfy -2^31 <= v < 2^31 - 1; then truncated toward zero.
  bool from_rectd(const rectd& r);
  constexpr int32 width() const { return geometry_detail::sub32(right, left); }
  constexpr int32 height() const { return geometry_detail::sub32(bottom, top); }
  constexpr size get_size() const { return size(width(), height()); }
  // width * height with the extents and the product formed wide, negated when both extents
  // are negative; the few products beyond 64 bits saturate.
  constexpr int64 area() const {
    const __int128 w = static_cast<int64>(right) - left, h = static_cast<int64>(bottom) - top;
    const __int128 a = w < 0 && h < 0 ? -(w * h) : w * h;
    return a > INT64_MAX ? INT64_MAX : a < INT64_MIN ? INT64_MIN : static_cast<int64>(a);
  }
  point& top_left() { return *reinterpret_cast<point*>(&left); }
  point& bottom_right() { return *reinterpret_cast<point*>(&right); }
  const point& top_left() const { return *reinterpret_cast<const point*>(&left); }
  const point& bottom_right() const { return *reinterpret_cast<const point*>(&right); }
  constexpr point center() const { return point(geometry_detail::add32(left, width() / 2), geometry_detail::add32(top, height() / 2)); }
  constexpr const size& set_size(const size& s) { right = geometry_detail::add32(left, s.cx), bottom = geometry_detail::add32(top, s.cy); return s; }
  constexpr size set_size(int32 cx, int32 cy) { return set_size(size(cx, cy)); }
  constexpr void move_to_x(int32 x) { right = geometry_detail::add32(right, geometry_detail::sub32(x, left)), left = x; }
  constexpr void move_to_y(int32 y) { bottom = geometry_detail::add32(bottom, geometry_detail::sub32(y, top)), top = y; }
  constexpr void move_to(int32 x, int32 y) { move_to_x(x), move_to_y(y); }
  constexpr void move_to(const point& p) { move_to(p.x, p.y); }
  constexpr bool is_empty() const { return right <= left || bottom <= top; }
  constexpr bool is_null() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  friend constexpr bool operator==(const rect&, const rect&) = default;
  constexpr bool contains(const point& p) const { return left <= p.x && p.x < right && top <= p.y && p.y < bottom; }
  constexpr bool contains(int32 x, int32 y) const { return contains(point(x, y)); }
  constexpr bool contains(const rect& o) const {
    return o.left >= left && o.right <= right && o.top >= top && o.bottom <= bottom;
  }

  // ---- moving and sizing
  constexpr void offset(int32 dx, int32 dy) {
    left = geometry_detail::add32(left, dx), right = geometry_detail::add32(right, dx);
    top = geometry_detail::add32(top, dy), bottom = geometry_detail::add32(bottom, dy);
  }
  constexpr void offset(const point& p) { offset(p.x, p.y); }
  constexpr void offset(const size& s) { offset(s.cx, s.cy); }
  constexpr void offset_x(int32 dx) { offset(dx, 0); }
  constexpr rect offset_copy(int32 dx, int32 dy) const { rect r = *this; r.offset(dx, dy); return r; }
  constexpr rect& operator+=(const point& p) { offset(p); return *this; }
  constexpr rect& operator+=(const size& s) { offset(s); return *this; }
  constexpr rect& operator-=(const point& p) { offset(-p); return *this; }
  constexpr rect& operator-=(const size& s) { offset(-s); return *this; }
  constexpr rect operator+(const point& p) const { rect r = *this; return r += p; }
  constexpr rect operator+(const size& s) const { rect r = *this; return r += s; }
  constexpr rect operator-(const point& p) const { rect r = *this; return r -= p; }
  constexpr rect operator-(const size& s) const { rect r = *this; return r -= s; }
  constexpr void inflate(int32 l, int32 t, int32 r, int32 b) {
    left = geometry_detail::sub32(left, l), top = geometry_detail::sub32(top, t);
    right = geometry_detail::add32(right, r), bottom = geometry_detail::add32(bottom, b);
  }
  constexpr void deflate(int32 l, int32 t, int32 r, int32 b) {
    inflate(geometry_detail::neg32(l), geometry_detail::neg32(t), geometry_detail::neg32(r), geometry_detail::neg32(b));
  }
  constexpr void inflate(int32 dx, int32 dy) { inflate(dx, dy, dx, dy); }
  constexpr void deflate(int32 dx, int32 dy) { deflate(dx, dy, dx, dy); }
  constexpr void inflate(const rect& d) { inflate(d.left, d.top, d.right, d.bottom); }
  constexpr void deflate(const rect& d) { deflate(d.left, d.top, d.right, d.bottom); }
  constexpr rect inflated(const rect& d) const { rect r = *this; r.inflate(d); return r; }
  constexpr rect deflated(const rect& d) const { rect r = *this; r.deflate(d); return r; }
  constexpr rect inflated(int32 dx, int32 dy) const { rect r = *this; r.inflate(dx, dy); return r; }
  constexpr rect deflated(int32 dx, int32 dy) const { rect r = *this; r.deflate(dx, dy); return r; }
  constexpr void normalize() {
    if (right < left) swap_left_right();
    if (bottom < top) { const int32 t = top; top = bottom; bottom = t; }
  }
  constexpr void swap_left_right() { const int32 l = left; left = right; right = l; }
  // A copy with each field through mul_div_32 (so -1 for a zero den).
  rect mul_div(int32 num, int32 den) const;
  // Each field moved away from (x, y) by the factors.
  void scale(double rx, double ry, int32 x, int32 y);
  // Factor height-to-h in both directions about (x, y); a zero height changes nothing.
  void scale_to_height(int32 h, int32 x, int32 y);
  // Keeps the top-left corner and divides the extents by f.
  void shrink(double f);
  // Each edge moves toward the opposite one by a fraction of the extent.
  void deflate_by_rates(double rl, double rr, double rt, double rb);

  // ---- placing inside a container
  void center_in(const rect& c);
  void center_in(const rect& c, int32 cx, int32 cy);
  void align(const rect& c, uint32 flags);
  // The largest cx:cy box that fits in c, centred in c.
  void fit_in(const rect& c, int32 cx, int32 cy);
  void fit_in(const rect& c) { fit_in(c, width(), height()); }
  // The smallest scaling covering c's extents, centred on those extents at the origin; a zero
  // width or height leaves the rectangle unchanged.
  void cover(const rect& c);
  void constrain(const rect& c, int32 min_cx, int32 min_cy);
  void move_inside(const rect& c);

  // ---- combining
  // The platform rule: max of lows, min of highs; all zeros and false when empty.
  bool operator&=(const rect& b);
  rect operator&(const rect& b) const { rect r = *this; r &= b; return r; }
  // The platform rule: an empty operand is ignored; both empty gives all zeros and false.
  bool operator|=(const rect& b);
  rect operator|(const rect& b) const { rect r = *this; r |= b; return r; }
  // The equal-start rule: a zero extent lying on the other's low edge meets it.
  bool intersect(const rect& a, const rect& b);
  bool intersect_x(const rect& a, const rect& b);
  bool intersect_y(const rect& a, const rect& b);
  // Zero width and height accepted.
  bool intersect_inclusive(const rect& a, const rect& b);
  bool intersect_x_inclusive(const rect& a, const rect& b);
  bool intersect_y_inclusive(const rect& a, const rect& b);
  // Only a positive extent; the y form zeroes the whole rectangle on failure, the x form nothing.
  bool intersect_x_strict(const rect& a, const rect& b);
  bool intersect_y_strict(const rect& a, const rect& b);
  // The part of a outside b when that part is a rectangle, else a.
  bool subtract(const rect& a, const rect& b);
  static rect bounding_box(const point* points, int count);
  static rect bounding_box(const point_array& points);

  // ---- extents
  int32 max_extent(bool prefer_larger) const;
  int32 min_extent(bool prefer_smaller) const;
};

constexpr rect operator+(const point& p, const rect& r) { return r + p; }
constexpr rect operator-(const point& p, const rect& r) { return r - p; }

// IntersectRect and UnionRect with the platform rule (the & and | of rect).
inline bool intersect_rect(rect& out, const rect& a, const rect& b) { out = a; return out &= b; }
inline bool union_rect(rect& out, const rect& a, const rect& b) { out = a; return out |= b; }
// The same bounding box as rect::bounding_box / rectd::bounding_box.
rect bounding_box(const point* first, int count);
rectd bounding_box(const pointd* first, int count);

struct rect64 {
  int64 left = 0;
  int64 top = 0;
  int64 right = 0;
  int64 bottom = 0;

  constexpr rect64() = default;
  constexpr rect64(int64 l, int64 t, int64 r, int64 b) : left(l), top(t), right(r), bottom(b) {}
  constexpr rect64(const rect& r) : left(r.left), top(r.top), right(r.right), bottom(r.bottom) {}
  // Each field truncated toward zero to 32 bits (saturating), then sign-extended.
  explicit rect64(const rectd& r);
  static constexpr rect64 from_extent(int64 x, int64 y, int64 cx, int64 cy) {
    return rect64(x, y, geometry_detail::add64(x, cx), geometry_detail::add64(y, cy));
  }
  constexpr void set(int64 l, int64 t, int64 r, int64 b) { left = l, top = t, right = r, bottom = b; }
  constexpr void set_empty() { set(0, 0, 0, 0); }
  constexpr void copy(const rect64& o) { *this = o; }
  constexpr int64 width() const { return geometry_detail::sub64(right, left); }
  constexpr int64 height() const { return geometry_detail::sub64(bottom, top); }
  constexpr size64 get_size() const { return size64(width(), height()); }
  constexpr int64 area() const { return get_size().area(); }
  point64& top_left() { return *reinterpret_cast<point64*>(&left); }
  point64& bottom_right() { return *reinterpret_cast<point64*>(&right); }
  const point64& top_left() const { return *reinterpret_cast<const point64*>(&left); }
  const point64& bottom_right() const { return *reinterpret_cast<const point64*>(&right); }
  constexpr void set_size(int64 cx, int64 cy) { right = geometry_detail::add64(left, cx), bottom = geometry_detail::add64(top, cy); }
  constexpr void set_size_from_bottom_right(int64 cx, int64 cy) { left = geometry_detail::sub64(right, cx), top = geometry_detail::sub64(bottom, cy); }
  constexpr void move_to_x(int64 x) { right = geometry_detail::add64(right, geometry_detail::sub64(x, left)), left = x; }
  constexpr void move_to_y(int64 y) { bottom = geometry_detail::add64(bottom, geometry_detail::sub64(y, top)), top = y; }
  constexpr void move_to(int64 x, int64 y) { move_to_x(x), move_to_y(y); }
  // Empty only when neither extent is positive.
  constexpr bool is_empty() const { return right <= left && bottom <= top; }
  friend constexpr bool operator==(const rect64&, const rect64&) = default;
  friend constexpr auto operator<=>(const rect64&, const rect64&) = default;
  // All edges inclusive.
  constexpr bool contains(const point64& p) const { return left <= p.x && p.x <= right && top <= p.y && p.y <= bottom; }
  constexpr bool contains(const rect64& o) const {
    return o.left >= left && o.right <= right && o.top >= top && o.bottom <= bottom;
  }
  constexpr void offset(int64 dx, int64 dy) {
    left = geometry_detail::add64(left, dx), right = geometry_detail::add64(right, dx);
    top = geometry_detail::add64(top, dy), bottom = geometry_detail::add64(bottom, dy);
  }
  constexpr rect64& operator+=(const point64& p) { offset(p.x, p.y); return *this; }
  constexpr rect64& operator+=(const size64& s) { offset(s.cx, s.cy); return *this; }
  constexpr rect64& operator-=(const point64& p) { offset(geometry_detail::neg64(p.x), geometry_detail::neg64(p.y)); return *this; }
  constexpr rect64& operator-=(const size64& s) { offset(geometry_detail::neg64(s.cx), geometry_detail::neg64(s.cy)); return *this; }
  constexpr rect64 operator+(const point64& p) const { rect64 r = *this; return r += p; }
  constexpr rect64 operator+(const size64& s) const { rect64 r = *this; return r += s; }
  constexpr rect64 operator-(const point64& p) const { rect64 r = *this; return r -= p; }
  constexpr rect64 operator-(const size64& s) const { rect64 r = *this; return r -= s; }
  constexpr void inflate(int64 l, int64 t, int64 r, int64 b) {
    left = geometry_detail::sub64(left, l), top = geometry_detail::sub64(top, t);
    right = geometry_detail::add64(right, r), bottom = geometry_detail::add64(bottom, b);
  }
  constexpr void deflate(int64 l, int64 t, int64 r, int64 b) {
    inflate(geometry_detail::neg64(l), geometry_detail::neg64(t), geometry_detail::neg64(r), geometry_detail::neg64(b));
  }
  constexpr void inflate(int64 dx, int64 dy) { inflate(dx, dy, dx, dy); }
  constexpr void deflate(int64 dx, int64 dy) { deflate(dx, dy, dx, dy); }
  constexpr void inflate(const rect64& d) { inflate(d.left, d.top, d.right, d.bottom); }
  constexpr void deflate(const rect64& d) { deflate(d.left, d.top, d.right, d.bottom); }
  constexpr rect64 inflated(const rect64& d) const { rect64 r = *this; r.inflate(d); return r; }
  constexpr rect64 deflated(const rect64& d) const { rect64 r = *this; r.deflate(d); return r; }
  constexpr void normalize() {
    if (right < left) swap_left_right();
    if (bottom < top) { const int64 t = top; top = bottom; bottom = t; }
  }
  constexpr void swap_left_right() { const int64 l = left; left = right; right = l; }
  // Strict: both extents positive, else all zeros and false.
  bool intersect(const rect64& a, const rect64& b);
  bool operator&=(const rect64& b) { return intersect(rect64(*this), b); }
  rect64 operator&(const rect64& b) const { rect64 r; r.intersect(*this, b); return r; }
  bool intersect_x_strict(const rect64& a, const rect64& b);
  bool intersect_y_strict(const rect64& a, const rect64& b);
  bool unite(const rect64& a, const rect64& b);
  bool operator|=(const rect64& b) { return unite(rect64(*this), b); }
  rect64 operator|(const rect64& b) const { rect64 r; r.unite(*this, b); return r; }
  bool subtract(const rect64& a, const rect64& b);
  // A copy with each field through muldiv64 (fields taken as unsigned numbers).
  rect64 mul_div(int64 num, int64 den) const;
  int64 max_extent(bool prefer_larger) const;
  int64 min_extent(bool prefer_smaller) const;
  int64 min_abs_extent() const;
  void align(const rect64& c, uint32 flags);
  void constrain(const rect64& c, int32 min_cx, int32 min_cy);
  void scale(double rx, double ry, int64 x, int64 y);
  void scale_to_height(int64 h, int64 x, int64 y);
  void shrink(double f);
  void fit_in(const rect64& c);
  void cover(const rect64& c);
  bool polygon_contains(const point64* points, int count, const point64& p) const;
};

constexpr rect64 operator+(const point64& p, const rect64& r) { return r + p; }
constexpr rect64 operator-(const point64& p, const rect64& r) { return r - p; }

struct rectd {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;

  constexpr rectd() = default;
  constexpr rectd(double l, double t, double r, double b) : left(l), top(t), right(r), bottom(b) {}
  constexpr rectd(const rect& r) : left(r.left), top(r.top), right(r.right), bottom(r.bottom) {}
  // Through from_rect64: an unrepresentable source leaves all zeros.
  explicit rectd(const rect64& r);
  static constexpr rectd from_extent(double x, double y, double cx, double cy) { return rectd(x, y, x + cx, y + cy); }
  // Every field must be exactly representable (0 <= v < 2^52 or -2^53 <= v < 0).
  bool from_rect64(const rect64& r);
  constexpr void set(double l, double t, double r, double b) { left = l, top = t, right = r, bottom = b; }
  constexpr void set_empty() { set(0, 0, 0, 0); }
  constexpr void copy(const rectd& o) { *this = o; }
  constexpr double width() const { return right - left; }
  constexpr double height() const { return bottom - top; }
  constexpr sized get_size() const { return sized(width(), height()); }
  constexpr double area() const { return get_size().area(); }
  pointd& top_left() { return *reinterpret_cast<pointd*>(&left); }
  pointd& bottom_right() { return *reinterpret_cast<pointd*>(&right); }
  const pointd& top_left() const { return *reinterpret_cast<const pointd*>(&left); }
  const pointd& bottom_right() const { return *reinterpret_cast<const pointd*>(&right); }
  constexpr void move_to_x(double x) { right += x - left, left = x; }
  constexpr void move_to_y(double y) { bottom += y - top, top = y; }
  constexpr void move_to(double x, double y) { move_to_x(x), move_to_y(y); }
  constexpr bool is_empty() const { return right <= left && bottom <= top; }
  friend constexpr bool operator==(const rectd&, const rectd&) = default;
  constexpr bool contains(const pointd& p) const { return left <= p.x && p.x <= right && top <= p.y && p.y <= bottom; }
  constexpr void offset(double dx, double dy) { left += dx, right += dx, top += dy, bottom += dy; }
  constexpr rectd& operator+=(const pointd& p) { offset(p.x, p.y); return *this; }
  constexpr rectd& operator+=(const sized& s) { offset(s.cx, s.cy); return *this; }
  constexpr rectd& operator-=(const pointd& p) { offset(-p.x, -p.y); return *this; }
  constexpr rectd& operator-=(const sized& s) { offset(-s.cx, -s.cy); return *this; }
  constexpr rectd operator+(const pointd& p) const { rectd r = *this; return r += p; }
  constexpr rectd operator+(const sized& s) const { rectd r = *this; return r += s; }
  constexpr rectd operator-(const pointd& p) const { rectd r = *this; return r -= p; }
  constexpr rectd operator-(const sized& s) const { rectd r = *this; return r -= s; }
  constexpr void inflate(double l, double t, double r, double b) { left -= l, top -= t, right += r, bottom += b; }
  constexpr void deflate(double l, double t, double r, double b) { inflate(-l, -t, -r, -b); }
  constexpr void inflate(double dx, double dy) { inflate(dx, dy, dx, dy); }
  constexpr void deflate(double dx, double dy) { deflate(dx, dy, dx, dy); }
  constexpr void inflate(const rectd& d) { inflate(d.left, d.top, d.right, d.bottom); }
  constexpr void deflate(const rectd& d) { deflate(d.left, d.top, d.right, d.bottom); }
  constexpr rectd inflated(const rectd& d) const { rectd r = *this; r.inflate(d); return r; }
  constexpr rectd deflated(const rectd& d) const { rectd r = *this; r.deflate(d); return r; }
  constexpr void normalize() {
    if (right < left) swap_left_right();
    if (bottom < top) { const double t = top; top = bottom; bottom = t; }
  }
  constexpr void swap_left_right() { const double l = left; left = right; right = l; }
  bool intersect(const rectd& a, const rectd& b);
  bool operator&=(const rectd& b) { return intersect(rectd(*this), b); }
  rectd operator&(const rectd& b) const { rectd r; r.intersect(*this, b); return r; }
  bool intersect_x_strict(const rectd& a, const rectd& b);
  bool intersect_y_strict(const rectd& a, const rectd& b);
  bool intersect_x_inclusive(const rectd& a, const rectd& b);
  bool intersect_y_inclusive(const rectd& a, const rectd& b);
  bool unite(const rectd& a, const rectd& b);
  bool operator|=(const rectd& b) { return unite(rectd(*this), b); }
  rectd operator|(const rectd& b) const { rectd r; r.unite(*this, b); return r; }
  // Each field * num * (1 / den).
  rectd mul_div(double num, double den) const;
  double max_extent(bool prefer_larger) const;
  double min_extent(bool prefer_smaller) const;
  double min_abs_extent() const;
  void center_in(const rectd& c);
  void center_in(const rectd& c, double cx, double cy);
  static rectd bounding_box(const pointd* points, int count);
  static rectd bounding_box(const pointd_array& points);
};

constexpr rectd operator+(const pointd& p, const rectd& r) { return r + p; }
constexpr rectd operator-(const pointd& p, const rectd& r) { return r - p; }

// Even-odd test of p against the closed polygon. The integer forms multiply before they divide
// (in a wider intermediate), so slanted edges cross where they should.
bool polygon_contains(const point* points, int count, const point& p);
bool polygon_contains(const point64* points, int count, const point64& p);
bool polygon_contains(const pointd* points, int count, const pointd& p);
// The distance between two points; the squares are summed in doubles, so no sum overflows.
double point_distance(int32 x1, int32 y1, int32 x2, int32 y2);
