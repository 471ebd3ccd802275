// Cursor primitives of the text readers.
#include "text/parse/lexer.h"

#include <algorithm>
#include <cstring>

#include "object_model/exception/exception.h"
#include "object_model/memory/allocation.h"
#include "object_model/object.h"
#include "text/parse/number_parse.h"
#include "text/string.h"
#include "text/unicode/character.h"
#include "text/unicode/utf8.h"

namespace str {

namespace {

constexpr const char* premature_quote = "Quote character is required here, premature end";

// Length of the character at p: 0 at the NUL, -1 when a NUL cuts it.
inline int char_length(const char* p) { return utf8_sequence_length(p); }

// The same within a bound (null end: none), reading no byte at or past end: -2 when the
// character would end past end.
inline int bounded_length(const char* p, const char* end) {
  if (end && p >= end) return -2;
  const int n = utf8_trailing(*p) + 1;
  if (n == 0) return 0;
  if (end && end - p < n) return -2;
  for (int k = 1; k < n; ++k)
    if (p[k] == 0) return -1;
  return n;
}

// True when the byte at p may be used (null end: no bound).
inline bool within(const char* p, const char* end) { return !end || p < end; }

void append_code_point(string& out, uint32 code_point) {
  char bytes[4];
  // Never more than four: said to the optimiser too, which otherwise follows the string's
  // eight-byte copy past the end of the buffer (g++ 12 at -O3).
  const int n = std::min(utf8_encode_code_point(bytes, code_point), 4);
  out.append(bytes, n);
}

// The digit value of a decimal-digit (Nd) code point of the BMP: Nd code points come in runs
// of ten starting at zero, so the value is the distance from the start of the run, modulo 10.
int digit_value(int64 c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  int64 start = c;
  while (start > 0 && ch::is_digit(start - 1)) --start;
  return static_cast<int>((c - start) % 10);
}

// The shared scan of the quoted-value readers: the closing quote of the value at cursor
// (cursor on the opening quote), or null after reporting. end may be null (NUL-terminated).
const char* find_closing_quote(const char* cursor, const char* end) {
  const char quote = end && cursor >= end ? 0 : *cursor;
  if ((end && cursor >= end) || (quote != '"' && quote != '\'')) {
    throw_parsing_exception("Quote character is required here");
    return nullptr;
  }
  for (const char* p = cursor + 1;;) {
    const int len = bounded_length(p, end);
    if (len <= 0) {
      throw_parsing_exception(premature_quote);
      return nullptr;
    }
    if (*p == quote) return p;
    p += len;
  }
}

}  // namespace

// ---- white space and expected text ----------------------------------------------------------

void consume_spaces(const char*& cursor, const char* end) {
  for (;;) {
    const int len = bounded_length(cursor, end);
    if (len == 0 || len == -1 || (end && cursor >= end)) return;
    if (len == -2) {
      // The bytes past end are not ours to read, so a character cut by end cannot be told
      // apart from white space: the input ends too early either way.
      throw_parsing_exception("premature end");
      return;
    }
    if (!ch::is_whitespace(cursor, cursor + len)) return;
    cursor += len;
  }
}

void consume_spaces(const char*& cursor, int minimum) {
  int count = 0;
  for (int len; (len = char_length(cursor)) > 0 && ch::is_whitespace(cursor); cursor += len) ++count;
  if (count < minimum) throw_parsing_exception("Space is required");
}

bool begins_consume(const char*& cursor, const char* text) {
  if (!text) return true;
  const std::size_t n = std::strlen(text);
  if (std::strncmp(cursor, text, n) != 0) return false;
  cursor += n;
  return true;
}

void consume(const char*& cursor, char expected) {
  if (*cursor != expected) {
    throw_parsing_exception("Name does not match expected");
    if (*cursor == 0) return;  // never past the terminator
  }
  ++cursor;
}

void consume(const char*& cursor, const char* expected) {
  if (!expected || !*expected) return;
  const std::size_t n = std::strlen(expected);
  std::size_t same = 0;
  while (same < n && cursor[same] == expected[same]) ++same;
  if (same == n) {
    cursor += n;
    return;
  }
  throw_parsing_exception("Name does not match expected");
  // Under the marker the cursor moves by the expected length, but never past the terminator.
  std::size_t step = same;
  while (step < n && cursor[step] != 0) ++step;
  cursor += step;
}

string consume_nc_name(const char*& cursor) {
  if (char_length(cursor) <= 0 || !ch::is_letter(cursor)) {
    throw_parsing_exception("NCName required here");
    return string();
  }
  const char* p = cursor;
  for (int len; (len = char_length(p)) > 0; p += len) {
    if (*p == '_' || *p == '-') continue;
    if (!ch::is_letter_or_digit(p)) break;
  }
  string name(cursor, static_cast<strsize>(p - cursor));
  cursor = p;
  return name;
}

// ---- quoted values --------------------------------------------------------------------------

string consume_quoted_value(const char*& cursor) {
  const char* close = find_closing_quote(cursor, nullptr);
  if (!close) return string();
  string value(cursor + 1, static_cast<strsize>(close - cursor - 1));
  cursor = close + 1;
  return value;
}

string consume_quoted_value(const char*& cursor, const char* end) {
  const char* close = find_closing_quote(cursor, end);
  if (!close) return string();
  string value(cursor + 1, static_cast<strsize>(close - cursor - 1));
  cursor = close + 1;
  return value;
}

void consume_quoted_value(const char*& cursor, const char* end, char*& buffer, int& size) {
  const char* close = find_closing_quote(cursor, end);
  if (!close) {
    if (buffer && size > 0) buffer[0] = 0;
    size = 0;
    return;
  }
  const std::size_t length = static_cast<std::size_t>(close - cursor - 1);
  if (!buffer || size < 0 || length >= static_cast<std::size_t>(size))
    buffer = static_cast<char*>(memory_alloc(length + 1));
  std::memcpy(buffer, cursor + 1, length);
  buffer[length] = 0;
  size = static_cast<int>(length);
  cursor = close + 1;
}

void skip_quoted_value(const char*& cursor, const char* end) {
  if (const char* close = find_closing_quote(cursor, end)) cursor = close + 1;
}

string consume_quoted_value_escaped(const char*& cursor) {
  const char quote = *cursor;
  if (quote != '"' && quote != '\'') {
    throw_parsing_exception("Quote character is required here");
    return string();
  }
  string value;
  for (const char* p = cursor + 1;;) {
    if (*p == '\\') ++p;
    else if (*p == quote) {
      cursor = p + 1;
      return value;
    }
    const int len = char_length(p);
    if (len <= 0) {
      throw_parsing_exception(premature_quote);
      return string();
    }
    value.append(p, len);
    p += len;
  }
}

// ---- JSON strings ---------------------------------------------------------------------------

namespace {

// True when one of the eight bytes of word is zero (the classic SWAR test).
constexpr bool has_zero_byte(std::uint64_t word) {
  return ((word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull) != 0;
}

constexpr std::uint64_t repeated(unsigned char c) { return 0x0101010101010101ull * c; }

// The end of the run of ordinary characters of a JSON text from p: the first quote, backslash
// or NUL, the bound, or a character that a NUL or the bound cuts. Whole UTF-8 sequences are
// stepped over by the lead-byte table, so a quote byte inside a sequence does not close the text.
const char* json_run_end(const char* p, const char* end, char quote) {
  const std::uint64_t quotes = repeated(static_cast<unsigned char>(quote));
  const std::uint64_t backslashes = repeated('\\');
  for (;;) {
#ifdef __SSE2__
    // Sixteen bytes at a time while the bound leaves room, straight to the first byte that is
    // not an ordinary ASCII character.
    while (end && end - p >= 16) {
      const unsigned mask = json_text_stops16(p, quote);
      if (mask == 0) {
        p += 16;
        continue;
      }
      p += __builtin_ctz(mask);
      // A quote, backslash or NUL ends the run; a lead byte is stepped over with its sequence.
      if (static_cast<unsigned char>(*p) < 0x80) return p;
      const int len = bounded_length(p, end);
      if (len <= 0) return p;
      p += len;
    }
#endif
    // Eight ASCII bytes at a time while the bound leaves room; unbounded texts go bytewise, as
    // nothing past their terminator may be read.
    while (end && end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if ((word & 0x8080808080808080ull) != 0 || has_zero_byte(word) || has_zero_byte(word ^ quotes) ||
          has_zero_byte(word ^ backslashes))
        break;
      p += 8;
    }
    if (!within(p, end)) return p;
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      if (c == 0 || c == static_cast<unsigned char>(quote) || c == '\\') return p;
      ++p;
      continue;
    }
    const int len = bounded_length(p, end);
    if (len <= 0) return p;
    p += len;
  }
}

}  // namespace

void skip_json_string(const char*& cursor, const char* end) {
  const char quote = bounded_length(cursor, end) == 1 ? *cursor : 0;
  if (quote != '"' && quote != '\'') {
    throw_parsing_exception(premature_quote);
    return;
  }
  for (const char* p = cursor + 1;;) {
    p = json_run_end(p, end, quote);
    int len = bounded_length(p, end);
    if (len <= 0) break;
    if (*p == quote) {
      cursor = p + 1;
      return;
    }
    // a backslash
    ++p;
    len = bounded_length(p, end);
    if (len <= 0) break;
    if (*p == 'u') {
      for (int k = 1; k <= 4; ++k) {
        const int n = bounded_length(p + k, end);
        if (n == -2 || n == -1) {
          throw_parsing_exception(premature_quote);
          return;
        }
        if (n != 1 || !is_hex_digit(p[k])) {
          throw_parsing_exception("16 bit unicode expect here");
          return;
        }
      }
      len = 5;
    }
    p += len;
  }
  throw_parsing_exception(premature_quote);
}

bool consume_plain_json_string(const char*& cursor, const char* end, const char*& first, strsize& length) {
  if (!within(cursor, end) || (*cursor != '"' && *cursor != '\'')) return false;
  const char quote = *cursor;
  const char* stop = json_run_end(cursor + 1, end, quote);
  if (!within(stop, end) || *stop != quote) return false;
  first = cursor + 1;
  length = static_cast<strsize>(stop - first);
  cursor = stop + 1;
  return true;
}

string consume_json_string(const char*& cursor, const char* end) {
  const char quote = bounded_length(cursor, end) == 1 ? *cursor : 0;
  if (quote != '"' && quote != '\'') {
    throw_parsing_exception(premature_quote);
    return string();
  }
  string value;
  for (const char* p = cursor + 1;;) {
    // Ordinary characters are copied a run at a time.
    const char* stop = json_run_end(p, end, quote);
    if (stop != p) value.append(p, static_cast<strsize>(stop - p));
    p = stop;
    int len = bounded_length(p, end);
    if (len <= 0) break;
    if (*p == quote) {
      cursor = p + 1;
      return value;
    }
    // a backslash
    ++p;
    len = bounded_length(p, end);
    if (len <= 0) break;
    switch (*p) {
      case '"': value.append_char('"'); break;
      case 'n': value.append_char('\n'); break;
      case 'r': value.append_char('\r'); break;
      case 't': value.append_char('\t'); break;
      case 'b': value.append_char('\b'); break;
      case 'f': value.append_char('\f'); break;
      case 'u': {
        const char* q = p + 1;
        const uint32 unit = consume_hex4(q, end);
        if (unit == 0xFFFF && q < p + 5) {
          // a bad digit under the marker: the unit is taken as U+FFFF from where it stopped
          append_code_point(value, 0xFFFF);
          p = q;
          continue;
        }
        p = q;
        if (is_high_surrogate(unit)) {
          const char* r = p;
          const char* message = nullptr;
          uint32 low = 0;
          if (!(within(r, end) && *r == '\\')) {
            message = "expect back slash here (for low surrogate)";
          } else if (!(within(r + 1, end) && (r[1] == 'u' || r[1] == 'U'))) {
            message = "expect 'u' character here (for low surrogate)";
          } else {
            r += 2;
            low = consume_hex4(r, end);
            if (!is_low_surrogate(low)) message = "expect low surrogate";
          }
          if (message) {
            throw_parsing_exception(message);
            // Under the marker the lone high unit becomes U+FFFD and whatever followed it is
            // read as ordinary text, so nothing after it is lost.
            append_code_point(value, 0xFFFD);
            continue;
          }
          append_code_point(value, from_surrogates(static_cast<char16_t>(unit), static_cast<char16_t>(low)));
          p = r;
        } else if (is_low_surrogate(unit)) {
          append_code_point(value, 0xFFFD);  // a lone low unit has no UTF-8 form
        } else {
          append_code_point(value, unit);
        }
        continue;
      }
      default: value.append(p, len); break;
    }
    p += len;
  }
  throw_parsing_exception(premature_quote);
  return string();
}

// ---- hexadecimal digits and naturals --------------------------------------------------------

std::uint16_t consume_hex4(const char*& cursor, const char* end) {
  const char* p = cursor;
  unsigned value = 0;
  for (int k = 0; k < 4; ++k, ++p) {
    cursor = p;
    const int len = bounded_length(p, end);
    if (len == -2) {
      throw_parsing_exception("hexadecimal digit expected, premature end");
      return 0xFFFF;
    }
    if (len != 1 || !is_hex_digit(*p)) {
      throw_parsing_exception("hexadecimal digit expect expected here");
      return 0xFFFF;
    }
    value = value * 16 + static_cast<unsigned>(hex_digit_value(*p));
  }
  cursor = p;
  return static_cast<std::uint16_t>(value);
}

string consume_hex(const char*& cursor) {
  const char* p = cursor;
  while (is_hex_digit(*p)) ++p;
  if (p == cursor) {
    throw_parsing_exception("no hex consumed");
    return string();
  }
  string run(cursor, static_cast<strsize>(p - cursor));
  cursor = p;
  return run;
}

uint64 consume_natural(const char*& cursor, uint64 maximum, uint64 minimum) {
  if (maximum < minimum) throw invalid_argument_exception(get_thread_app(), "MAX should be greater than MIN");
  const char* p = cursor;
  uint64 value = 0;
  bool overflow = false;
  for (int len; (len = char_length(p)) > 0; p += len) {
    const int64 c = ch::code_point_at(p);
    if (c < 0 || c > 0xFFFF || !ch::is_digit(c)) break;
    // The full 64 bits are kept and an overflow saturates, so no run of digits can wrap
    // below a bound.
    const uint64 d = static_cast<uint64>(digit_value(c));
    if (value > (UINT64_MAX - d) / 10) overflow = true;
    value = overflow ? UINT64_MAX : value * 10 + d;
  }
  if (p == cursor) {
    throw_parsing_exception("empty natural found");
    return minimum;
  }
  cursor = p;
  if (value < minimum)
    throw_parsing_exception("natural less than MIN");
  else if (value > maximum || (overflow && maximum == UINT64_MAX))
    throw_parsing_exception("natural greater than MAX");
  return value;
}

}  // namespace str
