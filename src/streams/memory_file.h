// memory_file: the in-memory file through which every part of the framework treats bytes as a
// file. Its bytes live in one growable memory, possibly shared with other holders, each of
// which keeps its own position.
#pragma once

#include "object_model/memory/memory.h"
#include "streams/file.h"

class var;
class sync_object;

class memory_file : virtual public ::file::file, virtual public primitive::memory_container {
public:
  explicit memory_file(quelm::application* app = nullptr);
  // Shares the container's memory (made there first when it has none).
  memory_file(quelm::application* app, primitive::memory_container* container);
  // Shares the given memory (one reference added).
  memory_file(quelm::application* app, ::memory* shared);
  // An owned copy of the bytes.
  memory_file(quelm::application* app, const void* data, memsize count);
  // An owned copy of the bytes at the source's position.
  memory_file(const memory_file& source);
  // Copies the object part, the path and the bytes; the position stays.
  memory_file& operator=(const memory_file& source);
  ~memory_file() override;

  virtual bool is_valid() override;
  // The memory made on first use: bound to the file's application, so its blocks come from
  // where the file's do.
  ::memory* create_memory() override;
  // Appends everything the reader gives from this file's position on, in 8 MiB pieces.
  virtual void full_load(::file::reader& source);

  // File interfaces.
  memsize read(void* data, memsize count) override;
  void write(const void* data, memsize count) override;
  memsize transfer_to(::file::writer& target, memsize count) override;
  filesize seek(filesize offset, ::file::e_seek origin) override;
  filesize get_position() override;
  void flush() override;
  void close() override;
  byte* get_memory_data() override;
  memsize get_memory_size() const override;
  bool set_memory_size(memsize size) override;
  void set_length(filesize length) override;
  filesize get_length() override;
  void write_from_hex(const char* text, int length) override;
  filesize get_remaining_size() override;

  byte* get_data() const;
  memsize get_size() const;
  // Exactly n bytes (under the lock); a position beyond n becomes n. memory_exception when
  // the memory cannot be had.
  void set_size_locked(memsize n);
  // set_size_locked; false instead of the exception.
  bool set_size(memsize n);
  // Takes min(n, size) bytes off the front into the buffer (null discards them); the position
  // drops with them, not below 0. Returns the count taken.
  memsize consume_front(void* buffer, memsize n);
  // Position 0 and size 0.
  void truncate();
  // Size 0; the position stays. No lock.
  void clear_memory();
  // The contents up to the first NUL.
  void to_string(string& out) const;

  filesize get_raw_position() const { return m_position; }

protected:
  // The optional synchronisation object of the memory.
  sync_object* get_lock() const;

  // 64-bit so no seek wraps; the memory itself holds at most 4 GiB - 1 bytes.
  filesize m_position = 0;
};
