// Wildcard matching with backtracking over the last "*".
#include "text/unicode/wildcard.h"

#include <cstring>

#include "text/parse/c_string.h"

namespace {

template <bool ci>
bool same(char a, char b) {
  return ci ? str::char_lower(a) == str::char_lower(b) : a == b;
}

// Iterative glob: on a mismatch the last "*" takes one more byte and matching resumes after it,
// so every way of spreading the text over the stars is tried without recursion.
template <bool ci>
bool match(const char* p, const char* t) {
  // A null text counts as an empty one.
  if (!p) p = "";
  if (!t) t = "";
  if (std::strcmp(p, "*.*") == 0) return true;
  const char* star = nullptr;
  const char* star_text = nullptr;
  while (*t) {
    if (*p == '*') {
      star = ++p;
      star_text = t;
    } else if (*p == '?' || (*p && same<ci>(*p, *t))) {
      ++p, ++t;
    } else if (star) {
      p = star;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == 0;
}

template <bool ci>
const char* find(const char* text, const char* needle, strsize count) {
  if (!text || !needle || count < 0) return nullptr;
  if (static_cast<strsize>(strnlen(needle, static_cast<size_t>(count))) < count) return nullptr;
  if (count == 0) return ci ? text + std::strlen(text) : text;
  for (const char* t = text; *t; ++t) {
    strsize k = 0;
    while (k < count && t[k] && same<ci>(t[k], needle[k])) ++k;
    if (k == count) return t;
  }
  return nullptr;
}

}  // namespace

const char* wildcard_next_stop(const char* pattern) {
  if (!pattern) return nullptr;
  const char* s = std::strpbrk(pattern, "*?");
  return s;
}

namespace str {

bool wildcard_match(const char* pattern, const char* text) { return match<false>(pattern, text); }
bool wildcard_match_ci(const char* pattern, const char* text) { return match<true>(pattern, text); }
const char* find_bounded(const char* text, const char* needle, strsize count) { return find<false>(text, needle, count); }
const char* find_bounded_ci(const char* text, const char* needle, strsize count) {
  return find<true>(text, needle, count);
}

}  // namespace str
