// Tests of plane rotations, three-dimensional boxes, the random point and bit ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/kernel/kernel.h"
#include "values/bit_range.h"
#include "values/geometry.h"

namespace {

constexpr double pi = std::numbers::pi;

TEST(Rotation, PlanePoints) {
  struct {
    double angle;
    // Angles are in radians, and a positive one turns the x axis towards the y axis. Results are
    // truncated, which also removes the tiny remainder that cos(pi / 2) leaves in floating point.
    point expected;
  } cases[] = {{pi, {-10, 0}}, {pi / 2, {0, 10}}, {-pi / 2, {0, -10}}};
  for (const auto& c : cases) {
    point p(10, 0);
    rotate_points(0, 0, &p, 1, c.angle);
    EXPECT_EQ(p, c.expected) << c.angle;
  }
  point run[] = {{12, 5}, {10, 7}};
  // This overload takes the cosine and sine instead of an angle. The first point lies (2, 0) from
  // the centre, turns to (0, 2) and lands on (10, 7).
  rotate_points(10, 5, run, 2, 0.0, 1.0);  // a quarter turn about (10, 5)
  EXPECT_EQ(run[0], point(10, 7));
  EXPECT_EQ(run[1], point(8, 5));
  pointd d(10.6, 0);
  // Even the identity rotation truncates double points, so 10.6 becomes 10.
  rotate_points(0, 0, &d, 1, 1.0, 0.0);
  EXPECT_EQ(d, pointd(10, 0));  // whole numbers
  // The record adds the centre after truncating: -0.5 truncates to 0, then +3.
  const rotation r{1.0, 0.0, 3, 3};
  point q(3, 3);
  r.apply(&q, 1);
  EXPECT_EQ(q, point(3, 3));
  EXPECT_NEAR(rotated_x(1, 0, pi / 2), 0, 1e-12);
  EXPECT_NEAR(rotated_y(1, 0, pi / 2), 1, 1e-12);
}

TEST(Box3d, CornersFacesCentreAndNearest) {
  box3d b;
  b.extent_x = 2, b.extent_y = 3, b.extent_z = 4;
  const array<point3d> v = b.get_vertices();
  ASSERT_EQ(v.get_size(), 8);
  // Corners 4 to 7 repeat the x and y of corners 0 to 3 at the far z, which is why 2 and 6 tie
  // when z is left out below.
  EXPECT_EQ(v[6], point3d(2, 3, 4));
  EXPECT_EQ(v[5], point3d(2, 0, 4));
  EXPECT_EQ(b.get_center(), point3d(1, 1.5, 2));
  const auto faces = b.get_faces();
  ASSERT_EQ(faces.get_size(), 6);
  // Faces hold indices into the vertex list; the polygons hold the points themselves, so face 1
  // has index 5 in second place.
  EXPECT_EQ(faces[3][2], 7);
  const auto polygons = b.get_face_polygons();
  ASSERT_EQ(polygons.get_size(), 6);
  EXPECT_EQ(polygons[1][1], v[5]);
  EXPECT_EQ(b.nearest_vertex(1.0, 0.0, 0.0), 0);  // corners 0 and 1 tie: the lower index
  EXPECT_EQ(b.nearest_vertex(2, 3), 2);            // z ignored: 2 and 6 tie
  EXPECT_EQ(b.nearest_vertex_point(2.1, 3.1, 3.9), point3d(2, 3, 4));
  b.rotate(0, 0, 0, 0, 0, pi / 2);
  EXPECT_NEAR(b.angle_z, pi / 2, 1e-15);
  // Corner 1 starts at (2, 0, 0), and the quarter turn about z carries it to y = 2.
  EXPECT_NEAR(b.get_vertices()[1].y, 2, 1e-12);
  const point3d p = point3d(1, 0, 0).rotate(0, 0, pi / 2);
  EXPECT_NEAR(p.x, 0, 1e-12);
  EXPECT_NEAR(p.y, 1, 1e-12);
  const point3d q = point3d(0, 1, 0).rotate(pi / 2, 0, 0);
  EXPECT_NEAR(q.y, 0, 1e-12);
  EXPECT_NEAR(q.z, 1, 1e-12);
}

TEST(Geometry, RandomPointIncludesBothBounds) {
  // A fixed source makes the run repeatable. It is switched off at the end so that later tests do
  // not inherit it.
  platform::set_fixed_random_source(true, 7);
  geometry::geometry g;
  bool right = false, bottom = false;
  // The loop stops once both upper edges have been hit. The bounds are inclusive, unlike
  // rect::contains, so each axis has 11 possible values.
  for (int i = 0; i < 2000 && !(right && bottom); ++i) {
    const point p = g.random_point(rect(0, 0, 10, 10));
    ASSERT_TRUE(p.x >= 0 && p.x <= 10 && p.y >= 0 && p.y <= 10);
    right |= p.x == 10, bottom |= p.y == 10;
  }
  EXPECT_TRUE(right && bottom);
  EXPECT_EQ(g.random_point(rect(5, -3, 5, -3)), point(5, -3));
  // Equal bounds leave one possible value, and at INT64_MAX computing the upper bound plus one in
  // signed arithmetic would overflow.
  EXPECT_EQ(geometry::random_int64(INT64_MAX, INT64_MAX), INT64_MAX);
  platform::set_fixed_random_source(false);
}

TEST(BitRange, SetClearAndCopy) {
  byte a[32] = {};
  // Bits count from the low end and both limits are included: bits 3, 4 and 5 make 0x38.
  set_bit_range(a, true, 3, 5);
  EXPECT_EQ(a[0], 0x38);
  EXPECT_EQ(a[1], 0);
  set_bit_range(a, true, 0, 255);
  for (byte x : a) EXPECT_EQ(x, 0xFF);
  // The range starts and ends inside a byte, so byte 0 keeps its low half, byte 1 is cleared whole
  // and byte 2 keeps its high half.
  set_bit_range(a, false, 4, 19);
  EXPECT_EQ(a[0], 0x0F);
  EXPECT_EQ(a[1], 0x00);
  EXPECT_EQ(a[2], 0xF0);
  EXPECT_EQ(a[3], 0xFF);
  set_bit_range(a, false, 9, 8);  // first > last: nothing
  EXPECT_EQ(a[1], 0x00);
  byte b = 0xFF;
  set_bits_in_byte(b, false, 1, 6);
  EXPECT_EQ(b, 0x81);
  uint32 src[8], dst[8] = {};
  for (int i = 0; i < 8; ++i) src[i] = 0x9E3779B9u * (i + 1);
  // The last argument is the index of the last bit, not a count: 255 copies all 256 bits, and -1
  // below copies nothing.
  copy_bits(dst, src, 255);
  EXPECT_EQ(std::memcmp(src, dst, sizeof src), 0);
  uint32 part = 0xFFFFFFFF;
  copy_bits(&part, dst, 3);  // only bits 0-3 change
  EXPECT_EQ(part, 0xFFFFFFF0u | (dst[0] & 0xF));
  copy_bits(&part, dst, -1);
  EXPECT_EQ(part, 0xFFFFFFF0u | (dst[0] & 0xF));
}

}  // namespace
