// file::file, the general file: naming, opening, length, locking, byte and line reading on top
// of the reader and writer interfaces.
#pragma once

#include "streams/reader.h"
#include "streams/writer.h"
#include "text/string.h"

class memory;
class result_pointer;

namespace file {

class istream;
class ostream;
struct file_status;

class file : virtual public reader, virtual public writer {
public:
  // Option bit 0 has no meaning of its own; read_line(memory&) clears it.
  static constexpr uint64 option_line_flag = 0x1;

  file();
  explicit file(quelm::application* app);
  file(const file& source);
  file& operator=(const file& source);
  ~file() override;

  // A file without an OS file stays where it is.
  filesize seek(filesize offset, e_seek origin) override;

  virtual filesize tell();
  virtual bool get_status(file_status& status);
  // The last component of the path.
  virtual string get_file_name();
  // The name cut at its first '.'.
  virtual string get_file_title();
  virtual string get_file_path();
  virtual void set_file_path(const char* path);
  // Empty on success; here always a failure.
  virtual result_pointer open(const string& path, open_flags flags);
  // A counted reference to a new file on the same open file; null here.
  virtual file* duplicate();
  virtual void set_length(filesize length);
  virtual filesize get_length();
  virtual void lock_range(filesize position, filesize count);
  virtual void unlock_range(filesize position, filesize count);
  // Closes without reporting errors.
  virtual void abort();
  virtual bool read_char(char* byte_out);
  virtual bool read_uchar(unsigned char* byte_out);
  // Every byte or false; a count of 0 succeeds without reading.
  virtual bool full_read(void* data, memsize count);
  // Hexadecimal text to bytes (a negative length counts from the end, -1 the whole text; an
  // odd digit count reads as a leading 0 digit).
  virtual void write_from_hex(const char* text, int length);
  // The text's bytes, no terminator.
  virtual void write_string(const string& text);
  virtual string name();
  virtual bool is_opened();
  virtual bool is_valid();
  virtual filesize reserved_query(uint32, uint32, uint32, uint32, uint32);
  // One byte without moving: false, and no move, when nothing was read.
  virtual bool peek_char(char* byte_out);
  virtual bool peek_uchar(unsigned char* byte_out);
  // The next byte (0 to 255) without moving; -1 when nothing came.
  virtual int peek_byte();
  // The next byte, 0 to 255; -1 at the end only.
  virtual int get_byte();
  // One line without its end; "\r\n" and "\n\r" end one line. False at once at the end.
  virtual bool read_line(memory& line);
  virtual bool read_line(string& line);
  // Everything from the position on; false when nothing was left.
  virtual bool read_to_end(string& text);

  // Bytes between the position and the end; -1 when the file cannot tell. Readers of counts use
  // it so a few bytes of input cannot ask for gigabytes.
  virtual filesize get_remaining_size();

  // Formats with the framework's type-checked formatter and writes the text.
  template <class... Args>
  void printf(const char* format_text, const Args&... args);

  // Everything from the stream's file into this file, then back to the start.
  void read_from(istream& stream);
  // This file from its start into the stream's file.
  void write_to(ostream& stream);

  uint64 get_options() const { return m_options; }
  void set_options(uint64 options) { m_options = options; }

protected:
  string m_path;
  uint64 m_options = 0;
};

}  // namespace file

#include "text/string_format.h"

template <class... Args>
void file::file::printf(const char* format_text, const Args&... args) {
  write_string(::format(format_text, args...));
}
