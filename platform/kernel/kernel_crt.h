// The C run-time's descriptor-level calls the platform's files use, under their run-time names:
// descriptors are the system's own (open(2)), paths UTF-16 or UTF-8, errors errno values, and the
// run-time's Windows code of the last failure (_doserrno) the errno's mapping.
#pragma once

#include <cstdio>
#include <ctime>

#include "platform/kernel/win_types.h"

constexpr int _O_RDONLY = 0x0000;
constexpr int _O_WRONLY = 0x0001;
constexpr int _O_RDWR = 0x0002;
constexpr int _O_APPEND = 0x0008;
constexpr int _O_CREAT = 0x0100;
constexpr int _O_TRUNC = 0x0200;
constexpr int _O_EXCL = 0x0400;
constexpr int _O_TEXT = 0x4000;
constexpr int _O_BINARY = 0x8000;

constexpr int _SH_DENYRW = 0x10;
constexpr int _SH_DENYWR = 0x20;
constexpr int _SH_DENYRD = 0x30;
constexpr int _SH_DENYNO = 0x40;

constexpr int _S_IWRITE = 0x0080;
constexpr int _S_IREAD = 0x0100;

// 0 and the descriptor, or the errno (and *descriptor -1). Text and binary are the same here; a
// file made with _O_CREAT is read-only when the mode lacks _S_IWRITE. The descriptor is
// close-on-exec. Sharing other than _SH_DENYNO is a lock of the whole file (flock): EACCES when
// another open holds a conflicting one.
int _wsopen_s(int* descriptor, const char16_t* path, int open_flag, int share_flag, int permission_mode);
// A buffered stream over the descriptor, which it then owns (fclose closes it); the mode's 't' is
// the default text mode and is dropped. Null with errno on failure.
std::FILE* _fdopen(int descriptor, const char* mode);
std::FILE* _wfopen(const char16_t* path, const char16_t* mode);
// 0, or -1 with errno.
int _close(int descriptor);
int _unlink(const char* path);
// A descriptor of its own for a file handle of the platform (a duplicate: the handle stays the
// caller's); -1 with errno EBADF for a handle that has no descriptor.
int _open_osfhandle(HANDLE handle, int flags);
// "name=value" sets, "name=" removes; 0, or -1 with errno EINVAL for an entry without '='.
int _putenv(const char* entry);
// The calendar of the time in UTC; 0, or EINVAL for a null pointer or a time it cannot hold.
int gmtime_s(std::tm* out, const std::time_t* time);

namespace platform {

// The Windows error code of the calling thread's errno, as the run-time keeps beside it.
DWORD _doserrno();

}  // namespace platform
