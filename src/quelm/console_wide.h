// Wide console output: a UTF-16 format through the framework's wide formatted print
// (msvc::wvsprintf: no floating point, at most 1023 characters), converted to the output's UTF-8
// and written to the standard output. The narrow form is console_printf (os/windows/console.h).
#pragma once

#include <cstdarg>

namespace quelm {

// Answers the count of UTF-16 units formatted (what the buffer holds, the text being cut at 1023).
int console_wprintf(const char16_t* format, ...);
int console_vwprintf(const char16_t* format, va_list arguments);

}  // namespace quelm
