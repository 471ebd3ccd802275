// file::string_file: a file whose bytes live in a string: writes append, reads consume from a
// read position. The string is the file's own or one the caller lends it.
#pragma once

#include "streams/file.h"

namespace file {

class string_file : virtual public file {
public:
  explicit string_file(quelm::application* app = nullptr);
  // An owned copy of the text.
  string_file(quelm::application* app, const string& text);
  // Lends the caller's string: writes append to it; the caller keeps it.
  string_file(quelm::application* app, string* target);
  string_file(const string_file& source);
  string_file& operator=(const string_file&) = delete;
  ~string_file() override;

  // Nothing for null data, a first byte 0 or a count of 0; otherwise appends.
  void write(const void* data, memsize count) override;
  void write_counted(const void* data, memsize count, memsize* written) override;
  memsize read(void* data, memsize count) override;
  filesize get_position() override;
  // The read position does not move.
  filesize seek(filesize offset, e_seek origin) override;
  filesize get_length() override;
  // Lets the string go (destroyed when owned); the position returns to 0.
  void close() override;
  void flush() override;
  bool is_opened() override { return true; }
  filesize get_remaining_size() override;

  string get_string() const;
  void set_text(const char* text);

private:
  string* m_string = nullptr;
  uint32 m_position = 0;
  bool m_owner = false;
  // The owned string's storage.
  string m_own;
};

}  // namespace file
