// windows::stdio_file: the text file over a C-runtime stream, opened in the mode its flags mean.
// Every failure throws file::exception with the system's error and the file name.
#pragma once

#include <cstdio>

#include "streams/text_file.h"

namespace windows {

class stdio_file : virtual public ::file::text_file {
public:
  explicit stdio_file(quelm::application* app = nullptr);
  stdio_file(const stdio_file&) = delete;
  stdio_file& operator=(const stdio_file&) = delete;
  // Closes; a failing close is not thrown out of here.
  ~stdio_file() override;

  // The stream's mode for the flags: creating opens truncate ("w"), or append when they keep the
  // contents ("a"); a write without creating appends; else "r". "+" when a writing mode also
  // reads; "b" with open_binary. Never a mode that cannot do what the flags ask.
  static std::string mode_of(::file::open_flags flags);
  // The run-time's descriptor flags (_O_...) that let a stream of that mode do all it does.
  static int descriptor_flags_of(const std::string& mode);

  // A failure with status 0 when the stream cannot be had.
  result_pointer open(const string& path, ::file::open_flags flags) override;
  memsize read(void* data, memsize count) override;
  void write(const void* data, memsize count) override;
  // One line without its end ("\n", and "\r\n" in text mode); true when something was read.
  bool read_string(string& line);
  // fgets: the buffer, or null at the end of the file.
  char* read_string(char* buffer, int maximum);
  bool read_line(string& line) override;
  void write_string(const string& text) override;
  void write_text(const char* text) override;
  filesize seek(filesize offset, ::file::e_seek origin) override;
  filesize get_position() override;
  filesize get_length() override;
  void flush() override;
  void close() override;
  void abort() override;
  bool is_opened() override;
  ::file::file* duplicate() override;
  void lock_range(filesize position, filesize count) override;
  void unlock_range(filesize position, filesize count) override;

private:
  [[noreturn]] void fail(int cause);

  std::FILE* m_stream = nullptr;
  bool m_text = false;
};

}  // namespace windows
