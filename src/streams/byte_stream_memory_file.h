// file::byte_stream_memory_file: a byte stream whose file is its own memory-file part.
#pragma once

#include "streams/byte_stream.h"
#include "streams/memory_file.h"

namespace file {

// Gives callers an in-memory target for binary serialisation without a separate file object. Typed
// reads and writes come from byte_stream, and the block calls declared below supply their bytes
// from the memory_file part. Reading and writing move the same position, so what was just written
// can be read after seeking back.
class byte_stream_memory_file : virtual public byte_stream, virtual public ::memory_file {
public:
  explicit byte_stream_memory_file(quelm::application* app = nullptr);
  byte_stream_memory_file(quelm::application* app, const void* data, memsize count);
  // Shares the given memory.
  byte_stream_memory_file(quelm::application* app, ::memory* shared);
  // Copying is ruled out: the byte_stream copy takes over the source's file pointer, which here
  // would name the source object and not the copy.
  byte_stream_memory_file(const byte_stream_memory_file&) = delete;
  byte_stream_memory_file& operator=(const byte_stream_memory_file&) = delete;
  ~byte_stream_memory_file() override;

  using byte_stream::read;
  using byte_stream::write;

  // Declared again because both bases bring these virtual functions, and the class needs one final
  // version of each.
  memsize read(void* data, memsize count) override;
  void write(const void* data, memsize count) override;
  void write_counted(const void* data, memsize count, memsize* written) override;
  filesize seek(filesize offset, e_seek origin) override;
  filesize get_position() override;
  void flush() override;
  // A memory file is never closed.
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
};

}  // namespace file
