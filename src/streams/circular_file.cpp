// The ring file.
#include "streams/circular_file.h"

#include <cstring>

#include "object_model/exception/exception.h"

namespace file {

// Queues bytes in a ring held in storage of twice the capacity, where writes put their bytes in
// two places so that a read is one block copy. Reads and writes check the amount first and throw
// before changing anything, then move their own position and adjust the shared count m_available.
// That count tells a full ring from an empty one, since the two positions are equal in both cases.
// A capacity of zero is raised to one.
circular_file::circular_file(memsize capacity, quelm::application* app)
    : object(app), file(app), m_storage(app), m_capacity(capacity == 0 ? 1 : capacity) {
  if (!m_storage.allocate(m_capacity * 2)) throw memory_exception(app);
}

circular_file::circular_file(const circular_file& source)
    : object(source.get_app()), file(source.get_app()), m_storage(source.m_storage), m_capacity(source.m_capacity),
      m_available(source.m_available), m_read(source.m_read), m_write(source.m_write), m_written_total(source.m_written_total) {}

circular_file& circular_file::operator=(const circular_file& source) {
  if (&source == this) return *this;
  m_storage.copy_from(source.m_storage);
  m_capacity = source.m_capacity;
  m_available = source.m_available;
  m_read = source.m_read;
  m_write = source.m_write;
  m_written_total = source.m_written_total;
  return *this;
}

circular_file::~circular_file() = default;

memsize circular_file::read(void* data, memsize count) {
  if (count > m_available) throw io_exception(get_app(), "circular_file::read");
  // Needs no split at the wrap. With capacity 8, read position 6 and count 5, it copies offsets 6
  // to 10, where 8 to 10 mirror 0 to 2.
  if (data != nullptr) std::memcpy(data, m_storage.get_data() + m_read, count);
  m_read += count;
  if (m_read >= m_capacity) m_read -= m_capacity;
  m_available -= count;
  // An empty ring goes back to the start, so the next bytes lie in one run before the capacity.
  if (m_available == 0) {
    m_read = 0;
    m_write = 0;
  }
  return count;
}

void circular_file::write(const void* data, memsize count) {
  if (count > get_free()) throw io_exception(get_app(), "circular_file::write");
  // Leaves before the copies, so null data is accepted when the count is zero.
  if (count == 0) return;
  byte* storage = m_storage.get_data();
  const auto* in = static_cast<const byte*>(data);
  // The bytes up to the capacity also at +capacity, the rest also at the start.
  const memsize first = count < m_capacity - m_write ? count : m_capacity - m_write;
  // With capacity 8, write position 6 and count 5, two bytes go to 6 and 14 onwards, and the
  // remaining three to 0 and 8 onwards.
  std::memcpy(storage + m_write, in, first);
  std::memcpy(storage + m_write + m_capacity, in, first);
  const memsize rest = count - first;
  if (rest != 0) {
    std::memcpy(storage, in + first, rest);
    std::memcpy(storage + m_capacity, in + first, rest);
  }
  m_write += count;
  // One subtraction is enough, as the position is below the capacity and the count is not above
  // it: 6 + 5 = 11 becomes 3.
  if (m_write >= m_capacity) m_write -= m_capacity;
  m_available += count;
  m_written_total += count;
}

void circular_file::write_counted(const void* data, memsize count, memsize* written) {
  write(data, count);
  if (written != nullptr) *written = count;
}

filesize circular_file::get_length() { return m_available; }

memsize circular_file::get_contiguous() const {
  // Stops at the capacity and leaves the mirror out: with capacity 8, read position 6 and 5 bytes
  // available, it returns 2.
  return m_available + m_read > m_capacity ? m_capacity - m_read : m_available;
}

memsize circular_file::take_written_total(bool reset) {
  const memsize total = m_written_total;
  if (reset) m_written_total = 0;
  return total;
}

string circular_file::read_string(memsize n) {
  if (n == 0 || n > m_available) return string();
  // The text is copied before the bytes are taken, because read moves the read position and may
  // reset it.
  string text(reinterpret_cast<const char*>(get_read_pointer()), static_cast<strsize>(n));
  read(nullptr, n);
  return text;
}

bool circular_file::skip(memsize n) {
  // read throws before it takes anything, so a false result leaves the ring as it was.
  try {
    read(nullptr, n);
    return true;
  } catch (const io_exception&) {
    return false;
  }
}

}  // namespace file
