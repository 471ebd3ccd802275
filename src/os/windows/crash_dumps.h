// Crash dumps of the running program and the search for processes that use a file.
#pragma once

#include <functional>

#include "text/string.h"

namespace windows {

// Dumps of this process only, into the framework's per-user system folder + "CrashDumps"
// ($XDG_CONFIG_HOME/zelq/system/CrashDumps, mode 0700), the newest ten kept. False when that
// cannot be armed. No machine-wide setting is touched.
bool enable_crash_dumps();
// The folder dumps go to.
string crash_dump_folder();

// Hands (process id, path) to the collector for every process of this user holding the file
// open or mapped.
void find_processes_using_file(const char* path, const std::function<void(uint32, const char*)>& collector);

// The kernel-driver search for open files has no counterpart here (no driver of ours loads into
// this kernel, and /proc answers the question without one): opening gives null and removing false,
// both with ERROR_NOT_SUPPORTED.
void* open_list_file_driver();
void* open_list_file_driver_from_module();
bool remove_list_file_driver(void* device);

}  // namespace windows
