// file::byte_istream: the reader of the binary serialisation format over a source file; every
// length and count it reads is checked against the bytes left.
#pragma once

#include "streams/istream.h"

namespace file {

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

}  // namespace file
