// Unicode character classes and case mapping of one character, read from the property table:
// str::ch on UTF-8 positions and code points, wstr on UTF-16 units, and the class scans of texts.
#pragma once

#include "object_model/types.h"
#include "text/unicode/utf8.h"

namespace str::ch {

// The code point of the character at p (NUL-terminated text), or -1 when the bytes there are
// not a well-formed UTF-8 character (such positions belong to no class and map to nothing).
int64 code_point_at(const char* p);

// Predicates on a code point; false for anything outside U+0000..U+FFFF.
bool is_letter(int64 c);
bool is_letter_or_digit(int64 c);
bool is_digit(int64 c);
bool is_lower_case(int64 c);
bool is_upper_case(int64 c);
bool is_title_case(int64 c);
bool is_space_char(int64 c);
// U+0020, tab, line feed, form feed, carriage return, Zl, Zp, Zs; not the vertical tab.
bool is_whitespace(int64 c);
bool is_defined(int64 c);
bool is_mirrored(int64 c);
bool is_numeric(int64 c);
// Category number, 29 outside the table.
int category(int64 c);
int combining_class(int64 c);

// The same on the UTF-8 character at a position.
bool is_letter(const char* p);
bool is_letter_or_digit(const char* p);
bool is_digit(const char* p);
bool is_lower_case(const char* p);
bool is_upper_case(const char* p);
bool is_title_case(const char* p);
bool is_space_char(const char* p);
bool is_whitespace(const char* p);
// Decodes only up to end (decode_bounded).
bool is_whitespace(const char* p, const char* end);
bool is_defined(const char* p);
bool is_mirrored(const char* p);
bool is_numeric(const char* p);
int category(const char* p);
int combining_class(const char* p);

// The two-letter name of a category number; the empty text for 29 and anything else.
const char* category_name_text(int category);
// The 19 bidirectional class names, "AL" to "WS".
const char* const* bidi_class_names();
inline constexpr int bidi_class_count = 19;

// Case forms of a code point. Code points outside the table, and characters without a form,
// map to themselves.
uint32 to_lower_code(uint32 c);
uint32 to_upper_code(uint32 c);
uint32 to_title_code(uint32 c);

// UTF-16 unit forms.
inline bool is_whitespace(char16_t u) { return is_whitespace(static_cast<int64>(u)); }
inline char16_t to_lower_case(char16_t u) { return static_cast<char16_t>(to_lower_code(u)); }
// 64-bit code point form: values of 0x10000 and more are returned unchanged.
inline int64 to_lower_case(int64 c) {
  return c < 0 || c > 0xFFFF ? c : static_cast<int64>(to_lower_code(static_cast<uint32>(c)));
}

// Writes the case form of the character at p into out (a NUL-terminated UTF-8 character of
// 1 to 4 bytes) and returns the bytes of the source character consumed; bytes that are not a
// well-formed character are copied unchanged, one at a time. 0 at the NUL.
int to_lower_case(const char* p, utf8_char& out);
int to_upper_case(const char* p, utf8_char& out);
int to_title_case(const char* p, utf8_char& out);

// The same as new one-character strings.
string to_lower_case(const char* p);
string to_upper_case(const char* p);
string to_title_case(const char* p);
// The two-letter category name of the character at p as a new string.
string category_name(const char* p);

// The code point at text, decoding no byte at or beyond end; -1 at a NUL, past the end, or for
// an ill-formed sequence.
int64 decode_bounded(const char* text, const char* end);

// Copies the character at text (its length from the lead-byte table) into buffer and
// terminates it; returns its length. A NUL inside the character gives -1 and length 255.
int copy_char(utf8_char& buffer, const char* text);

}  // namespace str::ch

namespace wstr {

char16_t to_upper(char16_t u);
char16_t to_lower(char16_t u);
// Lower-cases in place up to count units or a NUL; returns 0.
int make_lower(char16_t* text, strsize count);
// Null sorts first; the first differing units give their difference; a shorter prefix is smaller.
int compare(const char16_t* a, const char16_t* b);
// The same on the lower-case form of each unit.
int compare_ci(const char16_t* a, const char16_t* b);

}  // namespace wstr

namespace str {

// Scans a UTF-8 text for decimal digits, lower-case and upper-case letters; stops once all
// three are found. Characters above U+FFFF belong to none of them.
void scan_case_classes(const char* text, bool& upper, bool& lower, bool& digit);
bool has_upper_lower_digit(const char* text);
bool has_upper_or_lower_or_digit(const char* text);
bool has_digit(const char* text);
bool has_lower(const char* text);
bool has_upper(const char* text);
// The text without its leading and trailing white space must not be empty; count 0: true;
// count > 0: its first count characters (all, when shorter) are decimal digits; count < 0:
// every character is.
bool is_natural(const char* text, strsize count);

}  // namespace str
