// Process, module and account operations on the platform's tool-help, module and token calls.
#include "os/windows/process_operations.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "filesystem/path.h"
#include "object_model/exception/debug_print.h"
#include "object_model/exception/exception.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_process.h"
#include "platform/kernel/kernel_text.h"
#include "platform/kernel/process_modules.h"
#include "platform/shell/shell_icons.h"
#include "quelm/process_modules.h"
#include "text/str.h"

namespace windows {

// Reads what the system knows about processes: executable paths, loaded modules and account
// identities. The lookups by process id that read paths or module lists take a handle from
// open_process_for_query and close it before returning, while functions given a HANDLE leave it
// open for their caller. get_processes_with_module walks the running ids and lets
// process_has_module_path decide on each one. Process snapshots serve the searches that start
// without an id. No state is kept between calls, so a process may end between being listed and
// being opened, and the lookups then report it as unreadable.
string get_process_module_file_name(HANDLE process) {
  char buffer[260] = {};
  // A null module asks for the executable itself. The call returns the length it copied, so 0
  // means failure.
  if (process == nullptr || K32GetModuleFileNameExA(process, nullptr, buffer, sizeof buffer) == 0) return string();
  return string(buffer);
}

string get_process_module_file_name_by_id(uint32 process_id) {
  HANDLE process = open_process_for_query(process_id);
  if (process == nullptr) return string();
  const string path = get_process_module_file_name(process);
  CloseHandle(process);
  return path;
}

// Module enumeration and module file names need both rights, query and memory read. FALSE keeps
// child processes from inheriting the handle.
HANDLE open_process_for_query(uint32 process_id) {
  return OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process_id);
}

void extract_process_icons(HICON* large, HANDLE process, HICON* small) {
  if (process == nullptr) return;
  // Asks for one icon of each size, starting at index 0. The temporary path lives until the call
  // returns, so its c_str stays valid throughout.
  ExtractIconExA(get_process_module_file_name(process).c_str(), 0, large, small, 1);
}

int32 enumerate_processes(array<PROCESSENTRY32>& entries) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32 entry{};
  // Process32First fails unless the record's size is filled in beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) entries.add(entry);
  CloseHandle(snapshot);
  return 0;
}

string get_process_path(uint32 process_id) {
  HANDLE process = open_process_for_query(process_id);
  if (process == nullptr) return string();
  char16_t buffer[1040] = {};
  // The capacity counts UTF-16 units, not bytes, so it is 1040 and not sizeof buffer. The returned
  // length leaves out the terminator.
  const DWORD length = K32GetModuleFileNameExW(process, nullptr, buffer, 1040);
  CloseHandle(process);
  if (length == 0) return string();
  return file::solve_relative(string(platform::utf8_of_utf16(buffer, length).c_str()));
}

array<uint32>& get_processes_by_path(const char* path, array<uint32>& ids, bool compare_as_text) {
  const file::path wanted(path != nullptr ? path : "");
  // Matches gather here and replace ids at the end, so earlier contents of ids are dropped. An
  // empty or null path skips the search and yields an empty list.
  array<uint32> found;
  if (!wanted.is_empty()) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    // A failed snapshot makes the condition false at once, so the loop body never runs on an
    // invalid handle.
    for (BOOL more = snapshot != INVALID_HANDLE_VALUE && Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry)) {
      // Id 0 is the idle process, which cannot be opened. The continue still advances through
      // Process32Next.
      if (entry.th32ProcessID == 0) continue;
      const string text = get_process_path(entry.th32ProcessID);
      if (text.is_empty()) continue;
      const string compared = compare_as_text ? text : file::path(text).str();
      if (compared == wanted.str()) found.add(entry.th32ProcessID);
    }
    if (snapshot != INVALID_HANDLE_VALUE) CloseHandle(snapshot);
  }
  ids = found;
  return ids;
}

bool process_has_module(uint32 process_id, const string_array<>& names) {
  string_array<> scratch;
  scratch.add(names);
  return quelm::process_has_module_named(process_id, string_array<>(), scratch);
}

// Appends to names without clearing it. True says that the process could be opened, even if no
// module name was added.
bool get_process_module_names(string_array<>& names, uint32 process_id) {
  HANDLE process = open_process_for_query(process_id);
  if (process == nullptr) return false;
  std::vector<HMODULE> modules(32768 / sizeof(HMODULE));
  DWORD needed = 0;
  if (K32EnumProcessModules(process, modules.data(), static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &needed)) {
    // needed is the size of the whole module list and can exceed the buffer. With 8-byte handles
    // there are 4096 slots, so a process with 5000 modules gives min(5000, 4096) = 4096 names.
    const std::size_t count = std::min<std::size_t>(needed / sizeof(HMODULE), modules.size());
    for (std::size_t i = 0; i < count; ++i) {
      char name[2080] = {};
      if (K32GetModuleFileNameExA(process, modules[i], name, sizeof name) != 0) names.add(name);
    }
  }
  CloseHandle(process);
  return true;
}

bool process_has_module_path(string& main_path, uint32 process_id, const char* module_path) {
  HANDLE process = open_process_for_query(process_id);
  if (process == nullptr) return false;
  char main[2080] = {};
  K32GetModuleFileNameExA(process, nullptr, main, sizeof main);
  // Set before the modules are searched, so the caller gets the executable even when the answer is
  // false or module_path is null.
  main_path = main;
  std::vector<HMODULE> modules(4096 / sizeof(HMODULE));
  DWORD needed = 0;
  bool found = false;
  if (module_path != nullptr &&
      K32EnumProcessModules(process, modules.data(), static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &needed)) {
    const std::size_t count = std::min<std::size_t>(needed / sizeof(HMODULE), modules.size());
    for (std::size_t i = 0; i < count && !found; ++i) {
      // Paths compare with their case here.
      char name[4096] = {};
      found = K32GetModuleFileNameExA(process, modules[i], name, sizeof name) != 0 && std::strcmp(name, module_path) == 0;
    }
  }
  CloseHandle(process);
  return found;
}

void get_processes_with_module(string_array<>& paths, array<uint32>& ids, const char* module_path) {
  DWORD list[992] = {};
  DWORD needed = 0;
  if (!K32EnumProcesses(list, sizeof list, &needed)) return;
  // needed holds the bytes written, so 40 bytes mean 10 ids. At most 992 ids fit in the list.
  for (DWORD i = 0; i < needed / sizeof(DWORD); ++i) {
    string main_path;
    if (!process_has_module_path(main_path, list[i], module_path)) continue;
    // Path and id are added together, so the two lists stay in step if they had equal lengths on
    // entry.
    paths.add(main_path.c_str());
    ids.add(list[i]);
  }
}

bool load_modules(const string_array<>& excluded, const string_array<>& names, const char* prefix) {
  const strsize prefix_length = prefix != nullptr ? static_cast<strsize>(std::strlen(prefix)) : 0;
  for (int i = 0; i < names.get_count(); ++i) {
    const char* name = names[i].c_str();
    // With the prefix "ab", the name "ABC" is skipped, but "ab" itself is not, because it is no
    // longer than the prefix.
    if (prefix_length > 0 && names[i].get_length() > prefix_length && str::compare_ci(name, prefix, prefix_length) == 0)
      continue;
    if (excluded.contains_ci(name)) continue;
    // Skipping loaded modules avoids raising their reference count. The handles from LoadLibraryA
    // are not kept, so nothing here unloads them again.
    if (GetModuleHandleA(name) != nullptr) continue;
    try {
      LoadLibraryA(name);
    } catch (...) {
      // A module that fails while loading is left out; the others still load.
    }
  }
  return true;
}

bool lookup_account_sid(const char* system_name, const char* account_name, PSID* sid) {
  if (sid == nullptr) return false;
  *sid = nullptr;
  HANDLE heap = GetProcessHeap();
  DWORD sid_size = 128;
  DWORD domain_size = 16;
  void* sid_buffer = HeapAlloc(heap, 0, sid_size);
  auto* domain = static_cast<char*>(HeapAlloc(heap, 0, domain_size));
  bool found = false;
  // The sizes start as guesses of 128 and 16 bytes. When either is too small, the lookup writes
  // the needed sizes into both variables, the buffers are resized to them and the call is
  // repeated. Other errors end the loop.
  while (sid_buffer != nullptr && domain != nullptr) {
    SID_NAME_USE use{};
    if (LookupAccountNameA(system_name, account_name, sid_buffer, &sid_size, domain, &domain_size, &use)) {
      found = true;
      break;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    // A failed HeapReAlloc leaves the old block allocated, so the old pointer is replaced only
    // after success and can still be freed below.
    void* larger_sid = HeapReAlloc(heap, 0, sid_buffer, sid_size);
    if (larger_sid == nullptr) break;
    sid_buffer = larger_sid;
    void* larger_domain = HeapReAlloc(heap, 0, domain, domain_size);
    if (larger_domain == nullptr) break;
    domain = static_cast<char*>(larger_domain);
  }
  // The domain name is needed only to satisfy the lookup and is freed either way. The SID buffer
  // is freed on failure and otherwise passes to the caller.
  if (domain != nullptr) HeapFree(heap, 0, domain);
  if (!found) {
    if (sid_buffer != nullptr) HeapFree(heap, 0, sid_buffer);
    return false;
  }
  *sid = sid_buffer;
  return true;
}

bool get_token_user(void* buffer) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_READ, &token)) {
    debug_print("Cannot open token handle: %u\n", static_cast<unsigned>(GetLastError()));
    return false;
  }
  // The buffer must hold at least 76 bytes. The record points to a SID inside the same buffer, so
  // copying the bytes elsewhere leaves that pointer aimed at the original.
  std::memset(buffer, 0, 76);
  DWORD size = 0;
  const bool read = GetTokenInformation(token, TokenUser, buffer, 76, &size) != FALSE;
  // The error is read before CloseHandle, which could overwrite it.
  if (!read) debug_print("Cannot query token information: %u\n", static_cast<unsigned>(GetLastError()));
  CloseHandle(token);
  return read;
}

}  // namespace windows
