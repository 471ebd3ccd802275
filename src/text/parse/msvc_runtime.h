// The Windows C run-time and user32 behaviour that the framework relies on as data, written
// once here: byte classes and _stricmp of the "C" locale (folding by str::char_lower), the
// signed 64-bit text conversion, atoi/atol, sscanf "%x", "%f" and _gcvt text, MSVC errno numbers
// and the limits, and the formatted print of wvsprintfA/W. Nothing here reads the process locale.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "object_model/types.h"

namespace msvc {

// errno numbers of the Microsoft run-time (not glibc's).
inline constexpr int enomem = 12;
inline constexpr int einval = 22;
inline constexpr int erange = 34;
inline constexpr int strunc = 80;
// The Microsoft rand() range.
inline constexpr int rand_max = 32767;
// wvsprintfA/W never write more than this many characters, terminator included.
inline constexpr std::size_t wvsprintf_limit = 1024;
// The largest "%f" text of a finite double ("-" + 309 digits + "." + 6 digits) and its NUL.
inline constexpr std::size_t fixed_text_capacity = 320;

// isspace of the "C" locale: space, \t, \n, \v, \f, \r.
constexpr bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }

// _stricmp: bytes compared as unsigned after ASCII lower-casing; <0, 0 or >0.
int stricmp(const char* a, const char* b);

// The standard conversion of text to a signed 64-bit integer with a base (strtoll /
// _strtoi64): white space, sign, "0x"/"0X" for base 16 or 0, base 0 choosing 8, 10 or 16.
// end receives the first byte not used, or the text itself when nothing was converted. On
// overflow the result is clamped and overflow is set. A base outside 0 and 2-36 converts nothing.
int64 strtoi64(const char* text, const char** end, int base, bool& overflow);

// atol / atoi of the Microsoft run-time (long is 32 bits there): white space, sign, decimal
// digits, clamped to the 32-bit range; 0 when there are no digits.
int32 atol(const char* text);
// atof of the "C" locale, whatever the process locale: white space, sign, then the longest
// number the text starts with; 0 when there is none.
double atof(const char* text);
inline int32 atoi(const char* text) { return atol(text); }

// sscanf(text, "%x", &value): 1 when a number was read, 0 when the first non-space byte
// cannot start one (value untouched), -1 when the text holds nothing but white space.
int scan_hex(const char* text, uint32& value);

// The "%f" text with the given precision (6 for "%f") into out, which must hold
// fixed_text_capacity bytes for any finite value and precision 6; returns the length, or -1
// (out left empty) when capacity is too small. Infinities and NaN read "inf", "-inf", "nan"
// and "-nan(ind)" as the Microsoft run-time prints them.
int print_fixed(char* out, std::size_t capacity, double value, int precision = 6);

// _gcvt_s: the value with `digits` significant digits in the shorter of the fixed and the
// exponent form as the Microsoft run-time writes it ("100", ".5", "1.e+20"), into out of
// capacity bytes; 0, or einval (out left as it was) when the text and its NUL do not fit.
int gcvt_s(char* out, std::size_t capacity, double value, int digits);

// wvsprintfA / wvsprintfW: the user32 formatted print (no floating point). Specifiers
// %[-][#][0][width][.precision][h|l|I64|I32]type with type c C d i u x X p s S and %%. In the
// narrow form %s and %hs take char texts and %S and %ls UTF-16 texts; in the wide form %s and
// %ls take UTF-16 texts and %S and %hs char texts (text is UTF-8 on our side). An unknown
// type is copied. At most capacity - 1 characters are written (capacity is cut to
// wvsprintf_limit) and the output is always terminated; returns the characters written.
int wvsprintf(char* out, std::size_t capacity, const char* format, std::va_list args);
int wvsprintf(char16_t* out, std::size_t capacity, const char16_t* format, std::va_list args);

}  // namespace msvc
