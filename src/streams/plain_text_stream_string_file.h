// file::plain_text_stream_string_file: a plain-text stream that is itself its string file, and
// file::plain_text_stream_string, which writes into a string of its own.
#pragma once

#include "streams/plain_text_stream.h"
#include "streams/string_file.h"

namespace file {

class plain_text_stream_string_file : virtual public plain_text_stream, virtual public string_file {
public:
  explicit plain_text_stream_string_file(quelm::application* app = nullptr);
  plain_text_stream_string_file(quelm::application* app, string* target);
  plain_text_stream_string_file(const plain_text_stream_string_file&) = delete;
  plain_text_stream_string_file& operator=(const plain_text_stream_string_file&) = delete;
  ~plain_text_stream_string_file() override;

  using plain_text_stream::read;
  using plain_text_stream::write;

  memsize read(void* data, memsize count) override;
  void write(const void* data, memsize count) override;
  void write_counted(const void* data, memsize count, memsize* written) override;
  filesize seek(filesize offset, e_seek origin) override;
  filesize get_position() override;
  void flush() override;
  // The stream stays on its own string.
  void close() override;
  string get_file_path() override;
  int get_byte() override;
  int peek_byte() override;
  void write_from_hex(const char* text, int length) override;
  void set_length(filesize length) override;
  bool is_null() override { return false; }
  bool has_file() override { return true; }
};

class plain_text_stream_string : virtual public plain_text_stream_string_file {
public:
  explicit plain_text_stream_string(quelm::application* app = nullptr);
  ~plain_text_stream_string() override;

  // Everything written so far.
  const string& str() const { return m_text; }

private:
  string m_text;
};

}  // namespace file
