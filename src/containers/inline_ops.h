// Small value operations shared by the drawing, imaging and file layers: ordering predicates, a
// size's area, a four-float vector and a scan for the first dot of a name.
#pragma once

#include <cstddef>

#include "containers/container_errors.h"
#include "object_model/memory/allocation.h"
#include "object_model/types.h"

inline bool less_int(int32 a, int32 b) { return a < b; }
inline bool less_double(double a, double b) { return a < b; }
inline bool greater_double(double a, double b) { return a > b; }
inline bool less_int64(int64 a, int64 b) { return a < b; }
inline bool greater_int64(int64 a, int64 b) { return a > b; }
// True when v fits in 32 bits and is below n.
inline bool index_below_count(uint64 v, uint32 n) { return (v >> 32) == 0 && static_cast<uint32>(v) < n; }

// width * height, negative whenever a side is negative (both negative included).
inline int64 size_area(int32 cx, int32 cy) {
  const int64 area = static_cast<int64>(cx) * cy;
  return cx < 0 && cy < 0 ? -area : area;
}

// The index just after the first "." at or after start; the text's length when there is none,
// start when the text ends there.
strsize index_after_first_dot(const char* text, strsize start);

// Four floats in one 16-byte-aligned value, for the image filters.
class alignas(16) float4 {
public:
  float4() = default;
  float4(float a, float b, float c, float d) : m_lane{a, b, c, d} {}

  void zero() { m_lane[0] = m_lane[1] = m_lane[2] = m_lane[3] = 0.0f; }
  void splat(float f) { m_lane[0] = m_lane[1] = m_lane[2] = m_lane[3] = f; }
  void store(const float4& v) { *this = v; }
  float4& add(const float4& v) {
    for (int i = 0; i < 4; ++i) m_lane[i] += v.m_lane[i];
    return *this;
  }
  float4& subtract(const float4& v) {
    for (int i = 0; i < 4; ++i) m_lane[i] -= v.m_lane[i];
    return *this;
  }
  float4 multiply(const float4& v) const {
    return float4(m_lane[0] * v.m_lane[0], m_lane[1] * v.m_lane[1], m_lane[2] * v.m_lane[2], m_lane[3] * v.m_lane[3]);
  }
  float4 scale(float f) const { return float4(m_lane[0] * f, m_lane[1] * f, m_lane[2] * f, m_lane[3] * f); }
  float operator[](int i) const { return m_lane[i]; }

  // Framework blocks are 16-byte aligned.
  static void* operator new(std::size_t size) { return container_error::checked(memory_alloc(size)); }
  static void operator delete(void* block) noexcept { memory_free(block); }
  static void* operator new[](std::size_t size) { return container_error::checked(memory_alloc(size)); }
  static void operator delete[](void* block) noexcept { memory_free(block); }

private:
  float m_lane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(float4) == 16 && alignof(float4) == 16);
