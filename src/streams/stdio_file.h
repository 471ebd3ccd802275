// file::stdio_file: a file over a system file handle with the C runtime's text mode: unless
// opened binary, "\r\n" reads as "\n" and "\n" is written as "\r\n". It remembers the end of the
// file and read errors instead of throwing.
#pragma once

#include "streams/file.h"

namespace file {

class stdio_file : virtual public file {
public:
  explicit stdio_file(quelm::application* app = nullptr);
  // Opens at once; file::exception "generic" with the system's error when it cannot.
  stdio_file(quelm::application* app, const string& path, open_flags flags);
  stdio_file(const stdio_file&) = delete;
  stdio_file& operator=(const stdio_file&) = delete;
  ~stdio_file() override;

  // open_read and open_write as asked ("rw" reads and writes), creating or truncating the file
  // when writing; text mode unless open_binary.
  result_pointer open(const string& path, open_flags flags) override;
  memsize read(void* data, memsize count) override;
  void write(const void* data, memsize count) override;
  void write_counted(const void* data, memsize count, memsize* written) override;
  // Origins 1 and 2 kept, any other read as 0.
  filesize seek(filesize offset, e_seek origin) override;
  filesize get_position() override;
  filesize get_length() override;
  void flush() override;
  void close() override;
  bool is_opened() override;
  filesize get_remaining_size() override;

  bool at_end() const { return (m_flags & flag_end) != 0; }
  bool has_error() const { return (m_flags & flag_error) != 0; }

private:
  static constexpr uint32 flag_text = 0x1;
  static constexpr uint32 flag_end = 0x2;
  static constexpr uint32 flag_error = 0x4;

  memsize raw_read(void* data, memsize count);

  void* m_handle = nullptr;
  uint32 m_flags = 0;
};

}  // namespace file
