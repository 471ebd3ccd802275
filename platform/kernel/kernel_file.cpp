// File handles and file mapping on open(2), ftruncate(2) and mmap(2).
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_items.h"
#include "platform/kernel/kernel_sync.h"
#include "platform/kernel/kernel_thread.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <map>
#include <mutex>
#include <new>
#include <unordered_set>

namespace {

constexpr std::uint32_t kernel_object_magic = 0x6B6F626A;  // "kobj"
enum class object_kind : std::uint32_t { file, mapping };

// The record behind both file and mapping handles; the handle is its address. It owns fd, which
// CloseHandle closes. The records are built with positional braces, so the order of the fields
// must match those initialisers.
struct kernel_object {
  std::uint32_t magic = kernel_object_magic;
  object_kind kind;
  int fd = -1;
  std::uint64_t size = 0;  // mapping: bytes mapped by a view of size 0
  DWORD protect = 0;
};

// Live handles, so that a stale or foreign handle is refused instead of read.
std::mutex g_handles_lock;
// Built on first use, so it does not depend on the order in which static objects are initialised.
// Callers hold g_handles_lock while they use the set.
std::unordered_set<const void*>& live_handles() {
  static std::unordered_set<const void*> set;
  return set;
}

// The last step of making a handle: until the address is in the set, as_object refuses it.
HANDLE publish(kernel_object* object) {
  std::lock_guard guard(g_handles_lock);
  live_handles().insert(object);
  return object;
}

// Looks the address up as a plain value before reading through it, because a stale or foreign
// pointer may not be readable. The kind test then keeps a mapping from being used as a file and
// the reverse. The last error is left to the caller.
kernel_object* as_object(HANDLE handle, object_kind kind) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  {
    std::lock_guard guard(g_handles_lock);
    if (live_handles().count(handle) == 0) return nullptr;
  }
  auto* object = static_cast<kernel_object*>(handle);
  if (object->magic != kernel_object_magic || object->kind != kind) return nullptr;
  return object;
}

std::mutex g_views_lock;
// Start address to length of each view made by MapViewOfFile. The unmap and flush calls are given
// only the address, while munmap needs the length as well. Callers hold g_views_lock.
std::map<const void*, std::size_t>& views() {
  static std::map<const void*, std::size_t> map;
  return map;
}

DWORD fail(DWORD code) {
  SetLastError(code);
  return code;
}

}  // namespace

HANDLE CreateFileA(LPCSTR file_name, DWORD access, DWORD share_mode, LPSECURITY_ATTRIBUTES, DWORD creation, DWORD,
                   HANDLE) {
  if (file_name == nullptr || file_name[0] == '\0') {
    fail(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  int flags = O_CLOEXEC;
  const bool read = (access & GENERIC_READ) != 0;
  const bool write = (access & GENERIC_WRITE) != 0;
  // With neither access bit set the file is opened read-only.
  flags |= (read && write) ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  switch (creation) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: fail(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  // Asked before the open, since afterwards a file just created looks the same as one that was
  // there. It only decides the last error on success.
  const bool existed = (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS) && ::access(file_name, F_OK) == 0;
  // Share modes are flock locks: an exclusive open holds LOCK_EX, one that lets others only read
  // holds LOCK_SH, so other opens (in any process of ours) see a sharing violation. Truncation
  // waits until the lock is held, so a refused open never empties the file.
  const int lock = share_mode == 0 ? LOCK_EX : (share_mode & FILE_SHARE_WRITE) == 0 ? LOCK_SH : 0;
  // Remembers the request before the flag is cleared; the ftruncate under the lock then does the
  // work. Without a lock, O_TRUNC stays and open itself empties the file.
  const bool truncate = (flags & O_TRUNC) != 0;
  if (lock != 0) flags &= ~O_TRUNC;
  const int fd = ::open(file_name, flags, 0666);
  if (fd < 0) {
    const int error = errno;
    fail(error == EEXIST ? ERROR_FILE_EXISTS : platform::win32_error_from_errno(error));
    return INVALID_HANDLE_VALUE;
  }
  if (lock != 0) {
    // The lock belongs to the open file, not to this descriptor number, so it lasts until every
    // duplicate is closed too, including one held by a mapping or returned by _open_osfhandle.
    if (::flock(fd, lock | LOCK_NB) != 0) {
      ::close(fd);
      fail(ERROR_SHARING_VIOLATION);
      return INVALID_HANDLE_VALUE;
    }
    if (truncate && ::ftruncate(fd, 0) != 0) {
      // Saved first, because close may overwrite errno.
      const int error = errno;
      ::close(fd);
      fail(platform::win32_error_from_errno(error));
      return INVALID_HANDLE_VALUE;
    }
  }
  auto* object = new (std::nothrow) kernel_object{kernel_object_magic, object_kind::file, fd, 0, 0};
  if (object == nullptr) {
    ::close(fd);
    fail(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  // The last error is set on success too: a caller of CREATE_ALWAYS or OPEN_ALWAYS reads
  // ERROR_ALREADY_EXISTS here to learn that the file was there before.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return publish(object);
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) {
  kernel_object* object = as_object(file, object_kind::file);
  // A null size pointer gets the same code as a bad handle.
  if (object == nullptr || size == nullptr) {
    fail(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  struct stat info {};
  if (::fstat(object->fd, &info) != 0) {
    platform::set_last_error_from_errno();
    return FALSE;
  }
  size->QuadPart = info.st_size;
  return TRUE;
}

DWORD GetFileSize(HANDLE file, DWORD* size_high) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) return INVALID_FILE_SIZE;
  if (size_high != nullptr) *size_high = static_cast<DWORD>(static_cast<std::uint64_t>(size.QuadPart) >> 32);
  // The low half of a valid size can itself equal INVALID_FILE_SIZE, so the last error is cleared
  // to let the caller tell that from a failure. A size of 0x100000005 gives 1 in the high half and
  // returns 5.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size.QuadPart);
}

namespace {

bool is_pipe(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
}

// A write to a pipe whose reader is gone must fail with an error, not end the process: SIGPIPE is
// held back on this thread for the write and a pending one is taken away again.
ssize_t write_without_sigpipe(int fd, const void* data, std::size_t size) {
  sigset_t pipe_only, previous;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  // Noted before the write, so that a SIGPIPE already waiting for someone else is not taken away
  // below.
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  ssize_t written;
  do {
    written = ::write(fd, data, size);
  } while (written < 0 && errno == EINTR);
  // Kept because the signal calls that follow may change errno, and the caller decides by EPIPE.
  const int error = errno;
  if (written < 0 && error == EPIPE && !was_pending) {
    const timespec no_wait{0, 0};
    // Must come before the old mask is restored: unblocking with the signal still pending would
    // deliver it. The zero timeout means the call never waits.
    sigtimedwait(&pipe_only, nullptr, &no_wait);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return written;
}

}  // namespace

// Makes one successful read at most, so fewer bytes than asked is a normal result. At the end of a
// regular file it returns TRUE with a count of 0. The count is cleared first, so every failure
// leaves it 0.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes_to_read, DWORD* bytes_read, OVERLAPPED* overlapped) {
  if (bytes_read != nullptr) *bytes_read = 0;
  kernel_object* object = as_object(file, object_kind::file);
  if (object == nullptr) {
    fail(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (overlapped != nullptr) {
    fail(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (buffer == nullptr && bytes_to_read > 0) {
    fail(ERROR_NOACCESS);
    return FALSE;
  }
  ssize_t got;
  do {
    got = ::read(object->fd, buffer, bytes_to_read);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    // A pipe in PIPE_NOWAIT mode with nothing in it.
    if (errno == EAGAIN) {
      fail(ERROR_NO_DATA);
      return FALSE;
    }
    platform::set_last_error_from_errno();
    return FALSE;
  }
  // The end of a pipe is its writer going away, which Windows reports as a failure.
  if (got == 0 && bytes_to_read > 0 && is_pipe(object->fd)) {
    fail(ERROR_BROKEN_PIPE);
    return FALSE;
  }
  if (bytes_read != nullptr) *bytes_read = static_cast<DWORD>(got);
  return TRUE;
}

// Unlike ReadFile it goes on until all bytes are taken. If a later write fails, the call returns
// FALSE but still reports how many bytes went out: 100 asked and 60 written before the error gives
// 60.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes_to_write, DWORD* bytes_written, OVERLAPPED* overlapped) {
  if (bytes_written != nullptr) *bytes_written = 0;
  kernel_object* object = as_object(file, object_kind::file);
  if (object == nullptr) {
    fail(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (overlapped != nullptr) {
    fail(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (buffer == nullptr && bytes_to_write > 0) {
    fail(ERROR_NOACCESS);
    return FALSE;
  }
  const auto* data = static_cast<const unsigned char*>(buffer);
  DWORD done = 0;
  while (done < bytes_to_write) {
    const ssize_t written = write_without_sigpipe(object->fd, data + done, bytes_to_write - done);
    if (written < 0) {
      // A pipe without a reader: Windows says "the pipe is being closed".
      if (errno == EPIPE) {
        fail(ERROR_NO_DATA);
      } else {
        platform::set_last_error_from_errno();
      }
      if (bytes_written != nullptr) *bytes_written = done;
      return FALSE;
    }
    done += static_cast<DWORD>(written);
  }
  if (bytes_written != nullptr) *bytes_written = done;
  return TRUE;
}

namespace platform {

// On success the handle takes over the descriptor and CloseHandle closes it. On failure the
// descriptor stays open and remains the caller's.
HANDLE file_handle_from_fd(int fd) {
  if (fd < 0) {
    fail(ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
  }
  auto* object = new (std::nothrow) kernel_object{kernel_object_magic, object_kind::file, fd, 0, 0};
  if (object == nullptr) {
    fail(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  return publish(object);
}

// The descriptor is lent, not duplicated: it stays the handle's, and a caller that needs one of
// its own duplicates it, as _open_osfhandle does.
int file_handle_fd(HANDLE file) {
  kernel_object* object = as_object(file, object_kind::file);
  return object == nullptr ? -1 : object->fd;
}

}  // namespace platform

// One call serves several families of handles, so each is asked in turn and the first that
// recognises the handle ends the search. File and mapping records are closed here; the others by
// their own functions.
BOOL CloseHandle(HANDLE handle) {
  if (platform::close_thread_handle(handle)) return TRUE;
  kernel_object* object = as_object(handle, object_kind::file);
  if (object == nullptr) object = as_object(handle, object_kind::mapping);
  if (object == nullptr && platform::close_process_handle(handle)) return TRUE;
  if (object == nullptr && platform::close_sync_handle(handle)) return TRUE;
  if (object == nullptr && platform::close_item(handle)) return TRUE;
  if (object == nullptr) {
    fail(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard guard(g_handles_lock);
    // The erase decides who closes: if another thread has removed the handle since the lookup,
    // this call stops before touching the descriptor or the record.
    if (live_handles().erase(handle) == 0) {
      fail(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  // The handle is gone whatever close returns; the result only decides what the caller is told.
  const int result = ::close(object->fd);
  object->magic = 0;
  delete object;
  if (result != 0) {
    platform::set_last_error_from_errno();
    return FALSE;
  }
  return TRUE;
}

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD size_high, DWORD size_low,
                          LPCSTR name) {
  if (name != nullptr) {
    // Named mappings are shared between processes by name; nothing here offers that namespace.
    fail(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  // Only the low byte selects the page protection; higher bits are accepted and dropped.
  const DWORD page = protect & 0xFF;
  if (page != PAGE_READONLY && page != PAGE_READWRITE && page != PAGE_WRITECOPY) {
    fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::uint64_t requested = (static_cast<std::uint64_t>(size_high) << 32) | size_low;
  int fd = -1;
  std::uint64_t size = requested;
  // No file behind the mapping: an anonymous memory file takes its place. It has no length to fall
  // back on, so a size is required.
  if (file == INVALID_HANDLE_VALUE) {
    if (requested == 0) {
      fail(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    fd = ::memfd_create("zelq-mapping", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(requested)) != 0) {
      platform::set_last_error_from_errno();
      if (fd >= 0) ::close(fd);
      return nullptr;
    }
  } else {
    kernel_object* source = as_object(file, object_kind::file);
    if (source == nullptr) {
      fail(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    struct stat info {};
    if (::fstat(source->fd, &info) != 0) {
      platform::set_last_error_from_errno();
      return nullptr;
    }
    const auto current = static_cast<std::uint64_t>(info.st_size);
    if (requested == 0) {
      // Size 0 means the file's present length. A requested size below that length limits the
      // mapping and leaves the file as it is.
      if (current == 0) {
        fail(1006);  // ERROR_FILE_INVALID: an empty file cannot be mapped whole
        return nullptr;
      }
      size = current;
    } else if (requested > current) {
      // Windows grows the file to the mapping's size, but only through a writable mapping.
      if (page != PAGE_READWRITE) {
        fail(ERROR_ACCESS_DENIED);
        return nullptr;
      }
      if (::ftruncate(source->fd, static_cast<off_t>(requested)) != 0) {
        platform::set_last_error_from_errno();
        return nullptr;
      }
    }
    // The mapping gets its own descriptor, so the caller may close the file handle first and still
    // map views.
    fd = ::fcntl(source->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      platform::set_last_error_from_errno();
      return nullptr;
    }
  }
  // The size is fixed at this point; MapViewOfFile checks against it and does not ask for the
  // file's length again.
  auto* object = new (std::nothrow) kernel_object{kernel_object_magic, object_kind::mapping, fd, size, page};
  if (object == nullptr) {
    ::close(fd);
    fail(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return publish(object);
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD desired_access, DWORD offset_high, DWORD offset_low, SIZE_T bytes) {
  kernel_object* object = as_object(mapping, object_kind::mapping);
  if (object == nullptr) {
    fail(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const std::uint64_t offset = (static_cast<std::uint64_t>(offset_high) << 32) | offset_low;
  const auto page_size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  // mmap accepts only offsets on a page boundary: with pages of 4096 bytes, 8192 passes and 6000
  // is refused.
  if (offset % page_size != 0) {
    fail(1132);  // ERROR_MAPPED_ALIGNMENT
    return nullptr;
  }
  // The offset is tested first so that the subtraction cannot wrap, and subtracting avoids the
  // overflow that offset plus bytes could cause. For a mapping of 10000 bytes and offset 8192, up
  // to 1808 bytes are allowed.
  if (offset > object->size || (bytes != 0 && bytes > object->size - offset)) {
    fail(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const std::size_t length = bytes != 0 ? bytes : static_cast<std::size_t>(object->size - offset);
  // Reached when the offset equals the mapping's size and bytes is 0, which leaves nothing to map.
  if (length == 0) {
    fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The exact value FILE_MAP_ALL_ACCESS is kept out of the copy case, so it gives a shared view
  // whose writes reach the file.
  const bool copy = (desired_access & FILE_MAP_COPY) != 0 && desired_access != FILE_MAP_ALL_ACCESS;
  const bool write = (desired_access & FILE_MAP_WRITE) != 0;
  // A copy view is let through whatever the protection, because its writes go to private pages and
  // never to the file.
  if ((write && !copy && object->protect != PAGE_READWRITE)) {
    fail(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const int protection = (write || copy) ? PROT_READ | PROT_WRITE : PROT_READ;
  // The view does not depend on the descriptor once made, so it stays valid after the mapping
  // handle is closed and lasts until UnmapViewOfFile.
  void* view = ::mmap(nullptr, length, protection, copy ? MAP_PRIVATE : MAP_SHARED, object->fd,
                      static_cast<off_t>(offset));
  if (view == MAP_FAILED) {
    platform::set_last_error_from_errno();
    return nullptr;
  }
  std::lock_guard guard(g_views_lock);
  views()[view] = length;
  return view;
}

BOOL UnmapViewOfFile(LPCVOID base_address) {
  std::size_t length = 0;
  {
    std::lock_guard guard(g_views_lock);
    auto found = views().find(base_address);
    if (found == views().end()) {
      fail(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    length = found->second;
    // The entry goes before munmap. Once unmapped, the address may be handed to a new view in
    // another thread, and erasing afterwards could remove that view's entry.
    views().erase(found);
  }
  if (::munmap(const_cast<void*>(base_address), length) != 0) {
    platform::set_last_error_from_errno();
    return FALSE;
  }
  return TRUE;
}

BOOL FlushViewOfFile(LPCVOID base_address, SIZE_T bytes) {
  std::size_t length = 0;
  {
    std::lock_guard guard(g_views_lock);
    // Only the start address of a view is found; an address inside one is refused.
    auto found = views().find(base_address);
    if (found == views().end()) {
      fail(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    length = found->second;
  }
  // Bytes of 0, or more than the view holds, flush the whole view: for a view of 8192 bytes, 100
  // flushes from the start for 100 and 20000 is cut to 8192. MS_SYNC then waits until the writing
  // is done.
  if (bytes != 0 && bytes < length) length = bytes;
  if (::msync(const_cast<void*>(base_address), length, MS_SYNC) != 0) {
    platform::set_last_error_from_errno();
    return FALSE;
  }
  return TRUE;
}
