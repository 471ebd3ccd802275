// The module loader of dynamic libraries on disk: three places tried in turn, every failed attempt
// told in one message; the narrow variant; symbol look-up and unloading.
#pragma once

#include "text/string.h"

namespace quelm {

// What an attempt loads with: the path, answering a module handle or null with the thread's last
// error set. The platform's loader unless a test gives its own; null restores it.
using library_load_function = void* (*)(const char* path);
void set_library_load_function(library_load_function load);

// Refuses names ending in ".ilk", ".pdb", ".lib" or ".exp" (null, empty message, no trace); adds
// ".so" when the file-name part has no "."; then tries the name, the top layer's module folder
// joined with the name and the lowest layer's module folder joined with the name. The message
// tells the path that worked, or every failed attempt with its error code and text.
void* node_library_open(const char* name, string& message);
// The name unchanged, once, with the message of that attempt.
void* node_library_open_zelq(const char* name, string& message);
void* node_library_raw_get(void* module, const char* symbol);
// False for a null module or a failed unload.
bool node_library_close(void* module);
// The library's module file: the name with ".so" appended, as a normalised path text.
string node_library_module_path(const char* name);

}  // namespace quelm
