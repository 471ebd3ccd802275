// Integer readers over byte and UTF-16 texts.
#include "text/parse/number_parse.h"

#include <climits>

#include "text/parse/msvc_runtime.h"
#include "text/string.h"

namespace {

// Value of c as a digit of radix, or -1. Radix 10 takes only '0'-'9'; above 10 letters of
// either case count from 10.
inline int digit_of(unsigned c, int radix) {
  int d;
  if (c >= '0' && c <= '9')
    d = static_cast<int>(c - '0');
  else if (radix > 10 && c >= 'a' && c <= 'z')
    d = static_cast<int>(c - 'a') + 10;
  else if (radix > 10 && c >= 'A' && c <= 'Z')
    d = static_cast<int>(c - 'A') + 10;
  else
    return -1;
  // Rejects characters that are digits only in a larger radix, such as '9' in radix 8.
  return d < radix ? d : -1;
}

// The radix reader of the family: accumulates in T (wrapping), at most limit bytes
// (limit < 0: no limit), stopping at the first byte that is not a digit.
template <typename T>
T read_digits(const char* text, const char** end, int radix, strsize limit) {
  const char* p = text;
  T value = 0;
  // With a radix outside 1 to 36 nothing is read: the result is 0 and end stays at the text.
  if (radix >= 1 && radix <= 36) {
    // The limit is tested before the byte is read, so a counted text needs no terminator. Without
    // a limit the terminator stops the loop, as it is not a digit.
    for (; limit < 0 || p - text < limit; ++p) {
      const int d = digit_of(static_cast<unsigned char>(*p), radix);
      if (d < 0) break;
      value = static_cast<T>(value * static_cast<T>(radix) + static_cast<T>(d));
    }
  }
  if (end) *end = p;
  return value;
}

using u32w = uint32;  // 32-bit readers wrap as unsigned, then reinterpret

}  // namespace

namespace str {

bool bytes_from_hex(const char* text, std::size_t count, void* out) {
  auto* bytes = static_cast<byte*>(out);
  std::size_t digit = 0;
  // An odd count gives the first digit a byte of its own, as if a 0 stood before it: "abc" becomes
  // 0A BC. The output needs (count + 1) / 2 bytes, and bytes written before a bad digit remain.
  if (count % 2 == 1) {
    const int low = hex_digit_value(text[digit++]);
    if (low < 0) return false;
    *bytes++ = static_cast<byte>(low);
  }
  for (; digit < count; digit += 2) {
    const int high = hex_digit_value(text[digit]);
    // The second digit is not read when the first is bad, which may be the terminator. The -1 lets
    // one test cover both.
    const int low = high < 0 ? -1 : hex_digit_value(text[digit + 1]);
    if (low < 0) return false;
    *bytes++ = static_cast<byte>(high << 4 | low);
  }
  return true;
}


int to_int(const char* text) { return text ? to_int(text, nullptr) : 0; }

// Takes digits only: a leading space or sign gives 0 with end at the text. Values wrap at 32 bits,
// so "4294967295" gives -1. A null text leaves end unwritten.
int to_int(const char* text, const char** end) {
  if (!text) return 0;
  return static_cast<int>(read_digits<u32w>(text, end, 10, -1));
}

int to_int(const char* text, const char** end, int radix) {
  if (!text) return 0;
  return static_cast<int>(read_digits<u32w>(text, end, radix, -1));
}

int to_int_n(const char* text, const char** end, int radix, strsize count) {
  if (!text) return 0;
  // A negative count must become 0, because read_digits takes a negative limit as no limit.
  return static_cast<int>(read_digits<u32w>(text, end, radix, count < 0 ? 0 : count));
}

int to_int_n(const char* text, const char** end, strsize count) { return to_int_n(text, end, 10, count); }

int to_int_n(const char* text, strsize count) { return to_int_n(text, nullptr, 10, count); }

uint64 to_uint64(const char* text, const char** end) { return to_uint64(text, end, 10); }

uint64 to_uint64(const char* text, const char** end, int radix) {
  if (!text) return 0;
  return read_digits<uint64>(text, end, radix, -1);
}

uint64 to_uint64_n(const char* text, const char** end, int radix, strsize count) {
  if (!text) return 0;
  return read_digits<uint64>(text, end, radix, count < 0 ? 0 : count);
}

uint64 to_uint64_n(const char* text, const char** end, strsize count) { return to_uint64_n(text, end, 10, count); }

uint64 to_uint64_n(const char* text, strsize count) { return to_uint64_n(text, nullptr, 10, count); }

uint64 to_uint64(const char* text) {
  if (!text) return 0;
  // White space and digits share these 30 bytes: 28 spaces followed by "1234" give 12.
  constexpr strsize limit = 30;
  strsize used = 0;
  while (used < limit && msvc::is_space(static_cast<unsigned char>(text[used]))) ++used;
  return read_digits<uint64>(text + used, nullptr, 10, limit - used);
}

uint64 to_uint64(const string& text) {
  const char* p = text.c_str();
  const strsize length = text.get_length();
  strsize used = 0;
  while (used < length && msvc::is_space(static_cast<unsigned char>(p[used]))) ++used;
  return read_digits<uint64>(p + used, nullptr, 10, length - used);
}

// Unlike to_uint64, this skips no white space and has no length limit.
uint64 to_uint64_digits(const char* text) { return text ? read_digits<uint64>(text, nullptr, 10, -1) : 0; }

int64 to_int64(const char* text) {
  if (!text) return 0;
  constexpr strsize limit = 30;
  strsize used = 0;
  while (used < limit && msvc::is_space(static_cast<unsigned char>(text[used]))) ++used;
  const char* p = text + used;
  // Only a minus is recognised; "+5" gives 0.
  const bool negative = *p == '-';
  if (negative) ++p;  // the sign does not count against the limit
  const uint64 v = read_digits<uint64>(p, nullptr, 10, limit - used);
  return static_cast<int64>(negative ? 0 - v : v);
}

// Succeeds when at least one digit was read, and leaves value alone otherwise. Text after the
// digits is accepted, and large numbers wrap. Radix 0 passes the check but reads no digits, so it
// fails too.
bool try_to_int(const char* text, int& value, int radix) {
  if (!text || radix < 0 || radix == 1 || radix > 36) return false;
  const char* end = text;
  const int v = to_int(text, &end, radix);
  if (end == text) return false;
  value = v;
  return true;
}

bool try_to_int64(const char* text, int64& value, int radix) {
  if (!text || radix < 0 || radix == 1 || radix > 36) return false;
  const char* end = text;
  const uint64 v = to_uint64(text, &end, radix);
  if (end == text) return false;
  value = static_cast<int64>(v);
  return true;
}

bool try_to_int(const char* text, int& value) { return try_to_int(text, value, 10); }

bool try_to_int64(const char* text, int64& value) { return try_to_int64(text, value, 10); }

// Unlike try_to_int64, this accepts white space, a sign and a "0x" prefix, lets radix 0 choose the
// base, and fails on overflow instead of wrapping. Text after the number is still accepted.
bool try_parse_int64(const char* text, int64& value, int radix) {
  if (!text || radix < 0 || radix == 1 || radix > 36) return false;
  const char* end = text;
  bool overflow = false;
  const int64 v = msvc::strtoi64(text, &end, radix, overflow);
  if (end == text || overflow) return false;
  value = v;
  return true;
}

bool try_parse_int(const char* text, int& value, int radix) {
  int64 v = 0;
  if (!try_parse_int64(text, v, radix) || v > INT_MAX) return false;
  value = static_cast<int>(static_cast<uint32>(static_cast<uint64>(v)));  // negative values kept in 32 bits
  return true;
}

}  // namespace str

namespace wstr {

namespace {

// Narrower than msvc::is_space: vertical tab and form feed are not skipped.
inline bool is_wide_space(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// White space, sign and digits, each unit counted against budget (count - 1 when counted,
// no limit for count < 0).
uint64 read_signed(const char16_t* text, strsize count, int radix, const char16_t** end) {
  const char16_t* p = text;
  if (!text) {
    if (end) *end = text;
    return 0;
  }
  const bool counted = count >= 0;
  strsize budget = counted ? count - 1 : 0;
  // Called before each step forward, so p cannot pass the budget. A count of 5 allows four units,
  // spaces and sign included.
  auto take = [&] {
    if (!counted) return true;
    if (budget <= 0) return false;
    --budget;
    return true;
  };
  uint64 value = 0;
  bool negative = false;
  while (is_wide_space(*p)) {
    if (!take()) goto done;
    ++p;
  }
  if (*p == u'-' || *p == u'+') {
    if (!take()) goto done;
    negative = *p == u'-';
    ++p;
  }
  if (radix >= 1 && radix <= 36) {
    while (*p < 256) {
      const int d = digit_of(*p, radix);
      // The digit test comes first, so a unit that is not a digit costs no budget.
      if (d < 0 || !take()) break;
      value = value * static_cast<uint64>(radix) + static_cast<uint64>(d);
      ++p;
    }
  }
done:
  if (end) *end = p;
  // Negation is modulo 2^64, which the callers then reinterpret as signed.
  return negative ? 0 - value : value;
}

}  // namespace

int64 to_int64(const char16_t* text) { return static_cast<int64>(read_signed(text, -1, 10, nullptr)); }

int64 to_int64_n(const char16_t* text, strsize count, int radix, const char16_t** end) {
  // A negative count would mean no limit to read_signed. Counts of 0 and 1 both consume nothing.
  return static_cast<int64>(read_signed(text, count < 0 ? 0 : count, radix, end));
}

int to_int_n(const char16_t* text, strsize count) {
  // Keeps the low 32 bits, so larger values wrap rather than clamp: "4294967297" gives 1 when
  // count covers it.
  return static_cast<int>(static_cast<uint32>(read_signed(text, count < 0 ? 0 : count, 10, nullptr)));
}

int to_int(const char16_t* text) { return static_cast<int>(static_cast<uint32>(read_signed(text, -1, 10, nullptr))); }

}  // namespace wstr
