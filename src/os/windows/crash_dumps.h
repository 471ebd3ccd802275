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

// Whether this process may look into every process (the search's reach beyond the user's own):
// it runs as root. A privilege cannot be taken later here, so the first answer is kept.
bool enable_debug_privilege();
// A path is already a drive path here (there are no device names or drive letters): the absolute
// path itself, or its root "/" when only the drive is asked for; false for a relative path.
bool device_path_to_drive_path(string& out, const char* device_path, bool drive_only);
// No device has a drive letter: 0.
char drive_letter_of_device(const char* device_name);

// The kernel-driver search for open files has no counterpart here (no driver of ours loads into
// this kernel, and /proc answers the question without one): opening gives null and removing false,
// both with ERROR_NOT_SUPPORTED.
void* open_list_file_driver();
void* open_list_file_driver_from_module();
bool remove_list_file_driver(void* device);

}  // namespace windows
