// The error functions of the platform's files: a Windows error code or a C run-time errno becomes
// a file::exception cause, thrown or handed back as a failed result.
#pragma once

#include "object_model/exception/result.h"

namespace quelm {
class application;
}

namespace windows {

// The cause (file::exception::e_cause) of a Windows error code; generic (1) for a code the
// table does not know.
int os_error_to_cause(int code);
// The cause of a C run-time errno; generic (1) for a number the table does not know.
int errno_to_cause(int error_number);

[[noreturn]] void throw_os_error(quelm::application* app, const char* path, int code);
// Nothing when error_number is 0; else the cause of the errno, with the run-time's Windows code
// (_doserrno) as the system error.
void throw_errno(quelm::application* app, const char* path, int error_number);
// The exception throw_os_error would throw, inside a failed result.
result_pointer make_os_error(quelm::application* app, const char* path, int code);
// make_os_error with the calling thread's GetLastError.
result_pointer make_last_error(quelm::application* app, const char* path);

}  // namespace windows
