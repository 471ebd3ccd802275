// Small file and process tasks of the Windows layer, with 64-bit sizes throughout.
#pragma once

#include <cstdio>

#include "object_model/memory/memory.h"
#include "platform/kernel/win_types.h"
#include "text/string.h"

namespace quelm {
class application;
}

namespace windows {

// The whole file into the memory; false when it cannot be opened or read, or is larger than a
// memory can hold (never an empty success).
bool read_file(memory& data, const char* path);
memory read_file_into_memory(const char* path);
// The size, 0 for a missing file.
uint64 get_file_size(const char* path);
// Creates the folder and its missing parents, then the file; a negative length writes up to the
// terminator. True when every byte was written (the whole-file save of file_helpers.h).
bool write_file_contents(const char* path, const char* bytes, int64 length);
bool set_file_length_by_path(const char* path, uint64 length);
// The open file's length set (its position left at the new end); true at once when it already is.
bool set_file_length(HANDLE file, uint64 length);
bool close_handle(HANDLE handle);
// The C run-time's length change on a stream's descriptor / a descriptor: true unless it fails;
// the 64-bit form answers 0 or the error number.
bool set_stream_length(std::FILE* stream, int64 length);
bool set_descriptor_length(int descriptor, int64 length);
int set_descriptor_length_64(int descriptor, int64 length);
// Both paths made absolute and normalised; equal without regard to the case of 'A'-'Z'.
bool is_same_file(const char* a, const char* b);
bool copy_file_texts(const char* source, const char* destination, bool overwrite);
bool delete_file(const char* path);
bool move_file(const char* new_path, const char* existing_path);
// The index of the highest processor of a mask; -1 for none.
int highest_processor_of(uint64 mask);
// The highest processor the process may run on; 0 when that cannot be read.
int get_highest_affinity_processor();
string get_own_module_path();
// The current process's priority class for a framework priority (see priority_class_of); false
// below 0, and false with ERROR_PRIVILEGE_NOT_HELD when the class is higher than we may take.
bool set_process_priority(int32 priority);

// Starts the installer (the 64- or 32-bit a_yod.exe under the program folder) for the application
// on a thread of the application's, with ": app=<id>" and the extra parameters; true at once.
bool start_installer(const char* app_id, quelm::application* app, const char* extra_parameters, int bits);
// The plug-in container beside the Firefox found along PATH ("firefox", then "firefox-esr", their
// links followed to the installation); empty when there is none.
string get_firefox_plugin_container_path();

}  // namespace windows
