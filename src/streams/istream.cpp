// The typed input stream: plain and block reads with the state word, ranges, lines, and the
// checks that keep counts and lengths from the data within the bytes that are left.
#include "streams/istream.h"

#include <algorithm>
#include <cstring>

#include "object_model/exception/exception.h"
#include "object_model/memory/memory.h"
#include "streams/file.h"
#include "streams/serializable.h"

namespace file {

// Reads typed values, blocks, lines and counted data from the file the stream holds. Nearly all
// typed reads throw until a concrete stream overrides them, and read_count relies on such an
// override for its number. read_block, read_count and read_string_bytes do nothing once the stream
// has failed, so a run of them can be checked once at the end; the plain read, get_byte and
// read_range do not look at the state first. Copies share the source's file and therefore its
// position.
istream::istream() = default;

istream::istream(file* source) { set_file(source); }

istream::istream(const istream& source) : object(source.get_app()), stream_base() {
  set_file(source.m_file);
}

istream& istream::operator=(const istream& source) {
  if (&source != this) set_file(source.m_file);
  return *this;
}

istream::~istream() = default;

void istream::read(string&) { throw interface_only_exception(get_app()); }
void istream::read(property&) { throw interface_only_exception(get_app()); }
void istream::read(var&) { throw interface_only_exception(get_app()); }
void istream::read(id&) { throw interface_only_exception(get_app()); }
void istream::read(serializable& object) { object.read(*this); }
void istream::read(type&) { throw interface_only_exception(get_app()); }
void istream::read(point&) { throw interface_only_exception(get_app()); }
void istream::read(size&) { throw interface_only_exception(get_app()); }
void istream::read(rect&) { throw interface_only_exception(get_app()); }
void istream::read(double&) { throw interface_only_exception(get_app()); }
void istream::read(float&) { throw interface_only_exception(get_app()); }
void istream::read(uint64&) { throw interface_only_exception(get_app()); }
void istream::read(int64&) { throw interface_only_exception(get_app()); }
void istream::read(uint32&) { throw interface_only_exception(get_app()); }
void istream::read(int32&) { throw interface_only_exception(get_app()); }
void istream::read(char16_t&) { throw interface_only_exception(get_app()); }
void istream::read(uint16_t&) { throw interface_only_exception(get_app()); }
void istream::read(int16_t&) { throw interface_only_exception(get_app()); }
void istream::read(unsigned char&) { throw interface_only_exception(get_app()); }
void istream::read(char&) { throw interface_only_exception(get_app()); }
void istream::read(bool&) { throw interface_only_exception(get_app()); }

void istream::read_block(void* data, memsize count) {
  if (fail()) return;
  if (m_file == nullptr) {
    m_state |= state_fail;
    return;
  }
  if (m_file->full_read(data, count)) {
    // The count is recorded only for a complete read; after a short one it keeps its earlier
    // value.
    m_last_read = count;
  } else {
    m_state |= state_fail;
  }
}

void istream::read(memory& block) {
  // An empty block leaves the state alone, even when there is no file.
  if (block.get_size() == 0) return;
  read_block(block.get_data(), block.get_size());
}

bool istream::is_null() { return m_file == nullptr; }

bool istream::has_file() { return m_file != nullptr; }

void istream::read_range(memory& out, filesize begin, filesize end) {
  if (m_file == nullptr) {
    m_state |= state_fail;
    return;
  }
  if (begin == -1) {
    begin = m_file->tell();
  } else {
    seek(begin, seek_begin);
  }
  uint64 wanted = 0x7FFFFFFF;
  // An end at or before begin asks for nothing and empties out; begin 10 and end 30 ask for 20
  // bytes.
  if (end != -1) wanted = end > begin ? static_cast<uint64>(end - begin) : 0;
  memory piece(get_app());
  if (!piece.allocate(1024)) throw memory_exception(get_app());
  uint32 filled = 0;
  while (wanted > 0) {
    if (filled == piece.get_size()) {
      // Added in 64 bits and tested before the cast, so the size cannot wrap; the first growth
      // goes from 1024 to 1049600 bytes.
      const uint64 grown = static_cast<uint64>(piece.get_size()) + 0x100000;
      if (grown > UINT32_MAX || !piece.allocate(static_cast<uint32>(grown))) throw memory_exception(get_app());
    }
    const memsize ask = static_cast<memsize>(std::min<uint64>(piece.get_size() - filled, wanted));
    const memsize got = m_file->read(piece.get_data() + filled, ask);
    // Data that stops before the wanted end is no failure: out gets the bytes that came.
    if (got == 0) break;
    filled += got;
    wanted -= got;
  }
  out.assign(piece.get_data(), filled);
}

void istream::read_unsigned(uint64&) {}
void istream::read_signed(int64&) {}
void istream::read_unsigned(uint32&) {}
void istream::read_signed(int32&) {}

memsize istream::get_line(char* buffer, memsize capacity) {
  memsize stored = 0;
  while (stored < capacity) {
    const int c = get_byte();
    if (c < 0) break;
    if (c == '\n' || c == '\r') {
      const int next = get_byte();
      const int partner = c == '\n' ? '\r' : '\n';
      // Only the partner of the first line-end byte is swallowed: CR LF counts as one end, while
      // of two LF in a row the second is put back and gives an empty line on the next call.
      if (next >= 0 && next != partner) seek(-1, seek_current);
      break;
    }
    buffer[stored++] = static_cast<char>(c);
  }
  return stored;
}

int istream::get_byte() {
  unsigned char c = 0;
  if (m_file == nullptr || m_file->read(&c, 1) != 1) return -1;
  // The byte is unsigned, so 0xFF comes back as 255 and cannot be mistaken for the -1 of a failed
  // read.
  return c;
}

int istream::peek_byte() {
  const int c = get_byte();
  if (c >= 0) seek(-1, seek_current);
  return c;
}

memsize istream::read(void* data, memsize count) {
  if (m_file == nullptr) {
    m_state |= state_fail;
    return 0;
  }
  // A short read sets no fail bit here; the caller sees it only in the count.
  m_last_read = m_file->read(data, count);
  return m_last_read;
}

filesize istream::bytes_left() const { return m_file != nullptr ? m_file->get_remaining_size() : -1; }

bool istream::remaining_known() const { return bytes_left() >= 0; }

bool istream::check_count(uint64 count, memsize min_element_bytes) {
  if (fail()) return false;
  const filesize left = bytes_left();
  if (left < 0) return true;
  const uint64 per = min_element_bytes == 0 ? 0 : min_element_bytes;
  // Divides because multiplying could overflow: with 100 bytes left and 8 per element, 12 fit and
  // a count of 13 fails. A minimum of 0 skips the test.
  if (per != 0 && count > static_cast<uint64>(left) / per) {
    m_state |= state_fail;
    return false;
  }
  return true;
}

bool istream::read_count(uint32& count, memsize min_element_bytes) {
  count = 0;
  if (fail()) return false;
  int32 value = 0;
  read(value);
  if (fail()) return false;
  if (value < 0) {
    m_state |= state_fail;
    return false;
  }
  // count is still 0 here, so a refusal leaves nothing for the caller to size a container from.
  if (!check_count(static_cast<uint64>(value), min_element_bytes)) return false;
  count = static_cast<uint32>(value);
  return true;
}

uint32 istream::reserve_hint(uint32 count, bool known) { return known ? count : std::min<uint32>(count, 4096); }

bool istream::read_string_bytes(string& out, uint64 length) {
  if (fail()) return false;
  if (length == 0) {
    out.clear();
    return true;
  }
  if (m_file == nullptr || length > 0x7FFFFFFEu || !check_count(length, 1)) {
    m_state |= state_fail;
    return false;
  }
  // Filled apart from out, which is assigned only after the last byte has arrived.
  string text;
  const auto total = static_cast<strsize>(length);
  if (remaining_known()) {
    // The length was checked against the bytes left, so the whole buffer can be taken at once.
    char* buffer = text.get_buffer(total);
    if (!m_file->full_read(buffer, static_cast<memsize>(total))) {
      text.release_buffer(0);
      m_state |= state_fail;
      return false;
    }
    text.release_buffer(total);
  } else {
    // Nothing tells how much is left: grow with what really arrives.
    char piece[0x4000];
    strsize done = 0;
    while (done < total) {
      // A length of 40000 is read as 16384, 16384 and 7232 bytes; a false length fails at the
      // first piece that comes short.
      const auto ask = static_cast<memsize>(std::min<strsize>(total - done, static_cast<strsize>(sizeof piece)));
      if (!m_file->full_read(piece, ask)) {
        m_state |= state_fail;
        return false;
      }
      text.append(piece, static_cast<strsize>(ask));
      done += static_cast<strsize>(ask);
    }
  }
  m_last_read = static_cast<memsize>(total);
  out = text;
  return true;
}

}  // namespace file
