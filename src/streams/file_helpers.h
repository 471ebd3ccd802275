// Free helpers that move whole texts, line lists and memory blocks between files and memory,
// open local files by path, and build folders. Paths are the framework's strings with '/'.
#pragma once

#include "containers/smart_pointer.h"
#include "containers/string_array.h"
#include "filesystem/path.h"
#include "streams/file_types.h"
#include "text/string.h"

class memory;

namespace quelm {
class application;
}

namespace file {

class file;
class istream;

// folder + '/' + name, one separator between them.
string path_join(const string& folder, const string& name);
// An open file for a local path, or null (the file service's get-file for local paths).
smart_pointer<file> open_file(quelm::application* app, const string& path, open_flags flags);
// Whether a path names an existing folder / file.
bool is_folder(const string& path);
bool is_file(const string& path);

bool lines_from_file(string_array<string>& lines, const string& path, bool add_empty);
bool lines_to_file(const string& path, const string_array<string>& lines);
bool memory_to_file(const string& path, const memory& block);
bool is_absolute_windows_path(const char* text);
// The roaming application install folder for a text, into a buffer of size characters: true
// when it fit with its terminator (the buffer holds the whole text), false when it was cut.
bool roaming_app_install_folder_to(const char* text, char* buffer, int size);
// The roaming application install folder for a text: $XDG_CONFIG_HOME/zelq/<text>.
string roaming_app_install_folder(const char* text);
// Everything the stream's file holds from its start (seekable) or from where it stands.
void read_all_to_string(istream& stream, string& text);

// The whole file as text (read_whole_file); empty when it cannot be opened or is no regular file.
string file_as_string(const string& path);
// The whole-file save (replace_whole_file, object_model/whole_file.h) of the bytes; a negative
// length is the length of the zero-terminated text. True when every byte landed.
bool write_file_contents(const string& path, const void* data, int64 length);

}  // namespace file
