// Rotation in the plane and in space, the three-dimensional box, and the geometry object with
// its random point inside a rectangle.
#pragma once

#include "containers/array.h"
#include "containers/numeric_array.h"
#include "containers/point_array.h"
#include "object_model/object.h"
#include "values/point.h"
#include "values/rect.h"

// x cos(angle) - y sin(angle) and x sin(angle) + y cos(angle).
double rotated_x(double x, double y, double angle);
double rotated_y(double x, double y, double angle);

// Turn a run of points in place about the integer centre (cx, cy); each result is the whole
// sum truncated toward zero (so the double points also end on whole numbers).
void rotate_points(int32 cx, int32 cy, point* points, int count, double angle);
void rotate_points(int32 cx, int32 cy, point* points, int count, double cos_a, double sin_a);
void rotate_points(int32 cx, int32 cy, pointd* points, int count, double angle);
void rotate_points(int32 cx, int32 cy, pointd* points, int count, double cos_a, double sin_a);

// A precomputed plane rotation about an integer centre.
struct rotation {
  double cos = 1;
  double sin = 0;
  int32 cx = 0;
  int32 cy = 0;
  // The centre is added after the truncation.
  void apply(point* points, int count) const;
};

// A box in space: origin corner, rotation about the axes (radians) and edge lengths.
struct box3d {
  double x = 0;
  double y = 0;
  double z = 0;
  double angle_x = 0;
  double angle_y = 0;
  double angle_z = 0;
  double extent_x = 0;
  double extent_y = 0;
  double extent_z = 0;

  // The eight corners: near face 0-3 (z = 0 in box terms), far face 4-7.
  array<point3d> get_vertices() const;
  // Six faces, three corner indices each: a corner and the far ends of its two edges.
  array<numeric_array<int>> get_faces() const;
  // For each face, its corners in index order.
  point3d_array_array get_face_polygons() const;
  point3d get_center() const;
  // The nearest corner in the x-y plane, or in space; on a tie the lower index.
  int nearest_vertex(int32 px, int32 py) const;
  int nearest_vertex(double px, double py, double pz) const;
  point3d nearest_vertex_point(double px, double py, double pz) const;
  // Turns the box about (cx, cy, cz) by the angles, which are added to its own.
  void rotate(double cx, double cy, double cz, double ax, double ay, double az);
};

namespace geometry {

class geometry : virtual public object {
 public:
  geometry() = default;
  explicit geometry(quelm::application* app) : object(app) {}
  ~geometry() override = default;
  // x in [left, right] and y in [top, bottom], both bounds included; reversed bounds are
  // taken in either order.
  point random_point(const rect& r) const;
};

// A uniformly drawn integer of [low, high], both included (the bounds may come in either order).
int64 random_int64(int64 low, int64 high);

}  // namespace geometry
