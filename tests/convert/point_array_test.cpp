// Tests of point arrays, bounding boxes, 3-D points and rectangle arrays.
#include "containers/point_array.h"

#include <gtest/gtest.h>

#include <vector>

#include "object_model/exception/exception.h"

namespace {

// Copies the rectangles into a vector, so that a whole array can be compared in one expectation,
// order included.
std::vector<rect> rects_of(const rect_array& a) {
  std::vector<rect> out;
  for (int i = 0; i < a.get_size(); ++i) out.push_back(a[i]);
  return out;
}

TEST(PointTypes, PackedPointsAndThreeDimensionalArithmetic) {
  // The low 16 bits are x and the high 16 bits are y, each signed: 0x0003 is 3 and 0xFFFE is -2.
  EXPECT_EQ(point(0xFFFE0003u), point(3, -2));
  EXPECT_EQ(point(0x7FFF8000u), point(-32768, 32767));
  point3d a(1, 2, 3);
  a += point3d(1, 1, 1);
  a -= point3d(0.5, 0, 0);
  EXPECT_EQ(a, point3d(1.5, 3, 4));
  point3d sum;
  EXPECT_EQ(&a.add(point3d(1, 1, 1), sum), &sum);
  EXPECT_EQ(sum, point3d(2.5, 4, 5));
}

TEST(PointArray, FromDoublePointsTruncatesTowardZero) {
  // -0.5 tells truncation (0) from rounding down (-1), and 2147483647.0 is the largest 32-bit int,
  // which a double holds exactly.
  const pointd source[] = {{1.9, -1.9}, {-0.5, 2147483647.0}};
  const point_array a(2, source);
  ASSERT_EQ(a.get_size(), 2);
  EXPECT_EQ(a[0], point(1, -1));
  EXPECT_EQ(a[1], point(0, 2147483647));
  EXPECT_TRUE(a.contains(point(1, -1)));
}

TEST(PointArray, CopiesAndContourArraysKeepTheirPoints) {
  point_array a;
  a.add(point(1, 2));
  a.add(point(3, 4));
  point_array b;
  b = a;
  b = b;  // self-assignment keeps the points
  EXPECT_EQ(b.get_size(), 2);
  EXPECT_EQ(b[1], point(3, 4));

  // Growing the array of contours moves the stored arrays; each must stay usable.
  point_array_array contours;
  for (int i = 0; i < 40; ++i) {
    // The reference is taken anew on each pass, because the next growth may move the array it
    // refers to.
    point_array& c = contours.element_at_grow(i);
    c.add(point(i, -i));
  }
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(contours[i].get_size(), 1);
    EXPECT_EQ(contours[i][0], point(i, -i));
  }
  EXPECT_THROW(static_cast<void>(a.element_at(2)), index_out_of_bounds);
}

TEST(PointArray, ThreeDimensionalArraysMoveTheirStorage) {
  point3d_array a;
  a.add(point3d(1, 2, 3));
  point3d_array b(std::move(a));
  EXPECT_EQ(b.get_size(), 1);
  // Size and capacity both drop to zero, so the storage was handed over rather than copied.
  EXPECT_EQ(a.get_size(), 0);
  EXPECT_EQ(a.get_capacity(), 0);
}

TEST(BoundingBox, OfPointRuns) {
  const point p[] = {{3, 4}, {1, 9}, {5, -2}};
  // Right and bottom are the largest coordinates themselves, not one past them: x runs over 3, 1,
  // 5 and y over 4, 9, -2, giving (1, -2, 5, 9).
  EXPECT_EQ(bounding_box(p, 3), rect(1, -2, 5, 9));
  EXPECT_EQ(bounding_box(p, 0), rect());
  EXPECT_EQ(bounding_box(p, 1), rect(3, 4, 3, 4));
  const pointd d[] = {{0.5, 1}, {-1.5, 2.5}};
  EXPECT_EQ(bounding_box(d, 2), (rectd{-1.5, 1, 0.5, 2.5}));
}

TEST(RectArray, AddIntersectUnionAndOffset) {
  rect_array a;
  EXPECT_EQ(a.add_rect(0, 0, 10, 10), 0);
  EXPECT_EQ(a.add_coordinates(20, 20, 30, 30), 1);
  // Copied before a is clipped, so b must still show the full union of both rectangles below.
  rect_array b = a;

  EXPECT_EQ(a.intersect(rect(5, 5, 25, 25)), 2);
  EXPECT_EQ(rects_of(a), (std::vector<rect>{rect(5, 5, 10, 10), rect(20, 20, 25, 25)}));
  EXPECT_EQ(b.get_union(), rect(0, 0, 30, 30));
  EXPECT_EQ(b.intersect(rect(100, 100, 110, 110)), 0);
  EXPECT_EQ(b.get_union(), rect());

  a.add_copy(a[0]);  // a source inside the array survives its growth
  EXPECT_EQ(a[2], rect(5, 5, 10, 10));
  a.add_coordinates(40, 40, 40, 50);  // empty: adds nothing to the union
  rect u;
  a.get_union(&u);
  EXPECT_EQ(u, rect(5, 5, 25, 25));
  // Four rectangles are moved: the two clipped ones, the copy and the empty one, which counts here
  // though it adds nothing to the union.
  EXPECT_EQ(a.offset(1, -1), 4);
  EXPECT_EQ(a[0], rect(6, 4, 11, 9));
}

TEST(RectOperations, SystemMeaningOfIntersectAndUnion) {
  // Starts non-empty, so the first call shows that a failed intersection also resets the output.
  rect out(1, 1, 1, 1);
  EXPECT_FALSE(intersect_rect(out, rect(0, 0, 5, 5), rect(5, 0, 9, 5)));  // edges only touch
  EXPECT_EQ(out, rect());
  EXPECT_TRUE(intersect_rect(out, rect(0, 0, 5, 5), rect(4, 4, 9, 9)));
  EXPECT_EQ(out, rect(4, 4, 5, 5));
  // A rectangle of zero width is as empty as rect(), so there is no union to give. With one empty
  // side, as in the next call, the result is the other side.
  EXPECT_FALSE(union_rect(out, rect(), rect(3, 3, 3, 9)));
  EXPECT_EQ(out, rect());
  EXPECT_TRUE(union_rect(out, rect(), rect(1, 2, 3, 4)));
  EXPECT_EQ(out, rect(1, 2, 3, 4));
}

}  // namespace
