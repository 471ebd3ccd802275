// Row operations on premultiplied 32-bit pixels: solid fill and source-over.
#include "draw2d/pixel_rows.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__x86_64__)
#include <immintrin.h>
// Eight pixels at a time where the processor has AVX2: the four-pixel arithmetic below on both
// halves of a register. Answers how many pixels it composed (a multiple of eight).
__attribute__((target("avx2"), always_inline)) inline __m256i scaled_eights(__m256i d, __m256i s) {
  const __m256i keep =
      _mm256_sub_epi16(_mm256_set1_epi16(255), _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xFF), 0xFF));
  const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(d, keep), _mm256_set1_epi16(128));
  return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

__attribute__((target("avx2"))) int32 compose_eights(uint32* __restrict target, const uint32* __restrict source,
                                                     int32 count) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  int32 i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
    if (_mm256_testz_si256(s, s)) continue;
    __m256i* to = reinterpret_cast<__m256i*>(target + i);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(s, alpha), alpha)) == -1) {
      _mm256_storeu_si256(to, s);
      continue;
    }
    const __m256i d = _mm256_loadu_si256(to);
    const __m256i low = scaled_eights(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi8(s, zero));
    const __m256i high = scaled_eights(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi8(s, zero));
    _mm256_storeu_si256(to, _mm256_adds_epu8(_mm256_packus_epi16(low, high), s));
  }
  return i;
}

const bool has_avx2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

void fill_pixels(uint32* row, int32 count, uint32 pixel) {
  int32 i = 0;
#if defined(__SSE2__)
  // The rows a frame repaints are short: four pixels a store, without the library's set-up.
  const __m128i four = _mm_set1_epi32(static_cast<int>(pixel));
  for (; i + 4 <= count; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), four);
#endif
  for (; i < count; ++i) row[i] = pixel;
}

void compose_over_black_row(uint32* __restrict target, const uint32* __restrict source, int32 count) {
  int32 i = 0;
#if defined(__SSE2__)
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 4 <= count; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i), _mm_or_si128(s, alpha));
  }
#endif
  for (; i < count; ++i) target[i] = source[i] | 0xFF000000u;
}

void compose_over_row(uint32* __restrict target, const uint32* __restrict source, int32 count) {
  int32 i = 0;
#if defined(__x86_64__)
  if (has_avx2 && count >= 8) i = compose_eights(target, source, count);
#endif
#if defined(__SSE2__)
  // Four pixels at a time, each channel in a 16-bit lane: the same rounding as over() below, and
  // the saturated sum is the byte-wise one. Sprites are mostly clear margins and opaque bodies:
  // a block that is all one or the other needs no arithmetic.
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi16(255);
  const __m128i half = _mm_set1_epi16(128);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  auto scaled = [&](__m128i d, __m128i s) {
    const __m128i keep = _mm_sub_epi16(full, _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF));
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(d, keep), half);
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  };
  for (; i + 4 <= count; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, zero)) == 0xFFFF) continue;
    __m128i* to = reinterpret_cast<__m128i*>(target + i);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, alpha), alpha)) == 0xFFFF) {
      _mm_storeu_si128(to, s);
      continue;
    }
    const __m128i d = _mm_loadu_si128(to);
    const __m128i low = scaled(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero));
    const __m128i high = scaled(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero));
    _mm_storeu_si128(to, _mm_adds_epu8(_mm_packus_epi16(low, high), s));
  }
#else
  constexpr int32 run = 8;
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
#endif
  for (; i < count; ++i) {
    if (source[i] != 0) target[i] = over(target[i], source[i]);
  }
}

}  // namespace draw2d
