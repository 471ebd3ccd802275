// Crash dumps and the open-file search over the platform's debug and process calls.
#include "os/windows/crash_dumps.h"

#include <filesystem>
#include <string>

#include "object_model/exception/debug_print.h"
#include "os/windows/process.h"
#include "platform/com/com.h"
#include "platform/debug/core_dumps.h"
#include "platform/kernel/kernel_files.h"
#include "text/string_convert.h"

namespace windows {

// A relative or unset XDG_CONFIG_HOME falls back to HOME, which must be absolute too; otherwise
// the result is empty. With HOME as "/root" it is "/root/.config/zelq/system/CrashDumps".
string crash_dump_folder() {
  string config;
  std::string base;
  if (str::get_environment_variable(config, "XDG_CONFIG_HOME") && config.c_str()[0] == '/') {
    base = config.c_str();
  } else {
    string home;
    if (!str::get_environment_variable(home, "HOME") || home.c_str()[0] != '/') return string();
    base = std::string(home.c_str()) + "/.config";
  }
  return (base + "/zelq/system/CrashDumps").c_str();
}

bool enable_crash_dumps() {
  const string folder = crash_dump_folder();
  // An empty folder stops here, before the platform is asked to arm anything.
  return !folder.is_empty() && platform::enable_core_dumps(folder.c_str(), 10);
}

bool enable_debug_privilege() {
  // The function-local static runs its initializer once, even with several threads calling; a
  // failed query counts as not elevated and is kept as well.
  static const bool held = [] {
    bool elevated = false;
    return is_elevated(&elevated) == S_OK && elevated;
  }();
  return held;
}

bool device_path_to_drive_path(string& out, const char* device_path, bool drive_only) {
  // On failure out is left untouched and the reason is the thread's last error.
  if (device_path == nullptr || device_path[0] != '/') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  out = drive_only ? string("/") : string(device_path);
  return true;
}

char drive_letter_of_device(const char*) { return 0; }

void find_processes_using_file(const char* path, const std::function<void(uint32, const char*)>& collector) {
  if (path == nullptr || *path == 0) return;
  // Normalized as text, without touching the disk: "/a/b/../c.txt" becomes "/a/c.txt", whose last
  // part is the name searched for.
  const std::filesystem::path wanted = std::filesystem::path(path).lexically_normal();
  platform::find_processes_using_file(wanted.filename().c_str(), [&](DWORD pid, const char* held) {
    // The platform matches by name; only the same file counts here.
    std::error_code error;
    // The overload with an error code does not throw: a file that vanished during the search
    // compares as false and is skipped.
    if (std::filesystem::equivalent(held, wanted, error)) collector(pid, held);
  });
}

void* open_list_file_driver() {
  SetLastError(ERROR_NOT_SUPPORTED);
  return nullptr;
}

void* open_list_file_driver_from_module() {
  SetLastError(ERROR_NOT_SUPPORTED);
  return nullptr;
}

// The argument is ignored, so null gets the same answer.
bool remove_list_file_driver(void*) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}

}  // namespace windows
