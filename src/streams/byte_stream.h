// The binary serialisation streams: file::byte_ostream, file::byte_istream, file::byte_stream
// and file::byte_stream_memory_file. One compact little-endian format, no header or padding:
// integers of 16 to 64 bits as a variable-length number (a header byte with the magnitude's
// byte count in bits 0-5 and the sign in bit 6, then the magnitude, least significant first),
// floating values and geometry raw, strings behind a length prefix.
#pragma once

#include "streams/memory_file.h"
#include "streams/stream.h"

namespace file {

class byte_ostream : virtual public ostream {
public:
  byte_ostream();
  explicit byte_ostream(file* target);
  byte_ostream(const byte_ostream& source);
  byte_ostream& operator=(const byte_ostream& source);
  ~byte_ostream() override;

  using ostream::write;

  void write(const string& text) override;
  void write(const property& value) override;
  void write(const var& value) override;
  // A flag byte (1: the null id or one without text), then the text as a string. Integer ids
  // have no form here: io_exception.
  void write(const id& value) override;
  void write(const char* text) override;
  void write(const std::type_info& info) override;
  void write(const type& descriptor) override;
  void write(const point& value) override;
  void write(const size& value) override;
  void write(const rect& value) override;
  void write(double value) override;
  void write(float value) override;
  void write(uint64 value) override;
  void write(int64 value) override;
  void write(uint32 value) override;
  void write(int32 value) override;
  void write(bool value) override;
  void write(char16_t value) override;
  void write(uint16_t value) override;
  void write(int16_t value) override;
  void write(unsigned char value) override;
  void write(char value) override;
  void write_number(uint64 magnitude, bool negative) override;
  // Flushes the file, then lets it go.
  void close() override;

  // Through the object's shared serialisation entry.
  virtual void write_object(const serializable& object);
  virtual string location() const;
  // Hexadecimal text into the file's bytes.
  virtual void write_hex(const string& text);
  // A negative length n means strlen(text) + 1 + n characters.
  virtual void write_hex(const char* text, int length);

  // The length prefix of a string of length bytes.
  void write_string_length(uint64 length);
};

class byte_istream : virtual public istream {
public:
  byte_istream();
  explicit byte_istream(file* source);
  byte_istream(const byte_istream& source);
  byte_istream& operator=(const byte_istream& source);
  ~byte_istream() override;

  using istream::read;

  // Every read leaves its target as it was when the data is short or refused, and sets the
  // fail bit; nothing is read while the stream has failed.
  void read(string& value) override;
  void read(property& value) override;
  void read(var& value) override;
  void read(id& value) override;
  void read(type& descriptor) override;
  void read(point& value) override;
  void read(size& value) override;
  void read(rect& value) override;
  void read(double& value) override;
  void read(float& value) override;
  void read(uint64& value) override;
  void read(int64& value) override;
  void read(uint32& value) override;
  void read(int32& value) override;
  void read(char16_t& value) override;
  void read(uint16_t& value) override;
  void read(int16_t& value) override;
  void read(unsigned char& value) override;
  // A short read throws io_exception "byte_istream::read", whatever the state.
  void read(char& value) override;
  void read(bool& value) override;
  void read_unsigned(uint64& value) override;
  void read_signed(int64& value) override;
  void read_unsigned(uint32& value) override;
  void read_signed(int32& value) override;

  // On its own a byte input stream has no position to report.
  filesize get_position() override;

  virtual string location() const;

  // A number into a target of width bytes (2, 4 or 8): false, with the fail bit, when it is
  // short or its header announces more than 8 or more than width bytes (the magnitude is then
  // left unread).
  bool read_number(uint64& value, int width);
  // A string's length prefix: the length, with wide set for the 16-bit form (the length then
  // counts 16-bit units).
  bool read_string_length(uint64& length, bool& wide);
};

class byte_stream : virtual public byte_ostream, virtual public byte_istream, virtual public stream {
public:
  byte_stream();
  explicit byte_stream(file* target);
  byte_stream(const byte_stream& source);
  byte_stream& operator=(const byte_stream& source);
  ~byte_stream() override;

  using byte_istream::read;
  using byte_ostream::write;
  using stream::has_file;
  using stream::is_null;

  // Lets the file go first, so the flush that follows finds none.
  void close() override;
  filesize get_position() override;
  // The memory of the file.
  byte* get_memory_data() override;
  memsize get_memory_size() const override;
  bool set_memory_size(memsize size) override;
  bool grow_memory_size(int64 delta) override;
};

}  // namespace file

namespace file {

// A byte stream whose file is its own memory-file part.
class byte_stream_memory_file : virtual public byte_stream, virtual public ::memory_file {
public:
  explicit byte_stream_memory_file(quelm::application* app = nullptr);
  byte_stream_memory_file(quelm::application* app, const void* data, memsize count);
  // Shares the given memory.
  byte_stream_memory_file(quelm::application* app, ::memory* shared);
  byte_stream_memory_file(const byte_stream_memory_file&) = delete;
  byte_stream_memory_file& operator=(const byte_stream_memory_file&) = delete;
  ~byte_stream_memory_file() override;

  using byte_stream::read;
  using byte_stream::write;

  memsize read(void* data, memsize count) override;
  void write(const void* data, memsize count) override;
  void write_counted(const void* data, memsize count, memsize* written) override;
  filesize seek(filesize offset, e_seek origin) override;
  filesize get_position() override;
  void flush() override;
  // A memory file is never closed.
  void close() override;
  byte* get_memory_data() override;
  memsize get_memory_size() const override;
  bool set_memory_size(memsize size) override;
  bool grow_memory_size(int64 delta) override;
  void set_length(filesize length) override;
  void write_from_hex(const char* text, int length) override;
  string get_file_path() override;
  int get_byte() override;
  int peek_byte() override;
};

}  // namespace file
