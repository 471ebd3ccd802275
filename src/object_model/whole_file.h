// Whole-file reads and whole-file saves of local files, for every layer: a save goes to a
// temporary beside the file and is renamed over it, so a crash leaves the old file or the new,
// never a torn one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/kernel/win_types.h"
#include "text/string.h"

// Appends the file's bytes; false when it cannot be opened or read, when it is no regular file (a
// folder, FIFO, socket or device: refused at once, never waited on), or when it holds more than
// limit bytes (then nothing is appended and the rest is not read).
bool read_whole_file(const char* path, std::string& bytes, std::size_t limit = SIZE_MAX);
// The same from a file already open (the handle stays open), read on from where it stands: for a
// file opened in a way a path cannot repeat, below a folder without following links.
bool read_whole_handle(HANDLE in, std::string& bytes, std::size_t limit = SIZE_MAX);
// The file's bytes; empty when it cannot be read.
std::string whole_file_text(const char* path);
// Creates the missing folders of the path and saves the bytes through a temporary of this
// writer's own beside it (temporary_beside, commit_temporary); false on failure, and then the
// old file is untouched.
bool replace_whole_file(const char* path, const void* data, std::size_t size);
bool replace_whole_file(const char* path, const std::string& bytes);

namespace file {

// Creates the folder and every missing parent; true when the folder exists afterwards.
bool create_folders_of(const string& folder);
// Writes every byte to the open file, at most 1 GiB per call; a short write goes on with the rest.
// False when a write fails or makes no progress.
bool write_all(HANDLE out, const void* data, int64 length);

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

}  // namespace file
