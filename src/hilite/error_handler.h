// Receivers of the problems the syntax loaders meet, and the engine's trace log.
#pragma once

#include <cstdarg>

#include "object_model/object.h"
#include "text/string.h"

class ErrorHandler {
public:
  virtual void error(const string& message) = 0;
  virtual void fatal_error(const string& message) = 0;
  virtual void warning(const string& message) = 0;
  virtual ~ErrorHandler() = default;
};

namespace hilite {

class DefaultErrorHandler : public ErrorHandler {
public:
  void error(const string&) override {}
  void fatal_error(const string&) override {}
  void warning(const string&) override {}
};

enum trace_level : int { trace_quiet = 0, trace_error = 1, trace_warn = 2, trace_trace = 3, trace_info = 4 };

// Appends "[LEVEL][component] message" to the trace file. Nothing is written until a trace file
// has been named: a library must not leave log files behind in whatever folder a process runs in.
void hilite_log(int level, const char* component, const char* format, va_list arguments);
void hilite_log_error(const char* component, const char* format, ...) __attribute__((format(printf, 2, 3)));
void hilite_log_warn(const char* component, const char* format, ...) __attribute__((format(printf, 2, 3)));
void hilite_log_trace(const char* component, const char* format, ...) __attribute__((format(printf, 2, 3)));
void hilite_log_info(const char* component, const char* format, ...) __attribute__((format(printf, 2, 3)));
void hilite_set_log_file(const char* path);
// The same line on standard output, for a program that wants the trace in front of it. The
// engine never calls it itself: the programs it runs in (the saver, its settings dialog) print
// nothing, and a named trace file is where its lines go.
void hilite_log_console(int level, const char* component, const char* format, va_list arguments);

}  // namespace hilite

// A handler that also carries an application; it reports nothing either.
class ErrorHandlerWriter : public ErrorHandler, virtual public ::object {
public:
  explicit ErrorHandlerWriter(quelm::application* app = nullptr) : ::object(app) {}
  void error(const string&) override {}
  void fatal_error(const string&) override {}
  void warning(const string&) override {}
};
