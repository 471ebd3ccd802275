// The modules a process has mapped, from /proc/<pid>/maps: the file names (without folders) of
// every mapped file, each once, in the order of their first mapping; and the module queries of the
// process-status library under their Windows names, over the same map.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"

namespace platform {

// False when the process's map cannot be read (gone, or another user's).
bool process_module_names(DWORD pid, std::vector<std::string>& names);

// Every mapped file of the process, each once with the address of its first mapping, in the order
// of the map (the executable's own file comes first: it is mapped first).
struct mapped_module {
  std::uintptr_t base;
  std::string path;
};
bool process_modules(DWORD pid, std::vector<mapped_module>& modules);

}  // namespace platform

// Module handles of another process are the addresses of the modules' first mappings; the
// executable is first. FALSE with ERROR_ACCESS_DENIED when the process's map cannot be read,
// ERROR_INVALID_HANDLE for a handle that names no process (GetCurrentProcess, a child's or an
// OpenProcess handle). `needed` gets the bytes the whole list takes.
BOOL K32EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, DWORD* needed);
// The full path of a module (of the executable for a null module), cut to the buffer with its
// terminator; its length, 0 on failure (ERROR_INVALID_HANDLE for an unknown module).
DWORD K32GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR file_name, DWORD size);
DWORD K32GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR file_name, DWORD size);
// The ids of every process (/proc); `needed` gets the bytes written, as many as fit.
BOOL K32EnumProcesses(DWORD* ids, DWORD bytes, DWORD* needed);
