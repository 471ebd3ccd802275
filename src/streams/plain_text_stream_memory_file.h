// file::plain_text_stream_memory_file: a plain-text stream that is itself its memory file.
#pragma once

#include "streams/memory_file.h"
#include "streams/plain_text_stream.h"

namespace file {

// Joins the plain-text stream and the memory file in one object, so no separate file has to be
// created and attached. Both bases are virtual, so the interfaces they share exist once, and the
// overrides settle which implementation answers a call made through either side. Copying is
// disabled.
class plain_text_stream_memory_file : virtual public plain_text_stream, virtual public ::memory_file {
public:
  explicit plain_text_stream_memory_file(quelm::application* app = nullptr);
  plain_text_stream_memory_file(const plain_text_stream_memory_file&) = delete;
  plain_text_stream_memory_file& operator=(const plain_text_stream_memory_file&) = delete;
  ~plain_text_stream_memory_file() override;

  using plain_text_stream::read;
  using plain_text_stream::write;

  memsize read(void* data, memsize count) override;
  void write(const void* data, memsize count) override;
  void write_counted(const void* data, memsize count, memsize* written) override;
  filesize seek(filesize offset, e_seek origin) override;
  filesize get_position() override;
  void flush() override;
  void close() override;
  byte* get_memory_data() override;
  memsize get_memory_size() const override;
  bool set_memory_size(memsize size) override;
  bool grow_memory_size(int64 delta) override;
  void set_length(filesize length) override;
  void write_from_hex(const char* text, int length) override;
  string get_file_path() override;
  int get_byte() override;
  int peek_byte() override;
  // The object is its own file, so these two answers are constants and do not depend on whether it
  // holds data yet.
  bool is_null() override { return false; }
  bool has_file() override { return true; }
};

}  // namespace file
