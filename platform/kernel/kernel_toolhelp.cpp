// Process snapshots read from /proc/<pid>/stat and /proc/<pid>/exe.
#include "platform/kernel/kernel_toolhelp.h"

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kernel/kernel_find.h"  // ERROR_NO_MORE_FILES
#include "platform/kernel/kernel_items.h"
#include "platform/kernel/kernel_process.h"

namespace {

// Takes a list of processes once and then hands it out entry by entry. CreateToolhelp32Snapshot
// fills a snapshot_item through read_entry and publishes it as a handle; take_entry looks the item
// up again and moves its shared position, so every user of one handle advances the same walk.
// Processes that start or end later do not change the list.
class snapshot_item : public platform::kernel_item {
 public:
  std::vector<PROCESSENTRY32> entries;
  std::size_t next = 0;
};

// The base priority of a priority class, as a nice value stands for one.
LONG base_priority_of(long nice) {
  // The bounds are tested from the highest nice value down, so each line covers the gap to the one
  // above: nice 5 gives 8, nice -6 gives 13.
  if (nice >= 19) return 4;
  if (nice >= 10) return 6;
  if (nice >= 0) return 8;
  if (nice >= -5) return 10;
  if (nice >= -10) return 13;
  return 24;
}

bool read_entry(DWORD pid, PROCESSENTRY32& entry) {
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat_file, line)) return false;
  // pid (comm) state ppid ...: the name may hold spaces and parentheses, so it ends at the last ')'.
  const std::size_t open = line.find('(');
  const std::size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  std::istringstream fields(line.substr(close + 1));
  std::string state;
  // Index i holds field i + 4, since the pid, name and state come before it. All 18 must parse, or
  // the process is left out.
  long values[18] = {};
  fields >> state;
  for (long& v : values) fields >> v;
  if (!fields) return false;
  // Clearing the record zeroes the fields not filled here and keeps szExeFile terminated, as
  // strncpy copies at most one byte less than its size.
  entry = PROCESSENTRY32{};
  entry.dwSize = sizeof(PROCESSENTRY32);
  entry.th32ProcessID = pid;
  entry.th32ParentProcessID = static_cast<DWORD>(values[0]);    // field 4
  entry.pcPriClassBase = base_priority_of(values[15]);          // field 19, nice
  entry.cntThreads = static_cast<DWORD>(values[16]);            // field 20
  std::string name = platform::process_executable_path(pid);
  // "/usr/bin/top" becomes "top"; a path without a slash stays whole, because npos + 1 wraps to 0.
  name = name.empty() ? line.substr(open + 1, close - open - 1) : name.substr(name.find_last_of('/') + 1);
  std::strncpy(entry.szExeFile, name.c_str(), sizeof entry.szExeFile - 1);
  return true;
}

BOOL take_entry(HANDLE snapshot, PROCESSENTRY32* entry, bool first) {
  const auto item = platform::find_item_of<snapshot_item>(snapshot);
  if (item == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (entry == nullptr || entry->dwSize < sizeof(PROCESSENTRY32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Rewinding comes before the end check, so a finished walk can be restarted.
  if (first) item->next = 0;
  if (item->next >= item->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *entry = item->entries[item->next++];
  return TRUE;
}

}  // namespace

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD) {
  if (flags != TH32CS_SNAPPROCESS) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  auto item = std::make_unique<snapshot_item>();
  for (const DWORD pid : platform::process_ids()) {
    PROCESSENTRY32 entry;
    // A process can end between the listing and this read; it is then skipped without failing the
    // snapshot.
    if (read_entry(pid, entry)) item->entries.push_back(entry);
  }
  HANDLE handle = platform::publish_item(std::move(item));
  return handle != nullptr ? handle : INVALID_HANDLE_VALUE;
}

BOOL Process32First(HANDLE snapshot, PROCESSENTRY32* entry) { return take_entry(snapshot, entry, true); }
BOOL Process32Next(HANDLE snapshot, PROCESSENTRY32* entry) { return take_entry(snapshot, entry, false); }
