// Escape-aware text searches and the locale-fixed case-insensitive comparison.
#include "multithreading/escaped_text.h"

#include <cstring>

#include "text/parse/c_string.h"
#include "text/unicode/character.h"
#include "text/unicode/utf8.h"

namespace str {

namespace {

// Searches, compares and copies text in which an escape character makes the next one literal. The
// pattern searches try matches_at at each possible start, while copying and counting share
// walk_unescaped, so both see the same characters. Escape 0 turns the rule off. compare_ci_locale
// stands apart: it knows no escapes and compares decoded code points.
inline bool is_escape(char c, char escape) { return escape != 0 && c == escape; }

// Matches the pattern at q under the escape rule; the first character is literal when the start
// followed an escape character.
bool matches_at(const char* q, const char* pattern, strsize length, char escape, bool first_literal) {
  for (strsize i = 0; i < length; ++i) {
    char c = *q;
    if (c == '\0') return false;
    // With escape '\', the text a\*b matches the pattern a*b: at i = 1 the backslash is stepped
    // over and '*' is compared. The caller has already stepped over the escape when first_literal
    // is set.
    if (!(i == 0 && first_literal) && is_escape(c, escape)) {
      c = *++q;
      if (c == '\0') return false;
    }
    if (char_lower(c) != char_lower(pattern[i])) return false;
    ++q;
  }
  return true;
}

// A null pattern counts as empty; matches_at accepts length 0 without reading the pattern.
strsize pattern_length(const char* pattern) { return pattern != nullptr ? static_cast<strsize>(std::strlen(pattern)) : 0; }

// Under the escape rule, up to end (or the zero); calls put for each character that stands.
template <typename PUT>
void walk_unescaped(const char* text, const char* end, char escape, PUT put) {
  for (const char* p = text; p != nullptr && *p != '\0' && (end == nullptr || p < end); ++p) {
    if (is_escape(*p, escape)) {
      ++p;
      // An escape with nothing after it before the end is dropped.
      if (*p == '\0' || (end != nullptr && p >= end)) break;
    }
    if (!put(*p)) break;
  }
}

}  // namespace

const char* find_ci_escaped(const char* text, const char* pattern, strsize length, char escape) {
  if (text == nullptr) return nullptr;
  const char* p = text;
  while (*p != '\0') {
    if (is_escape(*p, escape)) {
      ++p;
      if (*p == '\0') break;
      // The result points at the literal character, not at the escape before it: searching a\*b
      // for * gives index 2.
      if (matches_at(p, pattern, length, escape, true)) return p;
      ++p;
      continue;
    }
    if (matches_at(p, pattern, length, escape, false)) return p;
    ++p;
  }
  return p;
}

const char* find_ci_escaped(const char* text, const char* pattern, char escape) {
  return find_ci_escaped(text, pattern, pattern_length(pattern), escape);
}

int compare_ci_escaped(const char* text, const char* pattern, strsize length, char escape) {
  const char* q = text != nullptr ? text : "";
  for (strsize i = 0; i < length; ++i) {
    char c = *q;
    if (is_escape(c, escape)) c = *++q;
    const char t = char_lower(c);
    const char p = char_lower(pattern[i]);
    // Compared as unsigned bytes, so bytes from 0x80 up sort above ASCII whether or not char is
    // signed.
    if (t != p) return static_cast<unsigned char>(p) < static_cast<unsigned char>(t) ? 1 : -1;
    // Both sides ended together before length ran out; going on would read past their zeros.
    if (c == '\0') return 0;
    ++q;
  }
  return 0;
}

const char* find_any_escaped(const char* text, const char* set, char escape) {
  if (text == nullptr) return nullptr;
  const char* p = text;
  for (; *p != '\0'; ++p) {
    if (is_escape(*p, escape)) {
      if (*++p == '\0') break;
      continue;
    }
    if (set != nullptr && std::strchr(set, *p) != nullptr) return p;
  }
  return p;
}

const char* find_unescaped(const char* text, char character, char escape) {
  if (text == nullptr) return nullptr;
  const char* p = text;
  for (; *p != '\0'; ++p) {
    if (is_escape(*p, escape)) {
      if (*++p == '\0') break;
      continue;
    }
    if (*p == character) return p;
  }
  return p;
}

char* copy_unescaped(char* buffer, strsize buffer_size, const char* text, const char* end, char escape) {
  if (buffer == nullptr || buffer_size <= 0) return nullptr;
  char* out = buffer;
  // The last slot is kept for the terminator: a buffer of 4 takes at most 3 characters.
  char* const last = buffer + buffer_size - 1;
  walk_unescaped(text, end, escape, [&](char c) {
    if (out == last) return false;
    *out++ = c;
    return true;
  });
  *out = '\0';
  return out;
}

char* unescape(char* buffer, strsize buffer_size, const char* start, const char* end, char escape) {
  return copy_unescaped(buffer, buffer_size, start, end, escape);
}

strsize count_unescaped(const char* text, const char* end, char escape) {
  strsize count = 0;
  walk_unescaped(text, end, escape, [&](char) {
    ++count;
    return true;
  });
  return count;
}

int compare_ci_locale(const char* a, const char* b) {
  const char* p = a != nullptr ? a : "";
  const char* q = b != nullptr ? b : "";
  for (;;) {
    if (*p == '\0' || *q == '\0') {
      // The string that ends first is the smaller: "ab" against "abc" gives 0 - 1 = -1, and two
      // ended strings give 0.
      return (*p == '\0' ? 0 : 1) - (*q == '\0' ? 0 : 1);
    }
    const utf8_decoded x = utf8_decode(p);
    const utf8_decoded y = utf8_decode(q);
    const uint32 cx = ch::to_lower_code(x.code_point);
    const uint32 cy = ch::to_lower_code(y.code_point);
    if (cx != cy) return cx < cy ? -1 : 1;
    // Moves on at least one byte even when the decoder reports length 0, so the loop cannot stall.
    p += x.length > 0 ? x.length : 1;
    q += y.length > 0 ? y.length : 1;
  }
}

}  // namespace str
