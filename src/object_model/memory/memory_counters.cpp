// Live-instance counter files. The folder carries the process id, so one process-wide lock
// is enough to keep each file's read-modify-write whole.
#include "object_model/memory/memory_counters.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "object_model/module.h"
#include "platform/kernel/kernel.h"

namespace {

std::mutex& counters_lock() {
  static std::mutex m;
  return m;
}

// 0 not yet tested, 1 off, 2 on.
std::atomic<int> g_switch{0};

std::string main_module_title() {
  char path[4096];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) return "unknown";
  std::string name(path, length);
  if (const auto slash = name.find_last_of('/'); slash != std::string::npos) name.erase(0, slash + 1);
  if (const auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

}  // namespace

bool memory_counters_enabled() {
  if (!module_initialized()) return false;
  int state = g_switch.load(std::memory_order_acquire);
  if (state == 0) {
    const string folder = zelq_roaming_system_folder();
    std::error_code error;
    const bool on = !folder.is_empty() &&
                    std::filesystem::exists(std::string(folder.c_str()) + "/config/system/memory_counters.txt", error);
    state = on ? 2 : 1;
    g_switch.store(state, std::memory_order_release);
  }
  return state == 2;
}

// Read at every call: the roaming folder follows the environment, and a folder kept from an
// earlier start of the module would carry its counts over into this one.
string memory_counters_folder() {
  const string system = zelq_roaming_system_folder();
  if (system.is_empty()) return string();
  const std::string path = std::string(system.c_str()) + "/memory_counters/" + main_module_title() + "/" +
                           std::to_string(GetCurrentProcessId());
  return string(path);
}

int64 memory_counter_add(const char* type_name, int64 delta) {
  if (type_name == nullptr || !memory_counters_enabled()) return 0;
  const string folder = memory_counters_folder();
  if (folder.is_empty()) return 0;
  std::string name = type_name;
  for (std::size_t at = name.find("::"); at != std::string::npos; at = name.find("::", at + 1)) name.replace(at, 2, 1, '/');
  const std::filesystem::path file = std::filesystem::path(folder.c_str()) / (name + ".txt");

  std::lock_guard lock(counters_lock());
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  int64 count = 0;
  if (std::ifstream in(file); in) in >> count;
  count += delta;
  std::ofstream out(file, std::ios::trunc);
  if (!(out << count)) return 0;
  return count;
}
