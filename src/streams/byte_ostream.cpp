// The binary format's writer.
#include "streams/byte_ostream.h"
#include "streams/file.h"

#include <bit>
#include <cstring>
#include <string>

#include "object_model/exception/exception.h"
#include "object_model/type.h"
#include "streams/serializable.h"
#include "text/id.h"
#include "text/string_convert.h"
#include "values/point.h"
#include "values/rect.h"

// Turns values into the compact binary form that byte_istream reads back. Integers shrink to a
// header byte and as many magnitude bytes as they need, strings get a length prefix, and floats
// and geometry are copied as they lie in memory. The typed writes end in the block write of a
// pointer and a count, which passes the bytes on to the target file. Since memory is copied
// directly, the byte order checked here is part of the format, and a change to a layout must be
// made in the reader as well.
static_assert(std::endian::native == std::endian::little, "raw values are written as they lie in memory: little-endian");
// The float and double writes below pass the fixed counts 4 and 8.
static_assert(sizeof(float) == 4 && sizeof(double) == 8, "IEEE single and double");

namespace file {


namespace {

// The fewest bytes that hold the magnitude.
int magnitude_bytes(uint64 magnitude) {
  // Zero gives 0, which lets write_number store it as a lone header byte; 300 (0x012C) shifts
  // twice and gives 2.
  int n = 0;
  while (magnitude != 0) {
    ++n;
    magnitude >>= 8;
  }
  return n;
}

}  // namespace


byte_ostream::byte_ostream() = default;

byte_ostream::byte_ostream(file* target) { set_file(target); }

byte_ostream::byte_ostream(const byte_ostream& source) : object(source.get_app()), stream_base(), ostream() {
  set_file(source.get_file());
}

byte_ostream& byte_ostream::operator=(const byte_ostream& source) {
  if (&source != this) set_file(source.get_file());
  return *this;
}

byte_ostream::~byte_ostream() = default;

void byte_ostream::write_number(uint64 magnitude, bool negative) {
  const int n = magnitude_bytes(magnitude);
  // The count is at most 8, so it cannot reach the sign bit 0x40. For -300 the header is 42,
  // followed by 2C 01.
  const auto header = static_cast<byte>(n | (negative ? 0x40 : 0));
  write(&header, 1);
  // Sends the first n bytes of the variable, which on a little-endian machine are its low ones.
  if (n != 0) write(&magnitude, static_cast<memsize>(n));
}

void byte_ostream::write(uint64 value) { write_unsigned(value); }
void byte_ostream::write(int64 value) { write_signed(value); }
void byte_ostream::write(uint32 value) { write_unsigned(value); }
void byte_ostream::write(int32 value) { write_signed(value); }
// Widening to 32 bits costs no space, because the byte count follows from the magnitude and not
// from the type.
void byte_ostream::write(char16_t value) { write_unsigned(static_cast<uint32>(value)); }
void byte_ostream::write(uint16_t value) { write_unsigned(static_cast<uint32>(value)); }
void byte_ostream::write(int16_t value) { write_signed(static_cast<int32>(value)); }

void byte_ostream::write(bool value) {
  const byte b = value ? 1 : 0;
  write(&b, 1);
}

void byte_ostream::write(unsigned char value) { write(&value, 1); }

void byte_ostream::write(char value) { write(&value, 1); }

void byte_ostream::write(float value) { write(&value, 4); }

void byte_ostream::write(double value) { write(&value, 8); }

void byte_ostream::write(const point& value) {
  const int32 words[2] = {value.x, value.y};
  write(words, sizeof words);
}

void byte_ostream::write(const size& value) {
  const int32 words[2] = {value.cx, value.cy};
  write(words, sizeof words);
}

void byte_ostream::write(const rect& value) {
  const int32 words[4] = {value.left, value.top, value.right, value.bottom};
  write(words, sizeof words);
}

void byte_ostream::write_string_length(uint64 length) {
  // 0xFF is kept as the marker for longer forms, so 254 is written as FE but 255 as FF 01 FF.
  if (length < 0xFF) {
    // The cast picks the one-byte raw write; a wider type would go out as a number with its own
    // header.
    write(static_cast<unsigned char>(length));
  } else if (length < 0xFFFE) {
    write(static_cast<unsigned char>(0xFF));
    write(static_cast<uint16_t>(length));
  } else {
    write(static_cast<unsigned char>(0xFF));
    // Lengths from 0xFFFE up take this form because the reader treats 0xFFFE and 0xFFFF as
    // markers. A length of 65534 becomes FF, 02 FF FF, 02 FE FF.
    write(static_cast<uint16_t>(0xFFFF));
    write(static_cast<uint32>(length));
  }
}

void byte_ostream::write(const string& text) {
  const strsize length = text.get_length();
  write_string_length(static_cast<uint64>(length));
  // No terminator is written, and an empty string is the single byte 00.
  if (length > 0) write(text.c_str(), static_cast<memsize>(length));
}

void byte_ostream::write(const char* text) {
  // This overload writes bare characters without a length prefix, so read(string&) cannot read
  // them back; null writes nothing.
  if (text == nullptr) return;
  const std::size_t length = std::strlen(text);
  if (length != 0) write(text, static_cast<memsize>(length));
}

void byte_ostream::write(const id& value) {
  // Thrown before the flag byte goes out, so a refused id leaves no partial record in the file.
  if (value.is_integer()) throw io_exception(get_app(), "byte_ostream::write: an integer id has no binary form");
  const bool absent = !value.is_text() || value.c_str() == nullptr;
  write(static_cast<unsigned char>(absent ? 1 : 0));
  if (!absent) write(string(value.c_str()));
}

// Writes no bytes at all, so a reader must not expect a value here.
void byte_ostream::write(const std::type_info&) {}

void byte_ostream::write(const type& descriptor) {
  for (const char* text : {descriptor.name(), descriptor.raw_name()}) {
    // A null name is written as length 0, which the reader turns into a null id.
    const auto length = static_cast<uint32>(text == nullptr ? 0 : std::strlen(text));
    write(&length, 4);
    if (length != 0) write(text, length);
  }
}

void byte_ostream::close() {
  // Has to come before the base close, which lets the file go; after that there would be nothing
  // to flush.
  flush();
  stream_base::close();
}

void byte_ostream::write_object(const serializable& object) { object.write_shared(*this); }

string byte_ostream::location() const { return "<unknown byte_ostream location>"; }

void byte_ostream::write_hex(const string& text) {
  if (file_or_fail()) get_file()->write_from_hex(text.c_str(), text.get_length());
}

void byte_ostream::write_hex(const char* text, int length) {
  if (text == nullptr) return;
  // Counts back from the end: -1 means the whole text, and for 0a1b2c the length -3 gives 6 + 1 -
  // 3 = 4, so 0a1b is converted.
  if (length < 0) length = static_cast<int>(std::strlen(text)) + 1 + length;
  // A negative length that reaches back past the start, such as -9 for 6 characters, ends up as
  // zero.
  if (length < 0) length = 0;
  if (file_or_fail()) get_file()->write_from_hex(text, length);
}

}  // namespace file
