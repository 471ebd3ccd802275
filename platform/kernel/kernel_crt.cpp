// The run-time's descriptor calls on open(2), fdopen(3), close(2) and unlink(2).
#include "platform/kernel/kernel_crt.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_text.h"
#include "platform/kernel/kernel_time.h"

namespace {

int system_flags_of(int open_flag) {
  int flags = O_CLOEXEC;
  // The access mode is a choice, not independent bits, so it is switched on as a whole; both bits
  // together fall to read-only. For example 0x0301 becomes O_WRONLY, O_CREAT and O_TRUNC beside
  // the close-on-exec flag.
  switch (open_flag & (_O_WRONLY | _O_RDWR)) {
    case _O_WRONLY: flags |= O_WRONLY; break;
    case _O_RDWR: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
  }
  if ((open_flag & _O_APPEND) != 0) flags |= O_APPEND;
  if ((open_flag & _O_CREAT) != 0) flags |= O_CREAT;
  if ((open_flag & _O_TRUNC) != 0) flags |= O_TRUNC;
  if ((open_flag & _O_EXCL) != 0) flags |= O_EXCL;
  return flags;
}

// The run-time's modes without its text letter, which the system's streams do not know.
std::string system_mode_of(const char* mode) {
  std::string out;
  for (const char* p = mode; *p != 0; ++p)
    if (*p != 't') out += *p;
  return out;
}

}  // namespace

int _wsopen_s(int* descriptor, const char16_t* path, int open_flag, int share_flag, int permission_mode) {
  if (descriptor == nullptr) return EINVAL;
  *descriptor = -1;
  if (path == nullptr) return EINVAL;
  int lock = 0;
  // The share flag is settled before the file is opened, so an unknown one cannot create or
  // truncate anything. Two opens with _SH_DENYWR can coexist because both locks are shared. The
  // locks are advisory: an open with _SH_DENYNO takes none and is not held up.
  switch (share_flag) {
    case _SH_DENYNO: break;
    case _SH_DENYWR: lock = LOCK_SH; break;
    case _SH_DENYRW: case _SH_DENYRD: lock = LOCK_EX; break;
    default: return EINVAL;
  }
  // Matters only when the open creates the file, and the process's umask still removes bits from
  // it.
  const mode_t mode = (permission_mode & _S_IWRITE) != 0 ? 0666 : 0444;
  const std::string name = platform::utf8_of_utf16(path);
  const int fd = ::open(name.c_str(), system_flags_of(open_flag), mode);
  if (fd < 0) return errno;
  // LOCK_NB makes a conflict fail at once instead of waiting for the other holder. errno is set
  // after the close, which could change it.
  if (lock != 0 && ::flock(fd, lock | LOCK_NB) != 0) {
    ::close(fd);
    errno = EACCES;
    return EACCES;
  }
  *descriptor = fd;
  return 0;
}

std::FILE* _fdopen(int descriptor, const char* mode) {
  if (mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  // When fdopen fails the descriptor stays open and is still the caller's to close.
  return ::fdopen(descriptor, system_mode_of(mode).c_str());
}

std::FILE* _wfopen(const char16_t* path, const char16_t* mode) {
  if (path == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const std::string name = platform::utf8_of_utf16(path);
  // For example u"wt" becomes "w" here and "we" once the close-on-exec letter is added.
  std::string open_mode = system_mode_of(platform::utf8_of_utf16(mode).c_str());
  // The run-time's streams never reach a child process.
  open_mode += 'e';
  return std::fopen(name.c_str(), open_mode.c_str());
}

int _close(int descriptor) { return ::close(descriptor) == 0 ? 0 : -1; }

int _unlink(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return ::unlink(path) == 0 ? 0 : -1;
}

int _open_osfhandle(HANDLE handle, int) {
  const int fd = platform::file_handle_fd(handle);
  if (fd < 0) {
    errno = EBADF;
    return -1;
  }
  // The duplicate shares the handle's file offset, so reading or seeking through one moves the
  // other. Each must be closed on its own.
  return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

int _putenv(const char* entry) {
  const char* equals = entry != nullptr ? std::strchr(entry, '=') : nullptr;
  // The second test refuses an empty name, as in "=x". The first '=' ends the name, so "A=b=c"
  // sets A to "b=c".
  if (equals == nullptr || equals == entry) {
    errno = EINVAL;
    return -1;
  }
  const std::string name(entry, static_cast<std::size_t>(equals - entry));
  const int result = equals[1] == 0 ? ::unsetenv(name.c_str()) : ::setenv(name.c_str(), equals + 1, 1);
  return result == 0 ? 0 : -1;
}

int gmtime_s(std::tm* out, const std::time_t* time) {
  if (out == nullptr || time == nullptr) return EINVAL;
  return platform::gmtime64(static_cast<std::int64_t>(*time), out) ? 0 : EINVAL;
}

namespace platform {

// Reads errno at the moment of the call, so it must come before anything else that may change
// errno.
DWORD _doserrno() { return win32_error_from_errno(errno); }

}  // namespace platform
