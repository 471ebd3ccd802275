// Integer readers over byte (UTF-8) and UTF-16 texts: decimal and radix 2-36, 32 and 64 bits,
// counted forms and try forms; hexadecimal digits and the bytes a hexadecimal text spells. They
// never throw and never read the process locale.
#pragma once

#include <cstddef>

#include "object_model/types.h"

namespace str {

// The value of a hexadecimal digit of either case; -1 for every other byte.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
constexpr bool is_hex_digit(char c) { return hex_digit_value(c) >= 0; }
// The count digits (either case) as bytes, two digits a byte in text order; an odd count reads
// as if a '0' stood before the first digit. out receives (count + 1) / 2 bytes. False at the
// first byte that is not a digit (a NUL included); out then holds only the bytes before it.
bool bytes_from_hex(const char* text, std::size_t count, void* out);

// Decimal, no sign, no white space; a null text gives 0.
int to_int(const char* text);
// As above; end receives the first byte not used (left untouched for a null text).
int to_int(const char* text, const char** end);
// Radix 1-36 (radix 1 reads only zeros); any other radix gives 0 and consumes nothing.
int to_int(const char* text, const char** end, int radix);
// At most count bytes are examined.
int to_int_n(const char* text, const char** end, int radix, strsize count);
int to_int_n(const char* text, const char** end, strsize count);
int to_int_n(const char* text, strsize count);

uint64 to_uint64(const char* text, const char** end);
uint64 to_uint64(const char* text, const char** end, int radix);
uint64 to_uint64_n(const char* text, const char** end, int radix, strsize count);
uint64 to_uint64_n(const char* text, const char** end, strsize count);
uint64 to_uint64_n(const char* text, strsize count);
// Skips leading white space; white space and digits together are limited to 30 bytes.
uint64 to_uint64(const char* text);
// Skips leading white space; reads up to the string's length.
uint64 to_uint64(const string& text);
// Decimal digits only: no white space, no limit.
uint64 to_uint64_digits(const char* text);
// White space (counted), an optional '-' (not counted), digits (counted); 30 bytes at most.
int64 to_int64(const char* text);

// Try forms: true (and the value stored) only when at least one byte was consumed.
bool try_to_int(const char* text, int& value, int radix);
bool try_to_int64(const char* text, int64& value, int radix);
bool try_to_int(const char* text, int& value);
bool try_to_int64(const char* text, int64& value);
// Over the standard text-to-signed-64-bit conversion (white space, sign, "0x" for radix 16 or 0;
// radix 0 chooses by prefix). Fails on no digits, on overflow of 64 bits, and (32-bit form)
// on values above 2147483647.
bool try_parse_int(const char* text, int& value, int radix);
bool try_parse_int64(const char* text, int64& value, int radix);

}  // namespace str

namespace wstr {

// UTF-16 readers: skip space, tab, CR and LF, take an optional '+' or '-', then digits; a unit
// of 256 or above ends the digits. In the counted forms count is the buffer size in units
// including its terminator (at most count - 1 units are used, white space and sign included).
int64 to_int64(const char16_t* text);
int64 to_int64_n(const char16_t* text, strsize count, int radix, const char16_t** end);
int to_int_n(const char16_t* text, strsize count);
int to_int(const char16_t* text);

}  // namespace wstr
