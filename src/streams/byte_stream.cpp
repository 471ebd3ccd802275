// The binary serialisation format: its writer and reader.
#include "streams/byte_stream.h"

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

static_assert(std::endian::native == std::endian::little, "raw values are written as they lie in memory: little-endian");
static_assert(sizeof(float) == 4 && sizeof(double) == 8, "IEEE single and double");

namespace file {

namespace {

// The fewest bytes that hold the magnitude.
int magnitude_bytes(uint64 magnitude) {
  int n = 0;
  while (magnitude != 0) {
    ++n;
    magnitude >>= 8;
  }
  return n;
}

}  // namespace

// ---- byte_ostream ----------------------------------------------------------------------------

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
  const auto header = static_cast<byte>(n | (negative ? 0x40 : 0));
  write(&header, 1);
  if (n != 0) write(&magnitude, static_cast<memsize>(n));
}

void byte_ostream::write(uint64 value) { write_unsigned(value); }
void byte_ostream::write(int64 value) { write_signed(value); }
void byte_ostream::write(uint32 value) { write_unsigned(value); }
void byte_ostream::write(int32 value) { write_signed(value); }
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
  if (length < 0xFF) {
    write(static_cast<unsigned char>(length));
  } else if (length < 0xFFFE) {
    write(static_cast<unsigned char>(0xFF));
    write(static_cast<uint16_t>(length));
  } else {
    write(static_cast<unsigned char>(0xFF));
    write(static_cast<uint16_t>(0xFFFF));
    write(static_cast<uint32>(length));
  }
}

void byte_ostream::write(const string& text) {
  const strsize length = text.get_length();
  write_string_length(static_cast<uint64>(length));
  if (length > 0) write(text.c_str(), static_cast<memsize>(length));
}

void byte_ostream::write(const char* text) {
  if (text == nullptr) return;
  const std::size_t length = std::strlen(text);
  if (length != 0) write(text, static_cast<memsize>(length));
}

void byte_ostream::write(const id& value) {
  if (value.is_integer()) throw io_exception(get_app(), "byte_ostream::write: an integer id has no binary form");
  const bool absent = !value.is_text() || value.c_str() == nullptr;
  write(static_cast<unsigned char>(absent ? 1 : 0));
  if (!absent) write(string(value.c_str()));
}

void byte_ostream::write(const std::type_info&) {}

void byte_ostream::write(const type& descriptor) {
  for (const char* text : {descriptor.name(), descriptor.raw_name()}) {
    const auto length = static_cast<uint32>(text == nullptr ? 0 : std::strlen(text));
    write(&length, 4);
    if (length != 0) write(text, length);
  }
}

void byte_ostream::close() {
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
  if (length < 0) length = static_cast<int>(std::strlen(text)) + 1 + length;
  if (length < 0) length = 0;
  if (file_or_fail()) get_file()->write_from_hex(text, length);
}

// ---- byte_istream ----------------------------------------------------------------------------

byte_istream::byte_istream() = default;

byte_istream::byte_istream(file* source) { set_file(source); }

byte_istream::byte_istream(const byte_istream& source) : object(source.get_app()), stream_base(), istream() {
  set_file(source.get_file());
}

byte_istream& byte_istream::operator=(const byte_istream& source) {
  if (&source != this) set_file(source.get_file());
  return *this;
}

byte_istream::~byte_istream() = default;

filesize byte_istream::get_position() { throw interface_only_exception(get_app()); }

string byte_istream::location() const { return "<unknown byte_istream location>"; }

bool byte_istream::read_number(uint64& value, int width) {
  if (fail()) return false;
  byte header = 0;
  read_block(&header, 1);
  if (fail()) return false;
  if (header == 0) {
    value = 0;
    return true;
  }
  const int n = header & 0x3F;
  if (n > 8 || n > width) {
    m_state |= state_fail;
    return false;
  }
  uint64 magnitude = 0;
  read_block(&magnitude, static_cast<memsize>(n));
  if (fail()) return false;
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
  if (!fail()) value = b != 0;
}

void byte_istream::read(char& value) {
  char c = 0;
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
  if (first < 0xFF) {
    length = first;
    return true;
  }
  uint64 w = 0;
  if (!read_number(w, 2)) return false;
  if (w == 0xFFFF) return read_number(length, 4);
  if (w != 0xFFFE) {
    length = w;
    return true;
  }
  // The 16-bit form: a second, narrow prefix counts the units.
  bool nested = false;
  if (!read_string_length(length, nested)) return false;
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
  if (!read_string_bytes(units, length * 2)) return;
  // Written elsewhere as UTF-16: kept up to the first zero unit, as UTF-8.
  std::u16string aligned(static_cast<std::size_t>(length), u'\0');
  std::memcpy(aligned.data(), units.c_str(), aligned.size() * sizeof(char16_t));
  const std::size_t used = std::char_traits<char16_t>::length(aligned.c_str());
  value = str::from_utf16_count(aligned.c_str(), static_cast<strsize>(used));
}

void byte_istream::read(id& value) {
  byte absent = 0;
  read_raw(*this, absent);
  if (fail()) return;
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
    read_raw(*this, length);
    if (fail() || !read_string_bytes(name, length)) return;
  }
  const id readable = names[0].is_empty() ? id() : id(names[0]);
  const id raw = names[1].is_empty() ? id() : id(names[1]);
  descriptor = type(raw, readable);
}

// ---- byte_stream -----------------------------------------------------------------------------

byte_stream::byte_stream() = default;

byte_stream::byte_stream(file* target) { set_file(target); }

byte_stream::byte_stream(const byte_stream& source)
    : object(source.get_app()), stream_base(), ostream(), byte_ostream(), istream(), byte_istream(), stream() {
  set_file(source.get_file());
}

byte_stream& byte_stream::operator=(const byte_stream& source) {
  if (&source != this) set_file(source.get_file());
  return *this;
}

byte_stream::~byte_stream() = default;

void byte_stream::close() {
  stream_base::close();
  flush();
}

filesize byte_stream::get_position() { return stream_base::get_position(); }

byte* byte_stream::get_memory_data() { return get_file() != nullptr ? get_file()->get_memory_data() : nullptr; }

memsize byte_stream::get_memory_size() const { return get_file() != nullptr ? get_file()->get_memory_size() : 0; }

bool byte_stream::set_memory_size(memsize size) { return get_file() != nullptr && get_file()->set_memory_size(size); }

bool byte_stream::grow_memory_size(int64 delta) { return get_file() != nullptr && get_file()->grow_memory_size(delta); }

// ---- byte_stream_memory_file -----------------------------------------------------------------

byte_stream_memory_file::byte_stream_memory_file(quelm::application* app)
    : object(app), ::file::file(app), primitive::memory_container(app), ::memory_file(app) {
  set_self_file(this);
}

byte_stream_memory_file::byte_stream_memory_file(quelm::application* app, const void* data, memsize count)
    : object(app), ::file::file(app), primitive::memory_container(app), ::memory_file(app, data, count) {
  set_self_file(this);
}

byte_stream_memory_file::byte_stream_memory_file(quelm::application* app, ::memory* shared)
    : object(app), ::file::file(app), primitive::memory_container(shared), ::memory_file(app, shared) {
  set_self_file(this);
}

byte_stream_memory_file::~byte_stream_memory_file() { set_self_file(nullptr); }

memsize byte_stream_memory_file::read(void* data, memsize count) {
  m_last_read = ::memory_file::read(data, count);
  return m_last_read;
}

void byte_stream_memory_file::write(const void* data, memsize count) { ::memory_file::write(data, count); }

void byte_stream_memory_file::write_counted(const void* data, memsize count, memsize* written) {
  ::memory_file::write(data, count);
  if (written != nullptr) *written = count;
}

filesize byte_stream_memory_file::seek(filesize offset, e_seek origin) { return ::memory_file::seek(offset, origin); }

filesize byte_stream_memory_file::get_position() { return ::memory_file::get_position(); }

void byte_stream_memory_file::flush() {}

void byte_stream_memory_file::close() {}

byte* byte_stream_memory_file::get_memory_data() { return ::memory_file::get_memory_data(); }

memsize byte_stream_memory_file::get_memory_size() const { return ::memory_file::get_memory_size(); }

bool byte_stream_memory_file::set_memory_size(memsize size) { return ::memory_file::set_memory_size(size); }

bool byte_stream_memory_file::grow_memory_size(int64 delta) { return file_base::grow_memory_size(delta); }

void byte_stream_memory_file::set_length(filesize length) { ::memory_file::set_length(length); }

void byte_stream_memory_file::write_from_hex(const char* text, int length) { ::memory_file::write_from_hex(text, length); }

string byte_stream_memory_file::get_file_path() { return ::file::file::get_file_path(); }

int byte_stream_memory_file::get_byte() { return istream::get_byte(); }

int byte_stream_memory_file::peek_byte() { return istream::peek_byte(); }

}  // namespace file
