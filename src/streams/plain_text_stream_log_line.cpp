// Trace-line streams.
#include "streams/plain_text_stream_log_line.h"

#include <string>

#include "object_model/exception/call_stack.h"
#include "streams/string_file.h"

// Gathers one trace line in a string file and sends it out on destruction. The constructor makes
// that string file the stream's target; the destructor passes line_text() and the level to
// trace_level_message, then detaches the stream.
plain_text_stream_log_line::plain_text_stream_log_line(int level, const char* function, const char* source_file, int line,
                                                       quelm::application* app)
    : object(app),
      m_text(adopt_new(new file::string_file(app))),
      m_level(level),
      m_function(function != nullptr ? function : ""),
      m_source_file(source_file != nullptr ? source_file : ""),
      m_line(line) {
  set_file(m_text.get());
}

string plain_text_stream_log_line::line_text() const {
  string function = m_function;
  // The double colon goes first: the other order would turn "a::b" into "a__b" instead of "a.b".
  // The text gets the same two steps, or the prefix would not match it.
  function.replace("::", ".");
  function.replace(":", "_");
  function.replace("(", "");
  function.replace(")", "");
  string text = m_text->get_string();
  text.replace("::", ".");
  text.replace(":", "_");
  string source = m_source_file;
  source.replace(":", "_");
  if (!function.is_empty()) text.remove_prefix_ci(function);
  if (!source.is_empty()) {
    text += ", \"";
    text += source;
    if (m_line > 0) {
      text += "(";
      text += std::to_string(m_line).c_str();
      text += ")";
    }
    text += "\"";
  }
  return text;
}

plain_text_stream_log_line::~plain_text_stream_log_line() {
  // An exception leaving a destructor would end the program.
  try {
    trace_level_message(m_level, line_text());
  } catch (...) {
  }
  set_file(nullptr);
}
