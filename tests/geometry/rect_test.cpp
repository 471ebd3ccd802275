// Tests of the integer, 64-bit and double points and rectangles.
#include "values/rect.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

#include "containers/point_array.h"
#include "values/geometry.h"

namespace {

TEST(Point, LayoutAndPackedForms) {
  // The fixed layout places right directly after the two 32-bit values of the top left corner, so
  // a rectangle has the shape of two points in a row.
  static_assert(sizeof(point) == 8 && sizeof(size) == 8 && sizeof(rect) == 16);
  static_assert(offsetof(rect, right) == 8 && std::is_trivially_copyable_v<rect>);
  // x goes in the low 16 bits and y in the high 16, so -1 becomes FFFF. Unpacking must sign-extend
  // each half to get -1 back.
  EXPECT_EQ(point(-1, 2).to_lparam(), 0x0002FFFFu);
  EXPECT_EQ(point(point(-1, 2).to_lparam()), point(-1, 2));
  EXPECT_EQ(point(1, -2).to_int64(), static_cast<int64>(0xFFFFFFFE00000001ull));
  const int16_t pair[] = {-5, 7};
  EXPECT_EQ(point(pair), point(-5, 7));
  // The 64-bit values are cut to their low 32 bits, so 0x100000005 becomes 5, unlike doubles,
  // which saturate.
  EXPECT_EQ(point(int64{0x100000005}, int64{-1}), point(5, -1));
  EXPECT_EQ(point(pointd(1.9, -1.9)), point(1, -1));
  EXPECT_EQ(point(pointd(1e300, -1e300)), point(INT32_MAX, INT32_MIN));  // saturates, no UB
  EXPECT_EQ(point(3, 4) + size(1, 1) - point(1, 1), point(3, 4));
  EXPECT_EQ(-point(INT32_MIN, 1), point(INT32_MIN, -1));  // wraps
  EXPECT_EQ(point(1, 1) + rect(0, 0, 2, 2), rect(1, 1, 3, 3));
  // Although the point stands on the left, the rectangle is what moves, by the negated point: 0 -
  // 1 = -1 and 2 - 1 = 1.
  EXPECT_EQ(point(1, 1) - rect(0, 0, 2, 2), rect(-1, -1, 1, 1));
}

TEST(Rect, CornersAndBasicShape) {
  rect r = rect::from_extent(10, 20, 5, 5);
  EXPECT_EQ(r, rect(10, 20, 15, 25));
  EXPECT_EQ(r.area(), 25);
  // Both sides are -10 here, yet the area is negative: one negative side or two give a negative
  // result, so the sign marks a rectangle that is not normalized.
  EXPECT_EQ(rect(10, 10, 0, 0).area(), -100);
  EXPECT_EQ(rect(0, 0, 10, -10).area(), -100);
  // Area is not a 32-bit product: a full screen-space square does not wrap.
  EXPECT_EQ(rect(-100000, -100000, 100000, 100000).area(), 40000000000LL);
  EXPECT_EQ(rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX).area(), INT64_MAX);  // saturates
  // Both corner accessors return references into the rectangle, so these writes change r itself.
  r.top_left() = point(0, 0);
  r.bottom_right().x = 3;
  EXPECT_EQ(r, rect(0, 0, 3, 25));
  r.move_to(100, 200);
  EXPECT_EQ(r, rect(100, 200, 103, 225));
  // Resizing keeps the top left corner and moves only right and bottom.
  EXPECT_EQ(r.set_size(4, 5), size(4, 5));
  EXPECT_EQ(r, rect(100, 200, 104, 205));
  r.set(7);
  EXPECT_EQ(r, rect(7, 7, 7, 7));
  EXPECT_TRUE(r.is_empty());
  const rect c(0, 0, 10, 10);
  // Points are tested half-open: left and top belong to the rectangle, right and bottom do not.
  // Rectangles are compared edge to edge, so one contains itself.
  EXPECT_TRUE(c.contains(point(0, 0)));
  EXPECT_FALSE(c.contains(point(10, 5)));
  EXPECT_FALSE(c.contains(point(5, 10)));
  EXPECT_TRUE(c.contains(c));
  EXPECT_FALSE(c.contains(rect(1, 1, 11, 5)));
  rect n(5, 6, 1, 2);
  n.normalize();
  EXPECT_EQ(n, rect(1, 2, 5, 6));
}

TEST(Rect, MovingAndSizing) {
  rect r(10, 10, 20, 30);
  r.inflate(1, 2);
  EXPECT_EQ(r, rect(9, 8, 21, 32));
  // The argument is not an area but four separate amounts, one for each edge, which here undo the
  // inflation exactly.
  r.deflate(rect(1, 2, 1, 2));
  EXPECT_EQ(r, rect(10, 10, 20, 30));
  EXPECT_EQ(r.mul_div(1, 3), rect(3, 3, 7, 10));  // 6.67 -> 7, 3.33 -> 3
  // A zero divisor yields -1 in each edge instead of a division fault.
  EXPECT_EQ(r.mul_div(1, 0), rect(-1, -1, -1, -1));
  rect s(10, 10, 20, 20);
  // The last two arguments are the fixed point. The right edge lies 10 from it and doubles to 20,
  // the bottom triples to 30.
  s.scale(2, 3, 10, 10);
  EXPECT_EQ(s, rect(10, 10, 30, 40));
  rect z(0, 5, 10, 5);
  // With no height there is no ratio to scale by, so the rectangle stays as it was.
  z.scale_to_height(100, 0, 0);
  EXPECT_EQ(z, rect(0, 5, 10, 5));
  rect h(0, 0, 10, 20);
  h.scale_to_height(10, 0, 0);
  EXPECT_EQ(h, rect(0, 0, 5, 10));
  rect k(0, 0, 10, 20);
  k.shrink(4);
  EXPECT_EQ(k, rect(0, 0, 3, 5));  // 10 - trunc(7.5), 20 - 15
  rect d(0, 0, 100, 10);
  // The rates run left, right, top, bottom, not in the order of the fields: 0.25 takes 25 off the
  // right and 0.5 takes 5 off the top.
  d.deflate_by_rates(0.1, 0.25, 0.5, 0);
  EXPECT_EQ(d, rect(10, 5, 75, 10));
}

TEST(Rect, PlacingInsideAContainer) {
  const rect c(0, 0, 100, 50);
  rect r(0, 0, 11, 10);
  // The spare width is 89, and half of it, 44.5, is cut to 44.
  r.center_in(c);
  EXPECT_EQ(r, rect(44, 20, 55, 30));
  r.set(5, 5, 15, 15);
  r.align(c, align_right | align_bottom);
  EXPECT_EQ(r, rect(90, 40, 100, 50));
  r.align(c, 0x21);  // two horizontal bits select nothing
  EXPECT_EQ(r, rect(90, 40, 100, 50));
  r.align(c, align_horizontal_center | align_top);
  EXPECT_EQ(r, rect(45, 0, 55, 10));
  r.fit_in(c, 0, 10);  // zero width: the container's width; the factor stays 1
  EXPECT_EQ(r, rect(0, 20, 100, 30));
  // The smaller of the ratios 100 / 10 and 50 / 10 wins, so the square grows to 50 and is centred
  // across the width.
  r.fit_in(c, 10, 10);
  EXPECT_EQ(r, rect(25, 0, 75, 50));
  rect cv(0, 0, 10, 10);
  // Covering takes the larger ratio, 10, so the result is 100 by 100 and overhangs the 50 high
  // target by 25 above and below.
  cv.cover(rect(50, 50, 150, 100));
  EXPECT_EQ(cv, rect(0, -25, 100, 75));  // centred on the extents at the origin
  rect k(-5, -5, 300, 2);
  // The last two arguments are the least width and height. The sides are cut to the container, and
  // the bottom then has to lie at 10 to reach the least height.
  k.constrain(c, 0, 10);
  EXPECT_EQ(k, rect(0, 0, 100, 10));
  rect m(90, 45, 110, 55);
  // The rectangle overhangs by 10 and 5, and is shifted back by those amounts with its size kept.
  m.move_inside(c);
  EXPECT_EQ(m, rect(80, 40, 100, 50));
  m.set(-10, -10, 5, 5);
  m.move_inside(c);
  EXPECT_EQ(m, rect(0, 0, 15, 15));
  m.set(-10, 0, 200, 5);  // wider than the container: clipped
  m.move_inside(c);
  EXPECT_EQ(m, rect(0, 0, 100, 5));
}

TEST(Rect, IntersectionRules) {
  rect r;
  // An operand without width can still intersect: at x = 5 it lies on the other's left edge, which
  // counts. At x = 10 below it lies on the right edge, which does not, and the target is zeroed.
  EXPECT_TRUE(r.intersect(rect(5, 0, 5, 10), rect(5, 0, 10, 10)));
  EXPECT_EQ(r, rect(5, 0, 5, 10));
  r.set(1, 1, 1, 1);
  EXPECT_FALSE(r.intersect(rect(10, 0, 10, 10), rect(5, 0, 10, 10)));
  EXPECT_EQ(r, rect());
  const rect a(0, 0, 5, 5), b(5, 0, 9, 5);
  EXPECT_EQ(a & b, rect());
  // The inclusive form accepts a shared edge and returns it as a rectangle of zero width, where
  // the & operator gives an empty one.
  EXPECT_TRUE(r.intersect_inclusive(a, b));
  EXPECT_EQ(r, rect(5, 0, 5, 5));
  r = a;
  EXPECT_TRUE(r &= rect(3, 3, 9, 9));
  EXPECT_EQ(r, rect(3, 3, 5, 5));
  r.set(1, 2, 3, 4);
  EXPECT_FALSE(r.intersect_x_strict(a, b));  // writes left and right, zeroes nothing else
  EXPECT_EQ(r, rect(5, 2, 5, 4));
  // On failure this clears all four edges, unlike intersect_x_strict above, while intersect_y
  // below zeroes only top and bottom.
  EXPECT_FALSE(r.intersect_y_strict(rect(0, 0, 1, 1), rect(0, 1, 1, 2)));
  EXPECT_EQ(r, rect());
  r.set(1, 2, 3, 4);
  EXPECT_FALSE(r.intersect_y(rect(0, 0, 1, 1), rect(0, 2, 1, 3)));
  EXPECT_EQ(r, rect(1, 0, 3, 0));
  // Operands may alias the target.
  r = rect(0, 0, 10, 10);
  EXPECT_TRUE(r.intersect(r, rect(5, 5, 20, 20)));
  EXPECT_EQ(r, rect(5, 5, 10, 10));
}

TEST(Rect, UnionAndSubtraction) {
  // An empty operand is ignored, otherwise the default rectangle would stretch the union to the
  // origin.
  EXPECT_EQ(rect() | rect(1, 2, 3, 4), rect(1, 2, 3, 4));
  rect u(0, 0, 0, 5);
  EXPECT_FALSE(u |= rect(3, 3, 3, 9));
  EXPECT_EQ(u, rect());
  EXPECT_EQ(rect(0, 0, 1, 1) | rect(5, 5, 6, 6), rect(0, 0, 6, 6));
  const rect a(0, 0, 10, 10);
  struct {
    rect b, expected;
    bool nonempty;
  } cases[] = {
      {rect(0, 0, 10, 4), rect(0, 4, 10, 10), true},    {rect(0, 6, 10, 12), rect(0, 0, 10, 6), true},
      {rect(-1, 0, 3, 10), rect(3, 0, 10, 10), true},   {rect(7, -5, 20, 20), rect(0, 0, 7, 10), true},
      {rect(0, 0, 4, 4), a, true},                      {rect(0, 3, 10, 6), a, true},
      {rect(20, 20, 30, 30), a, true},                  {rect(-1, -1, 11, 11), rect(), false},
  };
  // Something is cut off only when b spans the full width or height of a and reaches past or up to
  // one side, so that a single rectangle remains. A corner or a middle band leaves a whole. The
  // seed of nines shows that the target is written in each case.
  for (const auto& c : cases) {
    rect r(9, 9, 9, 9);
    EXPECT_EQ(r.subtract(a, c.b), c.nonempty);
    EXPECT_EQ(r, c.expected);
  }
}

TEST(Rect, ExtentsBoundingBoxAndPolygon) {
  const rect r(0, 0, 10, -10);
  EXPECT_EQ(r.max_extent(true), 10);
  EXPECT_EQ(r.max_extent(false), -10);
  EXPECT_EQ(r.min_extent(true), -10);
  // With true, the sides are compared by magnitude but returned with their sign, so -7 beats 3. In
  // the tie of 10 and -10 above, the maximum is the width and the minimum the height.
  EXPECT_EQ(rect(0, 0, 3, -7).max_extent(true), -7);
  EXPECT_EQ(rect(0, 0, 3, -7).min_extent(true), 3);
  point_array pa;
  pa.add(point(3, 4));
  pa.add(point(-1, 9));
  pa.add(point(5, -2));
  // Right and bottom are the largest coordinates themselves, not one past them, so under the
  // half-open point test the outermost points are not contained.
  EXPECT_EQ(rect::bounding_box(pa), rect(-1, -2, 5, 9));
  EXPECT_EQ(rect::bounding_box(nullptr, 0), rect());
  EXPECT_DOUBLE_EQ(point_distance(0, 0, 3, 4), 5.0);
  EXPECT_DOUBLE_EQ(point_distance(INT32_MIN, 0, INT32_MAX, 0), 4294967295.0);  // no 32-bit overflow
  // A slanted triangle: dividing before multiplying would put every crossing on a vertex and
  // count (2, 1) as inside.
  const point tri[] = {{0, 0}, {10, 10}, {0, 10}};
  // At y = 5 the triangle reaches from x = 0 to the slanted side at x = 5, which puts 1 inside and
  // 8 outside.
  EXPECT_TRUE(polygon_contains(tri, 3, point(1, 5)));
  EXPECT_FALSE(polygon_contains(tri, 3, point(8, 5)));
  const point64 tri64[] = {{0, 0}, {10, 10}, {0, 10}};
  EXPECT_FALSE(polygon_contains(tri64, 3, point64(8, 5)));
  EXPECT_TRUE(polygon_contains(tri64, 3, point64(1, 5)));
  const pointd trid[] = {{0, 0}, {10, 10}, {0, 10}};
  EXPECT_TRUE(polygon_contains(trid, 3, pointd(4.9, 5)));
  EXPECT_FALSE(polygon_contains(trid, 3, pointd(5.1, 5)));
  // Halves round away from zero. A result beyond 32 bits gives -1, which a caller can't tell from
  // a genuine -1.
  EXPECT_EQ(mul_div_32(5, 1, 2), 3);
  EXPECT_EQ(mul_div_32(-5, 1, 2), -3);
  EXPECT_EQ(mul_div_32(INT32_MAX, 2, 1), -1);
}

TEST(WideGeometry, EmptyContainsAndUnion) {
  // The wide types judge emptiness differently from rect: zero width alone does not make them
  // empty, so a line still counts in the union below.
  EXPECT_FALSE(rectd(0, 0, 0, 10).is_empty());
  EXPECT_TRUE(rect(0, 0, 0, 10).is_empty());
  rect64 u;
  EXPECT_TRUE(u.unite(rect64(0, 0, 0, 10), rect64(5, 5, 6, 6)));
  EXPECT_EQ(u, rect64(0, 0, 6, 10));
  EXPECT_FALSE(u.unite(rect64(), rect64(-1, -1, -2, -2)));
  EXPECT_EQ(u, rect64());
  const rect64 r(0, 0, 10, 10);
  // rect64 and rectd include their right and bottom edges in the point test, unlike rect.
  EXPECT_TRUE(r.contains(point64(10, 10)));
  EXPECT_FALSE(rect(0, 0, 10, 10).contains(point(10, 10)));
  EXPECT_TRUE(rectd(0, 0, 1, 1).contains(pointd(1, 1)));
  rect64 i;
  EXPECT_FALSE(i.intersect(r, rect64(10, 0, 20, 10)));
  EXPECT_TRUE(i.intersect(r, rect64(5, 5, int64{1} << 40, 20)));
  EXPECT_EQ(i, rect64(5, 5, 10, 10));
  rect64 s;
  EXPECT_TRUE(s.subtract(r, rect64(0, 0, 10, 4)));
  EXPECT_EQ(s, rect64(0, 4, 10, 10));
  EXPECT_EQ(rect64(-4, 6, 8, 12).mul_div(3, 2), rect64(-6, 9, 12, 18));
  // The product is 2^70, so the intermediate value must be wider than 64 bits for the quotient to
  // come back intact.
  EXPECT_EQ(rect64(0, 0, int64{1} << 40, 0).mul_div(int64{1} << 30, int64{1} << 30).right, int64{1} << 40);
}

TEST(WideGeometry, AreasAndPairForms) {
  EXPECT_EQ(size64(-2, -3).area(), -6);
  EXPECT_EQ(size64(-2, 3).area(), -6);
  EXPECT_EQ(size64(2, 3).area(), 6);
  EXPECT_DOUBLE_EQ(sized(-2, -3).area(), -6);
  EXPECT_EQ(pointd(1.9, -1.9).to_lparam(), 0xFFFF0001u);
  EXPECT_EQ(pointd(0x1FFFFu).y, 1);
  EXPECT_EQ(pointd(0x1FFFFu).x, -1);
  // Each 64-bit argument is cut to its low 32 bits before it becomes a double, so 0x100000002
  // gives 2.
  EXPECT_EQ(pointd::from_int64(int64{0x100000002}, -3), pointd(2, -3));
  EXPECT_EQ(point64(0x12345, -0x10002).to_lparam(), 0xFFFE2345u);
  EXPECT_TRUE(point64(1, 2) < point64(1, 3));
  EXPECT_EQ(point64(point(-1, -2)), point64(-1, -2));
}

TEST(WideGeometry, ConversionsBetweenWidths) {
  rect r(1, 2, 3, 4);
  // The upper limit is exclusive for doubles: 2147483647.0 is refused, while 2147483646.9 passes
  // and is truncated. from_rect64 does accept INT32_MAX. A refused conversion leaves the target
  // untouched.
  EXPECT_FALSE(r.from_rectd(rectd(0, 0, 2147483647.0, 1)));
  EXPECT_EQ(r, rect(1, 2, 3, 4));
  EXPECT_TRUE(r.from_rectd(rectd(0, -2147483648.0, 2147483646.9, 1)));
  EXPECT_EQ(r, rect(0, INT32_MIN, 2147483646, 1));
  EXPECT_FALSE(r.from_rectd(rectd(0, 0, __builtin_nan(""), 1)));
  r.set(1, 2, 3, 4);
  EXPECT_FALSE(r.from_rect64(rect64(0, 0, int64{1} << 31, 1)));
  EXPECT_EQ(r, rect(1, 2, 3, 4));
  EXPECT_TRUE(r.from_rect64(rect64(INT32_MIN, 0, INT32_MAX, 1)));
  // A constructor has no result to report failure with, so a value out of range produces the zero
  // rectangle.
  EXPECT_EQ(rect(rect64(0, 0, int64{1} << 31, 1)), rect());
  const int64 p52 = int64{1} << 52, p53 = int64{1} << 53;
  struct {
    int64 left;
    // The accepted range is lopsided: it starts at -2^53 but ends at 2^52 - 1.
    bool ok;
  } cases[] = {{p52, false}, {p52 - 1, true}, {-p53, true}, {-p53 - 1, false}};
  for (const auto& c : cases) {
    rectd d(7, 7, 7, 7);
    EXPECT_EQ(d.from_rect64(rect64(c.left, 0, 0, 0)), c.ok) << c.left;
    EXPECT_EQ(d.left, c.ok ? static_cast<double>(c.left) : 7.0);
  }
  // Here the conversion never refuses: fractions are dropped and large values stop at the 32-bit
  // limit, even though the fields hold 64 bits.
  EXPECT_EQ(rect64(rectd(-1.9, 1e20, 0, 0)), rect64(-1, INT32_MAX, 0, 0));
}

TEST(WideGeometry, Rect64PlacingAndRectdCentring) {
  rect64 a(5, 5, 15, 15);
  a.align(rect64(0, 0, 100, 50), align_horizontal_center | align_vertical_center);
  EXPECT_EQ(a, rect64(45, 20, 55, 30));
  rect64 f(0, 0, 10, 10);
  f.fit_in(rect64(0, 0, 100, 50));
  EXPECT_EQ(f, rect64(25, 0, 75, 50));
  rect64 k(-5, -5, 300, 2);
  k.constrain(rect64(0, 0, 100, 50), 0, 10);
  EXPECT_EQ(k, rect64(0, 0, 100, 10));
  rect64 s(0, 0, 10, int64{1} << 40);  // scaled results land in 32 bits, sign-extended
  s.scale(1e9, 0.5, 0, 0);
  EXPECT_EQ(s, rect64(0, 0, INT32_MAX, INT32_MAX));
  rect64 cv(0, 0, 0, 10);  // no width: cover leaves it as it was
  cv.cover(rect64(0, 0, 100, 100));
  EXPECT_EQ(cv, rect64(0, 0, 0, 10));
  cv.set(0, 0, 10, 20);
  // The ratios are 10 and 2.5. The larger gives 100 by 200, with top (50 - 200) / 2 = -75; the
  // target's offset of 7 plays no part.
  cv.cover(rect64(7, 7, 107, 57));
  EXPECT_EQ(cv, rect64(0, -75, 100, 125));
  rectd d(0, 0, 1, 1);
  d.center_in(rectd(0, 0, 4, 3));
  EXPECT_EQ(d, rectd(1.5, 1, 2.5, 2));
  EXPECT_EQ(rectd(0, 0, 2, 4).mul_div(1, 4), rectd(0, 0, 0.5, 1));
  rectd y(1, 2, 3, 4);
  // A failed test on y clears left and right too, unlike rect::intersect_y.
  EXPECT_FALSE(y.intersect_y_inclusive(rectd(0, 0, 1, 1), rectd(0, 2, 1, 3)));
  EXPECT_EQ(y, rectd());
  EXPECT_TRUE(y.intersect_x_inclusive(rectd(0, 0, 1, 1), rectd(1, 2, 3, 3)));
  EXPECT_EQ(y.left, 1);
}

}  // namespace

namespace {

TEST(RectArray, BestOverlapWeighsByElementArea) {
  rect_array a;
  a.add(rect(0, 0, 100, 100));  // shares 100 of 10000
  a.add(rect(0, 0, 10, 10));    // shares all of its 100
  a.add(rect(50, 50, 60, 60));  // does not meet r
  const rect r(0, 0, 10, 10);
  // The score is the shared part of the element's own area, so 100 of 100 beats 100 of 10000. An
  // empty second rectangle or no overlap gives -1, and equal scores go to the lower index.
  EXPECT_EQ(a.best_overlap(r, rect(0, 0, 5, 5)), 1);
  EXPECT_EQ(a.best_overlap(r, rect(0, 0, 0, 5)), -1);
  EXPECT_EQ(a.best_overlap(rect(200, 200, 300, 300), rect(0, 0, 5, 5)), -1);
  rect_array ties;
  ties.add(rect(0, 0, 10, 10));
  ties.add(rect(0, 0, 10, 10));
  EXPECT_EQ(ties.best_overlap(r, rect(0, 0, 5, 5)), 0);
  // Areas whose product passes 64 bits still order correctly.
  rect_array big;
  big.add(rect(-2000000000, -2000000000, 2000000000, 2000000000));
  EXPECT_EQ(big.best_overlap(big[0], big[0]), 0);
}

}  // namespace
