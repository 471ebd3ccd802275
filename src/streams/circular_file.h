// file::circular_file: a fixed-capacity ring of bytes with separate read and write positions
// (the socket classes' input buffer). Reads and writes are at most two block copies.
#pragma once

#include "object_model/memory/memory.h"
#include "streams/file.h"

namespace file {

class circular_file : virtual public file {
public:
  explicit circular_file(memsize capacity, quelm::application* app = nullptr);
  circular_file(const circular_file& source);
  circular_file& operator=(const circular_file& source);
  ~circular_file() override;

  // Exactly count bytes in order (null discards them); io_exception "circular_file::read",
  // with nothing taken, when fewer are there.
  memsize read(void* data, memsize count) override;
  // All count bytes, or io_exception "circular_file::write" and nothing written when they do
  // not fit the free space.
  void write(const void* data, memsize count) override;
  void write_counted(const void* data, memsize count, memsize* written) override;
  // The bytes written and not yet read.
  filesize get_length() override;
  filesize get_remaining_size() override { return m_available; }

  memsize get_free() const { return m_capacity - m_available; }
  memsize get_capacity() const { return m_capacity; }
  const byte* get_read_pointer() const { return m_storage.get_data() + m_read; }
  // Bytes readable at the read pointer without wrapping.
  memsize get_contiguous() const;
  // The bytes written since the last reset.
  memsize take_written_total(bool reset);
  // n bytes as a string; empty when they are not there.
  string read_string(memsize n);
  // Takes n bytes away; false when they are not there.
  bool skip(memsize n);

private:
  // Twice the capacity: every byte sits at its offset and at offset + capacity, so the bytes
  // from the read position are always contiguous in the storage.
  ::memory m_storage;
  memsize m_capacity;
  memsize m_available = 0;
  memsize m_read = 0;
  memsize m_write = 0;
  memsize m_written_total = 0;
};

}  // namespace file
