// Row operations on premultiplied 32-bit pixels: solid fill and source-over.
#include "draw2d/pixel_rows.h"

#include <algorithm>
#include <cstring>

namespace draw2d {

namespace {

constexpr uint32 pair_mask = 0x00FF00FFu;
constexpr uint32 pair_half = 0x00800080u;

// Two channels of a pixel at once, each in its own 16-bit half: x × a / 255 rounded to nearest.
inline uint32 scale_pair(uint32 pair, uint32 a) {
  uint32 t = pair * a + pair_half;
  t += (t >> 8) & pair_mask;
  return (t >> 8) & pair_mask;
}

// Two channel sums, each held to 255.
inline uint32 add_pair_saturated(uint32 a, uint32 b) {
  uint32 t = a + b;
  t |= 0x01000100u - ((t >> 8) & pair_mask);
  return t & pair_mask;
}

inline uint32 over(uint32 d, uint32 s) {
  const uint32 keep = 255 - (s >> 24);
  const uint32 rb = add_pair_saturated(scale_pair(d & pair_mask, keep), s & pair_mask);
  const uint32 ag = add_pair_saturated(scale_pair((d >> 8) & pair_mask, keep), (s >> 8) & pair_mask);
  return rb | ag << 8;
}

}  // namespace

void fill_pixels(uint32* row, int32 count, uint32 pixel) {
  if (count > 0) std::fill_n(row, count, pixel);
}

void compose_over_row(uint32* __restrict target, const uint32* __restrict source, int32 count) {
  // Sprites are mostly clear margins and opaque bodies: a run of eight that is all one or the
  // other needs no arithmetic; the rest is one branch-free block the compiler can vectorise.
  constexpr int32 run = 8;
  int32 i = 0;
  for (; i + run <= count; i += run) {
    uint32 any = 0, all = ~0u;
    for (int32 k = 0; k < run; ++k) {
      any |= source[i + k];
      all &= source[i + k];
    }
    if (any == 0) continue;
    if ((all >> 24) == 0xFF) {
      std::memcpy(target + i, source + i, sizeof(uint32) * run);
      continue;
    }
    for (int32 k = 0; k < run; ++k) target[i + k] = over(target[i + k], source[i + k]);
  }
  for (; i < count; ++i) {
    if (source[i] != 0) target[i] = over(target[i], source[i]);
  }
}

}  // namespace draw2d
