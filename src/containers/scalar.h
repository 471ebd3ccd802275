// Scalar helpers with the framework's tie and NaN rules, maximum-value constants and the UTF-8
// character length at a text position.
#pragma once

#include "object_model/types.h"
#include "text/unicode/utf8.h"

// On a tie the first operand.
inline unsigned int min(const unsigned int& a, const unsigned int& b) { return b < a ? b : a; }
// On a tie the second operand.
inline int min(const int& a, const int& b) { return a < b ? a : b; }
// a < b ? a : b, so a NaN pair gives the second operand.
inline float min(const float& a, const float& b) { return a < b ? a : b; }
inline double min(const double& a, const double& b) { return a < b ? a : b; }
// On a tie the second operand.
inline unsigned int max(const unsigned int& a, const unsigned int& b) { return a > b ? a : b; }
inline double max(const double& a, const double& b) { return a > b ? a : b; }

template <class T>
struct numeric_info;
template <>
struct numeric_info<unsigned char> {
  static constexpr unsigned char get_maximum_value() { return 255; }
};
template <>
struct numeric_info<unsigned short> {
  static constexpr unsigned short get_maximum_value() { return 65535; }
};
template <>
struct numeric_info<int> {
  static constexpr int get_maximum_value() { return 2147483647; }
};

// Negative values negated; the most negative value comes back unchanged.
inline int32 abs_value(int32 a) { return a < 0 ? static_cast<int32>(0u - static_cast<uint32>(a)) : a; }
inline int64 abs_value(int64 a) { return a < 0 ? static_cast<int64>(0ull - static_cast<uint64>(a)) : a; }
inline int32 clamp_non_negative(int32 a) { return a < 0 ? 0 : a; }

// Bytes of the character at p: 0 at the end of the text, -1 when a NUL cuts the sequence, else
// 1 to 6 by the lead byte (only NUL is looked for in the bytes that follow).
inline int utf8_char_length(const char* p) { return str::utf8_sequence_length(p); }
