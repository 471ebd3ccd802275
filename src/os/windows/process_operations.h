// Processes, their modules and the accounts they run as, over the platform's process, module and
// token calls (/proc and the password database underneath).
#pragma once

#include "containers/array.h"
#include "containers/string_array.h"
#include "platform/gdi/gdi.h"  // HICON
#include "platform/kernel/kernel_security.h"
#include "platform/kernel/kernel_toolhelp.h"
#include "text/string.h"

namespace windows {

// The path of a process's executable; empty when it cannot be read.
string get_process_module_file_name(HANDLE process);
string get_process_module_file_name_by_id(uint32 process_id);
// A handle for the queries above (closed with CloseHandle); null when the process cannot be opened.
HANDLE open_process_for_query(uint32 process_id);
// The large and small icon of the process's executable: none here, where programs carry no icons
// (both null); nothing is touched for a null handle.
void extract_process_icons(HICON* large, HANDLE process, HICON* small);
// Appends an entry per running process; answers 0.
int32 enumerate_processes(array<PROCESSENTRY32>& entries);
// The executable's path, canonical; empty when the process cannot be read.
string get_process_path(uint32 process_id);
// The ids of the processes whose executable is the path (both canonical; compared as texts, or as
// paths when `compare_as_text` is false: the same thing here, where paths compare case-sensitively).
array<uint32>& get_processes_by_path(const char* path, array<uint32>& ids, bool compare_as_text);
// Whether the process has a module of one of the names (file names without folders, no case).
bool process_has_module(uint32 process_id, const string_array<>& names);
// The full paths of the process's modules, its executable first; false when it cannot be read.
bool get_process_module_names(string_array<>& names, uint32 process_id);
// The processes that have the module (by its full path) loaded: their executables and ids.
void get_processes_with_module(string_array<>& paths, array<uint32>& ids, const char* module_path);
// Whether the process has the module (its full path, case-sensitive) loaded; `main_path` gets the
// process's executable. False when the process cannot be opened.
bool process_has_module_path(string& main_path, uint32 process_id, const char* module_path);
// Loads every named module that is not loaded yet, except the excluded names and, when a prefix is
// given, names longer than it that start with it (both without case); true.
bool load_modules(const string_array<>& excluded, const string_array<>& names, const char* prefix);
// The SID of an account (on this system only), in a buffer of the process heap that the caller
// frees with HeapFree; false (and null) when the account is unknown.
bool lookup_account_sid(const char* system_name, const char* account_name, PSID* sid);
// The process token's user record (TOKEN_USER and its SID) into a 76-byte buffer.
bool get_token_user(void* buffer);

}  // namespace windows
