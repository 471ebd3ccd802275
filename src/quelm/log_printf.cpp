// The log's printf entry point.
#include "quelm/log_printf.h"

#include <cstdarg>
#include <cstdint>
#include <vector>

#include "object_model/log/log.h"
#include "platform/kernel/kernel_console.h"
#include "platform/kernel/kernel_text.h"

namespace quelm {

namespace {

// The C run-time's formatted output (in the C locale), whole, to the standard output.
void print_to_standard_output(const char* format, va_list arguments) {
  // Formats a printf-style line either to the standard output or through a log object, depending
  // on the log pointer's value. The standard-output path formats into a stack buffer first and
  // repeats the work in a heap buffer only when the text did not fit.
  va_list measure;
  va_copy(measure, arguments);
  char small[1024];
  const int length = platform::vsnprintf_c_locale(small, sizeof small, format, measure);
  va_end(measure);
  if (length < 0) return;
  // The length leaves out the terminating zero, so 1023 characters still fit and 1024 take the
  // heap path.
  if (static_cast<std::size_t>(length) < sizeof small) {
    platform::write_standard_output(small, static_cast<std::size_t>(length));
    return;
  }
  std::vector<char> whole(static_cast<std::size_t>(length) + 1);
  // The first pass consumed only the copied list, so the caller's arguments are still unread here.
  platform::vsnprintf_c_locale(whole.data(), whole.size(), format, arguments);
  platform::write_standard_output(whole.data(), static_cast<std::size_t>(length));
}

}  // namespace

void log_printf(quelm::log* log, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // Tested on the address alone, before the pointer is used, so null and small values never reach
  // print_v.
  if (reinterpret_cast<std::uintptr_t>(log) < 4096) {
    print_to_standard_output(format, arguments);
  } else {
    log->print_v(0, format, arguments);
  }
  va_end(arguments);
}

}  // namespace quelm
