// The error functions of the platform's files over the platform's error tables.
#include "os/windows/file_errors.h"

#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_crt.h"
#include "platform/kernel/kernel_files.h"
#include "streams/file_failure.h"

namespace windows {

// Error numbers from the system or the C run-time are turned into file causes here, then thrown or
// packed into a result. Both Windows forms use the same mapping, so a code gets the same cause
// whichever way it is reported.
int os_error_to_cause(int code) { return platform::os_error_to_file_cause(code); }

int errno_to_cause(int error_number) { return platform::errno_to_file_cause(error_number); }

void throw_os_error(quelm::application* app, const char* path, int code) {
  ::file::throw_file_exception(app, os_error_to_cause(code), code, path);
}

void throw_errno(quelm::application* app, const char* path, int error_number) {
  if (error_number == 0) return;
  ::file::throw_file_exception(app, errno_to_cause(error_number), static_cast<int>(platform::_doserrno()), path);
}

result_pointer make_os_error(quelm::application* app, const char* path, int code) {
  return ::file::failure_result(app, os_error_to_cause(code), code, path);
}

// Call this straight after the failing call, because another system call in between may replace
// the last error.
result_pointer make_last_error(quelm::application* app, const char* path) {
  return make_os_error(app, path, static_cast<int>(GetLastError()));
}

}  // namespace windows
