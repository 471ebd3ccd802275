// Comparisons of string with texts and substrings, prefix and suffix tests and removals.
#include <cstring>

#include "text/parse/msvc_runtime.h"
#include "text/str.h"
#include "text/string.h"

namespace {
// Reduces a library result to -1, 0 or 1: a strcmp result of 7 gives 1 - 0 = 1.
int sign(int v) { return (v > 0) - (v < 0); }
}  // namespace

// Null compares as the empty text. strcmp ends at the first NUL, so bytes behind a NUL inside the
// string play no part.
int string::compare(const char* text) const noexcept {
  return sign(std::strcmp(m_pch, text != nullptr ? text : ""));
}

int string::compare_ci(const char* text) const noexcept { return str::compare_ci(m_pch, text != nullptr ? text : ""); }

int string::compare_ci_crt(const char* text) const noexcept {
  return msvc::stricmp(m_pch, text != nullptr ? text : "");
}

int string::compare(strsize start, strsize count, const char* text) const { return substr(start, count).compare(text); }

int string::compare_ci_crt(strsize start, strsize count, const char* text) const {
  return substr(start, count).compare_ci_crt(text);
}

// Both sides are cut to their own ranges first and the pieces are then compared whole, so "ab" and
// "abc" differ although one begins the other.
int string::compare(strsize start1, strsize count1, const char* text, strsize start2, strsize count2) const {
  return substr(start1, count1).compare(string(text).substr(start2, count2));
}

int string::compare_ci(strsize start1, strsize count1, const char* text, strsize start2, strsize count2) const {
  return substr(start1, count1).compare_ci(string(text).substr(start2, count2));
}

int string::compare_ci_crt(strsize start1, strsize count1, const char* text, strsize start2, strsize count2) const {
  return substr(start1, count1).compare_ci_crt(string(text).substr(start2, count2));
}

bool string::begins(const char* prefix) const noexcept { return str::begins(m_pch, prefix); }

bool string::begins_ci(const char* prefix) const noexcept { return str::begins_ci(m_pch, prefix); }

bool string::ends_with(const char* suffix) const noexcept { return str::ends_with(m_pch, suffix); }

bool string::ends_with_ci(const char* suffix) const noexcept { return str::ends_with_ci(m_pch, suffix); }

bool string::remove_prefix(const string& prefix) {
  const strsize n = prefix.get_length();
  // The length test comes first, so a longer prefix fails without a comparison. An empty prefix
  // compares zero bytes and succeeds. "abcdef" without "abc" becomes mid(3), "def".
  if (n > get_length() || std::strncmp(m_pch, prefix.c_str(), static_cast<std::size_t>(n)) != 0) return false;
  *this = mid(n);
  return true;
}

bool string::remove_prefix_ci(const char* prefix) {
  // A null prefix means there is nothing to remove and counts as success; false is kept for a text
  // that does not begin with the prefix.
  if (prefix == nullptr) return true;
  if (!str::begins_ci(m_pch, prefix)) return false;
  *this = mid(static_cast<strsize>(std::strlen(prefix)));
  return true;
}

bool string::remove_suffix_ci(const char* suffix) {
  if (suffix == nullptr) return true;
  // For "report.TXT" and ".txt" the test succeeds and 10 - 4 = 6 characters stay: "report".
  if (!str::ends_with_ci(m_pch, suffix)) return false;
  *this = left(get_length() - static_cast<strsize>(std::strlen(suffix)));
  return true;
}
