// Command-line splitting and quoting for child processes.
#include "multithreading/process_command_line.h"

#include "platform/kernel/kernel_process.h"
#include "text/parse/c_string.h"

namespace process {

namespace {

// The terminating zero is not a blank, so the skipping loops stop at the end of the line.
constexpr bool is_line_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// For "a b" -x with the quotes in the line, the program is a b without them and rest is 6, the
// position of the dash.
split_line split_command_line(const char* command_line) {
  split_line result;
  if (command_line == nullptr) return result;
  const char* p = command_line;
  while (is_line_blank(*p)) ++p;
  const char* start = p;
  const char* end;
  if (*p == '"') {
    start = ++p;
    while (*p != '\0' && *p != '"') ++p;
    end = p;
    // Without a closing quote the program runs to the end of the line and p already stands on the
    // terminator.
    if (*p == '"') ++p;
  } else {
    while (*p != '\0' && !is_line_blank(*p)) ++p;
    end = p;
  }
  result.program = string(start, static_cast<strsize>(end - start));
  while (is_line_blank(*p)) ++p;
  result.rest = static_cast<strsize>(p - command_line);
  return result;
}

string quote_argument(const char* argument) {
  if (argument == nullptr) argument = "";
  // An empty argument must be quoted, or it would vanish from the line.
  bool plain = *argument != '\0';
  for (const char* p = argument; *p != '\0' && plain; ++p) {
    if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '"' || *p == '\\') plain = false;
  }
  if (plain) return string(argument);
  string out("\"");
  for (const char* p = argument;; ++p) {
    // Backslashes are counted first because their escaping depends on what follows the run.
    int slashes = 0;
    while (*p == '\\') ++p, ++slashes;
    if (*p == '\0') {
      // Doubled before the closing quote, so that they stay backslashes.
      for (int i = 0; i < slashes * 2; ++i) out += "\\";
      break;
    }
    if (*p == '"') {
      // One backslash before a quote becomes three and the quote: two stand for the backslash, the
      // third escapes the quote.
      for (int i = 0; i < slashes * 2 + 1; ++i) out += "\\";
      out += "\"";
    } else {
      // Before any other character backslashes are literal and stay as they are.
      for (int i = 0; i < slashes; ++i) out += "\\";
      out += *p;
    }
  }
  out += "\"";
  return out;
}

// Backslashes are not doubled, since split_command_line ends a quoted program at the next quote
// and knows no escapes.
string quote_program(const char* program) {
  if (program == nullptr || *program == '\0') return string();
  for (const char* p = program; *p != '\0'; ++p) {
    if (*p == '"') return string();
  }
  return string("\"") + program + "\"";
}

void install_command_line_splitter() {
  void (*split)(const char16_t*, char16_t**, char16_t*, int&, int&) = &str::split_command_line;
  platform::set_command_line_splitter(split);
}

}  // namespace process
