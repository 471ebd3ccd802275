// Searches of string: characters, character sets, texts (byte, case-folded and by whole
// UTF-8 characters) and the containment tests built on them.
#include <algorithm>
#include <cstring>

#include "text/parse/c_string.h"
#include "text/str.h"
#include "text/string.h"
#include "text/unicode/character.h"
#include "text/unicode/utf8.h"

namespace {

// A counted set, as a byte membership table; a null set with a non-zero count is refused.
struct byte_set {
  // Indexed by the byte as unsigned char, so bytes from 0x80 up land at 128 to 255 instead of at a
  // negative index.
  bool member[256] = {};
  bool empty = true;

  byte_set(const char* set, strsize count) {
    // A negative count means a terminated set, measured here. A count of 0 leaves empty true and
    // accepts even a null set.
    if (count < 0) count = set != nullptr ? static_cast<strsize>(std::strlen(set)) : 0;
    if (count == 0) return;
    const string copy(set, count);  // the null-text rule of the constructor
    for (strsize i = 0; i < count; ++i) member[static_cast<unsigned char>(copy[i])] = true;
    empty = false;
  }
  bool has(char c) const { return member[static_cast<unsigned char>(c)]; }
};

// First start position of needle in text[start, length), trying at most count + 1 positions.
template <typename Equal>
strsize find_text(const char* text, strsize length, const char* needle, strsize start, strsize count,
                  const char** end, Equal equal) {
  // start may equal length, so that an empty needle is found at the very end of the text.
  if (needle == nullptr || start < 0 || start > length) return -1;
  const auto needle_length = static_cast<std::int64_t>(std::strlen(needle));
  std::int64_t last = std::int64_t{length} - needle_length;
  // count limits start positions, not bytes: start 2 with count 3 tries 2, 3, 4 and 5. The 64-bit
  // sum cannot overflow for large counts. A needle longer than the text makes last negative, and
  // the loop does not run.
  if (count >= 0) last = std::min<std::int64_t>(last, std::int64_t{start} + count);
  for (std::int64_t i = start; i <= last; ++i) {
    std::int64_t k = 0;
    while (k < needle_length && equal(text[i + k], needle[k])) ++k;
    if (k == needle_length) {
      if (end != nullptr) *end = text + i + needle_length;
      return static_cast<strsize>(i);
    }
  }
  return -1;
}

// One whole character at p into out, folded when asked; returns the bytes it took (at least
// one), 0 at the terminator. A character cut by the terminator is taken bytewise.
int take_char(const char* p, str::utf8_char& out, bool fold) {
  if (*p == 0) return 0;
  if (fold) return str::ch::to_lower_case(p, out);
  int n = str::utf8_sequence_length(p);
  if (n < 1) n = 1;
  std::memcpy(out.bytes, p, static_cast<std::size_t>(n));
  out.bytes[n] = 0;
  out.length = static_cast<unsigned char>(n);
  return n;
}

strsize find_characters(const char* text, strsize length, const char* needle, strsize start, strsize count,
                        const char** end, bool fold) {
  // Here start must lie before the end, so an empty text gives -1 even for an empty needle, unlike
  // in find_text.
  if (needle == nullptr || start < 0 || start >= length) return -1;
  // count is exact here: start 2 with count 3 tries 2, 3 and 4. Candidates advance by single
  // bytes, while the comparison inside takes whole characters.
  for (std::int64_t offset = 0; (count < 0 || offset < count) && text[start + offset] != 0; ++offset) {
    const char* t = text + start + offset;
    const char* n = needle;
    bool matched = true;
    while (*n != 0) {
      if (*t == 0) return -1;  // the text ends before the needle: no later candidate can match
      str::utf8_char a{};
      str::utf8_char b{};
      const int nt = take_char(t, a, fold);
      const int nn = take_char(n, b, fold);
      // The characters are compared in the form take_char produced, folded or not, by that form's
      // length; the pointers then advance by the bytes read from each side, which may differ.
      if (a.length != b.length || std::memcmp(a.bytes, b.bytes, a.length) != 0) {
        matched = false;
        break;
      }
      t += nt;
      n += nn;
    }
    if (matched) {
      if (end != nullptr) *end = t;
      return static_cast<strsize>(start + offset);
    }
  }
  return -1;
}

}  // namespace

// ---- characters ----

strsize string::find(char ch, strsize start) const noexcept {
  const strsize length = get_length();
  if (start < 0 || start >= length) return -1;
  const void* hit = std::memchr(m_pch + start, static_cast<unsigned char>(ch), static_cast<std::size_t>(length - start));
  return hit != nullptr ? static_cast<strsize>(static_cast<const char*>(hit) - m_pch) : -1;
}

strsize string::find_ci(char ch, strsize start, strsize count) const noexcept {
  const strsize length = get_length();
  if (start < 0 || start >= length) return -1;
  // Exactly count characters are examined: at length 10, start 2 with count 3 looks at 2, 3 and 4.
  // The needle overload of find_ci would try position 5 as well.
  const std::int64_t stop = count < 0 ? length : std::min<std::int64_t>(length, std::int64_t{start} + count);
  const int folded = str::char_lower(ch);
  for (std::int64_t i = start; i < stop; ++i) {
    if (str::char_lower(m_pch[i]) == folded) return static_cast<strsize>(i);
  }
  return -1;
}

strsize string::rfind(char ch, strsize start) const noexcept {
  const strsize length = get_length();
  // A negative start counts from the end: with length 5, -1 becomes 4 and -2 becomes 3, while -7
  // stays negative and gives -1. A start past the end is clipped to the last character.
  if (start < 0) start += length;
  if (start < 0 || length == 0) return -1;
  for (strsize i = std::min(start, length - 1); i >= 0; --i) {
    if (m_pch[i] == ch) return i;
  }
  return -1;
}

strsize string::find_last_dot() const noexcept { return rfind('.', -1); }

strsize string::find_first_not_of(char ch, strsize start) const noexcept {
  const strsize length = get_length();
  if (start < 0 || start >= length) return -1;
  for (strsize i = start; i < length; ++i) {
    if (m_pch[i] != ch) return i;
  }
  return -1;
}

strsize string::find_last_not_of(char ch, strsize start) const noexcept {
  const strsize length = get_length();
  // Here a negative start means the last character whatever its value, and a start past the end
  // gives -1 instead of being clipped as in rfind.
  if (start < 0) start = length - 1;
  if (start < 0 || start >= length) return -1;
  for (strsize i = start; i >= 0; --i) {
    if (m_pch[i] != ch) return i;
  }
  return -1;
}

strsize string::utf8_length() const noexcept {
  if (m_pch == nullptr) return 0;
  strsize count = 0;
  // A character is counted at its first byte, and the trailing bytes that byte announces are
  // stepped over. The test for the terminator keeps a sequence cut off at the end from leading
  // past it. A two-byte character counts once.
  for (const char* p = m_pch; *p != 0;) {
    ++count;
    const int trailing = str::utf8_trailing(*p);
    ++p;
    for (int k = 0; k < trailing && *p != 0; ++k) ++p;
  }
  return count;
}

// ---- character sets ----

strsize string::find_first_of(const char* set, strsize start, strsize set_count) const {
  // The set is built before start is checked, so a null set with a non-zero count is refused even
  // when start is out of range.
  const byte_set members(set, set_count);
  const strsize length = get_length();
  if (start < 0 || start >= length) return -1;
  for (strsize i = start; m_pch[i] != 0; ++i) {
    if (members.has(m_pch[i])) return i;
  }
  return -1;
}

strsize string::find_first_of(const string& set, strsize start) const {
  return find_first_of(set.c_str(), start, set.get_length());
}

strsize string::find_whitespace(strsize start) const { return find_first_of("\t\n\r ", start, 4); }

strsize string::find_whitespace_or_end(strsize start) const {
  const strsize length = get_length();
  // The result is never -1: a start at or past the end gives the length, and so does a negative
  // start, because find_whitespace finds nothing for it.
  if (start >= length) return length;
  const strsize found = find_whitespace(start);
  return found >= 0 ? found : length;
}

strsize string::find_first_not_of(const char* set, strsize start, strsize set_count) const {
  const byte_set members(set, set_count);
  const strsize length = get_length();
  if (start < 0 || start >= length) return -1;
  if (members.empty) return start;
  for (strsize i = start; m_pch[i] != 0; ++i) {
    if (!members.has(m_pch[i])) return i;
  }
  return -1;
}

strsize string::find_first_not_of(const char* set, strsize start) const { return find_first_not_of(set, start, -1); }

strsize string::find_first_not_of(const string& set, strsize start) const {
  return find_first_not_of(set.c_str(), start, set.get_length());
}

namespace {
template <typename Qualifies>
strsize find_back(const char* text, strsize length, strsize start, Qualifies qualifies) {
  // A negative start begins at the last character. For an empty text this leaves -1, which the
  // next check turns into not found.
  if (start < 0) start = length - 1;
  if (start < 0 || start >= length) return -1;
  for (strsize i = start; i >= 0; --i) {
    if (qualifies(text[i])) return i;
  }
  return -1;
}
}  // namespace

strsize string::find_last_of(const char* set, strsize start, strsize set_count) const {
  const byte_set members(set, set_count);
  return find_back(m_pch, get_length(), start, [&](char c) { return members.has(c); });
}

strsize string::find_last_of(const char* set, strsize start) const { return find_last_of(set, start, -1); }

strsize string::find_last_of(const string& set, strsize start) const {
  return find_last_of(set.c_str(), start, set.get_length());
}

strsize string::find_last_not_of(const char* set, strsize start, strsize set_count) const {
  const byte_set members(set, set_count);
  const strsize length = get_length();
  // Every character lies outside an empty set, so the adjusted start itself is the answer if it is
  // in range.
  if (members.empty) {
    if (start < 0) start = length - 1;
    return start >= 0 && start < length ? start : -1;
  }
  return find_back(m_pch, length, start, [&](char c) { return !members.has(c); });
}

strsize string::find_last_not_of(const char* set, strsize start) const { return find_last_not_of(set, start, -1); }

strsize string::find_last_not_of(const string& set, strsize start) const {
  return find_last_not_of(set.c_str(), start, set.get_length());
}

// ---- texts ----

strsize string::find(const char* needle, strsize start, strsize count, const char** end) const noexcept {
  const strsize length = get_length();
  if (needle == nullptr || start < 0 || start > length) return -1;
  // The same start positions as the byte loop, searched by the C library's memmem.
  const auto needle_length = static_cast<std::int64_t>(std::strlen(needle));
  std::int64_t last = std::int64_t{length} - needle_length;
  if (count >= 0) last = std::min<std::int64_t>(last, std::int64_t{start} + count);
  // With length 5, start 4 and a needle of 3 bytes, last is 2. The search must stop here, before
  // the negative window is turned into a size.
  if (last < start) return -1;
  const auto n = static_cast<std::size_t>(needle_length);
  const char* at = nullptr;
  // The short window holds at most 64 start positions. An empty needle has to go to memmem, since
  // its needle[0] is the terminator and n - 1 would wrap around; memmem finds it at the start
  // position.
  if (last - start < 64 && n != 0) {
    // A short window: each place that holds the needle's first byte is compared in place. The
    // library's memmem first works out tables of the needle that so few places never pay back.
    const char first = needle[0];
    // last is included, and the n bytes from there still lie inside the text because last is at
    // most length - n. For a one-byte needle memcmp compares nothing and yields 0.
    for (const char* p = m_pch + start; p <= m_pch + last; ++p) {
      if (*p == first && std::memcmp(p + 1, needle + 1, n - 1) == 0) {
        at = p;
        break;
      }
    }
  } else {
    // The searched range ends with the last allowed match: length 100, needle length 3, start 10
    // and count 70 give last 80 and a range of 73 bytes, up to index 82.
    at = static_cast<const char*>(::memmem(m_pch + start, static_cast<std::size_t>(last - start) + n, needle, n));
  }
  if (at == nullptr) return -1;
  if (end != nullptr) *end = at + needle_length;
  return static_cast<strsize>(at - m_pch);
}

strsize string::find_ci(const char* needle, strsize start, strsize count, const char** end) const noexcept {
  return find_text(m_pch, get_length(), needle, start, count, end,
                   [](char a, char b) { return str::char_lower(a) == str::char_lower(b); });
}

strsize string::rfind(const char* needle, strsize start) const noexcept {
  const char* hit = str::rfind(m_pch, needle, start);
  return hit != nullptr ? static_cast<strsize>(hit - m_pch) : -1;
}

strsize string::find_unicode(const char* needle, strsize start, strsize count, const char** end) const {
  return find_characters(m_pch, get_length(), needle, start, count, end, false);
}

strsize string::find_unicode_ci(const char* needle, strsize start, strsize count, const char** end) const {
  return find_characters(m_pch, get_length(), needle, start, count, end, true);
}

namespace {
// end is set only by a successful search, so found must be tested first. In "abcdef" the needle
// "cd" is found at 2 and the result is 4.
strsize past(const char* chars, strsize found, const char* end) {
  return found >= 0 ? static_cast<strsize>(end - chars) : -1;
}
}  // namespace

strsize string::find_end(const char* needle, strsize start, strsize count) const noexcept {
  const char* end = nullptr;
  const strsize found = find(needle, start, count, &end);
  return past(m_pch, found, end);
}

strsize string::find_ci_end(const char* needle, strsize start, strsize count) const noexcept {
  const char* end = nullptr;
  const strsize found = find_ci(needle, start, count, &end);
  return past(m_pch, found, end);
}

strsize string::find_unicode_end(const char* needle, strsize start, strsize count) const {
  const char* end = nullptr;
  const strsize found = find_unicode(needle, start, count, &end);
  return past(m_pch, found, end);
}

strsize string::find_unicode_ci_end(const char* needle, strsize start, strsize count) const {
  const char* end = nullptr;
  // The end comes from the search itself, because a folded match may take another number of bytes
  // in the text than the needle has.
  const strsize found = find_unicode_ci(needle, start, count, &end);
  return past(m_pch, found, end);
}

// ---- containment ----

bool string::contains(const string& needle, strsize start, strsize count) const noexcept {
  // The needle is read as terminated text. A non-negative count has the same meaning as in find,
  // so up to count + 1 start positions are tried.
  return find(needle.c_str(), start, count) >= 0;
}

bool string::contains(const char* needle, strsize start, strsize count) const noexcept {
  return find(needle, start, count) >= 0;
}

bool string::contains_ci(char ch, strsize start, strsize count) const noexcept { return find_ci(ch, start, count) >= 0; }

bool string::contains_ci(const string& needle) const noexcept { return find_ci(needle.c_str(), 0, -1) >= 0; }

bool string::contains_ci(const char* needle, strsize start, strsize count) const noexcept {
  return find_ci(needle, start, count) >= 0;
}

namespace {
// The cast to signed char gives the same branch whether plain char is signed or not: bytes from
// 0x80 up pass -1 as the second argument, lower ones 0.
string char_needle(char ch) { return str::encode_utf8(static_cast<unsigned char>(ch), static_cast<signed char>(ch) < 0 ? -1 : 0); }
string unit_needle(char16_t unit) { return str::encode_utf8(unit, 0); }
}  // namespace

bool string::contains_unicode(char ch, strsize start, strsize count) const {
  return find_unicode(char_needle(ch), start, count) >= 0;
}

bool string::contains_unicode(char16_t ch, strsize start, strsize count) const {
  return find_unicode(unit_needle(ch), start, count) >= 0;
}

bool string::contains_unicode_ci(const string& needle, strsize start, strsize count) const {
  return find_unicode_ci(needle.c_str(), start, count) >= 0;
}

bool string::contains_unicode_ci(const char* needle, strsize start, strsize count) const {
  return find_unicode_ci(needle, start, count) >= 0;
}

bool string::contains_unicode_ci(char ch, strsize start, strsize count) const {
  return find_unicode_ci(char_needle(ch), start, count) >= 0;
}

bool string::contains_unicode_ci(char16_t ch, strsize start, strsize count) const {
  return find_unicode_ci(unit_needle(ch), start, count) >= 0;
}

// The text must hold a slash on both sides: "/a/matter/b" passes, "/a/matter" does not. The match
// may stand at any position and is case-sensitive.
bool string::is_matter_path() const noexcept { return find("/matter/", 0, -1) >= 0; }
