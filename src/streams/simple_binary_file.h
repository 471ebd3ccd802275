// file::simple_binary_file: a binary file over a C-runtime stream (fopen and its family). Every
// runtime failure throws file::exception with the cause, the system's error code and the path.
#pragma once

#include <cstdio>

#include "streams/binary_file.h"

namespace file {

class simple_binary_file : virtual public binary_file {
public:
  explicit simple_binary_file(quelm::application* app = nullptr);
  simple_binary_file(const simple_binary_file&) = delete;
  simple_binary_file& operator=(const simple_binary_file&) = delete;
  ~simple_binary_file() override;

  // fputs; a failure throws "diskFull".
  virtual void write_text(const char* text);
  // fgets; null at the end of the file, a failure throws "generic".
  virtual char* read_text(char* buffer, int size);

  // Opens in the mode the flags mean (read, write, create, keep contents); "b" with
  // open_binary. Creates the folders first with open_create_folders.
  result_pointer open(const string& path, open_flags flags) override;
  memsize read(void* data, memsize count) override;
  void write(const void* data, memsize count) override;
  void write_counted(const void* data, memsize count, memsize* written) override;
  filesize seek(filesize offset, e_seek origin) override;
  filesize get_position() override;
  filesize get_length() override;
  void set_length(filesize length) override;
  void flush() override;
  void close() override;
  void abort() override;
  bool is_opened() override;
  bool get_status(file_status& status) override;
  string get_file_name() override;
  string get_file_title() override;
  string get_file_path() override;
  string name() override;
  bool read_line(string& text) override;
  ::file::file* duplicate() override;
  void lock_range(filesize position, filesize count) override;
  void unlock_range(filesize position, filesize count) override;
  filesize get_remaining_size() override;

  // The fopen mode of an open-flag word: "r", "r+", "w", "w+" (and "b"); keep-contents opens
  // that find no file fall back to the creating mode.
  static const char* mode_of(open_flags flags, bool exists);

private:
  [[noreturn]] void fail(int cause);

  std::FILE* m_stream = nullptr;
};

}  // namespace file
