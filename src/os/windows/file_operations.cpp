// File and process tasks over the C++ library's files and the platform's process calls.
#include "os/windows/file_operations.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <limits>

#include "filesystem/dir_locations.h"
#include "multithreading/forking_thread.h"
#include "object_model/whole_file.h"
#include "os/windows/process.h"
#include "quelm/command_line.h"
#include "quelm/process_utilities.h"
#include "streams/file_helpers.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_files.h"
#include "platform/kernel/kernel_process.h"
#include "text/str.h"

namespace stdfs = std::filesystem;

namespace windows {

// These are independent helpers that hold no state between calls. Most report failure through a
// false, zero or empty return; the path-based ones largely pass an error code to the C++ library
// so that it does not throw. Tasks on open handles, descriptors and processes go to the platform
// calls instead. The bytes read here pass through a string first, so a failed read leaves the
// caller's memory untouched.
bool read_file(memory& data, const char* path) {
  std::string bytes;
  if (!read_whole_file(path, bytes, std::numeric_limits<uint32>::max())) return false;
  data.allocate(static_cast<uint32>(bytes.size()));
  if (!bytes.empty()) std::memcpy(data.get_data(), bytes.data(), bytes.size());
  return true;
}

// A failed read and an empty file both give an empty memory; use read_file where the difference
// matters.
memory read_file_into_memory(const char* path) {
  memory data;
  read_file(data, path);
  return data;
}

uint64 get_file_size(const char* path) {
  std::error_code error;
  const std::uintmax_t size = path != nullptr ? stdfs::file_size(path, error) : 0;
  // The library returns the largest value on failure, so the error is checked before the size is
  // used. A result of 0 can therefore mean an empty file, a null path or an error.
  return error ? 0 : static_cast<uint64>(size);
}

bool write_file_contents(const char* path, const char* bytes, int64 length) {
  // Null bytes are accepted only with length 0, which writes an empty file.
  if (path == nullptr || (bytes == nullptr && length != 0)) return false;
  return ::file::write_file_contents(string(path), bytes, length);
}

bool set_file_length_by_path(const char* path, uint64 length) {
  std::error_code error;
  // A missing file is refused and not created, and so is a folder.
  if (path == nullptr || !stdfs::is_regular_file(path, error)) return false;
  if (stdfs::file_size(path, error) == length) return true;
  stdfs::resize_file(path, length, error);
  return !error;
}

bool set_file_length(HANDLE file, uint64 length) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) return false;
  // When the size already matches, the cursor stays where it was; it moves to the new end only
  // when the length changes.
  if (static_cast<uint64>(size.QuadPart) == length) return true;
  LARGE_INTEGER target{};
  target.QuadPart = static_cast<LONGLONG>(length);
  LARGE_INTEGER landed{};
  return SetFilePointerEx(file, target, &landed, FILE_BEGIN) && landed.QuadPart == target.QuadPart &&
         SetEndOfFile(file);
}

bool close_handle(HANDLE handle) { return CloseHandle(handle) != FALSE; }

bool set_stream_length(std::FILE* stream, int64 length) {
  return stream != nullptr && _chsize_s(_fileno(stream), length) == 0;
}

bool set_descriptor_length(int descriptor, int64 length) { return _chsize_s(descriptor, length) == 0; }

int set_descriptor_length_64(int descriptor, int64 length) { return _chsize_s(descriptor, length); }

// The comparison works on path text alone: "C:\a\..\b.txt" equals "C:\B.TXT", but a link and its
// target count as different files.
bool is_same_file(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  std::error_code error;
  const std::string x = stdfs::absolute(a, error).lexically_normal().string();
  const std::string y = stdfs::absolute(b, error).lexically_normal().string();
  return !error && str::iequals(x, y);
}

// Without overwrite, an existing destination makes the copy fail and stays as it is.
bool copy_file_texts(const char* source, const char* destination, bool overwrite) {
  std::error_code error;
  if (source == nullptr || destination == nullptr) return false;
  return stdfs::copy_file(source, destination, overwrite ? stdfs::copy_options::overwrite_existing : stdfs::copy_options::none,
                       error) && !error;
}

bool delete_file(const char* path) {
  std::error_code error;
  // The regular-file test comes first because remove would also delete an empty folder.
  return path != nullptr && stdfs::is_regular_file(path, error) && stdfs::remove(path, error) && !error;
}

bool move_file(const char* new_path, const char* existing_path) {
  std::error_code error;
  // The destination is tested beforehand because rename can replace an existing file. Note the
  // order of the parameters: the new path comes first.
  if (new_path == nullptr || existing_path == nullptr || stdfs::exists(new_path, error)) return false;
  stdfs::rename(existing_path, new_path, error);
  return !error;
}

// The scan runs down from bit 63 and stops at the first set bit: mask 0x0B has bits 0, 1 and 3
// set, so the answer is 3.
int highest_processor_of(uint64 mask) {
  for (int bit = 63; bit >= 0; --bit)
    if ((mask >> bit) & 1u) return bit;
  return -1;
}

int get_highest_affinity_processor() {
  DWORD_PTR process_mask = 0, system_mask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) return 0;
  return highest_processor_of(process_mask);
}

bool set_process_priority(int32 priority) {
  const uint32 priority_class = priority_class_of(priority);
  // A class of 0 means the priority has no counterpart, so the last error is set here, as no
  // system call has run to set it.
  if (priority_class == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return SetPriorityClass(GetCurrentProcess(), priority_class) != FALSE;
}

bool start_installer(const char* app_id, quelm::application* app, const char* extra_parameters, int bits) {
  // Only exactly 64 selects the x64 program; any other number selects x86.
  const ::file::path program = ::dir::a_yod_exe(::file::path(bits == 64 ? "x64" : "x86"));
  string parameters = string(": app=") + (app_id != nullptr ? app_id : "");
  // With id "demo" and extra "-q" the parameters become ": app=demo -q". A null or empty extra
  // adds no trailing space.
  if (extra_parameters != nullptr && *extra_parameters != '\0') parameters += string(" ") + extra_parameters;
  ::fork(app, [program, parameters] {
    uint32 process_id = 0;
    quelm::shell_execute(program.c_str(), parameters.c_str(), program.folder().c_str(), 1, false, &process_id);
  });
  return true;
}

string get_firefox_plugin_container_path() {
  for (const char* name : {"firefox", "firefox-esr"}) {
    const ::file::path found = ::find_in_path(name);
    if (found.is_empty()) continue;
    std::error_code error;
    // Following links matters because the entry on PATH may be a link elsewhere: one leading to
    // /usr/lib/firefox/firefox makes the search look for /usr/lib/firefox/plugin-container. A name
    // that fails at any step passes the turn to the next.
    const stdfs::path installed = stdfs::canonical(found.c_str(), error);
    if (error) continue;
    const stdfs::path container = installed.parent_path() / "plugin-container";
    if (stdfs::is_regular_file(container, error)) return string(container.c_str());
  }
  return string();
}

string get_own_module_path() {
  char buffer[1040] = {};
  const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  // A length that reaches the buffer size means the path was cut short, so an empty string is
  // returned rather than a partial path.
  return n == 0 || n >= sizeof buffer ? string() : string(buffer);
}

}  // namespace windows
