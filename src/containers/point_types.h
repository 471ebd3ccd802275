// Plain point and rectangle values (2-D integer, double and 64-bit points, 3-D double points,
// 32-bit rectangles) and the rectangle operations with the Windows RECT meaning.
#pragma once

#include "object_model/types.h"

struct point {
  int32 x = 0;
  int32 y = 0;
  constexpr point() = default;
  constexpr point(int32 x_, int32 y_) : x(x_), y(y_) {}
  // x from the low 16 bits and y from the high 16 bits, each as a signed number.
  explicit constexpr point(uint32 packed)
      : x(static_cast<int16_t>(packed & 0xFFFFu)), y(static_cast<int16_t>(packed >> 16)) {}
  friend constexpr bool operator==(const point&, const point&) = default;
};

struct pointd {
  double x = 0;
  double y = 0;
  constexpr pointd() = default;
  constexpr pointd(double x_, double y_) : x(x_), y(y_) {}
  friend constexpr bool operator==(const pointd&, const pointd&) = default;
};

struct point64 {
  int64 x = 0;
  int64 y = 0;
  constexpr point64() = default;
  constexpr point64(int64 x_, int64 y_) : x(x_), y(y_) {}
  friend constexpr bool operator==(const point64&, const point64&) = default;
};

struct point3d {
  double x = 0;
  double y = 0;
  double z = 0;
  constexpr point3d() = default;
  constexpr point3d(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
  point3d& operator+=(const point3d& p) {
    x += p.x, y += p.y, z += p.z;
    return *this;
  }
  point3d& operator-=(const point3d& p) {
    x -= p.x, y -= p.y, z -= p.z;
    return *this;
  }
  // Writes the sum into result and returns it.
  point3d& add(const point3d& p, point3d& result) const {
    result = point3d(x + p.x, y + p.y, z + p.z);
    return result;
  }
  friend constexpr bool operator==(const point3d&, const point3d&) = default;
};

struct rect {
  int32 left = 0;
  int32 top = 0;
  int32 right = 0;
  int32 bottom = 0;
  constexpr rect() = default;
  constexpr rect(int32 l, int32 t, int32 r, int32 b) : left(l), top(t), right(r), bottom(b) {}
  // Empty as RECT is: no width or no height.
  constexpr bool is_empty() const { return right <= left || bottom <= top; }
  constexpr bool is_null() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  friend constexpr bool operator==(const rect&, const rect&) = default;
};

struct rectd {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  friend constexpr bool operator==(const rectd&, const rectd&) = default;
};

// IntersectRect: the common part; all zeros and false when the two do not meet.
bool intersect_rect(rect& out, const rect& a, const rect& b);
// UnionRect: the smallest rectangle holding both; an empty one contributes nothing; all zeros
// and false when both are empty.
bool union_rect(rect& out, const rect& a, const rect& b);

// Bounding box of count points from first (all zeros when count <= 0).
rect bounding_box(const point* first, int count);
rectd bounding_box(const pointd* first, int count);
