// file::download_file: the temporary file a download or transfer is written to before it is moved
// over its target. It is created exclusively (never an existing file, never through a link),
// every write is checked and a failed one throws, and closing flushes it to the disk first.
#pragma once

#include "filesystem/path.h"
#include "streams/binary_file.h"

namespace file {

class download_file : virtual public binary_file {
public:
  explicit download_file(quelm::application* app = nullptr);
  download_file(const download_file&) = delete;
  download_file& operator=(const download_file&) = delete;
  // Closes without flushing; a file never closed is no finished download.
  ~download_file() override;

  // A new file at the path; false, with the thread's last error, when the name is taken or the
  // file cannot be made.
  bool create(const path& p);

  memsize read(void* data, memsize count) override;
  void write(const void* data, memsize count) override;
  void flush() override;
  // Flushed to the disk, then closed; file::exception when either fails (the handle goes anyway).
  void close() override;
  void abort() override;
  bool is_opened() override;
  filesize seek(filesize offset, e_seek origin) override;
  filesize get_position() override;
  filesize get_length() override;
  string get_file_path() override;

private:
  [[noreturn]] void fail(int cause);

  void* m_handle;
  path m_path;
};

}  // namespace file
