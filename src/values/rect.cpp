// Rectangle operations of the three widths, the width conversions and the polygon test.
#include "values/rect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "containers/point_array.h"

using namespace geometry_detail;

namespace {
// Negating the most negative value of a type overflows that type, so callers hand in a T wider
// than their operands, or a value that cannot reach that limit.
template <class T>
T abs_of(T v) { return v < 0 ? -v : v; }

// The larger or smaller magnitude of two signed extents, ties broken by the flag.
template <class T, class W>
T pick_extent(T w, T h, bool larger, bool prefer_high) {
  // Both extents are widened to W before the sign is dropped: an int32 extent of -2147483648 has
  // the magnitude 2147483648, which only the wider type can hold.
  const W aw = abs_of<W>(w), ah = abs_of<W>(h);
  // Magnitudes decide, but the signed extent is returned: for w = -10 and h = 4 the larger one is
  // -10, not 10.
  if (aw != ah) return (aw > ah) == larger ? w : h;
  // Equal magnitudes differ at most in sign, so for -5 and 5 the flag chooses between the positive
  // and the negative one.
  return prefer_high ? std::max(w, h) : std::min(w, h);
}

// One pass over the points. Right and bottom are the coordinates of the outermost points
// themselves, not one past them, so a single point gives a box of zero width and height.
template <class R, class P>
R box_of(const P* first, int count) {
  R r{};
  if (count <= 0 || first == nullptr) return r;
  r.left = r.right = first[0].x;
  r.top = r.bottom = first[0].y;
  for (int i = 1; i < count; ++i) {
    const P& p = first[i];
    // The else is enough because left <= right holds from the first point on: no x can lie outside
    // both edges at once.
    if (p.x < r.left) r.left = p.x;
    else if (p.x > r.right) r.right = p.x;
    if (p.y < r.top) r.top = p.y;
    else if (p.y > r.bottom) r.bottom = p.y;
  }
  return r;
}

// The five steps shared by the subtractions; I is the intersection of a and b.
template <class R>
R subtract_with(const R& a, const R& i, bool i_empty) {
  if (i_empty) return a;
  // When b covers all of a, nothing is left and the default rectangle is returned.
  if (i == a) return R{};
  // The overlap spans the full width of a. Touching the top or bottom edge, it leaves one
  // rectangle: (0,0,10,10) less (0,0,10,4) is (0,4,10,10). A band through the middle would leave
  // two pieces, so a comes back whole.
  if (i.left == a.left && i.right == a.right) {
    if (i.top == a.top) return R(a.left, i.bottom, a.right, a.bottom);
    if (i.bottom == a.bottom) return R(a.left, a.top, a.right, i.top);
    return a;
  }
  // The same for an overlap of full height: one that touches the left or right edge is cut off,
  // and one in the middle falls through to the uncut a.
  if (i.top == a.top && i.bottom == a.bottom) {
    if (i.left == a.left) return R(i.right, a.top, a.right, a.bottom);
    if (i.right == a.right) return R(a.left, a.top, i.left, a.bottom);
  }
  // An overlap at a corner, along part of a side or in the interior leaves a shape that is no
  // rectangle, so a is returned uncut.
  return a;
}

// Even-odd rule, the point counted when strictly right of an edge's crossing; integers compare
// exactly through a 128-bit cross product.
template <class P>
bool polygon_integer(const P* pts, int count, const P& p) {
  if (pts == nullptr || count < 3) return false;
  bool inside = false;
  // j trails i by one and starts at the last point, so the closing edge is tested without
  // repeating the first point.
  for (int i = 0, j = count - 1; i < count; j = i++) {
    const __int128 xi = pts[i].x, yi = pts[i].y, xj = pts[j].x, yj = pts[j].y;
    // Only edges with exactly one end below or level with p.y count. A vertex level with p is thus
    // assigned to one side consistently, and horizontal edges drop out, which keeps d from being
    // zero.
    if ((yi > p.y) == (yj > p.y)) continue;
    // The test p.x > xi + (p.y - yi) * (xj - xi) / d is multiplied through by d to avoid the
    // division. For i = (0,0), j = (4,8) and p = (3,4): d = 8, n = 16, lhs = 24, so p lies right
    // of the crossing at x = 2.
    const __int128 d = yj - yi, n = (p.y - yi) * (xj - xi), lhs = (p.x - xi) * d;
    // Multiplying by a negative d turns the inequality round, hence the two comparisons.
    if (d > 0 ? lhs > n : lhs < n) inside = !inside;
  }
  return inside;
}

// Per-direction result of a one-direction intersection.
template <class T>
struct span {
  T low, high;
};
}  // namespace

// ---- free functions ---------------------------------------------------------------------------

int32 mul_div_32(int32 value, int32 num, int32 den) {
  // -1 reports a zero divisor and also a quotient that does not fit, but it is an ordinary result
  // too, so callers cannot tell the cases apart by the value alone.
  if (den == 0) return -1;
  const int64 p = static_cast<int64>(value) * num;
  int64 q = p / den;
  const int64 r = p % den;
  // Halves round away from zero: 7 / 2 has q = 3 and r = 1 and becomes 4, while -7 / 2 becomes -4.
  // The sign comes from p and den because q may be 0, as in -1 / 2, which becomes -1.
  if (2 * abs_of<int64>(r) >= abs_of<int64>(den)) q += ((p < 0) != (den < 0)) ? -1 : 1;
  if (q < INT32_MIN || q > INT32_MAX) return -1;
  return static_cast<int32>(q);
}

// The 128-bit product cannot overflow. The quotient is truncated, not rounded as in mul_div_32,
// and only its low 64 bits are kept; a zero divisor gives 0 instead of -1.
uint64 muldiv64(uint64 value, uint64 num, uint64 den) {
  if (den == 0) return 0;
  return static_cast<uint64>(static_cast<unsigned __int128>(value) * num / den);
}

double point_distance(int32 x1, int32 y1, int32 x2, int32 y2) {
  // The difference is taken in 64 bits, since two int32 coordinates can lie further apart than an
  // int32 can express.
  const double dx = static_cast<double>(static_cast<int64>(x2) - x1);
  const double dy = static_cast<double>(static_cast<int64>(y2) - y1);
  return std::sqrt(dx * dx + dy * dy);
}

bool polygon_contains(const point* points, int count, const point& p) { return polygon_integer(points, count, p); }
bool polygon_contains(const point64* points, int count, const point64& p) { return polygon_integer(points, count, p); }

bool polygon_contains(const pointd* pts, int count, const pointd& p) {
  if (pts == nullptr || count < 3) return false;
  bool inside = false;
  for (int i = 0, j = count - 1; i < count; j = i++) {
    const pointd& a = pts[i];
    const pointd& b = pts[j];
    // The same crossing rule as for integers; skipping edges whose ends are on one side also keeps
    // the divisor b.y - a.y below from being zero. The division rounds, so a point very near an
    // edge may fall on either side.
    if ((a.y > p.y) == (b.y > p.y)) continue;
    if (p.x > a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) inside = !inside;
  }
  return inside;
}

rect bounding_box(const point* first, int count) { return box_of<rect>(first, count); }
rectd bounding_box(const pointd* first, int count) { return box_of<rectd>(first, count); }

// ---- rect ---------------------------------------------------------------------------------------

rect::rect(const rect64& r) { from_rect64(r); }

// All four edges are checked before one is stored, so a false result leaves the rectangle as it
// was.
bool rect::from_rect64(const rect64& r) {
  for (int64 v : {r.left, r.top, r.right, r.bottom})
    if (v < INT32_MIN || v > INT32_MAX) return false;
  set(static_cast<int32>(r.left), static_cast<int32>(r.top), static_cast<int32>(r.right), static_cast<int32>(r.bottom));
  return true;
}

// The range test is written as a negated "inside" so that NaN, which fails every comparison, is
// refused too. The upper limit itself is excluded, and fractions are cut toward zero: -1.5 becomes
// -1.
bool rect::from_rectd(const rectd& r) {
  for (double v : {r.left, r.top, r.right, r.bottom})
    if (!(v >= -2147483648.0 && v < 2147483647.0)) return false;
  set(static_cast<int32>(r.left), static_cast<int32>(r.top), static_cast<int32>(r.right), static_cast<int32>(r.bottom));
  return true;
}

// Each edge is rounded on its own, so the width need not scale exactly: edges 1 and 2 times 1/2
// both become 1, leaving a width of 0. An edge for which mul_div_32 fails becomes -1.
rect rect::mul_div(int32 num, int32 den) const {
  return rect(mul_div_32(left, num, den), mul_div_32(top, num, den), mul_div_32(right, num, den),
              mul_div_32(bottom, num, den));
}

// The point (x, y) stays fixed while distances from it are multiplied: left = 10 with x = 4 and rx
// = 2 gives 6 * 2 + 4 = 16. A negative factor swaps the order of the edges.
void rect::scale(double rx, double ry, int32 x, int32 y) {
  left = trunc32((static_cast<double>(left) - x) * rx + x);
  right = trunc32((static_cast<double>(right) - x) * rx + x);
  top = trunc32((static_cast<double>(top) - y) * ry + y);
  bottom = trunc32((static_cast<double>(bottom) - y) * ry + y);
}

// One factor serves both directions, so the proportions are kept: height 20 scaled to 50 also
// multiplies the width by 2.5. With zero height there is no factor and nothing changes.
void rect::scale_to_height(int32 h, int32 x, int32 y) {
  const double height_now = static_cast<double>(bottom) - top;
  if (height_now == 0) return;
  const double f = h / height_now;
  scale(f, f, x, y);
}

// Divides the size by f with the top left corner fixed: a width of 100 and f = 4 takes 75 off the
// right edge and leaves 25.
void rect::shrink(double f) {
  const double w = static_cast<double>(right) - left, h = static_cast<double>(bottom) - top;
  right = sub32(right, trunc32(w - w / f));
  bottom = sub32(bottom, trunc32(h - h / f));
}

void rect::deflate_by_rates(double rl, double rr, double rt, double rb) {
  // Both extents are read before an edge moves, so all rates refer to the original size: a width
  // of 200 with rl = 0.1 and rr = 0.2 loses 20 on the left and 40 on the right.
  const double w = static_cast<double>(right) - left, h = static_cast<double>(bottom) - top;
  left = add32(left, trunc32(w * rl));
  right = sub32(right, trunc32(w * rr));
  top = add32(top, trunc32(h * rt));
  bottom = sub32(bottom, trunc32(h * rb));
}

// Right and bottom are built from the new left and top, so the size is exactly cx by cy even if
// the margin is odd: 5 within a width of 10 starts at 5 / 2 = 2 and ends at 7. A larger size
// sticks out on both sides.
void rect::center_in(const rect& c, int32 cx, int32 cy) {
  left = add32(c.left, sub32(c.width(), cx) / 2);
  top = add32(c.top, sub32(c.height(), cy) / 2);
  right = add32(left, cx);
  bottom = add32(top, cy);
}

void rect::center_in(const rect& c) { center_in(c, width(), height()); }

void rect::align(const rect& c, uint32 flags) {
  // The two masks separate the horizontal from the vertical bits. Each group is compared as a
  // whole, so a combination equal to none of the named values leaves that direction unmoved.
  const uint32 h = flags & 0x29u, v = flags & 0x16u;
  int32 dx = 0, dy = 0;
  // The two widths are halved separately: 10 and 5 give 5 - 2 = 3 from c.left, where center_in
  // halves the difference and gives 2.
  if (h == align_horizontal_center) dx = sub32(sub32(add32(c.left, c.width() / 2), width() / 2), left);
  else if (h == align_left) dx = sub32(c.left, left);
  else if (h == align_right) dx = sub32(c.right, right);
  if (v == align_vertical_center) dy = sub32(sub32(add32(c.top, c.height() / 2), height() / 2), top);
  else if (v == align_top) dy = sub32(c.top, top);
  else if (v == align_bottom) dy = sub32(c.bottom, bottom);
  offset(dx, dy);
}

// Gives the largest size with the proportions cx to cy that fits in c, centred there. For c of 100
// by 50 and a size of 40 by 40 the ratios are 2.5 and 1.25; the smaller one yields 50 by 50 with a
// left margin of 25.
void rect::fit_in(const rect& c, int32 cx, int32 cy) {
  const double W = static_cast<double>(c.right) - c.left, H = static_cast<double>(c.bottom) - c.top;
  // A zero extent has no ratio: 1.0 stands in for it, and the full extent of c is used for that
  // direction below.
  const double rx = cx != 0 ? W / cx : 1.0, ry = cy != 0 ? H / cy : 1.0;
  const double factor = ry > rx ? rx : ry;
  const double w = cx != 0 ? static_cast<double>(trunc32(cx * factor)) : W;
  const double h = cy != 0 ? static_cast<double>(trunc32(cy * factor)) : H;
  left = trunc32((W - w) * 0.5 + c.left);
  top = trunc32((H - h) * 0.5 + c.top);
  right = add32(left, trunc32(w));
  bottom = add32(top, trunc32(h));
}

// The counterpart of fit_in: the larger ratio wins, so c is filled and the excess hangs over. A 40
// by 40 rectangle over 100 by 50 becomes 100 by 100 with top = -25; a rectangle without width or
// height stays unchanged.
void rect::cover(const rect& c) {
  const double w = static_cast<double>(right) - left, h = static_cast<double>(bottom) - top;
  if (w == 0 || h == 0) return;
  const double cw = static_cast<double>(c.right) - c.left, ch = static_cast<double>(c.bottom) - c.top;
  const double fx = cw / w, fy = ch / h;
  const double factor = fx > fy ? fx : fy;
  const int32 nw = trunc32(w * factor), nh = trunc32(h * factor);
  left = trunc32((cw - nw) * 0.5);
  top = trunc32((ch - nh) * 0.5);
  right = add32(left, nw);
  bottom = add32(top, nh);
}

// Clips to c first and then enforces the minimum, which takes precedence over c: 95..150 within
// 0..100 becomes 95..100, and with min_cx = 20 it ends as 95..115.
void rect::constrain(const rect& c, int32 min_cx, int32 min_cy) {
  left = std::max(left, c.left), top = std::max(top, c.top);
  right = std::min(right, c.right), bottom = std::min(bottom, c.bottom);
  if (static_cast<int64>(right) - left < min_cx) right = add32(left, min_cx);
  if (static_cast<int64>(bottom) - top < min_cy) bottom = add32(top, min_cy);
}

void rect::move_inside(const rect& c) {
  // The sizes are taken before clipping, because they are what gets restored afterwards.
  const int64 w = static_cast<int64>(right) - left, h = static_cast<int64>(bottom) - top;
  const int64 cw = static_cast<int64>(c.right) - c.left, ch = static_cast<int64>(c.bottom) - c.top;
  left = std::max(left, c.left), right = std::min(right, c.right);
  // Clipping shows which side stuck out, and the lost width is added on the opposite side: within
  // 0..100, 80..120 is cut to 80..100 and becomes 60..100, while -10..30 becomes 0..40. Something
  // wider than c is only clipped.
  if (w <= cw && right > left) {
    if (left == c.left) right = static_cast<int32>(left + w);
    else left = static_cast<int32>(right - w);
  }
  // This call clips top and bottom in place, and if the two do not overlap vertically it empties
  // the whole rectangle, so there is no height to restore.
  const bool met = intersect_y_strict(*this, c);
  if (h > ch) return;
  if (met) {
    if (top == c.top) bottom = static_cast<int32>(top + h);
    else top = static_cast<int32>(bottom - h);
  }
}

bool rect::operator&=(const rect& b) {
  set(std::max(left, b.left), std::max(top, b.top), std::min(right, b.right), std::min(bottom, b.bottom));
  if (is_empty()) {
    set_empty();
    return false;
  }
  return true;
}

// An empty operand adds nothing, so its stored edges cannot stretch the union; false means that
// both were empty.
bool rect::operator|=(const rect& b) {
  const rect a = *this;
  if (a.is_empty() && b.is_empty()) {
    set_empty();
    return false;
  }
  if (a.is_empty()) *this = b;
  else if (!b.is_empty())
    set(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom));
  return true;
}

namespace {
// One direction of the rect intersections: low and high edges of a and b in, the pair out.
// mode 0: equal-start rule, 1: inclusive, 2: strict.
bool meet(int32 al, int32 ah, int32 bl, int32 bh, int mode, int32& lo, int32& hi) {
  // The pair is written even when the answer is false, and is then crossed or of zero length, so
  // callers decide what to do with it.
  lo = std::max(al, bl);
  hi = std::min(ah, bh);
  // For 0..5 and 5..9 the pair is 5..5: inclusive accepts it, strict does not. The equal-start
  // rule refuses it too, but accepts 5..5 against 5..9, where both start at 5.
  if (mode == 1) return hi >= lo;
  if (mode == 2) return lo < hi;
  return lo < hi || (lo == hi && al == bl);
}
}  // namespace

bool rect::intersect(const rect& a_in, const rect& b_in) {
  // The results are written straight into this rectangle, which may also be a or b; without the
  // copies the second direction or a later read could see changed edges.
  const rect a = a_in, b = b_in;
  if (!meet(a.left, a.right, b.left, b.right, 0, left, right)) {
    set_empty();
    return false;
  }
  if (!meet(a.top, a.bottom, b.top, b.bottom, 0, top, bottom)) {
    set_empty();
    return false;
  }
  return true;
}

// Only left and right are set, to 0 and 0 on a miss; top and bottom keep their values.
bool rect::intersect_x(const rect& a, const rect& b) {
  int32 lo, hi;
  const bool ok = meet(a.left, a.right, b.left, b.right, 0, lo, hi);
  left = ok ? lo : 0, right = ok ? hi : 0;
  return ok;
}

bool rect::intersect_y(const rect& a, const rect& b) {
  int32 lo, hi;
  const bool ok = meet(a.top, a.bottom, b.top, b.bottom, 0, lo, hi);
  top = ok ? lo : 0, bottom = ok ? hi : 0;
  return ok;
}

// Rectangles that merely share an edge or a corner count as meeting, with a result of zero width
// or height. A miss in either direction clears all four edges, including a horizontal pair already
// stored.
bool rect::intersect_inclusive(const rect& a_in, const rect& b_in) {
  const rect a = a_in, b = b_in;
  if (!meet(a.left, a.right, b.left, b.right, 1, left, right) ||
      !meet(a.top, a.bottom, b.top, b.bottom, 1, top, bottom)) {
    set_empty();
    return false;
  }
  return true;
}

bool rect::intersect_x_inclusive(const rect& a, const rect& b) {
  int32 lo, hi;
  const bool ok = meet(a.left, a.right, b.left, b.right, 1, lo, hi);
  left = ok ? lo : 0, right = ok ? hi : 0;
  return ok;
}

bool rect::intersect_y_inclusive(const rect& a, const rect& b) {
  int32 lo, hi;
  const bool ok = meet(a.top, a.bottom, b.top, b.bottom, 1, lo, hi);
  top = ok ? lo : 0, bottom = ok ? hi : 0;
  return ok;
}

bool rect::intersect_x_strict(const rect& a, const rect& b) {
  int32 lo, hi;
  const bool ok = meet(a.left, a.right, b.left, b.right, 2, lo, hi);
  left = lo, right = hi;
  return ok;
}

// A vertical miss empties the whole rectangle, so horizontal edges set by an earlier call are lost
// as well.
bool rect::intersect_y_strict(const rect& a, const rect& b) {
  int32 lo, hi;
  const bool ok = meet(a.top, a.bottom, b.top, b.bottom, 2, lo, hi);
  top = lo, bottom = hi;
  if (!ok) set_empty();
  return ok;
}

// The overlap is worked out in a copy of a, then cut off if one rectangle remains. The result is
// false only when nothing is left, so a rectangle that b did not touch still gives true if it has
// an area.
bool rect::subtract(const rect& a, const rect& b) {
  rect i = a;
  const bool met = (i &= b);
  *this = subtract_with(a, i, !met);
  return !is_empty();
}

rect rect::bounding_box(const point* points, int count) { return box_of<rect>(points, count); }

rect rect::bounding_box(const point_array& points) {
  // The first element is addressed only if there is one; for an empty array box_of gets a null
  // pointer and returns the default box.
  return box_of<rect>(points.get_size() > 0 ? &points[0] : nullptr, points.get_size());
}

int32 rect::max_extent(bool prefer_larger) const { return pick_extent<int32, int64>(width(), height(), true, prefer_larger); }
// pick_extent expects "prefer the higher value", so the flag is inverted: with extents 5 and -5,
// prefer_smaller = true gives -5.
int32 rect::min_extent(bool prefer_smaller) const { return pick_extent<int32, int64>(width(), height(), false, !prefer_smaller); }

// ---- rect64 -------------------------------------------------------------------------------------

rect64::rect64(const rectd& r) : left(trunc32(r.left)), top(trunc32(r.top)), right(trunc32(r.right)), bottom(trunc32(r.bottom)) {}

bool rect64::intersect(const rect64& a, const rect64& b) {
  // The overlap is complete before this rectangle changes, so it may itself be a or b. It must
  // have positive width and height; the equal-start exception of rect::intersect does not apply.
  const rect64 r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom));
  if (r.right > r.left && r.bottom > r.top) {
    *this = r;
    return true;
  }
  set_empty();
  return false;
}

bool rect64::intersect_x_strict(const rect64& a, const rect64& b) {
  left = std::max(a.left, b.left), right = std::min(a.right, b.right);
  return left < right;
}

// A miss empties all four edges, whereas intersect_x_strict above keeps its crossed pair.
bool rect64::intersect_y_strict(const rect64& a, const rect64& b) {
  top = std::max(a.top, b.top), bottom = std::min(a.bottom, b.bottom);
  if (top < bottom) return true;
  set_empty();
  return false;
}

namespace {
template <class R>
bool unite_of(R& out, const R& a, const R& b) {
  if (a.is_empty()) {
    if (b.is_empty()) {
      out.set_empty();
      return false;
    }
    out = b;
    return true;
  }
  if (b.is_empty()) {
    out = a;
    return true;
  }
  out = R(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom));
  return out.right > out.left && out.bottom > out.top;
}
}  // namespace

// The operands are passed as copies, so this rectangle can be one of them while unite_of writes to
// it.
bool rect64::unite(const rect64& a, const rect64& b) { return unite_of(*this, rect64(a), rect64(b)); }

bool rect64::subtract(const rect64& a_in, const rect64& b) {
  const rect64 a = a_in;
  rect64 i;
  const bool met = i.intersect(a, b);
  *this = subtract_with(a, i, !met);
  return !is_empty();
}

rect64 rect64::mul_div(int64 num, int64 den) const {
  // Magnitudes through muldiv64, the sign put back, so negative fields scale as positive ones.
  auto one = [&](int64 v) {
    // The result is negative when an odd number of the three operands are negative.
    const bool negative = ((v < 0) != (num < 0)) != (den < 0);
    // Subtracting from 0 in unsigned arithmetic gives the magnitude even of the most negative
    // value. As magnitudes are truncated, -7 * 1 / 2 gives -3, where rect::mul_div would round to
    // -4; a zero den makes every edge 0.
    const uint64 m = muldiv64(v < 0 ? 0 - static_cast<uint64>(v) : static_cast<uint64>(v),
                              num < 0 ? 0 - static_cast<uint64>(num) : static_cast<uint64>(num),
                              den < 0 ? 0 - static_cast<uint64>(den) : static_cast<uint64>(den));
    return static_cast<int64>(negative ? 0 - m : m);
  };
  return rect64(one(left), one(top), one(right), one(bottom));
}

int64 rect64::max_extent(bool prefer_larger) const { return pick_extent<int64, __int128>(width(), height(), true, prefer_larger); }
int64 rect64::min_extent(bool prefer_smaller) const { return pick_extent<int64, __int128>(width(), height(), false, !prefer_smaller); }
// Returns a magnitude, unlike min_extent: extents of -3 and 8 give 3 here and -3 there.
int64 rect64::min_abs_extent() const {
  return static_cast<int64>(std::min(abs_of<__int128>(width()), abs_of<__int128>(height())));
}

void rect64::align(const rect64& c, uint32 flags) {
  const uint32 h = flags & 0x29u, v = flags & 0x16u;
  int64 dx = 0, dy = 0;
  if (h == align_horizontal_center) dx = sub64(sub64(add64(c.left, c.width() / 2), width() / 2), left);
  else if (h == align_left) dx = sub64(c.left, left);
  else if (h == align_right) dx = sub64(c.right, right);
  if (v == align_vertical_center) dy = sub64(sub64(add64(c.top, c.height() / 2), height() / 2), top);
  else if (v == align_top) dy = sub64(c.top, top);
  else if (v == align_bottom) dy = sub64(c.bottom, bottom);
  offset(dx, dy);
}

void rect64::constrain(const rect64& c, int32 min_cx, int32 min_cy) {
  left = std::max(left, c.left), top = std::max(top, c.top);
  right = std::min(right, c.right), bottom = std::min(bottom, c.bottom);
  if (width() < min_cx) right = add64(left, min_cx);
  if (height() < min_cy) bottom = add64(top, min_cy);
}

void rect64::scale(double rx, double ry, int64 x, int64 y) {
  const double fx = static_cast<double>(x), fy = static_cast<double>(y);
  left = trunc32((static_cast<double>(left) - fx) * rx + fx);
  right = trunc32((static_cast<double>(right) - fx) * rx + fx);
  top = trunc32((static_cast<double>(top) - fy) * ry + fy);
  bottom = trunc32((static_cast<double>(bottom) - fy) * ry + fy);
}

void rect64::scale_to_height(int64 h, int64 x, int64 y) {
  // Each edge is converted before subtracting, as the difference of two far apart int64 edges
  // could overflow.
  const double height_now = static_cast<double>(bottom) - static_cast<double>(top);
  if (height_now == 0) return;
  const double f = static_cast<double>(h) / height_now;
  scale(f, f, x, y);
}

void rect64::shrink(double f) {
  const double w = static_cast<double>(right) - static_cast<double>(left);
  const double h = static_cast<double>(bottom) - static_cast<double>(top);
  right = sub64(right, trunc32(w - w / f));
  bottom = sub64(bottom, trunc32(h - h / f));
}

// The current size supplies the proportions: 30 by 10 in a c of 60 by 60 has the ratios 2 and 6,
// so it becomes 60 by 20 and starts 20 below c.top.
void rect64::fit_in(const rect64& c) {
  const double cx = static_cast<double>(width()), cy = static_cast<double>(height());
  const double W = static_cast<double>(c.right) - static_cast<double>(c.left);
  const double H = static_cast<double>(c.bottom) - static_cast<double>(c.top);
  const double rx = cx != 0 ? W / cx : 1.0, ry = cy != 0 ? H / cy : 1.0;
  const double factor = ry > rx ? rx : ry;
  const int64 w = cx != 0 ? trunc64(cx * factor) : trunc64(W);
  const int64 h = cy != 0 ? trunc64(cy * factor) : trunc64(H);
  left = trunc32((W - static_cast<double>(w)) * 0.5 + static_cast<double>(c.left));
  top = trunc32((H - static_cast<double>(h)) * 0.5 + static_cast<double>(c.top));
  right = add64(left, w);
  bottom = add64(top, h);
}

void rect64::cover(const rect64& c) {
  const double w = static_cast<double>(width()), h = static_cast<double>(height());
  if (w == 0 || h == 0) return;
  const double cw = static_cast<double>(c.width()), ch = static_cast<double>(c.height());
  const double fx = cw / w, fy = ch / h;
  const double factor = fx > fy ? fx : fy;
  const int64 nw = trunc64(w * factor), nh = trunc64(h * factor);
  left = trunc32((cw - static_cast<double>(nw)) * 0.5);
  top = trunc32((ch - static_cast<double>(nh)) * 0.5);
  right = add64(left, nw);
  bottom = add64(top, nh);
}

bool rect64::polygon_contains(const point64* points, int count, const point64& p) const {
  // The leading :: selects the free function; without it the name would resolve to this member,
  // which would call itself endlessly. The rectangle's own edges play no part.
  return ::polygon_contains(points, count, p);
}

// ---- rectd --------------------------------------------------------------------------------------

rectd::rectd(const rect64& r) { from_rect64(r); }

bool rectd::from_rect64(const rect64& r) {
  for (int64 v : {r.left, r.top, r.right, r.bottom}) {
    const uint32 high = static_cast<uint32>(static_cast<uint64>(v) >> 32);
    // Judging by the high half, this accepts values from -2^53 up to, but not including, 2^52, all
    // of which a double holds exactly. One edge outside refuses the whole conversion and leaves
    // the rectangle unchanged.
    if (v >= 0 ? (high & 0xFFF00000u) != 0 : (high & 0xFFE00000u) != 0xFFE00000u) return false;
  }
  set(static_cast<double>(r.left), static_cast<double>(r.top), static_cast<double>(r.right), static_cast<double>(r.bottom));
  return true;
}

bool rectd::intersect(const rectd& a, const rectd& b) {
  const rectd r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom));
  if (r.right > r.left && r.bottom > r.top) {
    *this = r;
    return true;
  }
  set_empty();
  return false;
}

bool rectd::intersect_x_strict(const rectd& a, const rectd& b) {
  left = std::max(a.left, b.left), right = std::min(a.right, b.right);
  return left < right;
}

bool rectd::intersect_y_strict(const rectd& a, const rectd& b) {
  top = std::max(a.top, b.top), bottom = std::min(a.bottom, b.bottom);
  if (top < bottom) return true;
  set_empty();
  return false;
}

// Touching edges count as a meeting of zero width. On a miss the crossed pair stays, while the
// vertical version below empties the rectangle.
bool rectd::intersect_x_inclusive(const rectd& a, const rectd& b) {
  left = std::max(a.left, b.left), right = std::min(a.right, b.right);
  return left <= right;
}

bool rectd::intersect_y_inclusive(const rectd& a, const rectd& b) {
  top = std::max(a.top, b.top), bottom = std::min(a.bottom, b.bottom);
  if (top <= bottom) return true;
  set_empty();
  return false;
}

bool rectd::unite(const rectd& a, const rectd& b) { return unite_of(*this, rectd(a), rectd(b)); }

rectd rectd::mul_div(double num, double den) const {
  // The reciprocal is computed once for the four edges; fractions are kept, with no rounding to
  // whole units as in the integer versions.
  const double f = 1.0 / den;
  return rectd(left * num * f, top * num * f, right * num * f, bottom * num * f);
}

double rectd::max_extent(bool prefer_larger) const { return pick_extent<double, double>(width(), height(), true, prefer_larger); }
double rectd::min_extent(bool prefer_smaller) const { return pick_extent<double, double>(width(), height(), false, !prefer_smaller); }
double rectd::min_abs_extent() const { return std::min(std::fabs(width()), std::fabs(height())); }

void rectd::center_in(const rectd& c, double cx, double cy) {
  // The margin keeps its fraction: a cx of 5 within a width of 10 starts at 2.5, not at 2 as in
  // rect.
  left = (c.width() - cx) * 0.5 + c.left;
  right = left + cx;
  top = (c.height() - cy) * 0.5 + c.top;
  bottom = top + cy;
}

void rectd::center_in(const rectd& c) { center_in(c, width(), height()); }

rectd rectd::bounding_box(const pointd* points, int count) { return box_of<rectd>(points, count); }

rectd rectd::bounding_box(const pointd_array& points) {
  return box_of<rectd>(points.get_size() > 0 ? &points[0] : nullptr, points.get_size());
}
