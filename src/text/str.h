// Free text functions that go with string: C-text comparisons, prefix and suffix tests,
// searches, UTF-8 character helpers, case and order of buffers, and URL tests.
#pragma once

#include <string>
#include <string_view>

#include "object_model/types.h"
#include "text/string.h"

namespace str {

// ---- comparisons (null sorts before non-null; two nulls are equal) ----
int compare(const char* a, const char* b) noexcept;     // signed bytes
int compare_ci(const char* a, const char* b) noexcept;  // 'A'-'Z' folded, signed bytes
int compare_ci(const char* a, const char* b, strsize count) noexcept;

// ---- prefixes and suffixes ----
bool begins(const char* text, const char* prefix) noexcept;
// An empty (or null) prefix begins every text; a null text begins only with an empty prefix.
bool begins_ci(const char* text, const char* prefix) noexcept;
bool ends_with(const char* text, const char* suffix) noexcept;
bool ends_with_ci(const char* text, const char* suffix) noexcept;
string with_prefix_suffix(const char* text, const char* prefix, const char* suffix, const char* default_text);

// ---- C texts that may be null ----
// The text, or the empty text for a null one: as a view of it, or as a copy.
constexpr std::string_view view_or_empty(const char* text) noexcept {
  return text != nullptr ? std::string_view(text) : std::string_view();
}
inline std::string or_empty(const char* text) { return std::string(view_or_empty(text)); }

// ---- blanks at the ends of a view, byte by byte ----
// Blank sets: space and tab (the blanks of a protocol line); with CR and LF too (the blanks around
// a line of text); and every byte that the C library's isspace takes in the "C" locale.
inline constexpr std::string_view space_tab = " \t";
inline constexpr std::string_view line_blanks = " \t\r\n";
inline constexpr std::string_view c_spaces = " \t\n\v\f\r";
// The view without the bytes of blanks at its start / its end / both ends. What is left lies
// within the text given: an all-blank text leaves an empty view at its end (trim_right: its start).
constexpr std::string_view trim_left(std::string_view text, std::string_view blanks) noexcept {
  const std::size_t first = text.find_first_not_of(blanks);
  text.remove_prefix(first == std::string_view::npos ? text.size() : first);
  return text;
}
constexpr std::string_view trim_right(std::string_view text, std::string_view blanks) noexcept {
  const std::size_t last = text.find_last_not_of(blanks);
  text.remove_suffix(last == std::string_view::npos ? text.size() : text.size() - last - 1);
  return text;
}
constexpr std::string_view trim(std::string_view text, std::string_view blanks) noexcept {
  return trim_right(trim_left(text, blanks), blanks);
}

// ---- ASCII case of protocol and file texts ----
// Only 'A'-'Z' and 'a'-'z' fold, byte for byte, whatever LC_CTYPE says: the C library's tolower
// leaves 'I' unchanged under a Turkish locale, and a dialog sets the locale from the environment.
// Every byte counts, a NUL too.
bool iequals(std::string_view a, std::string_view b) noexcept;
bool istarts_with(std::string_view text, std::string_view prefix) noexcept;
bool iends_with(std::string_view text, std::string_view suffix) noexcept;
bool icontains(std::string_view text, std::string_view needle) noexcept;
void make_lower(std::string& text) noexcept;

// ---- searches ----
// Last ch at or before start (a negative start counts from the end); null when none.
const char* rfind(char ch, const char* text, strsize start);
// Last needle starting at or before start (a negative start counts from the end); null when none.
const char* rfind(const char* text, const char* needle, strsize start);
// Index of the '.' in name whose following characters begin with the extension (Unicode case
// folded), searching count bytes from start (count < 0: to the end); -1 when none.
strsize find_extension_ci(const char* extension, const char* name, strsize start = 0, strsize count = -1);
string replace(const char* text, const char* old_text, const char* new_text);

// ---- UTF-8 characters ----
// One byte below 0x80, two below 0x800, else three; mode < 0 forces one raw byte, mode > 0 three.
string encode_utf8(uint32 value, int mode = 0);
// The UTF-8 form (1 to 4 bytes) of a code point; the empty string for one above U+10FFFF.
string code_point_to_utf8(uint32 code_point);
string from_code_point(uint32 code_point);
// Position after the character at p; null at the terminator or when a NUL cuts the character.
const char* utf8_inc(const char* p) noexcept;
// The character at p as a string; empty when it is cut or not a valid character.
string utf8_char_at(const char* p);
// Bytes of the character at p; 0 when it is not a valid character.
int utf8_char_size(const char* p) noexcept;

// ---- case and order of buffers ----
// Lower / upper case 'A'-'Z' / 'a'-'z' of a NUL-terminated text in a buffer of size bytes;
// invalid_argument_exception when no terminator lies within size.
void make_lower(char* buffer, strsize size);
void make_upper(char* buffer, strsize size);
string uppered(const char* text);
string lowered(const char* text);
// The text with each character Unicode case-mapped (the mapped text may differ in length).
string lowered_unicode(const char* text);
string uppered_unicode(const char* text);
// Rewrite a buffer of size bytes with the mapped text; false (buffer unchanged) when the
// mapped text and its terminator do not fit.
bool make_lower_unicode(char* buffer, strsize size);
bool make_upper_unicode(char* buffer, strsize size);
// Rewrites a NUL-terminated UTF-8 text with its characters in reverse order.
char* reverse_utf8(char* text);
string repeat_char(char ch, strsize count);

// ---- number texts ----
// Digits of value in radix 2 to 36 (lower-case letters), '-' before a negative value; "0" for
// zero. buffer needs 66 bytes; returns it.
char* i64toa(char* buffer, int radix, int64 value);
string i64toa(int64 value);
// Every byte taken as a hexadecimal digit (either case), without validation.
uint32 hex_to_uint(const string& text);
// A text of digits and lower-case a-f only; anything else (upper case too) or null gives -1.
int64 hex_to_int64(const char* text) noexcept;
// Moves a NUL-terminated text right to fill width characters with '0' in front.
void zero_pad_buffer(char* buffer, strsize width) noexcept;

// ---- small tests ----
constexpr bool is_ascii_letter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }
// A CR, LF or NUL among the bytes: written into a protocol line, the text would end or cut it.
bool has_line_break(const char* text, strsize length) noexcept;
inline bool has_line_break(const string& text) noexcept { return has_line_break(text.c_str(), text.get_length()); }
// Past any leading '/' or '\'; null stays null.
const char* skip_leading_slashes(const char* text) noexcept;
// scheme of two or more characters, ':', one or two slashes, then a host part.
bool is_url(const char* text) noexcept;

}  // namespace str

namespace wstr {
// Prefix tests of UTF-16 texts; an empty (or null) prefix begins every text.
bool begins(const char16_t* text, const char16_t* prefix) noexcept;
bool begins_ci(const char16_t* text, const char16_t* prefix) noexcept;
// After skipping leading Zs, Zl and Zp units; false when nothing is left.
bool begins_ci_skip_separators(const char16_t* text, const char16_t* prefix) noexcept;
}  // namespace wstr

// Decoding of one UTF-8 sequence by its lead byte, without validation (64-bit code point).
int64 utf8_decode_char(const string& text, int* used);
int64 utf8_decode_char(const char* text);
