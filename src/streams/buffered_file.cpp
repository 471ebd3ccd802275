// The buffered file.
#include "streams/buffered_file.h"

#include <algorithm>
#include <cstring>

#include "object_model/exception/exception.h"

namespace file {

// Keeps one window of a wrapped file's bytes in memory, so that small reads and writes need not
// each reach that file. Reading and writing share the window and the position, and both call
// fill_buffer when the position falls outside it. Changed bytes are tracked as a single range,
// which flush has to write back before the window is moved or dropped.
buffered_file::buffered_file(quelm::application* app, ::file::file* target, memsize buffer_size)
    : object(app), ::file::file(app), binary_file(app), m_file(target), m_buffer_size(buffer_size == 0 ? 1 : buffer_size), m_buffer(app) {
  if (!m_buffer.allocate(m_buffer_size)) throw memory_exception(app);
}

buffered_file::~buffered_file() {
  // An exception leaving a destructor would end the program, so a failed last write goes
  // unreported; call flush beforehand to learn of it.
  try {
    flush();
  } catch (...) {
  }
}

void buffered_file::empty_window() {
  m_buffer_start = 0;
  // -1 means no window, while 0, left by a fill at end of file, is a window still without bytes.
  m_buffer_count = -1;
  m_write_start = -1;
  m_write_end = -1;
}

bool buffered_file::fill_buffer(memsize n) {
  // Must come first: empty_window forgets the changed range, and unwritten bytes would be lost.
  if (m_dirty) flush();
  empty_window();
  if (!m_file.is_set()) return false;
  m_file->seek(m_position, seek_begin);
  const memsize count = n == 0 ? m_buffer_size : std::min(n, m_buffer_size);
  memsize got = 0;
  // The wrapped file may return fewer bytes than asked; only a read of 0 ends the fill early.
  while (got < count) {
    const memsize piece = m_file->read(m_buffer.get_data() + got, count - got);
    if (piece == 0) break;
    got += piece;
  }
  m_buffer_start = m_position;
  m_buffer_count = got;
  return got != 0;
}

memsize buffered_file::read(void* data, memsize count) {
  auto* out = static_cast<byte*>(data);
  memsize done = 0;
  while (done < count) {
    if (m_buffer_count >= 0 && m_position >= m_buffer_start && m_position < m_buffer_start + m_buffer_count) {
      const auto offset = static_cast<memsize>(m_position - m_buffer_start);
      const memsize n = std::min<memsize>(count - done, static_cast<memsize>(m_buffer_count) - offset);
      if (n == 1) {
        out[done] = m_buffer.get_data()[offset];
      } else {
        std::memcpy(out + done, m_buffer.get_data() + offset, n);
      }
      done += n;
      m_position += n;
    } else if (!fill_buffer(0)) {
      break;
    }
  }
  return done;
}

void buffered_file::write(const void* data, memsize count) {
  const auto* in = static_cast<const byte*>(data);
  if (count > 0 && !m_file.is_set()) throw io_exception(get_app(), "::file::buffered_file::write");
  while (count > 0) {
    // Bytes go into the buffer when they join its valid bytes without a gap.
    if (!in_window(m_position) || m_position >= m_buffer_start + m_buffer_size) {
      // Existing bytes are loaded first because flush writes one unbroken range, including
      // whatever lies between two separate writes. Reading nothing at end of file is fine: the
      // window then starts at the position.
      fill_buffer(count);
      continue;
    }
    const auto offset = static_cast<memsize>(m_position - m_buffer_start);
    const memsize n = std::min<memsize>(count, m_buffer_size - offset);
    std::memcpy(m_buffer.get_data() + offset, in, n);
    m_write_start = m_write_start < 0 ? m_position : std::min(m_write_start, m_position);
    // The end is inclusive: 4 bytes written at 10 give 10 to 13, and flush sends 13 - 10 + 1 = 4.
    m_write_end = std::max(m_write_end, m_position + n - 1);
    m_buffer_count = std::max<filesize>(m_buffer_count, offset + n);
    m_dirty = true;
    m_position += n;
    in += n;
    count -= n;
  }
}

void buffered_file::write_counted(const void* data, memsize count, memsize* written) {
  write(data, count);
  if (written != nullptr) *written = count;
}

void buffered_file::flush() {
  if (m_dirty && m_file.is_set()) {
    m_file->seek(m_write_start, seek_begin);
    m_file->write(m_buffer.get_data() + (m_write_start - m_buffer_start), static_cast<memsize>(m_write_end - m_write_start + 1));
    // Cleared only after the write, so the range stays pending if that throws.
    m_dirty = false;
    m_write_start = -1;
    m_write_end = -1;
    m_file->flush();
  }
}

filesize buffered_file::seek(filesize offset, e_seek origin) {
  filesize target = 0;
  switch (origin) {
    case seek_begin: target = std::max<filesize>(offset, 0); break;
    case seek_current: target = std::clamp<filesize>(m_position + offset, 0, get_length()); break;
    case seek_end: {
      const filesize length = get_length();
      // With length 100, an offset of -10 gives 90 and +5 stops at 100; only seek_begin can pass
      // the end.
      target = std::clamp<filesize>(length + offset, 0, length);
      break;
    }
    default: throw invalid_argument_exception(get_app(), "::file::buffered_file::seek invalid seek option");
  }
  if (in_window(target)) {
    m_position = target;
    return m_position;
  }
  flush();
  m_position = m_file.is_set() ? m_file->seek(target, seek_begin) : target;
  empty_window();
  return m_position;
}

filesize buffered_file::get_position() { return m_position; }

filesize buffered_file::get_length() {
  const filesize wrapped = m_file.is_set() ? m_file->get_length() : 0;
  // Unflushed bytes may extend the file: a wrapped length of 100 with changes up to 119 gives 120.
  return m_dirty ? std::max(wrapped, m_write_end + 1) : wrapped;
}

void buffered_file::set_length(filesize length) {
  flush();
  if (m_file.is_set()) m_file->set_length(length);
  m_position = 0;
  m_dirty = false;
  empty_window();
}

bool buffered_file::is_opened() { return m_file.is_set(); }

filesize buffered_file::get_remaining_size() {
  const filesize left = get_length() - m_position;
  return left < 0 ? 0 : left;
}

}  // namespace file
