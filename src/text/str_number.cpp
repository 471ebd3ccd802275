// Number texts that go with the everyday string functions: radix text of 64-bit values,
// hexadecimal readers and zero padding in place.
#include <algorithm>
#include <cstring>

#include "text/parse/number_parse.h"
#include "text/str.h"
#include "text/string_failure.h"

namespace str {

char* i64toa(char* buffer, int radix, int64 value) {
  if (buffer == nullptr) string_failure::invalid_argument("str::i64toa: null buffer");
  if (radix < 2 || radix > 36) string_failure::invalid_argument("str::i64toa: radix outside 2 to 36");
  if (value == 0) {
    buffer[0] = '0';
    buffer[1] = 0;
    return buffer;
  }
  // The magnitude in unsigned arithmetic, so the most negative value has one too.
  uint64 magnitude = value < 0 ? 0 - static_cast<uint64>(value) : static_cast<uint64>(value);
  char* p = buffer;
  while (magnitude != 0) {
    const auto digit = static_cast<int>(magnitude % static_cast<uint64>(radix));
    *p++ = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
    magnitude /= static_cast<uint64>(radix);
  }
  if (value < 0) *p++ = '-';
  *p = 0;
  std::reverse(buffer, p);
  return buffer;
}

string i64toa(int64 value) {
  char buffer[66];
  return string(i64toa(buffer, 10, value));
}

uint32 hex_to_uint(const string& text) {
  uint32 value = 0;
  for (strsize i = 0; i < text.get_length(); ++i) {
    const char c = text[i];
    const int digit = hex_digit_value(c);
    value = value * 16 + (digit >= 0 ? static_cast<uint32>(digit) : static_cast<uint32>(c - '0') & 0xF);
  }
  return value;
}

int64 hex_to_int64(const char* text) noexcept {
  if (text == nullptr) return -1;
  uint64 value = 0;
  int shift = 0;
  for (const char* p = text + std::strlen(text); p != text;) {
    const char c = *--p;
    // Lower-case digits only: an upper-case one fails like any other byte.
    const int digit = c >= 'A' && c <= 'F' ? -1 : hex_digit_value(c);
    if (digit < 0) return -1;
    if (shift < 64) value |= static_cast<uint64>(digit) << shift;
    shift += 4;
  }
  return static_cast<int64>(value);
}

void zero_pad_buffer(char* buffer, strsize width) noexcept {
  if (buffer == nullptr || width <= 0) return;
  const std::size_t length = std::strlen(buffer);
  if (length >= static_cast<std::size_t>(width)) return;
  const std::size_t pad = static_cast<std::size_t>(width) - length;
  std::memmove(buffer + pad, buffer, length + 1);
  std::memset(buffer, '0', pad);
}

}  // namespace str
