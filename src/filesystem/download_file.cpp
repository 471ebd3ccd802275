// The exclusive temporary file of a download on the platform's file handles.
#include "filesystem/download_file.h"

#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_files.h"
#include "streams/file_failure.h"

namespace file {

// Keeps one exclusively created file on a platform handle, with INVALID_HANDLE_VALUE as the only
// mark of "not open". create sets the handle, and close and abort put the mark back. Reading,
// writing, seeking and measuring without a handle end in fail, which throws, while flush and close
// then do nothing.
download_file::download_file(quelm::application* app) : object(app), m_handle(INVALID_HANDLE_VALUE) {}

download_file::~download_file() { abort(); }

bool download_file::create(const path& p) {
  // Gives up a file still open from an earlier create, so the object holds at most one handle.
  abort();
  // CREATE_NEW is an exclusive create: a name that exists, a link among them, is refused.
  HANDLE made = CreateFileA(p.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (made == INVALID_HANDLE_VALUE) return false;
  m_handle = made;
  m_path = p;
  return true;
}

void download_file::fail(int cause) {
  // Read before anything else here can overwrite the thread's last error; -1 is passed when none
  // is recorded.
  const DWORD error = GetLastError();
  throw_file_exception(get_app(), cause, error != 0 ? static_cast<int>(error) : -1, m_path.c_str());
}

memsize download_file::read(void* data, memsize count) {
  if (m_handle == INVALID_HANDLE_VALUE) fail(1);
  DWORD got = 0;
  if (count > 0 && !ReadFile(m_handle, data, count, &got, nullptr)) fail(1);
  return got;
}

void download_file::write(const void* data, memsize count) {
  if (m_handle == INVALID_HANDLE_VALUE) fail(13);
  const char* bytes = static_cast<const char*>(data);
  while (count > 0) {
    DWORD written = 0;
    // One call may take fewer bytes than asked: of 10 with 4 written, the next round sends 6 from
    // offset 4. Zero written counts as failure, as the loop would otherwise not advance.
    if (!WriteFile(m_handle, bytes, count, &written, nullptr) || written == 0) fail(13);
    bytes += written;
    count -= written;
  }
}

void download_file::flush() {
  if (m_handle != INVALID_HANDLE_VALUE && !FlushFileBuffers(m_handle)) fail(13);
}

void download_file::close() {
  if (m_handle == INVALID_HANDLE_VALUE) return;
  try {
    flush();
  } catch (...) {
    abort();
    throw;
  }
  const BOOL closed = CloseHandle(m_handle);
  // Marked closed before the result is checked, so the destructor does not close the handle a
  // second time when fail throws.
  m_handle = INVALID_HANDLE_VALUE;
  if (!closed) fail(13);
}

void download_file::abort() {
  if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
  m_handle = INVALID_HANDLE_VALUE;
}

bool download_file::is_opened() { return m_handle != INVALID_HANDLE_VALUE; }

filesize download_file::seek(filesize offset, e_seek origin) {
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER now{};
  const DWORD method = origin == seek_current ? FILE_CURRENT : origin == seek_end ? FILE_END : FILE_BEGIN;
  if (m_handle == INVALID_HANDLE_VALUE || !SetFilePointerEx(m_handle, distance, &now, method)) fail(9);
  return now.QuadPart;
}

filesize download_file::get_position() { return seek(0, seek_current); }

filesize download_file::get_length() {
  LARGE_INTEGER size{};
  if (m_handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(m_handle, &size)) fail(6);
  return size.QuadPart;
}

string download_file::get_file_path() { return m_path.str(); }

}  // namespace file
