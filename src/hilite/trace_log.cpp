// The engine's process-wide trace file.
#include <cstdio>

#include "hilite/error_handler.h"

namespace hilite {

namespace {

// Formats log records and writes each as one line, either to a shared trace file or to stdout. The
// per-level functions stamped out by the macro pack their arguments and go through hilite_log,
// which drops every record until hilite_set_log_file has opened a file. The console variant does
// not depend on that file.
std::FILE* trace_file = nullptr;

const char* level_name(int level) {
  static const char* const names[] = {"QUIET", "ERROR", "WARN", "TRACE", "INFO"};
  // Levels outside 0 to 4 fall back to INFO, so -1 or 7 never indexes past the table.
  return level >= 0 && level <= 4 ? names[level] : "INFO";
}

void write_line(std::FILE* out, int level, const char* component, const char* format, va_list arguments) {
  std::fprintf(out, "[%s][%s] ", level_name(level), component != nullptr ? component : "");
  std::vfprintf(out, format, arguments);
  std::fputs("\n", out);
  std::fflush(out);
}

}  // namespace

void hilite_log(int level, const char* component, const char* format, va_list arguments) {
  if (trace_file == nullptr || format == nullptr) return;
  write_line(trace_file, level, component, format, arguments);
}

void hilite_log_console(int level, const char* component, const char* format, va_list arguments) {
  if (format == nullptr) return;
  write_line(stdout, level, component, format, arguments);
}

#define HILITE_LOG_AT(name, level)                                  \
  void name(const char* component, const char* format, ...) {       \
    va_list arguments;                                              \
    va_start(arguments, format);                                    \
    hilite_log(level, component, format, arguments);                \
    va_end(arguments);                                              \
  }
HILITE_LOG_AT(hilite_log_error, trace_error)
HILITE_LOG_AT(hilite_log_warn, trace_warn)
HILITE_LOG_AT(hilite_log_trace, trace_trace)
HILITE_LOG_AT(hilite_log_info, trace_info)
#undef HILITE_LOG_AT

void hilite_set_log_file(const char* path) {
  if (path == nullptr) return;
  if (trace_file != nullptr) std::fclose(trace_file);
  // Append mode keeps what earlier runs wrote. If opening fails the pointer becomes null, and
  // since the old file is already closed, file logging stops.
  trace_file = std::fopen(path, "ab+");
}

}  // namespace hilite
