/*
 * Keeps one process-wide folder text behind a mutex, which both calls hold throughout, so a reader
 * gets a whole value even while another thread replaces it. An empty text stands for no folder.
 */
#include "platform/kernel/kernel_dll_directory.h"

#include <cstring>
#include <mutex>
#include <string>

namespace {

std::mutex g_dll_directory_lock;
std::string g_dll_directory;

}  // namespace

BOOL SetDllDirectoryA(LPCSTR folder) {
  const std::lock_guard hold(g_dll_directory_lock);
  g_dll_directory = folder != nullptr ? folder : "";
  return TRUE;
}

DWORD GetDllDirectoryA(DWORD size, LPSTR buffer) {
  const std::lock_guard hold(g_dll_directory_lock);
  const auto length = static_cast<DWORD>(g_dll_directory.size());
  if (length == 0) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return 0;
  }
  // The terminator needs room too: a 4-character folder needs a size of 5, and 4 returns 5.
  if (buffer == nullptr || size <= length) return length + 1;
  std::memcpy(buffer, g_dll_directory.c_str(), length + 1);
  return length;
}
