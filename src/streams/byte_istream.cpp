// The binary format's reader.
#include "streams/byte_istream.h"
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


namespace file {


// Turns the bytes of a source file back into values. Integer reads go through read_number and are
// then narrowed to the target's width; strings take a prefix from read_string_length and then
// their bytes; ids and types are put together from those pieces. The reads share the source file
// and the fail bit in m_state, which is tested between steps so that a later step does not run on
// missing data. Integers, floats and strings carry no type tag, so they must be read in the order
// and with the kinds in which they were written.
byte_istream::byte_istream() = default;

byte_istream::byte_istream(file* source) { set_file(source); }

// Carries over the application and the file. stream_base is built from its default here, so the
// copy does not take over the source's stream state, yet both readers work on the same file.
byte_istream::byte_istream(const byte_istream& source) : object(source.get_app()), stream_base(), istream() {
  set_file(source.get_file());
}

byte_istream& byte_istream::operator=(const byte_istream& source) {
  if (&source != this) set_file(source.get_file());
  return *this;
}

byte_istream::~byte_istream() = default;

// Throws because this class alone has no position; byte_stream overrides it with the one from
// stream_base.
filesize byte_istream::get_position() { throw interface_only_exception(get_app()); }

string byte_istream::location() const { return "<unknown byte_istream location>"; }

bool byte_istream::read_number(uint64& value, int width) {
  if (fail()) return false;
  byte header = 0;
  read_block(&header, 1);
  if (fail()) return false;
  // A zero header is the whole number: no magnitude follows, so the next byte already belongs to
  // the next value.
  if (header == 0) {
    value = 0;
    return true;
  }
  const int n = header & 0x3F;
  // Tested before the magnitude is read: n is the byte count copied into the 8-byte local below,
  // so more than 8 would run past it.
  if (n > 8 || n > width) {
    m_state |= state_fail;
    return false;
  }
  // Must start at zero, because the n bytes fill the low end and the rest stays as it is. Bytes 2C
  // 01 with n = 2 give 0x012C, which is 300.
  uint64 magnitude = 0;
  read_block(&magnitude, static_cast<memsize>(n));
  if (fail()) return false;
  // Negation is done modulo 2^64, and the signed reads cast the low bits back. For -5 the bytes
  // are 41 05: 0 - 5 has the low 32 bits FFFFFFFB, which read(int32&) returns as -5.
  value = (header & 0x40) != 0 ? 0 - magnitude : magnitude;
  return true;
}

void byte_istream::read(uint64& value) {
  uint64 v = 0;
  if (read_number(v, 8)) value = v;
}

void byte_istream::read(int64& value) {
  uint64 v = 0;
  if (read_number(v, 8)) value = static_cast<int64>(v);
}

void byte_istream::read(uint32& value) {
  uint64 v = 0;
  if (read_number(v, 4)) value = static_cast<uint32>(v);
}

void byte_istream::read(int32& value) {
  uint64 v = 0;
  if (read_number(v, 4)) value = static_cast<int32>(static_cast<uint32>(v));
}

void byte_istream::read(char16_t& value) {
  uint64 v = 0;
  if (read_number(v, 2)) value = static_cast<char16_t>(v);
}

void byte_istream::read(uint16_t& value) {
  uint64 v = 0;
  if (read_number(v, 2)) value = static_cast<uint16_t>(v);
}

void byte_istream::read(int16_t& value) {
  uint64 v = 0;
  if (read_number(v, 2)) value = static_cast<int16_t>(static_cast<uint16_t>(v));
}

void byte_istream::read_unsigned(uint64& value) { read(value); }
void byte_istream::read_signed(int64& value) { read(value); }
void byte_istream::read_unsigned(uint32& value) { read(value); }
void byte_istream::read_signed(int32& value) { read(value); }

namespace {

// A raw value read whole into a scratch copy, so a short read leaves the target as it was.
template <class T>
void read_raw(istream& stream, T& value) {
  T scratch;
  std::memset(&scratch, 0, sizeof scratch);
  stream.read_block(&scratch, sizeof scratch);
  if (!stream.fail()) value = scratch;
}

}  // namespace

void byte_istream::read(unsigned char& value) { read_raw(*this, value); }

void byte_istream::read(bool& value) {
  byte b = 0;
  read_raw(*this, b);
  // Any non-zero byte counts as true; the comparison keeps other byte patterns out of the bool
  // itself.
  if (!fail()) value = b != 0;
}

void byte_istream::read(char& value) {
  char c = 0;
  // Goes straight to the file instead of through read_block, so an earlier failure does not stop
  // it and a missing file ends in the same exception as a short read.
  if (get_file() == nullptr || get_file()->read(&c, 1) != 1) throw io_exception(get_app(), "byte_istream::read");
  m_last_read = 1;
  value = c;
}

void byte_istream::read(float& value) { read_raw(*this, value); }

void byte_istream::read(double& value) { read_raw(*this, value); }

void byte_istream::read(point& value) {
  int32 words[2] = {0, 0};
  read_block(words, sizeof words);
  if (!fail()) value = point(words[0], words[1]);
}

void byte_istream::read(size& value) {
  int32 words[2] = {0, 0};
  read_block(words, sizeof words);
  if (!fail()) value = size(words[0], words[1]);
}

void byte_istream::read(rect& value) {
  int32 words[4] = {0, 0, 0, 0};
  read_block(words, sizeof words);
  if (!fail()) value = rect(words[0], words[1], words[2], words[3]);
}

bool byte_istream::read_string_length(uint64& length, bool& wide) {
  wide = false;
  byte first = 0;
  read_raw(*this, first);
  if (fail()) return false;
  // Lengths up to 254 are the byte itself; 0xFF announces a number. A length of 300 arrives as FF
  // 02 2C 01.
  if (first < 0xFF) {
    length = first;
    return true;
  }
  uint64 w = 0;
  if (!read_number(w, 2)) return false;
  // 0xFFFF and 0xFFFE are markers here and not lengths: the first sends the reader on to a number
  // of up to 4 bytes, the second to the 16-bit form.
  if (w == 0xFFFF) return read_number(length, 4);
  if (w != 0xFFFE) {
    length = w;
    return true;
  }
  // The 16-bit form: a second, narrow prefix counts the units.
  bool nested = false;
  if (!read_string_length(length, nested)) return false;
  // A 16-bit marker inside another one is refused, since the inner prefix has to be a plain count.
  if (nested) {
    m_state |= state_fail;
    return false;
  }
  wide = true;
  return true;
}

void byte_istream::read(string& value) {
  uint64 length = 0;
  bool wide = false;
  if (!read_string_length(length, wide)) return;
  if (!wide) {
    read_string_bytes(value, length);
    return;
  }
  string units;
  // The prefix counted 16-bit units, so twice as many bytes follow: a length of 3 takes 6 bytes.
  if (!read_string_bytes(units, length * 2)) return;
  // Written elsewhere as UTF-16: kept up to the first zero unit, as UTF-8.
  std::u16string aligned(static_cast<std::size_t>(length), u'\0');
  // Copied into a real char16_t buffer because the string's bytes need not be aligned for 16-bit
  // access.
  std::memcpy(aligned.data(), units.c_str(), aligned.size() * sizeof(char16_t));
  const std::size_t used = std::char_traits<char16_t>::length(aligned.c_str());
  value = str::from_utf16_count(aligned.c_str(), static_cast<strsize>(used));
}

void byte_istream::read(id& value) {
  byte absent = 0;
  read_raw(*this, absent);
  if (fail()) return;
  // The flag is 1 for an absent id, so no string follows and the target becomes the null id.
  if (absent != 0) {
    value = id();
    return;
  }
  string text;
  read(text);
  if (!fail()) value = id(text);
}

void byte_istream::read(type& descriptor) {
  string names[2];
  for (string& name : names) {
    uint32 length = 0;
    // These lengths are raw 4-byte values, unlike the prefix of ordinary strings, and match what
    // byte_ostream writes for a type.
    read_raw(*this, length);
    if (fail() || !read_string_bytes(name, length)) return;
  }
  const id readable = names[0].is_empty() ? id() : id(names[0]);
  const id raw = names[1].is_empty() ? id() : id(names[1]);
  // The stream holds the readable name first and the raw name second, while the constructor takes
  // them the other way round. It runs after both names have arrived, so a short read keeps the old
  // descriptor.
  descriptor = type(raw, readable);
}

}  // namespace file
