// Shell launch records over shell_execute_ex; drives over the platform's drive kinds.
#include "os/windows/shell_execute_request.h"

#include "os/windows/process.h"
#include "platform/kernel/kernel_files.h"
#include "platform/kernel/kernel_process.h"

namespace windows {

// Answers whether a drive number exists and turns a shell launch into the shell's numeric result.
// Drive numbers count from 1, so 3 gives "C:\".
bool is_drive_valid(int drive) {
  if (drive == 0) return true;
  const char root[4] = {static_cast<char>('A' + drive - 1), ':', '\\', '\0'};
  const UINT kind = GetDriveTypeA(root);
  return kind != DRIVE_UNKNOWN && kind != DRIVE_NO_ROOT_DIR;
}

namespace {

std::intptr_t shell_error_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return 2;
    case ERROR_PATH_NOT_FOUND: return 3;
    case ERROR_ACCESS_DENIED: return 5;
    case ERROR_NOT_ENOUGH_MEMORY: return 8;
    case ERROR_BAD_EXE_FORMAT: return 11;
    default: return 31;
  }
}

}  // namespace

void shell_execute_request::run() {
  if (skip) return;
  const bool started = shell_execute_ex(window, verb, file, parameters, directory, nullptr);
  // GetLastError must directly follow the launch, before another call can replace the code. Any
  // value from 32 up would satisfy succeeded(); 42 is the one used here.
  result = reinterpret_cast<HINSTANCE>(started ? std::intptr_t{42} : shell_error_of(GetLastError()));
}

}  // namespace windows
