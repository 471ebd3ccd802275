// regexp_byte_set and regexp_char_test: the matcher's byte-level shortcuts, a set of bytes and
// the one-table test of an expression node that matches exactly one character.
#pragma once

#include <bit>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "object_model/types.h"

class char_class;

// 256 bits, one per byte value.
struct regexp_byte_set {
  std::uint64_t bits[4] = {};

  bool test(unsigned char b) const { return ((bits[b >> 6] >> (b & 63)) & 1) != 0; }
  void set(unsigned char b) { bits[b >> 6] |= std::uint64_t{1} << (b & 63); }
  void set_range(int low, int high) {
    for (int b = low; b <= high; ++b) set(static_cast<unsigned char>(b));
  }
  void add(const regexp_byte_set& other) {
    for (int i = 0; i < 4; ++i) bits[i] |= other.bits[i];
  }
  bool intersects(const regexp_byte_set& other) const {
    for (int i = 0; i < 4; ++i)
      if ((bits[i] & other.bits[i]) != 0) return true;
    return false;
  }
  bool any_in(int low, int high) const {
    for (int b = low; b <= high; ++b)
      if (test(static_cast<unsigned char>(b))) return true;
    return false;
  }
  int count() const {
    int n = 0;
    for (std::uint64_t w : bits) n += std::popcount(w);
    return n;
  }
};

// A byte set of a few ranges, searched for 16 bytes at a time: the first bytes of a pattern
// such as a digit or a letter class.
class regexp_byte_ranges {
public:
  static constexpr int max_ranges = 4;
  // False, and no ranges, when the set needs more than max_ranges of them.
  bool build(const regexp_byte_set& set);
  bool usable() const { return m_count > 0; }
  // The first position from p below end whose byte is in the set, else end.
  int32 find(const unsigned char* text, int32 p, int32 end) const;
  // The bytes at p to p + 15 that are in the set, bit i for p + i; all sixteen must be readable.
  std::uint32_t block(const unsigned char* text, int32 p) const {
#ifdef __SSE2__
    // A byte is in a range when its distance above the low end, taken modulo 256, is at most the
    // span: the unsigned minimum of the two is then the distance itself.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + p));
    __m128i hit = _mm_setzero_si128();
    for (int i = 0; i < m_count; ++i) {
      const __m128i d = _mm_sub_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(m_low[i])));
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_load_si128(reinterpret_cast<const __m128i*>(m_span[i]))), d));
    }
    return static_cast<std::uint32_t>(_mm_movemask_epi8(hit));
#else
    std::uint32_t bits = 0;
    for (int i = 0; i < 16; ++i) bits |= std::uint32_t{m_set.test(text[p + i])} << i;
    return bits;
#endif
  }

private:
  // Each range's low end and span (bytes in it minus one), repeated over sixteen bytes.
  alignas(16) unsigned char m_low[max_ranges][16] = {};
  alignas(16) unsigned char m_span[max_ranges][16] = {};
  int m_count = 0;
  regexp_byte_set m_set;
};

// Whether the character at a position is one that a class, a character escape or "." accepts,
// and how many bytes it takes. Every byte below 0xC0 is answered by the table; a lead byte of a
// multi-byte character is decoded unless no character it can begin is accepted.
class regexp_char_test {
public:
  static regexp_char_test for_class(const char_class& cls);
  // A meta kind that consumes one character ("." and the letter escapes); single_line is flag "s".
  // Built once per kind and flag, and shared.
  static const regexp_char_test& for_meta(int32 kind, bool single_line);
  static bool is_character_meta(int32 kind);

  // Bytes the character at p takes when it is accepted, else 0; p is below end.
  int32 match(const unsigned char* text, int32 p, int32 end) const {
    const std::uint8_t v = m_table[text[p]];
    return v != decode ? v : match_decoded(text, p, end);
  }

  // The end of the run of accepted one-byte characters from p, at most count of them: where a
  // byte that is refused, or that needs decoding, stands.
  int32 run_of_single_bytes(const unsigned char* text, int32 p, int32 end, int32 count) const {
    const int32 stop = end - p > count ? p + count : end;
    while (p < stop && m_table[text[p]] == 1) ++p;
    return p;
  }

  // Each byte's answer: 0 refused, 1 a one-byte character accepted, 2 to be decoded.
  const std::uint8_t* table() const { return m_table; }

  // Bytes that can begin an accepted character.
  const regexp_byte_set& first_bytes() const { return m_first; }
  // The most bytes an accepted character takes: 1 when every one is a single byte.
  int32 longest() const;
  // Whether every accepted character is an ASCII word character.
  bool only_ascii_word() const;

private:
  enum : std::uint8_t { no = 0, decode = 2 };  // 1: accepted, one byte
  static regexp_char_test make_meta(int32 kind, bool single_line);
  bool accepts(uint32 code) const;
  void fill_first_bytes();
  int32 match_decoded(const unsigned char* text, int32 p, int32 end) const;

  std::uint8_t m_table[256] = {};
  regexp_byte_set m_first;
  const char_class* m_class = nullptr;  // a class test, else the meta kind below
  int32 m_meta = 0;
  bool m_single_line = false;
};
