// Rotations, box corners and faces, and the random point.
#include "values/geometry.h"

#include <cmath>

#include "values/math.h"

using namespace geometry_detail;

namespace {
// R(ax, ay, az) of a vector: about z, then x, then y.
point3d turn(const point3d& p, double ax, double ay, double az) {
  // Each step works on the result of the one before, so the order matters. With ax and az a
  // quarter turn and ay zero, (1, 0, 0) goes to (0, 1, 0) about z and then to (0, 0, 1) about x;
  // taking x first would end at (0, 1, 0).
  const double cz = std::cos(az), sz = std::sin(az);
  const double x1 = p.x * cz - p.y * sz, y1 = p.x * sz + p.y * cz;
  const double cx = std::cos(ax), sx = std::sin(ax);
  const double y2 = y1 * cx - p.z * sx, z1 = y1 * sx + p.z * cx;
  const double cy = std::cos(ay), sy = std::sin(ay);
  return point3d(x1 * cy + z1 * sy, y2, z1 * cy - x1 * sy);
}

// The numbers index the corners in the order get_vertices adds them, so the two must change
// together. In each row the first corner is joined by an edge to the other two; the face's fourth
// corner is second plus third minus first, which for {0, 1, 3} is corner 2.
const int kFaces[6][3] = {{0, 1, 3}, {1, 5, 2}, {5, 4, 6}, {4, 0, 7}, {2, 3, 6}, {4, 5, 0}};
}  // namespace

point3d point3d::rotate(double ax, double ay, double az) const { return turn(*this, ax, ay, az); }

// Both functions need the unrotated x and y, so a caller must not overwrite x with the first
// result before asking for the second.
double rotated_x(double x, double y, double angle) { return x * std::cos(angle) - y * std::sin(angle); }
double rotated_y(double x, double y, double angle) { return x * std::sin(angle) + y * std::cos(angle); }

void rotate_points(int32 cx, int32 cy, point* points, int count, double c, double s) {
  for (int i = 0; i < count && points != nullptr; ++i) {
    // Both offsets are taken before either coordinate is written, since each result needs both.
    // Widening to double first keeps the subtraction from overflowing 32 bits.
    const double dx = static_cast<double>(points[i].x) - cx, dy = static_cast<double>(points[i].y) - cy;
    points[i].x = trunc32(dx * c - dy * s + cx);
    points[i].y = trunc32(dx * s + dy * c + cy);
  }
}

// The sine and cosine are computed once here for the whole run of points.
void rotate_points(int32 cx, int32 cy, point* points, int count, double angle) {
  rotate_points(cx, cy, points, count, std::cos(angle), std::sin(angle));
}

void rotate_points(int32 cx, int32 cy, pointd* points, int count, double c, double s) {
  for (int i = 0; i < count && points != nullptr; ++i) {
    const double dx = points[i].x - cx, dy = points[i].y - cy;
    // The fraction is lost on every call, so many small turns in a row drift away from one turn by
    // their total.
    points[i].x = trunc32(dx * c - dy * s + cx);
    points[i].y = trunc32(dx * s + dy * c + cy);
  }
}

void rotate_points(int32 cx, int32 cy, pointd* points, int count, double angle) {
  rotate_points(cx, cy, points, count, std::cos(angle), std::sin(angle));
}

void rotation::apply(point* points, int count) const {
  for (int i = 0; i < count && points != nullptr; ++i) {
    const double dx = static_cast<double>(points[i].x) - this->cx, dy = static_cast<double>(points[i].y) - this->cy;
    // Truncating before the centre is added can differ from rotate_points: with centre 10 and a
    // turned offset of -0.5 this gives 10, while rotate_points truncates 9.5 to 9.
    points[i].x = add32(trunc32(dx * this->cos - dy * this->sin), this->cx);
    points[i].y = add32(trunc32(dx * this->sin + dy * this->cos), this->cy);
  }
}

array<point3d> box3d::get_vertices() const {
  const point3d o(x, y, z);
  auto r = [&](double ex, double ey, double ez) { return turn(point3d(ex, ey, ez), angle_x, angle_y, angle_z); };
  // Turning is linear, so the far face is the near face moved by the turned z edge. Each far
  // corner therefore has the index of its near corner plus 4.
  const point3d c4 = o + r(0, 0, extent_z);
  array<point3d> v;
  v.add(o);
  v.add(o + r(extent_x, 0, 0));
  v.add(o + r(extent_x, extent_y, 0));
  v.add(o + r(0, extent_y, 0));
  v.add(c4);
  v.add(c4 + r(extent_x, 0, 0));
  v.add(c4 + r(extent_x, extent_y, 0));
  v.add(c4 + r(0, extent_y, 0));
  return v;
}

array<numeric_array<int>> box3d::get_faces() const {
  array<numeric_array<int>> faces;
  for (const auto& f : kFaces) faces.add(numeric_array<int>(f, f + 3));
  return faces;
}

// The corners are computed once and shared by the six faces; each polygon holds the three corners
// its row names.
point3d_array_array box3d::get_face_polygons() const {
  const array<point3d> v = get_vertices();
  point3d_array_array out;
  for (const auto& f : kFaces) {
    array<point3d> polygon;
    for (int i : f) polygon.add(v[i]);
    out.add(polygon);
  }
  return out;
}

// The centre is half the box's diagonal, turned and added to the origin corner: an unrotated box
// at zero with edges 2, 4 and 6 has it at (1, 2, 3).
point3d box3d::get_center() const {
  return point3d(x, y, z) + turn(point3d(extent_x / 2, extent_y / 2, extent_z / 2), angle_x, angle_y, angle_z);
}

int box3d::nearest_vertex(int32 px, int32 py) const {
  const array<point3d> v = get_vertices();
  int best = 0;
  double best_d = 0;
  for (int i = 0; i < v.get_size(); ++i) {
    // z is left out, so in an unrotated box corners 4-7 coincide with 0-3 and the strict
    // comparison below keeps the near one.
    const double d = std::hypot(v[i].x - px, v[i].y - py);
    if (i == 0 || d < best_d) best = i, best_d = d;
  }
  return best;
}

int box3d::nearest_vertex(double px, double py, double pz) const {
  const array<point3d> v = get_vertices();
  int best = 0;
  double best_d = 0;
  for (int i = 0; i < v.get_size(); ++i) {
    const double dx = v[i].x - px, dy = v[i].y - py, dz = v[i].z - pz;
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The test for i == 0 seeds best_d with a real distance, so its starting 0 is never compared.
    if (i == 0 || d < best_d) best = i, best_d = d;
  }
  return best;
}

point3d box3d::nearest_vertex_point(double px, double py, double pz) const {
  return get_vertices()[nearest_vertex(px, py, pz)];
}

void box3d::rotate(double cx, double cy, double cz, double ax, double ay, double az) {
  const point3d c(cx, cy, cz);
  // The origin corner is moved so that c lies at zero, turned, and moved back. The edge lengths
  // stay as they are.
  const point3d o = turn(point3d(x, y, z) - c, ax, ay, az) + c;
  x = o.x, y = o.y, z = o.z;
  angle_x += ax, angle_y += ay, angle_z += az;
}

namespace geometry {

int64 random_int64(int64 low, int64 high) {
  // Until the system object hands out its math department, draw through one of our own.
  static const math::math department;
  return department.random_int64(low, high);
}

// x and y come from two separate draws; a rectangle whose left equals its right gives that x each
// time.
point geometry::random_point(const rect& r) const {
  return point(low32(random_int64(r.left, r.right)), low32(random_int64(r.top, r.bottom)));
}

}  // namespace geometry
