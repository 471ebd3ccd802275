// file::byte_ostream: the writer of the binary serialisation format (see byte_stream.h for the
// format) over a target file.
#pragma once

#include "streams/ostream.h"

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

}  // namespace file
