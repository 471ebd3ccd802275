// Text in and out of the string's UTF-8 form: UTF-16 and UTF-32 input, automation strings,
// OEM/ANSI, environment variables, message formatting, printf-style formatting that never
// depends on the process locale, UTF-8 validity and repair, and the character traits.
#pragma once

#include <cstdarg>

#include "object_model/types.h"
#include "platform/kernel/kernel_text.h"
#include "text/string.h"

class wstring;

namespace str {

// ---- from UTF-16 (char16_t) and UTF-32 -------------------------------------------------------
// Lone surrogates and ill-formed input become U+FFFD; surrogate pairs become one character.

// The UTF-8 form of a NUL-terminated UTF-16 text; null or empty clears (to the nil block).
string& assign_utf16(string& target, const char16_t* text);
// Appends the UTF-8 form of a NUL-terminated UTF-16 text; null appends nothing.
string& append_utf16(string& target, const char16_t* text);
// count units exactly, NUL units included (the system conversion); count <= 0 gives the empty
// string; null text with a positive count throws invalid_argument_exception.
string from_utf16_count(const char16_t* text, strsize count, string_manager* manager = nullptr);
// count units through the framework's encoder, which stops at a NUL unit; null text with a
// positive count throws invalid_argument_exception.
string from_utf16_framework(const char16_t* text, strsize count);
// One UTF-16 unit; the unit 0 gives a string of length 1 holding one NUL byte.
string from_utf16_unit(char16_t unit);
// A 0-terminated UTF-32 text; a value above U+10FFFF (or negative) ends the text there.
string& assign_utf32(string& target, const int* text);
string from_utf32(const int* text);
// count code points (stopping early at 0 or above U+10FFFF); null with a positive count throws
// invalid_argument_exception.
string from_utf32(const int* text, strsize count);

// A string used as a UTF-8 writing buffer of n bytes (length set to n) bound to a wstring
// (or none); when it goes away, the text up to the first NUL is converted into the wstring.
class wstring_narrow_buffer {
 public:
  wstring_narrow_buffer(wstring* target, strsize n);
  ~wstring_narrow_buffer();
  wstring_narrow_buffer(const wstring_narrow_buffer&) = delete;
  wstring_narrow_buffer& operator=(const wstring_narrow_buffer&) = delete;

  char* data() noexcept { return const_cast<char*>(m_string.c_str()); }
  operator char*() noexcept { return data(); }  // NOLINT: handed straight to the writer
  string& text() noexcept { return m_string; }

 private:
  string m_string;
  wstring* m_target;
};

// ---- automation strings ----------------------------------------------------------------------
// Reallocates *bstr to the UTF-16 length of the text and fills it; returns it. memory_exception
// when no memory can be had.
BSTR to_bstr(const string& text, BSTR* bstr);
// The same for count bytes of UTF-8 (count < 0: up to the NUL); false on failure.
bool to_bstr(BSTR* bstr, const char* text, strsize count);
// A new BSTR with the UTF-16 form of count bytes of UTF-8 (count < 0: up to the NUL); null on
// failure. Free it with SysFreeString.
BSTR alloc_bstr(const char* text, strsize count);

// ---- OEM and ANSI (in place over length + 1 bytes; last_error_exception on failure) -----------
void oem_to_ansi(string& text);
void ansi_to_oem(string& text);
void oem_to_ansi(char* buffer, strsize length);
void ansi_to_oem(char* buffer, strsize length);
// On a NUL-terminated buffer; the result is ignored.
void oem_to_ansi(char* buffer);
void ansi_to_oem(char* buffer);

// ---- system texts ----------------------------------------------------------------------------
// The variable's value; false (and the string cleared) when it is not set. A value that is not
// well-formed UTF-8 has each ill-formed sequence replaced by U+FFFD.
bool get_environment_variable(string& target, const char* name);
// FormatMessageA from a message format (%1 .. %99 inserts) over an argument list;
// memory_exception on failure.
void format_message_v(string& target, const char* format, std::va_list arguments);
void format_message(string& target, const char* format, ...);

// printf-style formatting. Numbers never depend on the process locale. The run-time's size
// prefixes I64, I32 and I are read as their widths; %S, %ls, %ws take UTF-16 texts and %C, %lc,
// %wc UTF-16 units; %n is refused. A null format throws invalid_argument_exception, as does
// an incomplete or refused specifier.
string& format_v(string& target, const char* format, std::va_list arguments);
string& append_format_v(string& target, const char* format, std::va_list arguments);
string& format(string& target, const char* format, ...);
string& append_format(string& target, const char* format, ...);
string formatted(const char* format, ...);

// ---- UTF-8 validity --------------------------------------------------------------------------
// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF, no cut sequence.
bool is_valid_utf8(const string& text);
// The string itself when empty or valid; else its text taken in code page cp (default ANSI,
// which is UTF-8 here: each ill-formed sequence becomes U+FFFD) and converted to UTF-8; the
// empty string when that is still not valid.
string to_valid_utf8(const string& text, uint32 cp = 0);

// ---- character traits ------------------------------------------------------------------------
strsize length(const char* text) noexcept;      // 0 for null
strsize length(const char16_t* text) noexcept;  // 0 for null
// Bytes of the UTF-8 form of count UTF-16 units (count < 0: through the NUL, counted).
strsize utf8_length_of_utf16(const char16_t* text, strsize count);
// The same for a NUL-terminated text, without its terminator; 0 for null.
strsize utf8_length_of_utf16(const char16_t* text);
// Bytes of the UTF-8 form of count code points (-1: up to the 0 code point).
strsize utf8_length_of_utf32(const int* text, strsize count);
// The system conversion into a buffer of capacity bytes; the bytes written, 0 on failure.
strsize utf16_to_utf8(char* out, strsize capacity, const char16_t* text, strsize count);
// The framework's UTF-32 encoder; writes a terminator, returns the bytes written before it.
strsize utf32_to_utf8(char* out, const int* text, strsize count);
// count bytes (-1: strlen + 1) into a buffer of size bytes; invalid_argument_exception when
// either pointer is null or the bytes do not fit.
void copy_chars(char* target, strsize size, const char* source, strsize count);
void fill_chars(char* target, char ch, strsize count);
// GetEnvironmentVariableA: the length, the size needed, or 0 when the variable is not set.
strsize get_environment_variable(char* buffer, const char* name, strsize size);
int is_space_char(const char* p);
int is_digit_char(const char* p);
const char* next_char(const char* p) noexcept;
constexpr int one() noexcept { return 1; }
constexpr int identity(int value) noexcept { return value; }

}  // namespace str
