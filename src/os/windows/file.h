// windows::file: the binary file over a system file handle. Share modes hold against every other
// open of ours; a file held by another is retried for the calling thread's sharing wait.
#pragma once

#include "streams/binary_file.h"

namespace windows {

class file : virtual public ::file::binary_file {
public:
  // What a thread waits for a shared-out file when it set no wait of its own.
  static constexpr uint32 default_sharing_wait_ms = 5000;
  static constexpr uint32 sharing_retry_ms = 84;

  explicit file(quelm::application* app = nullptr);
  // Opens at once; file::exception for the path (cause none, OS error -1) when it cannot.
  file(quelm::application* app, const string& path, ::file::open_flags flags);
  file(const file&) = delete;
  file& operator=(const file&) = delete;
  // Closes; a failing close is not thrown out of here.
  ~file() override;

  bool get_status(::file::file_status& status) override;
  string get_file_name() override;
  string get_file_title() override;
  string get_file_path() override;
  void set_file_path(const char* path) override;
  // An empty path and a missing file or folder fail with status 0 and no exception; any other
  // failure holds the file::exception.
  result_pointer open(const string& path, ::file::open_flags flags) override;
  // A new file on the same open file, holding the one reference the caller takes over;
  // file::exception when it cannot be had.
  ::file::file* duplicate() override;
  void set_length(filesize length) override;
  filesize get_length() override;
  void lock_range(filesize position, filesize count) override;
  void unlock_range(filesize position, filesize count) override;
  void abort() override;
  bool is_opened() override;
  memsize read(void* data, memsize count) override;
  void write(const void* data, memsize count) override;
  void close() override;
  void flush() override;
  filesize seek(filesize offset, ::file::e_seek origin) override;
  filesize get_position() override;
  filesize get_remaining_size() override;

  // The calling thread's sharing wait in milliseconds.
  static uint32 sharing_wait_ms();

private:
  void* m_handle;  // INVALID_HANDLE_VALUE when closed
  uint32 m_access = 0;
};

}  // namespace windows
