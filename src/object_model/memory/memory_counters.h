// The optional live-instance counters: switched on by the file
// "config/system/memory_counters.txt" in the per-user system folder; classes that count
// themselves keep one text file each under memory_counters_folder().
#pragma once

#include "text/string.h"

// False until the module's global set-up has completed; then whether the switch file exists,
// tested once per process.
bool memory_counters_enabled();
// <system folder>/memory_counters/<main module title>/<process id>, from the current system folder.
string memory_counters_folder();
// Adds delta to the counter file of a type name ("::" becomes "/", ".txt" appended) when the
// counters are on; answers the new count (0 when off or when the file cannot be written).
int64 memory_counter_add(const char* type_name, int64 delta);
