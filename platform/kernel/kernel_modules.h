// The Windows system libraries this platform stands in for: modules whose entry points are
// functions of the platform itself, offered by LoadLibraryA under the library's name.
#pragma once

#include "platform/kernel/kernel.h"

namespace platform {

// The built-in module of a name ("shlwapi", "SHLWAPI.DLL": case and a ".dll" ending do not
// count); null when the name is not one of them.
HMODULE builtin_module(LPCSTR name);
bool is_builtin_module(HMODULE module);
// The named entry point of a built-in module; null when it has no such entry.
FARPROC builtin_entry(HMODULE module, LPCSTR name);

}  // namespace platform
