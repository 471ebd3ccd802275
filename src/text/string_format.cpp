// string_format: specifier parsing, the output buffer and the printers per argument kind.
#include "text/string_format.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "object_model/exception/exception.h"
#include "object_model/memory/allocation.h"

namespace {

// The buffer size is a multiple of this step. allocate_add_up adds one full step before rounding
// down, which leaves room for at least one byte after the text.
constexpr strsize growth_step = 1024;

[[noreturn]] void fail(const char* text) { throw simple_exception(nullptr, text); }

// Digits of an unsigned value in base 10 or 16 into `out` (at least 24 bytes); returns the count.
int unsigned_digits(uint64 value, char conversion, char* out) {
  const int base = (conversion == 'x' || conversion == 'X') ? 16 : 10;
  // std::to_chars writes no terminator and uses lower-case letters. The 20 decimal digits of the
  // largest uint64 fit in the 24 bytes, so the error code can be dropped.
  auto [end, ec] = std::to_chars(out, out + 24, value, base);
  (void)ec;
  if (conversion == 'X') {
    for (char* p = out; p != end; ++p) {
      if (*p >= 'a' && *p <= 'f') *p = static_cast<char>(*p - 'a' + 'A');
    }
  }
  return static_cast<int>(end - out);
}

bool is_conversion(char c) { return c != 0 && std::strchr("cdeEfgGiopsSuxX", c) != nullptr; }

}  // namespace

string_format::~string_format() { memory_free(m_buffer); }

void string_format::reset_specifier() {
  m_left_align = m_show_sign = m_alternate = m_zero_pad = false;
  m_width = -1;
  m_precision = -1;
  m_conversion = 0;
}

// Makes room for count more bytes and zeroes the unused rest, so the text stays terminated. With
// length 1000 and count 24, wanted is 2048 and the block becomes 2048 bytes; a block of exactly
// 1024 would leave no byte for the terminator.
void string_format::allocate_add_up(strsize count) {
  // The sum is taken in 64 bits so that a length near INT32_MAX reaches the check below instead of
  // overflowing.
  const int64 wanted = (m_capacity > 0 ? int64{m_length} : 0) + count + growth_step;
  const int64 fresh = wanted / growth_step * growth_step;
  if (fresh > INT32_MAX) throw memory_exception(nullptr);
  if (m_capacity > 0 && fresh < m_capacity) return;
  if (fresh != m_capacity) {
    void* block = m_buffer == nullptr ? memory_alloc_unaligned(static_cast<std::size_t>(fresh))
                                      : memory_realloc(m_buffer, static_cast<std::size_t>(fresh));
    if (block == nullptr) throw memory_exception(nullptr);
    m_buffer = static_cast<char*>(block);
    m_capacity = static_cast<strsize>(fresh);
  }
  std::memset(m_buffer + m_length, 0, static_cast<std::size_t>(m_capacity - m_length));
}

void string_format::append(const char* text) {
  if (text == nullptr) return;
  append(text, static_cast<strsize>(std::strlen(text)));
}

void string_format::append(const char* text, strsize count) {
  if (text == nullptr || count <= 0) return;
  try {
    allocate_add_up(count);
  } catch (...) {
    return;  // nothing is appended when the buffer cannot grow
  }
  std::memcpy(m_buffer + m_length, text, static_cast<std::size_t>(count));
  m_length += count;
}

void string_format::format_next(const char*& cursor) {
  for (;;) {
    const char c = *cursor;
    if (c == 0) fail("extra arguments provided to format");
    if (c == '%') {
      if (cursor[1] == '%') {
        append("%", 1);
        cursor += 2;
        continue;
      }
      ++cursor;
      return;
    }
    allocate_add_up(1);
    m_buffer[m_length++] = c;
    ++cursor;
  }
}

// m_state tells how far a specifier has been read: 0 nothing yet, 1 a '*' width is waiting, 2
// width done, 3 a '*' precision is waiting, 4 precision done. A plain specifier is parsed in one
// call, which returns false; a '*' leaves state 1 or 3 and raises here.
void string_format::check_argument_state(const char*& cursor) {
  if (m_state == 0 || m_state == 2 || m_state == 4) {
    if (!parse_argument_specifier(cursor)) return;
  }
  // No printer takes an argument as a '*' width or precision.
  if (m_state == 1 || m_state == 3) fail("width should plain int32_t");
  fail("missing argument value");
}

bool string_format::parse_argument_specifier(const char*& cursor) {
  const char* p = cursor;
  if (m_state == 0) {
    reset_specifier();
    // Flags may come in any order and may repeat. A leading zero is taken here, so "%08x" gives
    // zero padding and width 8.
    for (;; ++p) {
      if (*p == '-') m_left_align = true;
      else if (*p == '+') m_show_sign = true;
      else if (*p == '#') m_alternate = true;
      else if (*p == '0') m_zero_pad = true;
      else break;
    }
    if (*p == 0) fail("unfineshed argument specifier");
    if (*p == '*') {
      m_state = 1;
      cursor = p + 1;
      return true;
    }
    if (*p >= '0' && *p <= '9') {
      int32 width = 0;
      while (*p >= '0' && *p <= '9') {
        // The limit is tested before multiplying, so the value stays at or below 999999999;
        // further digits are passed over without changing it.
        if (width < 100000000) width = width * 10 + (*p - '0');
        ++p;
      }
      m_width = width;
    }
    if (*p == 0) fail("unfineshed argument specifier");
    m_state = 2;
  }
  if (m_state == 2) {
    if (*p == '.') ++p;
    if (*p == '*') {
      m_state = 3;
      cursor = p + 1;
      return true;
    }
    if (*p >= '0' && *p <= '9') {
      int32 precision = 0;
      while (*p >= '0' && *p <= '9') {
        if (precision < 100000000) precision = precision * 10 + (*p - '0');
        ++p;
      }
      m_precision = precision;
    }
    if (*p == 0) fail("unfineshed argument specifier");
    m_state = 4;
  }
  if (m_state != 4) fail("invalid state");
  // One length letter is accepted, so "%ld" passes, while the second 'l' of "%lld" is no
  // conversion letter and raises. The letter stored here is replaced by the conversion below.
  if (*p == 'L' || *p == 'h' || *p == 'l') {
    m_conversion = *p;
    ++p;
  }
  if (*p == 0) fail("unfineshed argument specifier");
  if (std::strncmp(p, "I64d", 4) == 0) {
    m_conversion = 'I';
    p += 4;
  } else if (is_conversion(*p)) {
    m_conversion = *p;
    ++p;
  } else {
    fail("unfineshed format specifier");
  }
  // Resetting the state lets the next argument start afresh, while the flags, width and conversion
  // remain for the printer that runs next.
  cursor = p;
  m_state = 0;
  return false;
}

void string_format::format_tail(const char*& cursor) {
  for (; *cursor != 0; ++cursor) {
    if (*cursor == '%') {
      // After the last argument "%%" is the one use of '%' allowed. Stepping onto its second '%'
      // lets the append below copy a single one, so "100%%" ends as "100%".
      if (cursor[1] != '%') fail("invalid format string: missing arguments");
      ++cursor;
    }
    append(cursor, 1);
  }
}

// Puts the pad character in front of the digits up to the width; a leading '-' stays in front
// of zero padding, as a number text must.
void string_format::append_padded(const char* digits, strsize count, char pad, bool sign_first) {
  // With digits "-42" and width 6 the sign goes first, three zeros follow, then "42", giving
  // "-00042". A width of -1 adds no padding.
  if (sign_first && pad == '0' && count > 0 && digits[0] == '-') {
    append(digits, 1);
    ++digits;
    --count;
    for (strsize n = count + 1; n < m_width; ++n) append(&pad, 1);
  } else {
    for (strsize n = count; n < m_width; ++n) append(&pad, 1);
  }
  append(digits, count);
}

void string_format::print(int value) {
  char digits[24];
  int count;
  if (m_conversion == 'x' || m_conversion == 'X') {
    // The cast to uint32 gives a negative value its 32-bit pattern: -1 prints as ffffffff, not as
    // sixteen digits.
    count = unsigned_digits(static_cast<uint32>(value), m_conversion, digits);
  } else {
    count = static_cast<int>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
  }
  append_padded(digits, count, m_zero_pad ? '0' : ' ', true);
}

void string_format::print(unsigned int value) {
  char digits[24];
  const int count = unsigned_digits(value, m_conversion, digits);
  if (m_zero_pad) append_padded(digits, count, '0', false);
  else append(digits, count);
}

void string_format::print_int64(int64 value) {
  char digits[24];
  int count;
  if (m_conversion == 'x' || m_conversion == 'X') {
    count = unsigned_digits(static_cast<uint64>(value), m_conversion, digits);
  } else {
    count = static_cast<int>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
  }
  if (m_zero_pad) append_padded(digits, count, '0', true);
  else append(digits, count);
}

void string_format::print_uint64(uint64 value) {
  char digits[24];
  const int count = unsigned_digits(value, m_conversion, digits);
  if (m_zero_pad) append_padded(digits, count, '0', false);
  else append(digits, count);
}

void string_format::print_int16(int value) {
  char digits[24];
  const int count = static_cast<int>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
  if (m_zero_pad) append_padded(digits, count, '0', true);
  else append(digits, count);
}

// Only x and X give digits here; other conversions append the byte itself as a character, so 65
// comes out as "A".
void string_format::print(unsigned char value) {
  if (m_conversion == 'x' || m_conversion == 'X') {
    char digits[24];
    const int count = unsigned_digits(value, m_conversion, digits);
    if (m_zero_pad) append_padded(digits, count, '0', false);
    else append(digits, count);
    return;
  }
  const char c = static_cast<char>(value);
  append(&c, 1);
}

void string_format::print(char value) {
  if (m_conversion == 'x' || m_conversion == 'X') {
    const char* hex = m_conversion == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
    // Without the cast a negative char would shift to a negative index. The byte 0xE9 gives 14 and
    // 9, so "e9".
    const auto byte_value = static_cast<unsigned char>(value);
    const char digits[2] = {hex[byte_value >> 4], hex[byte_value & 15]};
    append_padded(digits, 2, '0', false);
    return;
  }
  append(&value, 1);
}

void string_format::print(float value) {
  char text[400];
  const auto result = std::to_chars(text, text + sizeof text, static_cast<double>(value), std::chars_format::fixed, 6);
  append(text, static_cast<strsize>(result.ptr - text));
}

void string_format::print(double value) {
  char text[400];
  char* p = text;
  // The sign is written separately and the magnitude converted without it, so that '+' can stand
  // before a positive number when the flag asks for it.
  const bool negative = std::signbit(value) && !std::isnan(value);
  const double magnitude = std::fabs(value);
  if (m_precision < 0 && value == 0.0) {
    append("0.0", 3);
    return;
  }
  if (negative) *p++ = '-';
  else if (m_show_sign) *p++ = '+';
  std::to_chars_result result;
  if (m_precision < 0) {
    // At most 10 significant digits, the shorter of fixed and exponent form.
    result = std::to_chars(p, text + sizeof text, magnitude, std::chars_format::general, 10);
  } else {
    // Digits with `precision` places after the point; a point before the first digit gets "0".
    result = std::to_chars(p, text + sizeof text, magnitude, std::chars_format::fixed,
                           m_precision > 340 ? 340 : m_precision);
  }
  if (result.ec != std::errc{}) {
    // A large number with many places can exceed the 400 bytes: 1e100 with 340 places needs 442.
    // The whole text is then rewritten with six places, which fits, and p returns to its start
    // because value carries its own sign.
    result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    p = text;
  }
  char* end = result.ptr;
  if (m_precision < 0 && end > p && end[-1] == '.') --end;
  append(text, static_cast<strsize>(end - text));
}

void string_format::print(const void* pointer) {
  char digits[24];
  const auto value = reinterpret_cast<std::uintptr_t>(pointer);
  const int count = unsigned_digits(value, 'X', digits);
  // Pads to 16 digits whatever width the specifier gave. A null pointer yields the single digit 0
  // and so prints as 16 zeros.
  for (int n = count; n < 16; ++n) append("0", 1);
  append(digits, count);
}

string string_format::to_string() const { return string(m_buffer == nullptr ? "" : m_buffer, m_length); }
