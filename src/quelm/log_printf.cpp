// The log's printf entry point.
#include "quelm/log_printf.h"

#include <cstdarg>
#include <cstdint>

#include "object_model/log/log.h"
#include "os/windows/console.h"

namespace quelm {

void log_printf(quelm::log* log, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  if (reinterpret_cast<std::uintptr_t>(log) < 4096) {
    console_vprintf(format, arguments);
  } else {
    log->print_v(0, format, arguments);
  }
  va_end(arguments);
}

}  // namespace quelm
