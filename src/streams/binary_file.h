// file::binary_file: the neutral base of binary files; every operation answers that there is
// nothing (reads and writes are the concrete file's).
#pragma once

#include "streams/file.h"

namespace file {

class binary_file : virtual public file {
public:
  binary_file() = default;
  explicit binary_file(quelm::application* app) : object(app), file(app) {}
  ~binary_file() override = default;

  bool get_status(file_status& status) override;
  string get_file_name() override;
  string get_file_title() override;
  string get_file_path() override;
  void set_file_path(const char* path) override;
  // A failure holding file::exception none(0), OS error -1.
  result_pointer open(const string& path, open_flags flags) override;
  ::file::file* duplicate() override;
  void set_length(filesize length) override;
  filesize get_length() override;
  void lock_range(filesize position, filesize count) override;
  void unlock_range(filesize position, filesize count) override;
  void abort() override;
  void flush() override;
  void close() override;
  bool is_opened() override;
  filesize seek(filesize offset, e_seek origin) override;
};

}  // namespace file
