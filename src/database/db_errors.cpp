// The layer's exception: formatted once, reported on the standard error stream.
#include "database/db_errors.h"

#include <cstdarg>
#include <cstdio>

namespace database {

DbErrors::DbErrors() : m_message("Unknown CDatabase Error") { std::fputs("\nUnknown CDatabase Error\n", stderr); }

DbErrors::DbErrors(const char* format, ...) {
  char buffer[8192];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  m_message = buffer;
  std::fprintf(stderr, "\nDatabase Error: %s\n", buffer);
}

}  // namespace database
