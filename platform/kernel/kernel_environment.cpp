// Environment variables and the current folder.
#include "platform/kernel/kernel_environment.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value) {
  if (name == nullptr || *name == 0 || std::strchr(name, '=') != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // An empty value is not a removal here: the variable stays, set to an empty text, unlike "name="
  // given to _putenv.
  const int result = value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
  if (result != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD buffer_length, LPSTR buffer) {
  std::string folder(4096, '\0');
  // ERANGE means the path did not fit, so the buffer doubles from 4096 until it does; other errors
  // end the call.
  while (::getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return 0;
    }
    folder.resize(folder.size() * 2);
  }
  folder.resize(std::strlen(folder.c_str()));
  // For "/tmp" a buffer of 4 returns 5 and stays untouched, while one of 5 is filled and returns
  // 4. A caller tells the cases apart by comparing the result with its buffer's length.
  if (buffer == nullptr || buffer_length <= folder.size()) return static_cast<DWORD>(folder.size() + 1);
  std::memcpy(buffer, folder.c_str(), folder.size() + 1);
  return static_cast<DWORD>(folder.size());
}
