// Small path and file utilities: resolving against a base, fresh temporary names, appending
// with retries while another process holds the file, standard output, and the truth of a file.
#pragma once

#include "filesystem/path.h"

namespace file {

string resolve_path(const string& text, const string& base);
string url_folder(const string& base);
// A fresh file in the private temporary folder: temp/prefix/i/prefix.extension, created
// exclusively (never a name someone else made first); empty when none could be made.
string temp_file_name(const char* prefix, const char* extension);
// Appends the bytes, retrying every 5 ms while another process holds the file exclusively, for
// at most timeout_ms (an unsigned count: -1 waits for ever).
bool append_to_file(const path& file_path, const void* data, int64 length, uint32 timeout_ms);
bool append_to_file(const path& file_path, const string& text, uint32 timeout_ms = 0);
bool write_stdout(const void* data, int64 length);
bool as_bool(const path& file_path);

}  // namespace file
