// file::buffered_file: a read/write buffer of a chosen size in front of another file. It reads
// the wrapped file in whole buffers and writes back only the bytes written into the buffer.
#pragma once

#include "containers/smart_pointer.h"
#include "object_model/memory/memory.h"
#include "streams/binary_file.h"

namespace file {

class buffered_file : virtual public binary_file {
public:
  buffered_file(quelm::application* app, ::file::file* target, memsize buffer_size);
  buffered_file(const buffered_file&) = delete;
  buffered_file& operator=(const buffered_file&) = delete;
  // Flushes what waits to be written; an error there is lost, so callers that care flush first.
  ~buffered_file() override;

  virtual bool has_file() const { return m_file.is_set(); }
  // Flushes, then loads up to n bytes (the whole buffer for 0) at the position; whether any came.
  virtual bool fill_buffer(memsize n);

  memsize read(void* data, memsize count) override;
  void write(const void* data, memsize count) override;
  void write_counted(const void* data, memsize count, memsize* written) override;
  void flush() override;
  filesize seek(filesize offset, e_seek origin) override;
  filesize get_position() override;
  // The wrapped file's length, or further when bytes written into the buffer reach past it.
  filesize get_length() override;
  // Writes the buffer out first, so no written byte is dropped.
  void set_length(filesize length) override;
  bool is_opened() override;
  filesize get_remaining_size() override;

  memsize get_buffer_size() const { return m_buffer_size; }
  ::file::file* get_file() const { return m_file.get(); }

private:
  void empty_window();
  bool in_window(filesize at) const { return m_buffer_count >= 0 && at >= m_buffer_start && at <= m_buffer_start + m_buffer_count; }

  smart_pointer<::file::file> m_file;
  memsize m_buffer_size;
  filesize m_position = 0;
  filesize m_buffer_start = 0;
  // Bytes valid from the buffer start; -1 while the buffer holds nothing.
  filesize m_buffer_count = -1;
  bool m_dirty = false;
  filesize m_write_start = -1;
  filesize m_write_end = -1;
  ::memory m_buffer;
};

}  // namespace file
