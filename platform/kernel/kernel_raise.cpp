// Raising a software exception and reading a file's times.
#include "platform/kernel/kernel_raise.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>

#include "platform/debug/fault.h"

void RaiseException(DWORD code, DWORD flags, DWORD argument_count, const ULONG_PTR* arguments) {
  // The record lives with the thread until its next exception, as a fault's does.
  thread_local EXCEPTION_RECORD record;
  thread_local CONTEXT context;
  record = EXCEPTION_RECORD{};
  context = CONTEXT{};
  record.ExceptionCode = code;
  record.ExceptionFlags = flags & EXCEPTION_NONCONTINUABLE;
  record.ExceptionAddress = __builtin_return_address(0);
  const DWORD count = arguments == nullptr ? 0 : (argument_count > 15 ? 15 : argument_count);
  record.NumberParameters = count;
  for (DWORD i = 0; i < count; ++i) record.ExceptionInformation[i] = arguments[i];
  thread_local EXCEPTION_POINTERS pointers;
  pointers = EXCEPTION_POINTERS{&record, &context};
  // Reading the routine means putting one in its place for a moment: put it straight back.
  const _se_translator_function routine = _set_se_translator(nullptr);
  _set_se_translator(routine);
  if (routine != nullptr) routine(code, &pointers);
  std::abort();
}

BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* last_access, FILETIME* last_write) {
  const int fd = platform::file_handle_fd(file);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const auto put = [](FILETIME* out, const struct timespec& when) {
    if (out == nullptr) return;
    constexpr std::int64_t ticks_1601_to_1970 = 116444736000000000LL;
    const std::uint64_t ticks = static_cast<std::uint64_t>(static_cast<std::int64_t>(when.tv_sec) * 10000000 +
                                                           when.tv_nsec / 100 + ticks_1601_to_1970);
    out->dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    out->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  };
  put(creation, info.st_ctim);
  put(last_access, info.st_atim);
  put(last_write, info.st_mtim);
  return TRUE;
}
