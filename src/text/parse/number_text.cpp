// Texts of values: truth, decimal, signed, "%f" and hexadecimal texts, zero padding.
#include "text/parse/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "text/parse/c_string.h"
#include "text/parse/msvc_runtime.h"
#include "text/string.h"
#include "text/unicode/character.h"
#include "text/unicode/utf8.h"

namespace str {

namespace {

// Writes integers, floating-point values and raw bytes as text, and reads a text as a truth value.
// The from and signed_text overloads choose a type and hand the value to decimal or fixed, and the
// to_hex family does the same with hex. These three helpers fill a local buffer and build the
// result from just the bytes written. No state is kept between calls.
template <typename T>
string decimal(T value) {
  // The longest 64-bit values take 20 characters (20 digits, or a '-' and 19), so 24 bytes
  // suffice; to_chars writes no terminator, hence the length taken from r.ptr.
  char buffer[24];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return string(buffer, static_cast<strsize>(r.ptr - buffer));
}

string fixed(double value) {
  // Large enough for every finite double: a huge value is printed whole, never cut.
  char buffer[msvc::fixed_text_capacity];
  const int n = msvc::print_fixed(buffer, sizeof buffer, value);
  return string(buffer, n < 0 ? 0 : n);
}

const char* hex_digits(bool upper) { return upper ? "0123456789ABCDEF" : "0123456789abcdef"; }

// Digits must be the number of hexadecimal digits in T (8 for 32 bits, 16 for 64), as it sizes the
// buffer.
template <typename T, int Digits>
string hex(T value, bool lower) {
  char buffer[Digits];
  char* p = buffer + Digits;
  const char* set = hex_digits(!lower);
  // Digits come out lowest first, so the buffer fills from its end: 0x1A3 stores '3', 'A', '1'.
  // Testing after the body makes 0 give "0".
  do {
    *--p = set[value & 0xF];
    value >>= 4;
  } while (value != 0 && p > buffer);
  return string(p, static_cast<strsize>(buffer + Digits - p));
}

}  // namespace

bool to_bool(string text) {
  const char* begin = text.c_str();
  const char* end = begin + text.get_length();
  for (int len; begin < end && (len = utf8_sequence_length(begin)) > 0 && ch::is_whitespace(begin);) begin += len;
  while (end > begin) {
    const char* prev = utf8_prev(begin, end);
    // Trimming from the end stops at a cut character, whose sequence length does not land exactly
    // on end.
    if (!prev || prev + utf8_sequence_length(prev) != end || !ch::is_whitespace(prev)) break;
    end = prev;
  }
  if (begin == end) return false;
  const string word(begin, static_cast<strsize>(end - begin));
  for (const char* yes : {"yes", "true", "on", "enable", "enabled", "check", "checked"})
    if (msvc::stricmp(word.c_str(), yes) == 0) return true;
  // A number: any non-zero digit makes it true, however many digits it has.
  const char* p = word.c_str();
  const char* stop = p + word.get_length();
  // A lone sign leaves no digits and so gives false, as does "-0"; "0.5" is false too because '.'
  // is not a digit.
  if (*p == '+' || *p == '-') ++p;
  bool non_zero = false;
  for (; p < stop; ++p) {
    if (*p < '0' || *p > '9') return false;
    non_zero = non_zero || *p != '0';
  }
  return non_zero;
}

string from(int value) { return decimal(value); }
string from(uint32 value) { return decimal(value); }
string from(int64 value) { return decimal(value); }
string from(const uint64& value) { return decimal(value); }
string from(const double& value) { return fixed(value); }
string from(const float& value) { return fixed(static_cast<double>(value)); }

string from(long long value) { return decimal(value); }
string from(unsigned long long value) { return decimal(value); }

string signed_text(int value) {
  if (value > 0) return "+" + decimal(value);
  return decimal(value);
}

string signed_text(double value) {
  if (value > 0) return "+" + fixed(value);
  if (value < 0) return fixed(value);
  // Both zeros and NaN fail the two comparisons and end here.
  return string("0.0");
}

string zero_pad(const string& text, strsize width) {
  string copy(text);
  zero_pad_in_place(copy, width);
  return copy;
}

void zero_pad_in_place(string& text, strsize width) {
  const strsize length = text.get_length();
  if (length >= width) return;
  // Zeros go before the whole text, sign included: "-5" at width 4 becomes "00-5".
  string padded('0', width - length);
  padded += text;
  text = padded;
}

string hex_text(const void* bytes, strsize size, bool upper) {
  string out;
  if (size <= 0) return out;
  const char* set = hex_digits(upper);
  const auto* in = static_cast<const byte*>(bytes);
  char* p = out.get_buffer(size * 2);
  for (strsize i = 0; i < size; ++i) {
    p[2 * i] = set[in[i] >> 4];
    p[2 * i + 1] = set[in[i] & 0xF];
  }
  // The bytes were written straight into the buffer, so the length has to be set here: two
  // characters for each input byte.
  out.release_buffer(size * 2);
  return out;
}

string hex_text(std::string_view bytes, bool upper) {
  return hex_text(bytes.data(), static_cast<strsize>(bytes.size()), upper);
}

string to_hex(uint32 value) { return hex<uint32, 8>(value, false); }
string to_lower_hex(uint32 value) { return hex<uint32, 8>(value, true); }
string to_hex(uint64 value) { return hex<uint64, 16>(value, false); }
string to_lower_hex(uint64 value) { return hex<uint64, 16>(value, true); }

string to_hex(unsigned long long value) { return to_hex(static_cast<uint64>(value)); }
string to_lower_hex(unsigned long long value) { return to_lower_hex(static_cast<uint64>(value)); }

int highest_bit(uint32 value) {
  // Scanning down from bit 31 makes the first hit the highest: 0x50 gives 6.
  for (int bit = 31; bit >= 0; --bit)
    if (value & (1u << bit)) return bit;
  return -1;
}

bool is_escaped(const char* text, strsize index) {
  // Counting the run of backslashes in one pass gives the same answer as the recursive test.
  strsize run = 0;
  while (index - run > 0 && text[index - run - 1] == '\\') ++run;
  // Backslashes pair up from the left, so only an odd run leaves one to escape this byte: three
  // before a quote escape it, two do not.
  return run % 2 == 1;
}

}  // namespace str
