// The transfer targets.
#include "net/ftp/transfer_target.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "filesystem/file_application.h"
#include "filesystem/file_system.h"
#include "filesystem/path.h"
#include "object_model/exception/exception.h"
#include "object_model/exception/result.h"
#include "platform/kernel/kernel_files.h"
#include "quelm/application.h"
#include "streams/file.h"
#include "values/var.h"

namespace ftp {

namespace {

// The file service that makes download files and puts them in place: the system's, else one of
// its own (a client without an application).
template <class CALL>
bool with_file_service(quelm::application* app, CALL&& call) {
  // Without an application, a system or a file service set in it, the call gets a local service
  // that lives only until this function returns.
  quelm::system* owner = app != nullptr ? app->get_system() : nullptr;
  try {
    if (owner != nullptr && owner->m_pfile_system.is_set()) return call(*owner->m_pfile_system);
    ::file::system own(app);
    return call(own);
  } catch (...) {
    // An exception from the service counts as a failed call, so the callers have just a bool to
    // test.
    return false;
  }
}

}  // namespace

void itransfer_notification::write_received(const ::memory&, int32) {}

void itransfer_notification::fill_send_buffer(void*, int32, int32& count) { count = 0; }

bool itransfer_notification::start_over() { return false; }

bool itransfer_notification::end_received(bool) { return true; }

file::~file() {
  // No exception may leave a destructor, so a failed last write goes unreported here; a caller who
  // must know of it calls close first.
  try {
    close();
  } catch (...) {
  }
}

bool file::open(const string& path, ::file::open_flags flags) {
  // Whatever was open goes first. A replacement that was not ended is deleted by this, not put in
  // place.
  close();
  m_path = path;
  m_last_error.clear();
  // Cleared so that a cause found below comes from this attempt; if it is still 0 after a failure,
  // ENOENT stands in for it.
  errno = 0;
  result_pointer outcome;
  try {
    m_file = ::file::system::get_application_file(get_app(), path, flags, &outcome);
  } catch (...) {
    m_file.release();
  }
  if (m_file.is_null()) {
    const int cause = errno != 0 ? errno : ENOENT;
    m_last_error = std::strerror(cause);
    return false;
  }
  return true;
}

bool file::open_replacement(const string& path) {
  close();
  m_path = path;
  m_last_error.clear();
  errno = 0;
  ::file::path temporary;
  smart_pointer<::file::file> made;
  const bool ok = with_file_service(get_app(), [&](::file::system& files) {
    return files.create_download_file(get_app(), temporary, ::file::path(path), made);
  });
  if (!ok || made.is_null()) {
    m_last_error = std::strerror(errno != 0 ? errno : EINVAL);
    return false;
  }
  m_file = made;
  // A non-empty m_temporary marks a replacement in progress; close, abandon_replacement and
  // end_received choose their way by it.
  m_temporary = temporary.str();
  return true;
}

void file::abandon_replacement() {
  if (m_temporary.is_empty()) return;
  // The waiting bytes are dropped, not written, because their file is about to be deleted.
  m_pending.clear();
  m_ahead.clear();
  m_ahead_used = 0;
  if (m_file.is_set()) {
    smart_pointer<::file::file> gone = m_file;
    // The member is emptied before the abort, so an exception leaves no half-closed file in the
    // object; the local pointer keeps the file alive for the call.
    m_file.release();
    try {
      gone->abort();
    } catch (...) {
    }
  }
  DeleteFileA(m_temporary);
  m_temporary.clear();
}

void file::flush_pending() {
  if (m_file.is_null()) return;
  // Reading ahead moved the file's position past the bytes handed out. With 1000 bytes read and
  // 300 used, the seek goes back 700, to where the caller really stands.
  if (m_ahead_used < m_ahead.size()) {
    m_file->seek(-static_cast<int64>(m_ahead.size() - m_ahead_used), ::file::seek_current);
  }
  m_ahead.clear();
  m_ahead_used = 0;
  if (m_pending.empty()) return;
  std::string block;
  // Taken out of the member before the write, so that a write that throws is not repeated by the
  // next flush or by the destructor.
  block.swap(m_pending);
  m_file->write(block.data(), static_cast<memsize>(block.size()));
}

bool file::close() {
  // Only end_received puts a replacement in place; closing before that gives it up.
  if (m_temporary.has_char()) {
    abandon_replacement();
    return true;
  }
  flush_pending();
  if (m_file.is_set()) {
    smart_pointer<::file::file> gone = m_file;
    m_file.release();
    gone->close();
  }
  return true;
}

int64 file::local_size() {
  // The waiting bytes have to be in the file first, or the length would miss them.
  flush_pending();
  return m_file.is_set() ? static_cast<int64>(m_file->get_length()) : 0;
}

void file::set_start_position(int64 offset) {
  flush_pending();
  if (m_file.is_set()) m_file->seek(offset, ::file::seek_begin);
}

void file::write_received(const ::memory& buffer, int32 count) {
  if (m_file.is_null() || count <= 0) return;
  m_pending.append(reinterpret_cast<const char*>(buffer.get_data()), static_cast<std::size_t>(count));
  // Small pieces gather until write_block bytes are there; the other methods flush the remainder
  // before they use the file.
  if (m_pending.size() >= write_block) flush_pending();
}

void file::fill_send_buffer(void* bytes, int32 capacity, int32& count) {
  count = 0;
  if (m_file.is_null() || capacity <= 0) return;
  // Reading and writing share one file position, so waiting bytes go out before the read.
  if (!m_pending.empty()) flush_pending();
  if (m_ahead_used >= m_ahead.size()) {
    m_ahead.resize(write_block);
    // Cut to what the read delivered. At the end of the file the block is empty and count becomes
    // 0.
    m_ahead.resize(static_cast<std::size_t>(m_file->read(m_ahead.data(), static_cast<memsize>(m_ahead.size()))));
    m_ahead_used = 0;
  }
  // With 100 bytes left and a capacity of 4096, count is 100; the next call reads a new block.
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(capacity), m_ahead.size() - m_ahead_used);
  std::memcpy(bytes, m_ahead.data() + m_ahead_used, n);
  m_ahead_used += n;
  count = static_cast<int32>(n);
}

bool file::start_over() {
  if (m_file.is_null()) return false;
  const string target = m_path;
  // The open file keeps every byte it has; the download goes to a replacement beside it, and
  // what was there before is no start of the remote file.
  close();
  if (!open_replacement(target)) return false;
  // From here on, an incomplete replacement is dropped by end_received instead of kept as a
  // partial file.
  m_keep_partial = false;
  return true;
}

bool file::end_received(bool complete) {
  if (m_temporary.is_empty()) return true;
  bool written = true;
  int64 length = 0;
  try {
    flush_pending();
    length = static_cast<int64>(m_file->get_length());
  } catch (...) {
    written = false;
  }
  // A complete transfer is kept even when it is empty; an incomplete one needs m_keep_partial and
  // at least one byte.
  if (!written || !(complete || (m_keep_partial && length > 0))) {
    abandon_replacement();
    // Dropping an incomplete download is a proper end and gives true; losing a complete one gives
    // false.
    return !complete;
  }
  smart_pointer<::file::file> done = m_file;
  m_file.release();
  const string temporary = m_temporary;
  // With the marker gone, a later close does not delete the file that is being committed.
  m_temporary.clear();
  try {
    // Flushed to the disk before it takes the path's place.
    done->close();
  } catch (...) {
    DeleteFileA(temporary);
    return !complete;
  }
  const bool committed = with_file_service(get_app(), [&](::file::system& files) {
    return files.commit_download(get_app(), ::file::path(m_path), ::file::path(temporary));
  });
  return committed || !complete;
}

int64 file::read(void* bytes, int64 capacity) {
  flush_pending();
  return m_file.is_set() && capacity > 0 ? static_cast<int64>(m_file->read(bytes, static_cast<memsize>(capacity))) : 0;
}

int64 file::write(const void* bytes, int64 count) {
  if (m_file.is_null()) return 0;
  flush_pending();
  if (count > 0) m_file->write(bytes, static_cast<memsize>(count));
  return count;
}

int64 file::position() {
  flush_pending();
  return m_file.is_set() ? static_cast<int64>(m_file->get_position()) : -1;
}

int64 file::seek(int64 offset, int origin) {
  if (m_file.is_null()) return -1;
  flush_pending();
  try {
    return static_cast<int64>(m_file->seek(offset, static_cast<::file::e_seek>(origin)));
  } catch (...) {
    return -1;
  }
}

bool output_stream::implementation::read_line(string& line) {
  // A last piece without a line end is not handed out: for "a\r\nb" and the line end "\r\n" the
  // first call gives "a", the second false, and rest still returns "b".
  const strsize at = line_end.is_empty() ? -1 : data.find(line_end.c_str(), position);
  if (at < 0) return false;
  line = data.mid(position, at - position);
  position = static_cast<int32>(at + line_end.get_length());
  return true;
}

void output_stream::implementation::read(void* bytes, int32 capacity, int32& count) {
  // A position behind the end of the data counts as nothing left, not as a negative count.
  const int64 left = std::max<int64>(0, data.get_length() - static_cast<int64>(position));
  count = static_cast<int32>(std::min<int64>(left, std::max<int32>(capacity, 0)));
  if (count > 0) std::memcpy(bytes, data.c_str() + position, static_cast<std::size_t>(count));
  position += count;
}

output_stream::output_stream(const string& line_end, const string& name)
    : m_impl(adopt_new(new implementation(line_end, name))) {}

void output_stream::set_start_position(int64 offset) {
  // An offset outside the data is drawn to its nearest end: 500 with 200 bytes held gives 200.
  m_impl->position = static_cast<int32>(std::clamp<int64>(offset, 0, m_impl->data.get_length()));
}

void output_stream::write_received(const ::memory& buffer, int32 count) {
  // Received bytes go to the end wherever position stands; position matters for reading only.
  if (count > 0) m_impl->data.append(reinterpret_cast<const char*>(buffer.get_data()), count);
}

void output_stream::fill_send_buffer(void* bytes, int32 capacity, int32& count) { m_impl->read(bytes, capacity, count); }

bool output_stream::start_over() {
  // Only the first restart saves the data; a second one would replace the original with the
  // remains of the failed attempt.
  if (!m_started_over) m_kept = m_impl->data;
  m_started_over = true;
  m_impl->data.clear();
  m_impl->position = 0;
  return true;
}

bool output_stream::end_received(bool complete) {
  // A restarted transfer that did not complete gives back the data held before the first restart.
  if (m_started_over && !complete) m_impl->data = m_kept;
  m_kept.clear();
  m_started_over = false;
  return true;
}

string output_stream::rest() const {
  const int32 at = m_impl->position;
  return at < m_impl->data.get_length() ? m_impl->data.mid(at) : string();
}

}  // namespace ftp
