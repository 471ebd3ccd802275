// Failure results and throws of the file classes.
#include "streams/file_failure.h"

#include <cerrno>

#include "object_model/exception/file_exception.h"
#include "platform/kernel/kernel_files.h"

namespace file {

// Turns a cause, a system error code and a path into a file exception, either wrapped in a result
// or thrown; the errno variants translate the error first and then go through the same two
// functions.
result_pointer failure_result(quelm::application* app, int cause, int os_error, const char* path) {
  result_pointer result;
  result.add(adopt_new(new exception(app, cause, os_error, path)));
  return result;
}

void throw_file_exception(quelm::application* app, int cause, int os_error, const char* path) {
  throw exception(app, cause, os_error, path);
}

void throw_errno_exception(quelm::application* app, const char* path) {
  // errno is copied before any other call can overwrite it; the Win32 code made from it then
  // selects the cause, and both go into the exception.
  const int error_number = errno;
  const auto code = static_cast<int>(platform::win32_error_from_errno(error_number));
  throw_file_exception(app, platform::os_error_to_file_cause(code), code, path);
}

result_pointer errno_failure_result(quelm::application* app, const char* path) {
  const int error_number = errno;
  const auto code = static_cast<int>(platform::win32_error_from_errno(error_number));
  return failure_result(app, platform::os_error_to_file_cause(code), code, path);
}

}  // namespace file
