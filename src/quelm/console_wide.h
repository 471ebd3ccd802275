// Wide console output: a UTF-16 format in the style of the system's wide sprintf (no floating
// point), at most 1023 characters, converted to the output's UTF-8 and written to the standard
// output. The narrow form is console_printf (os/windows/console.h).
#pragma once

#include <cstdarg>
#include <string>

namespace quelm {

// Conversions: %% %c (a UTF-16 unit) %C (a narrow char) %s (UTF-16 text) %S (narrow text)
// %d %i %u %x %X, with the flags '-' and '0', a width, a precision for texts, and the size
// prefixes h, l, ll and I64. An unknown conversion is copied as it stands. Answers the count of
// UTF-16 units formatted (what the buffer holds, the text being cut at 1023).
int console_wprintf(const char16_t* format, ...);
int console_vwprintf(const char16_t* format, va_list arguments);
// The formatting alone, into `out`; the same answer.
int format_wide(std::u16string& out, const char16_t* format, va_list arguments);

}  // namespace quelm
