// Two-component geometry values: point, size (32-bit), point64, size64 (64-bit), pointd, sized
// (double), and the three-dimensional point3d. Plain values laid out as POINT and SIZE.
#pragma once

#include <cmath>
#include <compare>
#include <cstdint>

#include "object_model/types.h"

namespace geometry_detail {
// Integer sums wrap as the machine's do, without signed-overflow traps.
constexpr int32 add32(int32 a, int32 b) { return static_cast<int32>(static_cast<uint32>(a) + static_cast<uint32>(b)); }
// Unsigned subtraction is defined modulo 2^32 and the cast back reads the bits as signed:
// sub32(-2147483648, 1) gives 2147483647, where a plain signed subtraction would be undefined.
constexpr int32 sub32(int32 a, int32 b) { return static_cast<int32>(static_cast<uint32>(a) - static_cast<uint32>(b)); }
// The lowest value has no positive counterpart and maps to itself: 0 - 0x80000000 is 0x80000000
// again.
constexpr int32 neg32(int32 a) { return static_cast<int32>(0u - static_cast<uint32>(a)); }
// Keeps the low 32 bits of the product, so 65536 * 65536 gives 0.
constexpr int32 mul32(int32 a, int32 b) { return static_cast<int32>(static_cast<uint32>(a) * static_cast<uint32>(b)); }
constexpr int64 add64(int64 a, int64 b) { return static_cast<int64>(static_cast<uint64>(a) + static_cast<uint64>(b)); }
constexpr int64 sub64(int64 a, int64 b) { return static_cast<int64>(static_cast<uint64>(a) - static_cast<uint64>(b)); }
// The 0u widens to 64 bits before the subtraction, so the whole value is negated; INT64_MIN stays
// INT64_MIN.
constexpr int64 neg64(int64 a) { return static_cast<int64>(0u - static_cast<uint64>(a)); }
constexpr int64 mul64(int64 a, int64 b) { return static_cast<int64>(static_cast<uint64>(a) * static_cast<uint64>(b)); }
// Low 32 bits of a 64-bit number, as a signed number.
constexpr int32 low32(int64 v) { return static_cast<int32>(static_cast<uint32>(static_cast<uint64>(v))); }
// A double truncated toward zero into 32 bits; out-of-range values saturate and NaN gives 0,
// so no conversion is undefined.
inline int32 trunc32(double v) {
  // NaN must be caught first: it fails both range comparisons below and would reach the cast,
  // which is undefined for it.
  if (std::isnan(v)) return 0;
  if (v <= -2147483648.0) return INT32_MIN;
  // Also takes fractions above the limit: 2147483647.9 gives 2147483647, which is its truncated
  // value anyway. What passes both tests fits the cast.
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int32>(v);
}
// The same into 64 bits.
inline int64 trunc64(double v) {
  if (std::isnan(v)) return 0;
  if (v <= -9223372036854775808.0) return INT64_MIN;
  // A double cannot hold 2^63 - 1, so this constant rounds to 2^63, the first value out of range.
  // The next lower double is 2^63 - 1024, which still fits the cast.
  if (v >= 9223372036854775807.0) return INT64_MAX;
  return static_cast<int64>(v);
}
// The mask on x keeps a negative x from spilling into y's half: pack16(-2, 3) is 0x0003FFFE, while
// an unmasked -2 would fill the upper half with ones. Larger coordinates lose their high bits, so
// 65537 packs as 1.
constexpr uint32 pack16(int32 x, int32 y) {
  return (static_cast<uint32>(x) & 0xFFFFu) | ((static_cast<uint32>(y) & 0xFFFFu) << 16);
}
// Each half passes through uint32 first so that it widens with zeros: pack32(-1, 2) is
// 0x00000002FFFFFFFF. Widening the signed x directly would set all the upper bits and destroy y.
constexpr int64 pack32(int32 x, int32 y) {
  return static_cast<int64>(static_cast<uint64>(static_cast<uint32>(x)) |
                            (static_cast<uint64>(static_cast<uint32>(y)) << 32));
}
}  // namespace geometry_detail

// point converts from point64 and pointd, which themselves convert from point, so the names are
// needed before any of the three is complete.
struct point;
struct point64;
struct pointd;

// ---- 32-bit --------------------------------------------------------------------------------

struct size {
  int32 cx = 0;
  int32 cy = 0;
  constexpr size() = default;
  constexpr size(int32 cx_, int32 cy_) : cx(cx_), cy(cy_) {}
  constexpr void set(int32 cx_, int32 cy_) { cx = cx_, cy = cy_; }
  // cx * cy in 64 bits, negated when both are negative.
  constexpr int64 area() const {
    // Widening one factor before multiplying makes the product 64-bit, and two 32-bit factors
    // cannot overflow it. The area is thus positive only when both sides are: (3, 4) gives 12,
    // (-3, 4) gives -12, and (-3, -4) has the product 12 and is turned into -12.
    const int64 a = static_cast<int64>(cx) * cy;
    return cx < 0 && cy < 0 ? -a : a;
  }
  constexpr size& operator+=(const size& s) { cx = geometry_detail::add32(cx, s.cx), cy = geometry_detail::add32(cy, s.cy); return *this; }
  constexpr size& operator-=(const size& s) { cx = geometry_detail::sub32(cx, s.cx), cy = geometry_detail::sub32(cy, s.cy); return *this; }
  // The binary operators here and in the types below work on a copy through the compound ones, so
  // a change to the compound operator's overflow handling reaches both.
  constexpr size operator+(const size& s) const { size r = *this; return r += s; }
  constexpr size operator-(const size& s) const { size r = *this; return r -= s; }
  constexpr size operator-() const { return size(geometry_detail::neg32(cx), geometry_detail::neg32(cy)); }
  friend constexpr bool operator==(const size&, const size&) = default;
};

// The two-argument constructors differ by argument type: int32 values are kept, int64 values are
// cut to their low 32 bits and doubles saturate. A mixed pair, such as an int32 with a double, is
// ambiguous and does not compile, so cast both arguments to one type.
struct point {
  int32 x = 0;
  int32 y = 0;
  constexpr point() = default;
  constexpr point(int32 x_, int32 y_) : x(x_), y(y_) {}
  // The low 32 bits of each coordinate, unchecked.
  constexpr point(int64 x_, int64 y_) : x(geometry_detail::low32(x_)), y(geometry_detail::low32(y_)) {}
  // Saturates where the int64 constructor wraps: 3000000000.0 becomes 2147483647 here, while the
  // int64 value 3000000000 becomes -1294967296 there.
  point(double x_, double y_) : x(geometry_detail::trunc32(x_)), y(geometry_detail::trunc32(y_)) {}
  // Explicit because the conversion can lose the fraction and range. The body has to wait until
  // pointd is complete.
  explicit point(const pointd& p);
  explicit constexpr point(const point64& p);
  // x from the low 16 bits and y from the high 16 bits, each as a signed number.
  explicit constexpr point(uint32 packed)
      : x(static_cast<int16_t>(packed & 0xFFFFu)), y(static_cast<int16_t>(packed >> 16)) {}
  // Two consecutive signed 16-bit numbers in memory.
  explicit constexpr point(const int16_t* pair) : x(pair[0]), y(pair[1]) {}
  constexpr void set(int32 x_, int32 y_) { x = x_, y = y_; }
  constexpr void offset(int32 dx, int32 dy) { x = geometry_detail::add32(x, dx), y = geometry_detail::add32(y, dy); }
  constexpr point& operator+=(const point& p) { offset(p.x, p.y); return *this; }
  // Adding the wrapped negative equals a wrapped subtraction for every value, even the lowest: 0
  // minus -2147483648 gives -2147483648 either way.
  constexpr point& operator-=(const point& p) { offset(geometry_detail::neg32(p.x), geometry_detail::neg32(p.y)); return *this; }
  constexpr point& operator+=(const size& s) { offset(s.cx, s.cy); return *this; }
  constexpr point& operator-=(const size& s) { offset(geometry_detail::neg32(s.cx), geometry_detail::neg32(s.cy)); return *this; }
  constexpr point operator+(const point& p) const { point r = *this; return r += p; }
  constexpr point operator-(const point& p) const { point r = *this; return r -= p; }
  constexpr point operator+(const size& s) const { point r = *this; return r += s; }
  constexpr point operator-(const size& s) const { point r = *this; return r -= s; }
  constexpr point operator-() const { return point(geometry_detail::neg32(x), geometry_detail::neg32(y)); }
  // The window-message form: x in the low 16 bits, y in the high 16 bits.
  constexpr uint32 to_lparam() const { return geometry_detail::pack16(x, y); }
  // x in the low 32 bits, y in the high 32 bits.
  constexpr int64 to_int64() const { return geometry_detail::pack32(x, y); }
  friend constexpr bool operator==(const point&, const point&) = default;
};

// ---- 64-bit --------------------------------------------------------------------------------

struct size64 {
  int64 cx = 0;
  int64 cy = 0;
  constexpr size64() = default;
  constexpr size64(int64 cx_, int64 cy_) : cx(cx_), cy(cy_) {}
  // Implicit, since widening loses nothing. It also lets a size be added to or subtracted from a
  // size64 or point64 without a cast.
  constexpr size64(const size& s) : cx(s.cx), cy(s.cy) {}
  constexpr void set(int64 cx_, int64 cy_) { cx = cx_, cy = cy_; }
  constexpr int64 area() const {
    // Only the low 64 bits of the product are kept, so the sign rule of size::area holds as long
    // as the true product fits in 64 bits.
    const int64 a = geometry_detail::mul64(cx, cy);
    return cx < 0 && cy < 0 ? geometry_detail::neg64(a) : a;
  }
  constexpr size64& operator+=(const size64& s) { cx = geometry_detail::add64(cx, s.cx), cy = geometry_detail::add64(cy, s.cy); return *this; }
  constexpr size64& operator-=(const size64& s) { cx = geometry_detail::sub64(cx, s.cx), cy = geometry_detail::sub64(cy, s.cy); return *this; }
  constexpr size64 operator+(const size64& s) const { size64 r = *this; return r += s; }
  constexpr size64 operator-(const size64& s) const { size64 r = *this; return r -= s; }
  constexpr size64 operator-() const { return size64(geometry_detail::neg64(cx), geometry_detail::neg64(cy)); }
  friend constexpr bool operator==(const size64&, const size64&) = default;
  // Compares cx first and cy only on a tie, so (1, 9) comes before (2, 0). This is an order for
  // sorting, not a comparison of areas or a test that one size fits in another.
  friend constexpr auto operator<=>(const size64&, const size64&) = default;
};

struct point64 {
  int64 x = 0;
  int64 y = 0;
  constexpr point64() = default;
  constexpr point64(int64 x_, int64 y_) : x(x_), y(y_) {}
  constexpr point64(const point& p) : x(p.x), y(p.y) {}
  // Explicit, which keeps point64 + size unambiguous: the size can then convert only to size64. If
  // it could also become a point64 implicitly, both operator+ overloads would match equally well
  // and the sum would not compile.
  explicit constexpr point64(const size& s) : x(s.cx), y(s.cy) {}
  // Reads two elements, so the pointer must not be null and must have a second number behind it.
  explicit constexpr point64(const int16_t* pair) : x(pair[0]), y(pair[1]) {}
  constexpr void set(int64 x_, int64 y_) { x = x_, y = y_; }
  constexpr void offset(int64 dx, int64 dy) { x = geometry_detail::add64(x, dx), y = geometry_detail::add64(y, dy); }
  constexpr point64& operator+=(const point64& p) { offset(p.x, p.y); return *this; }
  constexpr point64& operator-=(const point64& p) { x = geometry_detail::sub64(x, p.x), y = geometry_detail::sub64(y, p.y); return *this; }
  constexpr point64& operator+=(const size64& s) { offset(s.cx, s.cy); return *this; }
  constexpr point64& operator-=(const size64& s) { x = geometry_detail::sub64(x, s.cx), y = geometry_detail::sub64(y, s.cy); return *this; }
  constexpr point64 operator+(const point64& p) const { point64 r = *this; return r += p; }
  constexpr point64 operator-(const point64& p) const { point64 r = *this; return r -= p; }
  constexpr point64 operator+(const size64& s) const { point64 r = *this; return r += s; }
  constexpr point64 operator-(const size64& s) const { point64 r = *this; return r -= s; }
  constexpr point64 operator-() const { return point64(geometry_detail::neg64(x), geometry_detail::neg64(y)); }
  // Only the low 16 bits of each coordinate survive: an x of 65541 (65536 + 5) is packed as 5.
  constexpr uint32 to_lparam() const { return geometry_detail::pack16(geometry_detail::low32(x), geometry_detail::low32(y)); }
  // Reading the halves back as signed numbers restores the coordinates only if both fit in 32
  // signed bits.
  constexpr int64 to_int64() const { return geometry_detail::pack32(geometry_detail::low32(x), geometry_detail::low32(y)); }
  friend constexpr bool operator==(const point64&, const point64&) = default;
  // Orders by x, then by y on a tie: (1, 9) comes before (2, 0).
  friend constexpr auto operator<=>(const point64&, const point64&) = default;
};

// ---- double --------------------------------------------------------------------------------

struct sized {
  double cx = 0;
  double cy = 0;
  constexpr sized() = default;
  constexpr sized(double cx_, double cy_) : cx(cx_), cy(cy_) {}
  constexpr sized(const size& s) : cx(s.cx), cy(s.cy) {}
  constexpr void set(double cx_, double cy_) { cx = cx_, cy = cy_; }
  // Follows the sign rule of size::area, without wrapping: (-2.5, -2) gives -5.
  constexpr double area() const { return cx < 0 && cy < 0 ? -(cx * cy) : cx * cy; }
  constexpr sized& operator+=(const sized& s) { cx += s.cx, cy += s.cy; return *this; }
  constexpr sized& operator-=(const sized& s) { cx -= s.cx, cy -= s.cy; return *this; }
  constexpr sized operator+(const sized& s) const { sized r = *this; return r += s; }
  constexpr sized operator-(const sized& s) const { sized r = *this; return r -= s; }
  constexpr sized operator-() const { return sized(-cx, -cy); }
  // Compares exactly, with no tolerance. Under the usual floating-point rules 0.0 equals -0.0, and
  // a size holding NaN does not equal even itself.
  friend constexpr bool operator==(const sized&, const sized&) = default;
};

struct pointd {
  double x = 0;
  double y = 0;
  constexpr pointd() = default;
  constexpr pointd(double x_, double y_) : x(x_), y(y_) {}
  // Every 32-bit integer is exact in a double, so converting to pointd and back to point returns
  // the same coordinates.
  constexpr pointd(const point& p) : x(p.x), y(p.y) {}
  // Explicit for the same reason as in point64: pointd + size must have a single path, through
  // sized.
  explicit constexpr pointd(const size& s) : x(s.cx), y(s.cy) {}
  // The low 32 bits of each coordinate as signed numbers, unchecked.
  explicit constexpr pointd(const point64& p) : x(geometry_detail::low32(p.x)), y(geometry_detail::low32(p.y)) {}
  // Differs from passing int64 values to the constructor, which converts the whole number:
  // 4294967301 gives 5 here but 4294967301.0 there.
  static constexpr pointd from_int64(int64 x_, int64 y_) { return pointd(geometry_detail::low32(x_), geometry_detail::low32(y_)); }
  // The casts to int16_t restore the signs: 0xFFFE0003 gives x = 3 and y = -2.
  explicit constexpr pointd(uint32 packed)
      : x(static_cast<int16_t>(packed & 0xFFFFu)), y(static_cast<int16_t>(packed >> 16)) {}
  explicit constexpr pointd(const int16_t* pair) : x(pair[0]), y(pair[1]) {}
  constexpr void set(double x_, double y_) { x = x_, y = y_; }
  constexpr void offset(double dx, double dy) { x += dx, y += dy; }
  constexpr pointd& operator+=(const pointd& p) { x += p.x, y += p.y; return *this; }
  constexpr pointd& operator-=(const pointd& p) { x -= p.x, y -= p.y; return *this; }
  constexpr pointd& operator+=(const sized& s) { x += s.cx, y += s.cy; return *this; }
  constexpr pointd& operator-=(const sized& s) { x -= s.cx, y -= s.cy; return *this; }
  constexpr pointd operator+(const pointd& p) const { pointd r = *this; return r += p; }
  constexpr pointd operator-(const pointd& p) const { pointd r = *this; return r -= p; }
  constexpr pointd operator+(const sized& s) const { pointd r = *this; return r += s; }
  constexpr pointd operator-(const sized& s) const { pointd r = *this; return r -= s; }
  constexpr pointd operator-() const { return pointd(-x, -y); }
  // Each coordinate truncated toward zero to 32 bits (saturating), then packed.
  uint32 to_lparam() const { return geometry_detail::pack16(geometry_detail::trunc32(x), geometry_detail::trunc32(y)); }
  // Converts through trunc32 before packing, so (-1.9, 3e9) is packed as -1 and 2147483647, and a
  // NaN coordinate is packed as 0.
  int64 to_int64() const { return geometry_detail::pack32(geometry_detail::trunc32(x), geometry_detail::trunc32(y)); }
  friend constexpr bool operator==(const pointd&, const pointd&) = default;
};

// Placed after pointd because it reads the members of p; inline lets several source files include
// this header without duplicate definitions.
inline point::point(const pointd& p) : x(geometry_detail::trunc32(p.x)), y(geometry_detail::trunc32(p.y)) {}
constexpr point::point(const point64& p) : x(geometry_detail::low32(p.x)), y(geometry_detail::low32(p.y)) {}

// ---- three dimensions ----------------------------------------------------------------------

struct point3d {
  double x = 0;
  double y = 0;
  double z = 0;
  constexpr point3d() = default;
  constexpr point3d(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
  constexpr point3d& operator+=(const point3d& p) { x += p.x, y += p.y, z += p.z; return *this; }
  constexpr point3d& operator-=(const point3d& p) { x -= p.x, y -= p.y, z -= p.z; return *this; }
  constexpr point3d operator+(const point3d& p) const { point3d r = *this; return r += p; }
  constexpr point3d operator-(const point3d& p) const { point3d r = *this; return r -= p; }
  // Writes the sum into result and returns it.
  point3d& add(const point3d& p, point3d& result) const {
    // All three sums are computed before the assignment, so result may be this point or p itself.
    result = point3d(x + p.x, y + p.y, z + p.z);
    return result;
  }
  // A new point: this one turned about the origin, first about z, then x, then y.
  point3d rotate(double angle_x, double angle_y, double angle_z) const;
  // Exact comparison of each coordinate: an x computed as 0.1 + 0.2 does not equal 0.3, so
  // computed points usually need a tolerance of the caller's own.
  friend constexpr bool operator==(const point3d&, const point3d&) = default;
};
