// The binary file over a system file handle.
#include "os/windows/file.h"

#include "os/windows/file_errors.h"

#include "filesystem/path.h"
#include "multithreading/thread.h"
#include "object_model/exception/file_exception.h"
#include "object_model/whole_file.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_files.h"
#include "platform/kernel/kernel_utf16.h"
#include "streams/file_failure.h"
#include "streams/file_status.h"

namespace windows {

namespace {

// The code puts one system file handle behind the stream interface: open obtains it, read, write,
// seek and the lock calls use it, and close or abort gives it up. The handle, its access bits and
// the path are the shared state; INVALID_HANDLE_VALUE marks a closed file, and the access bits
// later tell flush whether there is anything to push out. Opening reports failure through a
// returned result, while the other operations mostly throw through throw_os_error. The path
// outlives close but not abort, so names can still be asked for after a normal close.
[[noreturn]] void throw_os_error(quelm::application* app, const char* path, DWORD code) {
  ::windows::throw_os_error(app, path, static_cast<int>(code));
}

// The result is 0 when no share flag matches, meaning exclusive use. open relies on that 0 to
// decide whether the sharing probe is needed at all.
DWORD sharing_of(::file::open_flags flags) {
  switch (flags & ::file::open_share_mask) {
    case ::file::open_share_read: return FILE_SHARE_READ;
    case ::file::open_share_write: return FILE_SHARE_WRITE;
    case ::file::open_share_all: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    default: return 0;
  }
}

}  // namespace

file::file(quelm::application* app) : object(app), ::file::file(app), m_handle(INVALID_HANDLE_VALUE) {}

// The delegated constructor has finished by the time the body runs, so a throw from here still
// runs the destructor. The result's own failure is dropped in favour of the fixed cause 0 and OS
// error -1.
file::file(quelm::application* app, const string& path, ::file::open_flags flags) : file(app) {
  if (open(path, flags).failed()) ::file::throw_file_exception(app, 0, -1, path);
}

// An exception leaving a destructor would end the program, so whatever close throws stops here.
// abort then also clears the path.
file::~file() {
  try {
    close();
  } catch (...) {
    // A destructor cannot report: the handle is closed whatever the flush said.
    abort();
  }
}

// No thread object means a single attempt, and a thread without file settings gets the default. A
// set wait is turned into milliseconds: 2 s and 500,000,000 ns give 2000 + 500 = 2500. An infinite
// wait becomes the largest 32-bit value.
uint32 file::sharing_wait_ms() {
  thread* current = get_thread();
  if (current == nullptr) return 0;
  const auto& info = current->get_file_info();
  if (info.is_null()) return default_sharing_wait_ms;
  const duration& wait = info->m_retry;
  if (wait.is_infinite()) return 0xFFFFFFFFu;
  return static_cast<uint32>(wait.get_seconds() * 1000 + wait.get_nanoseconds() / 1'000'000);
}

result_pointer file::open(const string& path, ::file::open_flags flags) {
  if (path.is_empty()) return result_pointer(0);
  // Reopening closes the earlier file first, and an exception from that close leaves open before
  // the new path has been stored.
  if (m_handle != INVALID_HANDLE_VALUE) close();
  if ((flags & ::file::open_create_folders) != 0) ::file::create_folders_of(::file::path_folder(path));
  m_handle = INVALID_HANDLE_VALUE;
  m_path = path;
  // The low two flag bits choose the access: 2 is write, 3 is read and write, and both 0 and 1
  // mean read.
  const uint32 bits = flags & 0x3;
  const DWORD access = bits == 2 ? GENERIC_WRITE : bits == 3 ? (GENERIC_READ | GENERIC_WRITE) : GENERIC_READ;
  DWORD creation = OPEN_EXISTING;
  if ((flags & ::file::open_create) != 0) {
    // Keeping the contents opens an existing file as it stands; without that flag an existing file
    // is emptied. Both create a missing one.
    creation = (flags & ::file::open_keep_contents) != 0 ? OPEN_ALWAYS : CREATE_ALWAYS;
  }
  // Share modes that hold no exclusive lock ask the holders before they may use the file, and a
  // truncating open of that kind truncates only once it was let in.
  const DWORD sharing = sharing_of(flags);
  const bool probes = sharing != 0;
  const bool truncate = probes && creation == CREATE_ALWAYS;
  // For example, create with open_share_read starts as CREATE_ALWAYS and becomes OPEN_ALWAYS here,
  // so a refused open leaves the existing contents alone. With sharing 0 it stays CREATE_ALWAYS
  // and the system empties the file itself.
  if (truncate) creation = OPEN_ALWAYS;
  SECURITY_ATTRIBUTES security{static_cast<DWORD>(sizeof(SECURITY_ATTRIBUTES)), nullptr, FALSE};
  const std::u16string wide = platform::utf16_of_utf8(path.c_str());
  const uint32 wait = sharing_wait_ms();
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    HANDLE handle = CreateFileW(reinterpret_cast<LPCWSTR>(wide.c_str()), access, sharing,
                                (flags & ::file::open_no_inherit) != 0 ? &security : nullptr, creation,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE && probes &&
        !platform::probe_file_sharing(handle, (access & GENERIC_WRITE) != 0, (sharing & FILE_SHARE_WRITE) == 0)) {
      // CloseHandle may change the last error, so the refusal is saved and put back. The common
      // error path below reads it and can retry it like a refusal from CreateFileW.
      const DWORD refused = GetLastError();
      CloseHandle(handle);
      SetLastError(refused);
      handle = INVALID_HANDLE_VALUE;
    }
    // A freshly opened handle stands at offset 0, so setting the end of file there empties it. A
    // failure here is returned at once and not retried.
    if (handle != INVALID_HANDLE_VALUE && truncate && !SetEndOfFile(handle)) {
      const DWORD error = GetLastError();
      CloseHandle(handle);
      return make_os_error(get_app(), path, static_cast<int>(error));
    }
    if (handle != INVALID_HANDLE_VALUE) {
      m_handle = handle;
      m_access = access;
      return result_pointer();
    }
    const DWORD error = GetLastError();
    // Only a sharing violation is worth waiting for, and a false thread_get_run ends the wait
    // early. With 5000 ms and exact pauses of 84 ms, the last pause starts at 4956 ms and the last
    // attempt comes at 5040 ms.
    if (error == ERROR_SHARING_VIOLATION && thread_get_run() && GetTickCount64() - start < wait) {
      Sleep(sharing_retry_ms);
      continue;
    }
    const int cause = os_error_to_cause(static_cast<int>(error));
    if (cause == 2 || cause == 3) return result_pointer(0);
    return make_os_error(get_app(), path, static_cast<int>(error));
  }
}

// A closed file still answers true, but with the path alone filled in. An open one fails only when
// the descriptor's status cannot be read.
bool file::get_status(::file::file_status& status) {
  status.m_full_path = m_path;
  if (m_handle == INVALID_HANDLE_VALUE) return true;
  platform::descriptor_status found;
  if (!platform::get_descriptor_status(platform::file_handle_fd(m_handle), found)) return false;
  status.m_size = found.size;
  status.m_mtime = datetime::time(found.modified);
  // A change or access time of 0 counts as not supplied, and the modification time stands in for
  // it.
  status.m_ctime = datetime::time(found.changed != 0 ? found.changed : found.modified);
  status.m_atime = datetime::time(found.accessed != 0 ? found.accessed : found.modified);
  const DWORD attributes = m_path.is_empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(m_path);
  // Only the low eight attribute bits are kept; unreadable attributes give 0 without failing the
  // call.
  status.m_attribute = attributes == INVALID_FILE_ATTRIBUTES ? 0 : static_cast<byte>(attributes & 0xFF);
  return true;
}

string file::get_file_name() {
  ::file::file_status status;
  get_status(status);
  return ::file::path_name(status.m_full_path.c_str());
}

string file::get_file_title() {
  const string name = get_file_name();
  // The cut is at the first dot, so "archive.tar.gz" gives "archive". file_find::get_file_title
  // cuts at the last one instead.
  const strsize dot = name.find('.');
  return dot < 0 ? name : name.left(dot);
}

string file::get_file_path() {
  ::file::file_status status;
  get_status(status);
  return status.m_full_path;
}

void file::set_file_path(const char* path) { m_path = path; }

::file::file* file::duplicate() {
  HANDLE copy = platform::duplicate_file_handle(m_handle);
  if (copy == INVALID_HANDLE_VALUE) throw_os_error(get_app(), m_path, GetLastError());
  auto* twin = new file(get_app());  // its creation reference is the caller's
  twin->m_handle = copy;
  // The twin needs the access bits as well as the handle, because flush does nothing without
  // GENERIC_WRITE. Each of the two files closes its own handle.
  twin->m_access = m_access;
  twin->m_path = m_path;
  return twin;
}

// The origin is passed on as a number, so the e_seek values must stay equal to FILE_BEGIN,
// FILE_CURRENT and FILE_END.
filesize file::seek(filesize offset, ::file::e_seek origin) {
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER position{};
  if (!SetFilePointerEx(m_handle, distance, &position, static_cast<DWORD>(origin))) {
    const DWORD error = GetLastError();
    if (error != 0) throw_os_error(get_app(), nullptr, error);
  }
  return position.QuadPart;
}

filesize file::get_position() { return seek(0, ::file::seek_current); }

// The length is found by moving the cursor to the end and back, so nothing else may use the
// handle's position meanwhile.
filesize file::get_length() {
  const filesize here = seek(0, ::file::seek_current);
  const filesize length = seek(0, ::file::seek_end);
  if (seek(here, ::file::seek_begin) != here) {
    throw simple_exception(get_app(), "file cursor not in same place after getting length");
  }
  return length;
}

filesize file::get_remaining_size() {
  if (m_handle == INVALID_HANDLE_VALUE) return -1;
  const filesize remaining = get_length() - get_position();
  // A cursor beyond the end gives 0: length 100 and position 120 would be -20. That keeps -1 for a
  // closed file.
  return remaining < 0 ? 0 : remaining;
}

void file::set_length(filesize length) {
  // SetEndOfFile cuts or extends at the cursor, so the seek must come first. The cursor stays at
  // the new end.
  seek_from_begin(length);
  if (!SetEndOfFile(m_handle)) {
    const DWORD error = GetLastError();
    if (error != 0) throw_os_error(get_app(), m_path, error);
  }
}

// The count returned may be smaller than asked, and 0 for a nonzero request means the end of the
// file. The exception carries no path, unlike the one from write.
memsize file::read(void* data, memsize count) {
  if (count == 0) return 0;
  DWORD got = 0;
  if (!ReadFile(m_handle, data, count, &got, nullptr)) {
    const DWORD error = GetLastError();
    if (error != 0) throw_os_error(get_app(), nullptr, error);
  }
  return got;
}

void file::write(const void* data, memsize count) {
  if (count == 0) return;
  DWORD written = 0;
  if (!WriteFile(m_handle, data, count, &written, nullptr)) {
    const DWORD error = GetLastError();
    if (error != 0) throw_os_error(get_app(), m_path, error);
  }
  // A write that succeeds but stores fewer bytes than asked is also an error, raised as cause 13
  // with OS error -1.
  if (written < count) ::file::throw_file_exception(get_app(), 13, -1, m_path);
}

void file::lock_range(filesize position, filesize count) {
  const auto at = static_cast<uint64>(position);
  const auto n = static_cast<uint64>(count);
  // The system takes each 64-bit number as two halves: position 0x100000010 goes in as low 0x10
  // and high 1.
  if (!LockFile(m_handle, static_cast<DWORD>(at), static_cast<DWORD>(at >> 32), static_cast<DWORD>(n),
                static_cast<DWORD>(n >> 32))) {
    const DWORD error = GetLastError();
    if (error != 0) throw_os_error(get_app(), m_path, error);
  }
}

// The range must be the one given to lock_range, since the system does not release part of a lock
// or join two.
void file::unlock_range(filesize position, filesize count) {
  const auto at = static_cast<uint64>(position);
  const auto n = static_cast<uint64>(count);
  if (!UnlockFile(m_handle, static_cast<DWORD>(at), static_cast<DWORD>(at >> 32), static_cast<DWORD>(n),
                  static_cast<DWORD>(n >> 32))) {
    const DWORD error = GetLastError();
    if (error != 0) throw_os_error(get_app(), m_path, error);
  }
}

void file::flush() {
  if (m_handle == INVALID_HANDLE_VALUE || (m_access & GENERIC_WRITE) == 0) return;
  if (!FlushFileBuffers(m_handle)) {
    const DWORD error = GetLastError();
    // A refused flush or an unsuitable handle is tolerated, so close does not fail on files that
    // cannot be flushed.
    if (error != 0 && error != ERROR_ACCESS_DENIED && error != ERROR_INVALID_HANDLE) {
      throw_os_error(get_app(), m_path, error);
    }
  }
}

void file::close() {
  // The handle goes even when the flush fails; the failure is then thrown.
  DWORD error = 0;
  try {
    flush();
  } catch (...) {
    // abort also empties the path, so after a failed flush the file no longer knows its name.
    abort();
    throw;
  }
  if (m_handle != INVALID_HANDLE_VALUE && !CloseHandle(m_handle)) error = GetLastError();
  // The members are reset before the throw, so a later close finds nothing to do and cannot close
  // the handle twice.
  m_handle = INVALID_HANDLE_VALUE;
  m_access = 0;
  if (error != 0) throw_os_error(get_app(), m_path, error);
}

// Nothing is flushed and a failing CloseHandle is ignored, which lets the destructor and close
// call this while handling another error.
void file::abort() {
  if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
  m_handle = INVALID_HANDLE_VALUE;
  m_access = 0;
  m_path = string();
}

bool file::is_opened() { return m_handle != INVALID_HANDLE_VALUE; }

}  // namespace windows
