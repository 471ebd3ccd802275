// Free helpers that move whole texts, line lists and memory blocks between files and memory,
// open local files by path, and build folders. Paths are the framework's strings with '/'.
#pragma once

#include "containers/smart_pointer.h"
#include "containers/string_array.h"
#include "filesystem/path.h"
#include "platform/kernel/win_types.h"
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
// Creates the folder and every missing parent; true when the folder exists afterwards.
bool create_folders_of(const string& folder);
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

// The whole file as text; empty when it cannot be opened.
string file_as_string(const string& path);
// Whole-file saves go through a temporary beside the file, path + ".tmp-<pid>-<n>", renamed over
// it when every byte is written. temporary_beside removes the temporaries of path that processes
// which died mid-save left (a live process's, ours among them, are kept) and reserves a fresh
// name by creating it empty and exclusively, so nothing planted there is written through; empty
// when no name could be made. With held, the new file stays open for writing there (the caller
// closes it).
string temporary_beside(const string& path, HANDLE* held = nullptr);
// Removes the temporaries of path whose process has ended.
void remove_stale_temporaries(const string& path);
// Puts the finished temporary in path's place in one step, its data on the disk before the
// rename and the folder entry after it; the temporary is removed when that fails.
bool commit_temporary(const string& temporary, const string& path);

// Creates the folder, writes the bytes into a temporary beside the path and renames it over the
// path (a crash leaves the old file or the new, never a torn one); true when every byte landed.
// A negative length is the length of the zero-terminated text.
bool write_file_contents(const string& path, const void* data, int64 length);

}  // namespace file
