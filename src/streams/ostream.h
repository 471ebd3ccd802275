// file::ostream: the typed output stream. It fixes the typed writes and leaves their format to
// the concrete streams; here they do nothing, except string (raw bytes), serializable objects
// and hexadecimal text, which go to the file.
#pragma once

#include <typeinfo>

#include "streams/stream_base.h"
#include "streams/writer.h"

class property;
class var;
class id;
class type;
struct point;
struct size;
struct rect;

namespace file {

class serializable;

class ostream : virtual public stream_base, virtual public writer {
public:
  ostream();
  explicit ostream(file* target);
  ostream(const ostream& source);
  ostream& operator=(const ostream& source);
  ~ostream() override;

  using writer::write;

  virtual void write_from_hex(const char* text, int length);
  virtual void write(const string& text);
  virtual void write(const property& value);
  virtual void write(const var& value);
  virtual void write(const id& value);
  // A C text: its bytes, no length and no terminator, in the streams that write it.
  virtual void write(const char* text);
  virtual void write(const serializable& object);
  virtual void write(const std::type_info& info);
  virtual void write(const type& descriptor);
  virtual void write(const point& value);
  virtual void write(const size& value);
  virtual void write(const rect& value);
  virtual void write(double value);
  virtual void write(float value);
  virtual void write(uint64 value);
  virtual void write(int64 value);
  virtual void write(uint32 value);
  virtual void write(int32 value);
  virtual void write(bool value);
  virtual void write(char16_t value);
  virtual void write(uint16_t value);
  virtual void write(int16_t value);
  virtual void write(unsigned char value);
  virtual void write(char value);

  virtual bool is_null();
  virtual bool has_file();
  virtual void set_length(filesize length);

  // The variable-length number form of the binary stream; every integer write ends here.
  virtual void write_number(uint64 magnitude, bool negative);
  virtual void write_unsigned(uint64 value);
  virtual void write_signed(int64 value);
  virtual void write_unsigned(uint32 value);
  virtual void write_signed(int32 value);

  // The plain file interfaces go to the file; without one the stream fails.
  void write(const void* data, memsize count) override;
  void write_counted(const void* data, memsize count, memsize* written) override;
  void flush() override;
  void close() override;

protected:
  // Marks the stream failed when it has no file; whether the file is there.
  bool file_or_fail();
};

// Insertion in the framework's style: the typed write, then the stream.
template <class T>
  requires requires(ostream& s, const T& v) { s.write(v); }
ostream& operator<<(ostream& stream, const T& value) {
  stream.write(value);
  return stream;
}

}  // namespace file
