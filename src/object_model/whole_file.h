// Whole-file reads and atomic whole-file rewrites for the framework's small caches and
// settings files, until the file layer offers its own.
#pragma once

#include <string>

// Appends the file's bytes; false when it cannot be opened or read.
bool read_whole_file(const char* path, std::string& bytes);
// Writes the bytes to a temporary file of its own beside the target (creating the folder)
// and renames it over the target, so a crash never leaves a torn file; false on failure, and
// then the old file is untouched.
bool replace_whole_file(const char* path, const std::string& bytes);
