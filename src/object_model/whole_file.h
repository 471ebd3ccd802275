// Whole-file reads and atomic whole-file rewrites for the framework's small caches and
// settings files, until the file layer offers its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Appends the file's bytes; false when it cannot be opened or read (a folder cannot), or when it
// holds more than limit bytes (then nothing is appended and the rest is not read).
bool read_whole_file(const char* path, std::string& bytes, std::size_t limit = SIZE_MAX);
// The file's bytes; empty when it cannot be read.
std::string whole_file_text(const char* path);
// Writes the bytes to a temporary file of its own beside the target (creating the folder)
// and renames it over the target, so a crash never leaves a torn file; false on failure, and
// then the old file is untouched.
bool replace_whole_file(const char* path, const std::string& bytes);
