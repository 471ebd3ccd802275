// The wide console output.
#include "quelm/console_wide.h"

#include <string>

#include "platform/kernel/kernel_console.h"
#include "platform/kernel/kernel_text.h"
#include "text/parse/msvc_runtime.h"

namespace quelm {

// Formats UTF-16 text into a fixed stack buffer, converts exactly the counted units to UTF-8 and
// writes those bytes to the standard output; the variadic form only packs its arguments and passes
// them on.
int console_vwprintf(const char16_t* format, va_list arguments) {
  char16_t buffer[msvc::wvsprintf_limit];
  va_list args;
  // Formatting uses up the copy, so the caller's own list stays as it was.
  va_copy(args, arguments);
  const int count = msvc::wvsprintf(buffer, msvc::wvsprintf_limit, format != nullptr ? format : u"", args);
  va_end(args);
  const std::string bytes = platform::utf8_of_utf16(buffer, static_cast<std::size_t>(count));
  platform::write_standard_output(bytes.data(), bytes.size());
  return count;
}

int console_wprintf(const char16_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int count = console_vwprintf(format, arguments);
  va_end(arguments);
  return count;
}

}  // namespace quelm
