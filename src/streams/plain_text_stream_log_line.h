// plain_text_stream_log_line: a trace statement's stream. Everything written to it becomes one
// trace line when it is destroyed: the text, then the source file and line in quotes.
#pragma once

#include "containers/smart_pointer.h"
#include "streams/plain_text_ostream.h"

namespace file {
class string_file;
}

class plain_text_stream_log_line : virtual public file::plain_text_ostream {
public:
  plain_text_stream_log_line(int level, const char* function, const char* source_file, int line, quelm::application* app = nullptr);
  plain_text_stream_log_line(const plain_text_stream_log_line&) = delete;
  plain_text_stream_log_line& operator=(const plain_text_stream_log_line&) = delete;
  ~plain_text_stream_log_line() override;

  // The line as the destructor writes it.
  string line_text() const;

private:
  smart_pointer<file::string_file> m_text;
  int m_level;
  string m_function;
  string m_source_file;
  int m_line;
};
