// regexp_byte_set and regexp_char_test: the matcher's byte-level shortcuts, a set of bytes and
// the one-table test of an expression node that matches exactly one character.
#pragma once

#include <bit>
#include <cstdint>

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

  // Bytes that can begin an accepted character.
  const regexp_byte_set& first_bytes() const { return m_first; }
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
