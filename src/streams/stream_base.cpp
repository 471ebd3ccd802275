// The shared part of the formatted streams: the counted underlying file and the state word.
#include "streams/stream_base.h"

#include "streams/file.h"

namespace file {

// Manages the one file pointer that the formatted streams work on. Changes of file go through
// set_file, which keeps the reference count right, and m_self marks the one case where no
// reference is held.
stream_base::stream_base() = default;

stream_base::stream_base(file* target) { set_file(target); }

stream_base::~stream_base() { set_file(nullptr); }

string stream_base::get_file_path() { return m_file != nullptr ? m_file->get_file_path() : string(); }

void stream_base::close() { set_file(nullptr); }

bool stream_base::is_open() { return m_file != nullptr && m_file->is_valid(); }

filesize stream_base::seek(filesize offset, e_seek origin) {
  if (m_file == nullptr) {
    m_state |= state_fail;
    return -1;
  }
  return m_file->seek(offset, origin);
}

filesize stream_base::get_position() {
  if (m_file == nullptr) {
    m_state |= state_fail;
    return -1;
  }
  return m_file->get_position();
}

void stream_base::set_file(file* target) {
  if (target == m_file) return;
  if (target != nullptr) target->add_ref();
  file* old = m_file;
  // Read before m_self is cleared: a self-held file was never counted, so it must not be released
  // below.
  const bool old_self = m_self;
  m_file = target;
  m_self = false;
  if (old != nullptr && !old_self) old->release();
}

void stream_base::set_self_file(file* self) {
  // Releases any counted file first; it also clears m_self, so the flag is set last.
  set_file(nullptr);
  m_file = self;
  m_self = true;
}

}  // namespace file
