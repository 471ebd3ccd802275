// printf-style debug output into a 4096-byte buffer, written as one piece.
#include "object_model/exception/debug_print.h"

#include <cstdarg>
#include <cstdio>

#include "platform/debug/debug.h"
#include "platform/kernel/kernel_text.h"

void debug_print(const char* format, ...) {
  char buffer[4096];
  va_list arguments;
  va_start(arguments, format);
  // Numbers read the same whatever locale the process runs in.
  const int length = platform::vsnprintf_c_locale(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  if (length < 0) return;  // failure of the debug output is not reported
  // The sink takes UTF-8 as it is; vsnprintf already cut the text to 4095 bytes.
  OutputDebugStringA(buffer);
}
