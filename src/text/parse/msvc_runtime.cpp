// The Microsoft run-time and user32 behaviours the framework relies on, implemented without
// the process locale.
#include "text/parse/msvc_runtime.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

#include "text/parse/c_string.h"
#include "text/parse/number_digits.h"
#include "text/unicode/utf8.h"

namespace msvc {

// Reads numbers from text, writes numbers as text and formats argument lists, with results that do
// not depend on the process locale. The integer readers share digit_value and is_space, and atol
// is a clamp over strtoi64. Doubles go through std::from_chars and std::to_chars, or through the
// exact digit generator for the general form. Both wvsprintf overloads run one template, format,
// which parses each specifier into a spec and hands the argument to put_number or put_text. These
// write through a sink that stops at the capacity, so truncation is decided in one place.
int stricmp(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    const int cx = static_cast<unsigned char>(str::char_lower(static_cast<char>(*x)));
    const int cy = static_cast<unsigned char>(str::char_lower(static_cast<char>(*y)));
    // A shorter string ends the loop through its own terminator, so neither text is read past its
    // end: "ab" against "abc" gives 0 - 99 = -99.
    if (cx != cy || cx == 0) return cx - cy;
  }
}

namespace {

// Letters get their value whatever the base is, and 99 lies above the largest base, 36. Callers
// therefore need just one test, digit_value(c) < base, which also stops at the terminator.
inline int digit_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

}  // namespace

int64 strtoi64(const char* text, const char** end, int base, bool& overflow) {
  overflow = false;
  // Set before the argument checks, so the early return and the no-digits return both leave end at
  // the text.
  if (end) *end = text;
  if (!text || base < 0 || base == 1 || base > 36) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // The prefix is taken only when a hex digit follows. "0xg" is read as the number 0, with end at
  // the 'x'.
  if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) < 16) {
    p += 2;
    base = 16;
  } else if (base == 0) {
    // The leading 0 is not skipped: it counts as an octal digit, so a lone "0" still converts.
    // "010" gives 8.
    base = p[0] == '0' ? 8 : 10;
  }
  const unsigned char* digits = p;
  // A negative number may have a magnitude one larger, 2^63, which is INT64_MIN.
  const uint64 limit = negative ? static_cast<uint64>(INT64_MAX) + 1 : static_cast<uint64>(INT64_MAX);
  uint64 value = 0;
  for (int d; (d = digit_value(*p)) < base; ++p) {
    // Digits are still consumed after an overflow, so that end lands behind the whole number.
    if (overflow) continue;
    // Tests value * base + d > limit without computing the product, which could wrap. In base 10
    // with the positive limit, 922337203685477580 may be followed by 7 but not by 8.
    if (value > (limit - static_cast<uint64>(d)) / static_cast<uint64>(base)) {
      overflow = true;
      continue;
    }
    value = value * static_cast<uint64>(base) + static_cast<uint64>(d);
  }
  if (p == digits) return 0;  // nothing converted: end stays at the text
  if (end) *end = reinterpret_cast<const char*>(p);
  if (overflow) return negative ? INT64_MIN : INT64_MAX;
  return negative ? static_cast<int64>(0 - value) : static_cast<int64>(value);
}

int32 atol(const char* text) {
  bool overflow = false;
  const int64 v = strtoi64(text, nullptr, 10, overflow);
  // The overflow flag can be ignored: a result clamped to 64 bits is also outside 32 bits and is
  // clamped here with the same sign.
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32>(v);
}

int scan_hex(const char* text, uint32& value) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (is_space(*p)) ++p;
  if (*p == 0) return -1;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) < 16) p += 2;
  // Also reached after a sign with no digit behind it; value is written only on success.
  if (digit_value(*p) >= 16) return 0;
  uint32 v = 0;
  // Wraps modulo 2^32, so the last eight digits win: "123456789" gives 0x23456789.
  for (int d; (d = digit_value(*p)) < 16; ++p) v = v * 16 + static_cast<uint32>(d);
  value = negative ? 0 - v : v;
  return 1;
}

// The digits come from the exact decimal expansion of text/parse/number_digits.
int gcvt_s(char* out, std::size_t capacity, double value, int digits) {
  // The global function takes the digit count second and the capacity last, the reverse of this
  // one.
  return ::gcvt_s(out, digits, value, capacity) == 0 ? 0 : einval;
}

int print_fixed(char* out, std::size_t capacity, double value, int precision) {
  if (capacity == 0) return -1;
  out[0] = 0;
  // NaN and infinities get fixed spellings here and do not reach to_chars. The sign of a NaN needs
  // signbit, because comparing a NaN with 0 is false.
  const char* special = nullptr;
  if (std::isnan(value))
    special = std::signbit(value) ? "-nan(ind)" : "nan";
  else if (std::isinf(value))
    special = value < 0 ? "-inf" : "inf";
  if (special) {
    const std::size_t n = std::strlen(special);
    if (n + 1 > capacity) return -1;
    std::memcpy(out, special, n + 1);
    return static_cast<int>(n);
  }
  // to_chars writes no terminator, so one byte is held back for it.
  const auto r = std::to_chars(out, out + capacity - 1, value, std::chars_format::fixed, precision);
  if (r.ec != std::errc()) {
    // A failed to_chars may leave partial text behind.
    out[0] = 0;
    return -1;
  }
  *r.ptr = 0;
  return static_cast<int>(r.ptr - out);
}

// ---- wvsprintf --------------------------------------------------------------------------------

namespace {

// Characters beyond room are dropped silently. Since written never exceeds room, the terminator
// has a place when room is the capacity minus one.
template <typename C>
struct sink {
  C* out;
  std::size_t room;  // characters that may still be written, terminator excluded
  std::size_t written = 0;
  void put(C c) {
    if (written < room) out[written++] = c;
  }
  bool full() const { return written >= room; }
};

// A precision of -1 means none was given, which differs from an explicit 0: "%.0d" prints nothing
// for the value 0.
struct spec {
  bool left = false, alternate = false, zero = false;
  int width = 0, precision = -1;
};

// A count of zero or less writes nothing, so callers pass width minus length unchecked.
template <typename C>
void pad(sink<C>& s, int count, C fill) {
  for (; count > 0; --count) s.put(fill);
}

// Builds the digits backwards, then writes spaces, prefix, zeros and digits in that order. "%#08x"
// of 255 has a body of 4 characters, so 4 zeros go between prefix and digits: "0x0000ff".
template <typename C>
void put_number(sink<C>& s, const spec& f, uint64 magnitude, bool negative, unsigned base, bool upper) {
  char digits[24];
  int n = 0;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  do {
    digits[n++] = set[magnitude % base];
    magnitude /= base;
  } while (magnitude);
  if (f.precision == 0 && n == 1 && digits[0] == '0') n = 0;
  const int zeros = f.precision > n ? f.precision - n : 0;
  const char* prefix = negative ? "-" : (f.alternate && base == 16) ? (upper ? "0X" : "0x") : "";
  const int prefix_len = static_cast<int>(std::strlen(prefix));
  int body = prefix_len + zeros + n;
  // Left alignment or an explicit precision cancels zero filling: "%05.3d" of 7 gives two spaces
  // and "007".
  const bool zero_fill = f.zero && !f.left && f.precision < 0;
  if (!f.left && !zero_fill) pad(s, f.width - body, C(' '));
  for (const char* q = prefix; *q; ++q) s.put(C(*q));
  if (zero_fill) pad(s, f.width - body, C('0'));
  pad(s, zeros, C('0'));
  while (n) s.put(C(digits[--n]));
  if (f.left) pad(s, f.width - body, C(' '));
}

// Writes a narrow (UTF-8) text into a narrow sink.
void put_text(sink<char>& s, const spec& f, const char* text) {
  if (!text) text = "(null)";
  // The length is measured before the precision cuts it, so the text must be terminated even when
  // a precision is given. The precision counts bytes.
  std::size_t n = std::strlen(text);
  if (f.precision >= 0 && n > static_cast<std::size_t>(f.precision)) n = static_cast<std::size_t>(f.precision);
  const int fill = f.width - static_cast<int>(n);
  if (!f.left) pad(s, fill, ' ');
  for (std::size_t i = 0; i < n; ++i) s.put(text[i]);
  if (f.left) pad(s, fill, ' ');
}

void put_text(sink<char16_t>& s, const spec& f, const char16_t* text) {
  if (!text) text = u"(null)";
  std::size_t n = 0;
  while (text[n]) ++n;
  if (f.precision >= 0 && n > static_cast<std::size_t>(f.precision)) n = static_cast<std::size_t>(f.precision);
  const int fill = f.width - static_cast<int>(n);
  if (!f.left) pad(s, fill, u' ');
  for (std::size_t i = 0; i < n; ++i) s.put(text[i]);
  if (f.left) pad(s, fill, u' ');
}

// A UTF-16 text into a narrow sink: converted to UTF-8 through a bounded buffer.
void put_text(sink<char>& s, const spec& f, const char16_t* text) {
  if (!text) return put_text(s, f, "(null)");
  // One UTF-16 unit needs at most three UTF-8 bytes; a surrogate pair needs four for two units.
  char buffer[wvsprintf_limit * 3 + 1];
  std::size_t units = 0;
  while (text[units] && units < wvsprintf_limit) ++units;
  str::utf8_encode_units(buffer, text, static_cast<strsize>(units));
  // Width and precision apply after the conversion, so they count UTF-8 bytes and not UTF-16
  // units.
  put_text(s, f, buffer);
}

// A UTF-8 text into a wide sink: converted to UTF-16 through a bounded buffer.
void put_text(sink<char16_t>& s, const spec& f, const char* text) {
  if (!text) return put_text(s, f, u"(null)");
  // Well-formed UTF-8 never yields more UTF-16 units than it has bytes.
  char16_t buffer[wvsprintf_limit + 1];
  std::size_t bytes = 0;
  while (text[bytes] && bytes < wvsprintf_limit) ++bytes;
  str::decode_utf8_n(text, buffer, static_cast<int>(bytes));
  put_text(s, f, buffer);
}

template <typename C>
int format(C* out, std::size_t capacity, const C* format, std::va_list args) {
  if (!out || capacity == 0) return 0;
  if (capacity > wvsprintf_limit) capacity = wvsprintf_limit;
  sink<C> s{out, capacity - 1};
  constexpr bool wide = sizeof(C) != 1;
  for (const C* p = format; p && *p && !s.full(); ++p) {
    if (*p != C('%')) {
      s.put(*p);
      continue;
    }
    ++p;
    if (*p == C('%')) {
      s.put(*p);
      continue;
    }
    spec f;
    for (;; ++p) {
      if (*p == C('-')) f.left = true;
      else if (*p == C('#')) f.alternate = true;
      else if (*p == C('0')) f.zero = true;
      else break;
    }
    for (; *p >= C('0') && *p <= C('9'); ++p) f.width = f.width * 10 + static_cast<int>(*p - C('0'));
    if (*p == C('.')) {
      f.precision = 0;
      for (++p; *p >= C('0') && *p <= C('9'); ++p) f.precision = f.precision * 10 + static_cast<int>(*p - C('0'));
    }
    // Bounds the padding loops; no output is longer than this anyway.
    f.width = f.width > static_cast<int>(wvsprintf_limit) ? static_cast<int>(wvsprintf_limit) : f.width;
    char size = 0;  // 'h', 'l' or '6' for I64
    if (*p == C('h') || *p == C('l')) {
      size = static_cast<char>(*p++);
    } else if (p[0] == C('I') && p[1] == C('6') && p[2] == C('4')) {
      size = '6';
      p += 3;
    } else if (p[0] == C('I') && p[1] == C('3') && p[2] == C('2')) {
      // size stays 0, since a plain int argument is already 32 bits wide.
      p += 3;
    }
    const C type = *p;
    // The format ended inside a specifier; going on would step past its terminator.
    if (type == 0) break;
    switch (type) {
      case C('d'):
      case C('i'): {
        // 'l' also reads an int, because long has 32 bits on Windows. The type read must match
        // what the caller passed, or later arguments shift.
        const int64 v = size == '6' ? va_arg(args, long long) : static_cast<int64>(va_arg(args, int));
        // "%hd" of 65535 prints -1.
        const int64 w = size == 'h' ? static_cast<short>(v) : v;
        // Negating as unsigned gives the right magnitude even for INT64_MIN.
        put_number(s, f, w < 0 ? 0 - static_cast<uint64>(w) : static_cast<uint64>(w), w < 0, 10, false);
        break;
      }
      case C('u'):
      case C('x'):
      case C('X'): {
        uint64 v = size == '6' ? va_arg(args, unsigned long long) : static_cast<uint64>(va_arg(args, unsigned));
        if (size == 'h') v = static_cast<unsigned short>(v);
        put_number(s, f, v, false, type == C('u') ? 10 : 16, type == C('X'));
        break;
      }
      case C('p'): {
        spec g = f;
        // Pads pointers with leading zeros to 16 hex digits; an explicit precision is kept.
        if (g.precision < 0) g.precision = 16;
        put_number(s, g, reinterpret_cast<std::uintptr_t>(va_arg(args, void*)), false, 16, true);
        break;
      }
      case C('c'):
      case C('C'): {
        // %c is the form's own character width, %C (and %hc / %lc) the other one.
        const unsigned v = va_arg(args, unsigned);
        const bool other = type == C('C') || (wide ? size == 'h' : size == 'l');
        // A UTF-16 unit in the narrow form must become UTF-8, so it goes through put_text as a
        // one-unit string. A zero unit writes nothing, not even padding.
        if (!wide && other) {
          const char16_t unit[2] = {static_cast<char16_t>(v), 0};
          if (v) put_text(s, f, unit);
        } else {
          if (!f.left) pad(s, f.width - 1, C(' '));
          s.put(static_cast<C>(v));
          if (f.left) pad(s, f.width - 1, C(' '));
        }
        break;
      }
      case C('s'):
      case C('S'): {
        const bool other = type == C('S') ? size != (wide ? 'l' : 'h') : (wide ? size == 'h' : size == 'l');
        // Char text is the native kind of the narrow form and the other kind of the wide form,
        // hence the equality.
        if (other == wide)
          put_text(s, f, va_arg(args, const char*));
        else
          put_text(s, f, va_arg(args, const char16_t*));
        break;
      }
      default:
        // No argument is consumed here, so the following specifiers keep their own.
        s.put(type);
        break;
    }
  }
  out[s.written] = 0;
  return static_cast<int>(s.written);
}

}  // namespace

int wvsprintf(char* out, std::size_t capacity, const char* format_text, std::va_list args) {
  return format(out, capacity, format_text, args);
}

int wvsprintf(char16_t* out, std::size_t capacity, const char16_t* format_text, std::va_list args) {
  return format(out, capacity, format_text, args);
}

double atof(const char* text) {
  if (text == nullptr) return 0.0;
  while (is_space(static_cast<unsigned char>(*text))) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') {
    negative = *text == '-';
    ++text;
  }
  // from_chars accepts a minus of its own, so without this test "+-5" would be read as -5.
  if (*text == '+' || *text == '-') return 0.0;
  double value = 0.0;
  const auto result = std::from_chars(text, text + std::strlen(text), value);
  if (result.ec == std::errc::invalid_argument) return 0.0;
  // from_chars leaves value unchanged on a range error, so the result has to be set here.
  if (result.ec == std::errc::result_out_of_range) {
    // As the run-time: too large gives infinity, too small gives 0.
    const char* exponent = text;
    while (exponent != result.ptr && *exponent != 'e' && *exponent != 'E') ++exponent;
    const bool tiny = exponent != result.ptr && exponent[1] == '-';
    value = tiny ? 0.0 : HUGE_VAL;
  }
  return negative ? -value : value;
}

}  // namespace msvc
