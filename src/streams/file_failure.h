// The failure results and exceptions of the file classes: a file::exception with a cause, the
// system's error code and the path.
#pragma once

#include "object_model/exception/result.h"

namespace quelm {
class application;
}

namespace file {

// A failure result holding a new file::exception.
result_pointer failure_result(quelm::application* app, int cause, int os_error, const char* path);
// Builds the file::exception and throws it.
[[noreturn]] void throw_file_exception(quelm::application* app, int cause, int os_error, const char* path);
// The cause and Win32 code of the calling thread's errno, thrown with the path.
[[noreturn]] void throw_errno_exception(quelm::application* app, const char* path);
// The cause of the calling thread's errno, as a failure result.
result_pointer errno_failure_result(quelm::application* app, const char* path);

}  // namespace file
