// The modules a process has mapped, from /proc/<pid>/maps: the file names (without folders) of
// every mapped file, each once, in the order of their first mapping.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/win_types.h"

namespace platform {

// False when the process's map cannot be read (gone, or another user's).
bool process_module_names(DWORD pid, std::vector<std::string>& names);

}  // namespace platform
