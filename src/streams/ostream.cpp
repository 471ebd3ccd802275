// The typed output stream: the writes that the format-free base gives a meaning, and the plain
// file interfaces forwarded to the file.
#include "streams/ostream.h"

#include "streams/file.h"
#include "streams/serializable.h"

namespace file {

// Passes raw bytes, strings and hexadecimal text to the attached file and gives the other typed
// writes an empty default for concrete formats to override. Calls that need the file go through
// file_or_fail, which records a missing one in the shared stream state instead of throwing.
// Integer helpers reduce their value to a magnitude and a sign and hand both to write_number.
ostream::ostream() = default;

ostream::ostream(file* target) { set_file(target); }

// The copy works on the same file as the source; the source's state bits are not copied.
ostream::ostream(const ostream& source) : object(source.get_app()), stream_base() {
  set_file(source.m_file);
}

ostream& ostream::operator=(const ostream& source) {
  if (&source != this) set_file(source.m_file);
  return *this;
}

ostream::~ostream() = default;

bool ostream::file_or_fail() {
  if (m_file != nullptr) return true;
  m_state |= state_fail;
  return false;
}

void ostream::write_from_hex(const char* text, int length) {
  if (file_or_fail()) m_file->write_from_hex(text, length);
}

void ostream::write(const string& text) {
  // Empty text returns before the file check, so it does not mark a stream without a file as
  // failed.
  if (text.get_length() > 0) write(text.c_str(), static_cast<memsize>(text.get_length()));
}

void ostream::write(const property&) {}
void ostream::write(const var&) {}
void ostream::write(const id&) {}
void ostream::write(const char*) {}
// The object calls back into this stream, so its fields take the format of the concrete class.
void ostream::write(const serializable& object) { object.write(*this); }
void ostream::write(const std::type_info&) {}
void ostream::write(const type&) {}
void ostream::write(const point&) {}
void ostream::write(const size&) {}
void ostream::write(const rect&) {}
void ostream::write(double) {}
void ostream::write(float) {}
void ostream::write(uint64) {}
void ostream::write(int64) {}
void ostream::write(uint32) {}
void ostream::write(int32) {}
void ostream::write(bool) {}
void ostream::write(char16_t) {}
void ostream::write(uint16_t) {}
void ostream::write(int16_t) {}
void ostream::write(unsigned char) {}
void ostream::write(char) {}

bool ostream::is_null() { return m_file == nullptr; }

bool ostream::has_file() { return m_file != nullptr; }

void ostream::set_length(filesize length) {
  if (file_or_fail()) m_file->set_length(length);
}

void ostream::write_number(uint64, bool) {}

void ostream::write_unsigned(uint64 value) { write_number(value, false); }

void ostream::write_signed(int64 value) {
  if (value < 0) {
    // Negating in unsigned arithmetic also covers the lowest value: -5 gives 5, and INT64_MIN
    // gives 2^63 without signed overflow.
    write_number(0 - static_cast<uint64>(value), true);
  } else {
    write_number(static_cast<uint64>(value), false);
  }
}

void ostream::write_unsigned(uint32 value) { write_number(value, false); }

void ostream::write_signed(int32 value) { write_signed(static_cast<int64>(value)); }

void ostream::write(const void* data, memsize count) {
  if (count != 0 && file_or_fail()) m_file->write(data, count);
}

void ostream::write_counted(const void* data, memsize count, memsize* written) {
  // Cleared before the file check, so the caller sees 0 when there is no file.
  if (written != nullptr) *written = 0;
  if (!file_or_fail()) return;
  m_file->write_counted(data, count, written);
}

void ostream::flush() {
  // A flush without a file does nothing and leaves the state alone.
  if (m_file != nullptr) m_file->flush();
}

void ostream::close() { stream_base::close(); }

}  // namespace file
