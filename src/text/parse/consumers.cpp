// Word, comment and character consumers.
#include "text/parse/consumers.h"

#include <cstring>

#include "text/parse/c_string.h"
#include "text/parse/lexer.h"
#include "text/parse/msvc_runtime.h"
#include "text/parse/number_parse.h"
#include "text/string.h"
#include "text/unicode/utf8.h"

namespace str {

namespace {

inline bool space_byte(char c) { return msvc::is_space(static_cast<unsigned char>(c)); }

// The bytes from cursor to end, or to the NUL when end is null (or when a NUL comes first).
string copy_from_cursor(const char* cursor, const char* end) {
  const char* p = cursor;
  while ((!end || p < end) && *p) ++p;
  return string(cursor, static_cast<strsize>(p - cursor));
}

// Runs a splitter of the string form on a copy of the bounded text, then moves the cursor by the
// number of bytes the splitter removed from the front. With "ab cd", consume_word leaves " cd":
// the length goes from 5 to 3 and the cursor moves 2. A splitter must therefore only cut from the
// front.
template <string (*Split)(string&)>
string split_cursor(const char*& cursor, const char* end) {
  string text = copy_from_cursor(cursor, end);
  const strsize before = text.get_length();
  string word = Split(text);
  cursor += before - text.get_length();
  return word;
}

}  // namespace

string consume_xml_comment(const char*& cursor) {
  consume(cursor, "<!--");
  string comment;
  for (;;) {
    // The compare stops at a NUL, so it reads nothing past a text that ends in "-" or "--".
    if (std::strncmp(cursor, "-->", 3) == 0) break;
    const int len = utf8_sequence_length(cursor);
    if (len <= 0) break;  // the NUL, or a character cut by it: the end marker is missing
    comment.append(cursor, len);
    cursor += len;
  }
  // After a missing end marker this call does the reporting; if the report does not throw, the
  // text gathered so far is returned.
  consume(cursor, "-->");
  return comment;
}

bool begins_xml_comment(const char* text) { return text && std::strncmp(text, "<!-", 3) == 0; }

// A null or empty prefix matches without moving. The terminator differs from every prefix byte
// compared, so the cursor cannot pass it.
bool eat_prefix(const char*& cursor, const char* prefix) {
  for (const char* q = prefix; q && *q; ++q, ++cursor)
    if (*cursor != *q) return false;
  return true;
}

bool eat_prefix_ci(const char*& cursor, const char* prefix) {
  for (const char* q = prefix; q && *q; ++q, ++cursor)
    if (str::char_lower(*cursor) != str::char_lower(*q)) return false;
  return true;
}

string consume_word(string& text) {
  const char* start = text.c_str();
  const char* p = start;
  while (*p && space_byte(*p)) ++p;
  // With nothing but white space, text keeps it, so the cursor forms do not move either.
  if (!*p) return string();
  const char* w = p;
  while (*p && !space_byte(*p)) ++p;
  string word(w, static_cast<strsize>(p - w));
  // The word is copied out first because start and p point into the text replaced here. The
  // separator stays: "  ab cd" gives "ab" and leaves " cd".
  text = text.mid(static_cast<strsize>(p - start));
  return word;
}

string consume_word(const char*& cursor) { return split_cursor<consume_word>(cursor, nullptr); }

string consume_word(const char*& cursor, const char* end) { return split_cursor<consume_word>(cursor, end); }

string consume_quoted_or_word(string& text) {
  const char* start = text.c_str();
  const char* quote = std::strchr(start, '"');
  if (!quote) return consume_word(text);
  const char* p = start;
  while (p < quote && space_byte(*p)) ++p;
  // For example, ab"c d" gives ab and leaves "c d" with its quotes for the next call.
  if (p < quote) {
    // A word stands before the quote: it ends at white space or at the quote.
    const char* w = p;
    while (*p && !space_byte(*p) && *p != '"') ++p;
    string word(w, static_cast<strsize>(p - w));
    text = text.mid(static_cast<strsize>(p - start));
    return word;
  }
  const char* second = std::strchr(quote + 1, '"');
  if (second) {
    string value(quote + 1, static_cast<strsize>(second - quote - 1));
    text = text.mid(static_cast<strsize>(second + 1 - start));
    return value;
  }
  // Without a closing quote the value ends at white space: "ab cd gives ab, and the opening quote
  // is dropped.
  p = quote + 1;
  while (*p && !space_byte(*p)) ++p;
  string value(quote + 1, static_cast<strsize>(p - quote - 1));
  text = text.mid(static_cast<strsize>(p - start));
  return value;
}

string consume_quoted_or_word(const char*& cursor) { return split_cursor<consume_quoted_or_word>(cursor, nullptr); }

string consume_quoted_or_word(const char*& cursor, const char* end) {
  return split_cursor<consume_quoted_or_word>(cursor, end);
}

bool consume_utf8_char(const char*& cursor, const char* end, string& out) {
  if (cursor >= end) return false;
  const int len = utf8_trailing(*cursor) + 1;
  // The room up to end is checked from the lead byte before the following bytes are read. On
  // failure neither cursor nor out changes.
  if (len <= 0 || end - cursor < len || utf8_sequence_length(cursor) != len) return false;
  out.assign(cursor, len);
  cursor += len;
  return true;
}

string utf8_char_within(const char* position, const char* end) {
  const char* p = position;
  string out;
  consume_utf8_char(p, end, out);
  return out;
}

// Braces do not nest: the first '}' closes, so "{a{b}" gives "a{b". On failure out is left as it
// was.
bool extract_braced(const char* position, string& out) {
  if (!position || *position != '{') return false;
  for (const char* p = position + 1;;) {
    if (*p == '}') {
      out.assign(position + 1, static_cast<strsize>(p - position - 1));
      return true;
    }
    const int len = utf8_sequence_length(p);
    if (len <= 0) return false;
    p += len;
  }
}

int parse_escaped_char(strsize& out_position, const char* text, strsize pos) {
  const auto byte = [&](strsize i) { return static_cast<int>(static_cast<unsigned char>(text[i])); };
  out_position = pos;
  if (text[pos] != '\\') return byte(pos);
  out_position = pos + 1;
  // Other escapes give the byte itself, so \n yields 'n' (110), not a line feed.
  if (text[pos + 1] != 'x') return byte(pos + 1);
  if (text[pos + 2] == '{') {
    string digits;
    if (!extract_braced(text + pos + 2, digits) || digits.is_empty()) return 0xFFFF;
    // Digits are checked and the value saturates, so no text can wrap below the limit.
    uint32 value = 0;
    for (const char* d = digits.c_str(); *d; ++d) {
      if (!is_hex_digit(*d)) return 0xFFFF;
      // The value is at most 0xFFFF before it is multiplied, so the result fits in 32 bits.
      value = value > 0xFFFF ? value : value * 16 + static_cast<uint32>(hex_digit_value(*d));
    }
    if (value > 0xFFFF) return 0xFFFF;
    // For \x{41} at 0 this is 0 + 2 + 2 + 1 = 5, the closing brace. \x{FFFF} returns the same
    // number as a malformed escape, but there out_position stays on the x.
    out_position = pos + 2 + digits.get_length() + 1;
    return static_cast<int>(value);
  }
  const strsize length = static_cast<strsize>(std::strlen(text));
  // The tests run in order, so the second digit is read only when the first is not the terminator.
  if (pos + 2 >= length || !is_hex_digit(text[pos + 2]) || !is_hex_digit(text[pos + 3])) return 0xFFFF;
  out_position = pos + 3;
  return hex_digit_value(text[pos + 2]) * 16 + hex_digit_value(text[pos + 3]);
}

}  // namespace str
