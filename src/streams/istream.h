// file::istream: the typed input stream. Its typed reads throw interface_only_exception until a
// concrete stream gives them a format; plain reads record a short read in the state word.
#pragma once

#include "streams/reader.h"
#include "streams/stream_base.h"

class memory;
class property;
class var;
class id;
class type;
struct point;
struct size;
struct rect;

namespace file {

class serializable;

class istream : virtual public stream_base, virtual public reader {
public:
  istream();
  explicit istream(file* source);
  istream(const istream& source);
  istream& operator=(const istream& source);
  ~istream() override;

  virtual void read(string& value);
  virtual void read(property& value);
  virtual void read(var& value);
  virtual void read(id& value);
  virtual void read(serializable& object);
  virtual void read(type& descriptor);
  virtual void read(point& value);
  virtual void read(size& value);
  virtual void read(rect& value);
  virtual void read(double& value);
  virtual void read(float& value);
  virtual void read(uint64& value);
  virtual void read(int64& value);
  virtual void read(uint32& value);
  virtual void read(int32& value);
  virtual void read(char16_t& value);
  virtual void read(uint16_t& value);
  virtual void read(int16_t& value);
  virtual void read(unsigned char& value);
  virtual void read(char& value);
  virtual void read(bool& value);
  // Every byte or the fail bit (the data kept as far as it came); nothing while failed.
  virtual void read_block(void* data, memsize count);
  // Fills the block's current size.
  virtual void read(memory& block);

  virtual bool is_null();
  virtual bool has_file();
  // From begin (-1: the position) to end (-1: the end of the data), into out.
  virtual void read_range(memory& out, filesize begin, filesize end);
  virtual void read_unsigned(uint64& value);
  virtual void read_signed(int64& value);
  virtual void read_unsigned(uint32& value);
  virtual void read_signed(int32& value);
  // Bytes up to a line end into the buffer (no terminator; the line end consumed with its
  // partner). Returns the count stored.
  virtual memsize get_line(char* buffer, memsize capacity);
  // One byte 0 to 255; -1 when not exactly one byte came.
  virtual int get_byte();
  virtual int peek_byte();

  // The plain reader: partial reads allowed; the count is recorded.
  memsize read(void* data, memsize count) override;

  // Counts before the elements of a collection: a signed 32-bit number that must not be
  // negative and must leave at least min_element_bytes per element in the bytes left. A count
  // that cannot be true fails the stream and gives false with count 0, so no reader sizes a
  // container from a few crafted bytes.
  bool read_count(uint32& count, memsize min_element_bytes = 1);
  // Whether count elements of at least min_element_bytes each can still be in the data; false
  // (and the fail bit) when they cannot. Unknown remaining sizes pass.
  bool check_count(uint64 count, memsize min_element_bytes = 1);
  // How many elements a reader may reserve up front for a checked count: all of them when the
  // bytes left are known, else at most a modest number (the rest grows as it is read).
  static uint32 reserve_hint(uint32 count, bool remaining_known);
  bool remaining_known() const;
  // Bytes between the position and the end of the data; -1 when the file cannot tell.
  filesize bytes_left() const;
  // length bytes into out, checked against the bytes left and read in pieces when that is not
  // known. On any shortfall the fail bit is set and out is unchanged.
  bool read_string_bytes(string& out, uint64 length);

  memsize get_last_read_count() const { return m_last_read; }

protected:
  memsize m_last_read = 0;
};

// Extraction in the framework's style.
template <class T>
  requires requires(istream& s, T& v) { s.read(v); }
istream& operator>>(istream& stream, T& value) {
  stream.read(value);
  return stream;
}

}  // namespace file
