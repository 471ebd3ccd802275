// Free text functions: C-text comparisons, prefix and suffix tests, searches, UTF-8 character
// helpers, buffer case mapping and reversal, and the URL test.
#include "text/str.h"

#include <algorithm>
#include <cstring>

#include "text/parse/c_string.h"
#include "text/string_failure.h"
#include "text/unicode/character.h"
#include "text/unicode/unicode_table.h"
#include "text/unicode/utf8.h"

namespace str {

namespace {
// Signed, so that bytes from 0x80 order before ASCII.
int signed_lower(char c) { return static_cast<signed char>(char_lower(c)); }

// The length is checked before it is narrowed to strsize, so a text longer than
// string::max_capacity goes to string_failure::memory instead of becoming a wrong index.
strsize text_length(const char* text) {
  const std::size_t n = std::strlen(text);
  if (n > static_cast<std::size_t>(string::max_capacity)) string_failure::memory();
  return static_cast<strsize>(n);
}
}  // namespace

// ---- comparisons ----

int compare(const char* a, const char* b) noexcept {
  // The difference of the two tests gives -1 when just a is null, 1 when just b is, and 0 when
  // both are.
  if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
  for (;; ++a, ++b) {
    // Bytes are widened as signed values: 0xE9 counts as -23 and so sorts before 'A', which is 65.
    // compare_bytes orders them the other way round.
    const int d = static_cast<signed char>(*a) - static_cast<signed char>(*b);
    // Once d is 0 the two bytes are equal, so testing *a for the terminator covers b as well, and
    // neither text is read past its end.
    if (d != 0 || *a == 0) return d;
  }
}

int compare_ci(const char* a, const char* b) noexcept {
  if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
  for (;; ++a, ++b) {
    const int d = signed_lower(*a) - signed_lower(*b);
    if (d != 0 || *a == 0) return d;
  }
}

int compare_ci(const char* a, const char* b, strsize count) noexcept {
  if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
  // Stops at count bytes or at a shared terminator, whichever comes first. A count of zero or less
  // makes two non-null texts equal.
  for (strsize i = 0; i < count; ++i) {
    const int d = signed_lower(a[i]) - signed_lower(b[i]);
    if (d != 0 || a[i] == 0) return d;
  }
  return 0;
}

// ---- ASCII case of views ----

bool iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (char_lower(a[i]) != char_lower(b[i])) return false;
  return true;
}

bool istarts_with(std::string_view text, std::string_view prefix) noexcept {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

bool iends_with(std::string_view text, std::string_view suffix) noexcept {
  // The size test has to come first: with a longer suffix the subtraction would wrap around, and
  // substr would throw out of a noexcept function.
  return text.size() >= suffix.size() && iequals(text.substr(text.size() - suffix.size()), suffix);
}

bool icontains(std::string_view text, std::string_view needle) noexcept {
  if (needle.size() > text.size()) return false;
  // Compares the needle at each start where it still fits. An empty needle matches at index 0,
  // even in an empty text.
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i)
    if (iequals(text.substr(i, needle.size()), needle)) return true;
  return false;
}

void make_lower(std::string& text) noexcept {
  for (char& c : text) c = char_lower(c);
}

// ---- prefixes and suffixes ----

bool begins(const char* text, const char* prefix) noexcept {
  // Null text is refused before the prefix is looked at, so two nulls give false here, while
  // begins_ci gives true for them.
  if (text == nullptr) return false;
  if (prefix == nullptr) return true;
  for (; *prefix != 0; ++text, ++prefix) {
    // The end of text needs no test of its own: its NUL differs from the non-zero prefix byte and
    // ends the loop.
    if (*text != *prefix) return false;
  }
  return true;
}

bool begins_ci(const char* text, const char* prefix) noexcept {
  if (prefix == nullptr || *prefix == 0) return true;
  if (text == nullptr) return false;
  for (; *prefix != 0; ++text, ++prefix) {
    if (*text == 0 || char_lower(*text) != char_lower(*prefix)) return false;
  }
  return true;
}

namespace {
// Shared body of ends_with and ends_with_ci, which differ just in the byte comparison they pass
// in. An empty or null suffix is accepted before text is tested for null.
template <typename Equal>
bool ends_with_by(const char* text, const char* suffix, Equal equal) {
  if (suffix == nullptr || *suffix == 0) return true;
  if (text == nullptr) return false;
  const std::size_t nt = std::strlen(text);
  const std::size_t ns = std::strlen(suffix);
  if (ns > nt) return false;
  // Lines the suffix up with the end of the text: "photo.jpg" has 9 bytes and ".jpg" has 4, so the
  // comparison starts at index 5.
  const char* tail = text + nt - ns;
  for (std::size_t i = 0; i < ns; ++i) {
    if (!equal(tail[i], suffix[i])) return false;
  }
  return true;
}
}  // namespace

bool ends_with(const char* text, const char* suffix) noexcept {
  return ends_with_by(text, suffix, [](char a, char b) { return a == b; });
}

bool ends_with_ci(const char* text, const char* suffix) noexcept {
  return ends_with_by(text, suffix, [](char a, char b) { return char_lower(a) == char_lower(b); });
}

// Null and empty text are treated differently: null gives default_text without prefix or suffix,
// empty gives an empty string, and other text is wrapped in both.
string with_prefix_suffix(const char* text, const char* prefix, const char* suffix, const char* default_text) {
  if (text == nullptr) return string(default_text);
  if (*text == 0) return string();
  string result(prefix);
  result.append(text);
  result.append(suffix);
  return result;
}

// ---- searches ----

const char* rfind(char ch, const char* text, strsize start) {
  if (text == nullptr) return nullptr;
  const strsize length = text_length(text);
  // A negative start counts back from the end: -1 in a text of 5 bytes becomes 4, the last byte.
  // One that is still negative lies before the text and finds nothing.
  if (start < 0) start += length;
  if (start < 0) return nullptr;
  // The cap is length, not length - 1, so the terminator takes part: searching for NUL with a
  // start at or past the end returns its position.
  for (strsize i = std::min(start, length); i >= 0; --i) {
    if (text[i] == ch) return text + i;
  }
  return nullptr;
}

const char* rfind(const char* text, const char* needle, strsize start) {
  if (text == nullptr || needle == nullptr) return nullptr;
  const strsize length = text_length(text);
  const strsize needle_length = text_length(needle);
  if (needle_length > length) return nullptr;
  if (start < 0) start += length;
  // The cap is the last index where the whole needle fits. A start that is still negative after
  // the adjustment skips the loop and gives null.
  for (strsize i = std::min(start, length - needle_length); i >= 0; --i) {
    if (std::strncmp(text + i, needle, static_cast<std::size_t>(needle_length)) == 0) return text + i;
  }
  return nullptr;
}

// Tries the dots from left to right and returns the first whose following characters match. For
// "jpg" in "a.b.jpg", the dot at 1 fails on 'b' and the dot at 3 is returned.
strsize find_extension_ci(const char* extension, const char* name, strsize start, strsize count) {
  if (extension == nullptr || *extension == 0 || name == nullptr) return -1;
  const strsize length = text_length(name);
  if (start < 0 || start > length) return -1;
  if (count < 0) count = length - start;
  // The sum is made in 64 bits so that a large count cannot overflow strsize before it is cut to
  // length. The limit applies to the dot alone; the extension after it may run past stop.
  const std::int64_t stop = std::min<std::int64_t>(std::int64_t{start} + count, length);
  for (std::int64_t i = start; i < stop; ++i) {
    if (name[i] != '.') continue;
    const char* n = name + i + 1;
    const char* e = extension;
    bool matched = true;
    while (*e != 0) {
      utf8_char a{};
      utf8_char b{};
      // Both sides are folded one character at a time and advance by their own byte counts, since
      // the two case forms of a character may differ in length.
      const int used_n = ch::to_lower_case(n, a);
      const int used_e = ch::to_lower_case(e, b);
      if (used_n == 0 || a.length != b.length || std::memcmp(a.bytes, b.bytes, a.length) != 0) {
        matched = false;
        break;
      }
      n += used_n;
      e += used_e;
    }
    // Reached with matched set once the extension is used up, whatever follows in name: "jpe" also
    // matches at the dot of "a.jpeg".
    if (matched) return static_cast<strsize>(i);
  }
  return -1;
}

string replace(const char* text, const char* old_text, const char* new_text) {
  string result(text);
  result.replace(old_text, new_text, 0);
  return result;
}

// ---- UTF-8 characters ----

string encode_utf8(uint32 value, int mode) {
  char bytes[3];
  int n;
  // Mode is tested before the size of the value, so a negative mode stores the low byte alone,
  // even for large values, and a positive mode falls through to the three-byte form.
  if (mode < 0 || (mode == 0 && value < 0x80)) {
    bytes[0] = static_cast<char>(value & 0xFF);
    n = 1;
  } else if (mode == 0 && value < 0x800) {
    // The upper bits go into the lead byte and the low six into the trailing byte: 0xE9 becomes C3
    // A9.
    bytes[0] = static_cast<char>(0xC0 | ((value >> 6) & 0x1F));
    bytes[1] = static_cast<char>(0x80 | (value & 0x3F));
    n = 2;
  } else {
    // The value is split into 4, 6 and 6 bits: 0x20AC becomes E2 82 AC. Bits above the low sixteen
    // are masked away.
    bytes[0] = static_cast<char>(0xE0 | ((value >> 12) & 0x0F));
    bytes[1] = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (value & 0x3F));
    n = 3;
  }
  return string(bytes, n);
}

string code_point_to_utf8(uint32 code_point) {
  char bytes[4];
  const int n = utf8_encode_code_point(bytes, code_point);
  return n > 0 ? string(bytes, n) : string();
}

string from_code_point(uint32 code_point) { return code_point_to_utf8(code_point); }

const char* utf8_inc(const char* p) noexcept { return utf8_next(p); }

string utf8_char_at(const char* p) {
  const int n = utf8_char_size(p);
  return n > 0 ? string(p, n) : string();
}

int utf8_char_size(const char* p) noexcept {
  // The terminator is answered here, so callers can take 0 to mean that there is no character to
  // copy, at the end of the text or at an invalid sequence.
  if (p == nullptr || *p == 0) return 0;
  const utf8_decoded d = utf8_decode(p);
  return d.valid ? d.length : 0;
}

// ---- case and order of buffers ----

namespace {
template <typename Map>
void map_buffer(char* buffer, strsize size, Map map) {
  if (buffer == nullptr || size <= 0) string_failure::invalid_argument("str: null or empty buffer");
  // The terminator is looked for within size bytes before anything is changed, so a rejected
  // buffer keeps its contents. Bytes after the terminator are left as they are.
  const void* terminator = std::memchr(buffer, 0, static_cast<std::size_t>(size));
  if (terminator == nullptr) string_failure::invalid_argument("str: text not terminated within its buffer");
  for (char* p = buffer; p != terminator; ++p) *p = map(*p);
}

template <typename Mapper>
string map_unicode(const char* text, Mapper mapper) {
  string result;
  if (text == nullptr) return result;
  for (const char* p = text; *p != 0;) {
    // The output is zeroed for each character, and its bytes are then measured up to the first
    // NUL, so one character may map to several bytes.
    utf8_char out{};
    const int used = mapper(p, out);
    // A mapper that consumes nothing would keep the loop in place, so the text mapped up to there
    // is returned.
    if (used <= 0) break;
    result.append(out.bytes, static_cast<strsize>(std::strlen(out.bytes)));
    p += used;
  }
  return result;
}

bool rewrite(char* buffer, strsize size, const string& text) {
  // Equality is refused too, because the terminator needs a byte: a mapped text of 7 bytes needs a
  // size of at least 8.
  if (buffer == nullptr || text.get_length() >= size) return false;
  std::memcpy(buffer, text.c_str(), static_cast<std::size_t>(text.get_length()) + 1);
  return true;
}
}  // namespace

void make_lower(char* buffer, strsize size) { map_buffer(buffer, size, char_lower); }

void make_upper(char* buffer, strsize size) { map_buffer(buffer, size, char_upper); }

string uppered(const char* text) { return string(text).make_upper(); }

string lowered(const char* text) { return string(text).make_lower(); }

string lowered_unicode(const char* text) {
  return map_unicode(text, [](const char* p, utf8_char& out) { return ch::to_lower_case(p, out); });
}

string uppered_unicode(const char* text) {
  return map_unicode(text, [](const char* p, utf8_char& out) { return ch::to_upper_case(p, out); });
}

// The mapped text is a complete separate string before rewrite touches the buffer, so a result
// that does not fit leaves the source whole. A null buffer maps to empty text and gives false.
bool make_lower_unicode(char* buffer, strsize size) { return rewrite(buffer, size, lowered_unicode(buffer)); }

bool make_upper_unicode(char* buffer, strsize size) { return rewrite(buffer, size, uppered_unicode(buffer)); }

namespace {
// Start of the character before pos: the nearest lead byte within six bytes that fits its
// distance, else one byte back; never before start.
const char* previous_character(const char* start, const char* pos) {
  // Needs pos above start, as the loop in reverse_utf8 ensures, because the fallback steps back
  // one byte without a test.
  for (int back = 1; back <= 6 && pos - back >= start; ++back) {
    const auto b = static_cast<unsigned char>(pos[-back]);
    if (back == 1 && b < 0x80) return pos - 1;
    // A lead byte counts only if its sequence ends exactly at pos: behind E2 82 AC, the E2 is met
    // at back 3 and announces two trailing bytes.
    if (b >= 0xC0 && str::utf8_trailing(static_cast<char>(b)) + 1 == back) return pos - back;
    // An ASCII byte, or a lead byte whose length does not fit, ends the search, and the last byte
    // is then moved as a piece of its own.
    if (b < 0x80 || b >= 0xC0) break;
  }
  return pos - 1;
}
}  // namespace

char* reverse_utf8(char* text) {
  if (text == nullptr) return text;
  const std::size_t length = std::strlen(text);
  string reversed;
  reversed.get_buffer(static_cast<strsize>(length));
  for (const char* pos = text + length; pos > text;) {
    const char* prev = previous_character(text, pos);
    reversed.append(prev, static_cast<strsize>(pos - prev));
    pos = prev;
  }
  // The pieces cover each byte of the text once, so the reversed text has the same length and fits
  // the buffer along with its terminator.
  std::memcpy(text, reversed.c_str(), length + 1);
  return text;
}

string repeat_char(char ch, strsize count) {
  string result;
  for (strsize i = 0; i < count; ++i) result.append_char(ch);
  return result;
}

// ---- small tests ----

bool has_line_break(const char* text, strsize length) noexcept {
  // Follows length rather than the terminator, so a NUL inside the range is found. Null text ends
  // the loop at once and gives false.
  for (strsize i = 0; text != nullptr && i < length; ++i) {
    if (text[i] == '\r' || text[i] == '\n' || text[i] == '\0') return true;
  }
  return false;
}

const char* skip_leading_slashes(const char* text) noexcept {
  if (text == nullptr) return nullptr;
  while (*text == '/' || *text == '\\') ++text;
  return text;
}

bool is_url(const char* text) noexcept {
  if (text == nullptr) return false;
  const auto scheme_char = [](char c) {
    return c == '-' || c == '.' || c == '_' || is_ascii_digit(c) || is_ascii_letter(c);
  };
  const char* p = text;
  while (scheme_char(*p)) ++p;
  // Requiring two scheme characters keeps a drive path such as "C:\dir" from counting as a URL.
  if (p - text < 2 || *p != ':') return false;
  ++p;
  if (*p != '/' && *p != '\\') return false;
  ++p;
  if (*p == '/' || *p == '\\') ++p;
  // Checks the bytes up to the next slash or the end; the path behind that slash is not examined.
  // A '?' before any slash gives false.
  for (; *p != 0 && *p != '/' && *p != '\\'; ++p) {
    const char c = *p;
    if (!(is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '.' || c == ':' || c == '@' || c == '_')) {
      return false;
    }
  }
  return true;
}

}  // namespace str

// ---- UTF-16 prefix tests ----

namespace wstr {

namespace {
// Looks up one UTF-16 unit at a time, so the halves of a surrogate pair are classified separately.
bool is_separator(char16_t u) {
  const int category = str::ch::category(static_cast<int64>(u));
  return category == unicode::Zs || category == unicode::Zl || category == unicode::Zp;
}

// Compares unit by unit after applying fold to both sides, so the two texts must agree in their
// number of units. The test for NUL stops at the end of a shorter text.
template <typename Fold>
bool begins_by(const char16_t* text, const char16_t* prefix, Fold fold) {
  if (prefix == nullptr || *prefix == 0) return true;
  if (text == nullptr) return false;
  for (; *prefix != 0; ++text, ++prefix) {
    if (*text == 0 || fold(*text) != fold(*prefix)) return false;
  }
  return true;
}
}  // namespace

bool begins(const char16_t* text, const char16_t* prefix) noexcept {
  return begins_by(text, prefix, [](char16_t u) { return u; });
}

bool begins_ci(const char16_t* text, const char16_t* prefix) noexcept {
  return begins_by(text, prefix, [](char16_t u) { return to_lower(u); });
}

bool begins_ci_skip_separators(const char16_t* text, const char16_t* prefix) noexcept {
  if (text == nullptr || *text == 0) return prefix == nullptr || *prefix == 0;
  while (*text != 0 && is_separator(*text)) ++text;
  // Text made up of separators alone fails even with an empty prefix, whereas empty text with an
  // empty prefix was accepted above.
  if (*text == 0) return false;
  return begins_ci(text, prefix);
}

}  // namespace wstr

// ---- one-sequence decoding ----

int64 utf8_decode_char(const string& text, int* used) {
  // The count goes to a local first because used may be null.
  int n = 0;
  const int64 value = str::utf8_decode_unchecked(text.c_str(), &n);
  if (used != nullptr) *used = n;
  return value;
}

int64 utf8_decode_char(const char* text) { return str::utf8_decode_unchecked(text, nullptr); }
