// Standard output for the console stand-in.
#include "platform/kernel/kernel_console.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

bool write_standard_output(const void* data, std::size_t count) {
  const char* at = static_cast<const char*>(data);
  while (count > 0) {
    const ssize_t written = ::write(STDOUT_FILENO, at, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    at += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

bool standard_output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace platform
