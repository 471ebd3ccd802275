// Short path names on stat(2): the existing path is its own short form.
#include "platform/kernel/kernel_short_path.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/kernel/kernel_text.h"

namespace {

// Both entry points reject a null path, then pass it on twice: as UTF-8 for stat and in the
// caller's character type for the copy, so sizes count the caller's units, not bytes.
template <typename C>
DWORD copy_short_path(const std::string& utf8, const std::basic_string<C>& form, C* out, DWORD size) {
  if (utf8.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  struct stat st {};
  if (::stat(utf8.c_str(), &st) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  const DWORD needed = static_cast<DWORD>(form.size() + 1);
  // For a path of five units needed is 6: a size of 5 returns 6 and writes nothing, while a size
  // of 6 copies the terminator too and returns 5.
  if (out == nullptr || size < needed) return needed;
  std::memcpy(out, form.c_str(), needed * sizeof(C));
  SetLastError(0);
  return needed - 1;
}

}  // namespace

DWORD GetShortPathNameW(LPCWSTR long_path, LPWSTR short_path, DWORD size) {
  if (long_path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return copy_short_path(platform::utf8_of_utf16(long_path), std::u16string(long_path), short_path, size);
}

DWORD GetShortPathNameA(LPCSTR long_path, LPSTR short_path, DWORD size) {
  if (long_path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return copy_short_path(std::string(long_path), std::string(long_path), short_path, size);
}
