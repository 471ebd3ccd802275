// Module names and module queries from the process's memory map.
#include "platform/kernel/process_modules.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/kernel/kernel_process.h"
#include "platform/kernel/kernel_utf16.h"

namespace platform {

namespace {

// Each mapped file's path with the address of its first mapping; false when no line could be read.
bool read_maps(DWORD pid, std::vector<mapped_module>& modules) {
  modules.clear();
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  if (!maps) return false;
  // A file is mapped in several pieces, one line each; the set lets only the first line of a path
  // through, so its address becomes the module's base.
  std::set<std::string> seen;
  std::string line;
  bool any_line = false;
  while (std::getline(maps, line)) {
    any_line = true;
    // address perms offset device inode path: the path starts at the first '/' after the inode.
    const std::size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    std::string path = line.substr(slash);
    const std::string deleted = " (deleted)";
    // The kernel adds this suffix once a mapped file has been unlinked or replaced. Without the
    // cut, the name would not match the path the module was loaded from.
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
      path.resize(path.size() - deleted.size());
    if (!seen.insert(path).second) continue;
    // Parsing as hexadecimal stops at the dash of the address range: "7f12a000-7f12c000 r-xp"
    // gives 0x7f12a000.
    modules.push_back(mapped_module{static_cast<std::uintptr_t>(std::stoull(line, nullptr, 16)), path});
  }
  // A process that cannot be read opens but gives no line.
  return any_line;
}

// Answers 0 when GetProcessId finds no process; the callers here turn that into
// ERROR_INVALID_HANDLE.
DWORD pid_of(HANDLE process) {
  if (process == GetCurrentProcess()) return static_cast<DWORD>(::getpid());
  return GetProcessId(process);
}

// The path of a module of a process: the executable for null, else the file first mapped there.
bool module_path(HANDLE process, HMODULE module, std::string& path) {
  const DWORD pid = pid_of(process);
  if (pid == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (module == nullptr) {
    path = process_executable_path(pid);
    if (path.empty()) SetLastError(ERROR_ACCESS_DENIED);
    return !path.empty();
  }
  std::vector<mapped_module> modules;
  if (!read_maps(pid, modules)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  for (const mapped_module& m : modules) {
    // Only the exact base matches, as K32EnumProcessModules hands it out; an address further
    // inside a module is reported as an invalid handle.
    if (m.base == reinterpret_cast<std::uintptr_t>(module)) {
      path = m.path;
      return true;
    }
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

template <class C>
DWORD copy_cut(const std::basic_string<C>& text, C* buffer, DWORD size) {
  // Without room for even the terminator nothing is written; this check also keeps size - 1 below
  // from wrapping around.
  if (buffer == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // One place is kept for the terminator: "/bin/x" with a size of 4 becomes "/bi" and the answer
  // is 3.
  const std::size_t length = std::min<std::size_t>(text.size(), size - 1);
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length), buffer);
  buffer[length] = C{};
  return static_cast<DWORD>(length);
}

}  // namespace

bool process_module_names(DWORD pid, std::vector<std::string>& names) {
  names.clear();
  std::vector<mapped_module> modules;
  if (!read_maps(pid, modules)) return false;
  std::set<std::string> seen;
  for (const mapped_module& m : modules) {
    const std::string base = m.path.substr(m.path.find_last_of('/') + 1);
    // Files of the same name in different folders give one entry here, as only the last part of
    // the path is compared.
    if (!base.empty() && seen.insert(base).second) names.push_back(base);
  }
  return true;
}

bool process_modules(DWORD pid, std::vector<mapped_module>& modules) {
  if (!read_maps(pid, modules)) return false;
  // The executable first, whatever was mapped before it.
  const std::string exe = process_executable_path(pid);
  const auto it = std::find_if(modules.begin(), modules.end(), [&](const mapped_module& m) { return m.path == exe; });
  // The rotation moves the executable to the front and keeps the order of the rest: a, b, exe, c
  // becomes exe, a, b, c. When its path is not in the map, the list stays as read.
  if (it != modules.end() && it != modules.begin()) std::rotate(modules.begin(), it, it + 1);
  return true;
}

}  // namespace platform

BOOL K32EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, DWORD* needed) {
  const DWORD pid = platform::pid_of(process);
  if (pid == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::vector<platform::mapped_module> found;
  if (!platform::process_modules(pid, found)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // This is the size of the full list even when the array is too short, so a caller can compare it
  // with bytes and ask again with a larger array.
  if (needed != nullptr) *needed = static_cast<DWORD>(found.size() * sizeof(HMODULE));
  // The division drops a partial last handle; a null array has no room, which makes the call a
  // pure size query.
  const std::size_t room = modules != nullptr ? bytes / sizeof(HMODULE) : 0;
  for (std::size_t i = 0; i < found.size() && i < room; ++i) modules[i] = reinterpret_cast<HMODULE>(found[i].base);
  return TRUE;
}

DWORD K32GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR file_name, DWORD size) {
  std::string path;
  if (!platform::module_path(process, module, path)) return 0;
  return platform::copy_cut(path, file_name, size);
}

DWORD K32GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR file_name, DWORD size) {
  std::string path;
  if (!platform::module_path(process, module, path)) return 0;
  // Converted before the cut, so size and the answer count UTF-16 units and not UTF-8 bytes.
  return platform::copy_cut(platform::utf16_of_utf8(path), file_name, size);
}

BOOL K32EnumProcesses(DWORD* ids, DWORD bytes, DWORD* needed) {
  if (ids == nullptr || needed == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::vector<DWORD> all = platform::process_ids();
  // Only whole ids are written: 10 bytes hold 2. Since needed reports just what was written, a
  // completely filled array may mean that there are more.
  const std::size_t count = std::min<std::size_t>(all.size(), bytes / sizeof(DWORD));
  std::copy(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count), ids);
  *needed = static_cast<DWORD>(count * sizeof(DWORD));
  return TRUE;
}
