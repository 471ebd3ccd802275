// windows::file_system: the layer-one file service of this system, with what it adds to
// file::system: a file's status by path (read and applied), full path names, file names, module
// paths and lengths. Beside it the free helpers the file code of both layers shares, and the second
// layer's pair of file and folder services, whose factory registrations replace the lowest layer's.
#pragma once

#include <mutex>
#include <string>

#include "filesystem/file_system.h"
#include "os/windows/dir.h"
#include "platform/resources/resources.h"
#include "streams/file_status.h"
#include "values/var.h"

namespace windows {

// Copies source to destination; with overwrite clear an existing destination is kept and the
// answer is false.
bool copy_file(const char* destination, const char* source, bool overwrite);
// CreateFileW of the UTF-16 form of a UTF-8 path, the other arguments as given; the handle, or
// INVALID_HANDLE_VALUE with the error.
HANDLE create_file(const char* path, DWORD access, DWORD share_mode, LPSECURITY_ATTRIBUTES security,
                   DWORD creation, DWORD flags, HANDLE template_file);
// The last component: the text after the last '/', ':' or '\\' (the whole text without one).
string file_name_of(const char* text);
// The absolute, canonical form of a path (relative ones taken from the current folder); a URL
// ("http://", "https://", any letter case) is its own full path. False, with the result left
// as it was, when the current folder cannot be read.
bool full_path(string& result, const char* text);
// The same over UTF-16 texts; white space before a URL's scheme is skipped for the URL test.
bool full_path(std::u16string& result, const char16_t* text);
// The same into a fixed buffer of 260 code units with its terminator. A full path that does not
// fit, or a failure, leaves at most 259 units of the input there (terminated) and answers false.
bool full_path_260(char16_t* result, const char16_t* text);
// The last component of a UTF-16 text. With a null output: its length + 1. Else at most 2,080
// units with the terminator are copied and the answer is 0.
int file_name_of(const char16_t* text, char16_t* result);

// The resource's bytes into a new file at the path (its folders made first; an old file is
// replaced in one step). True when every byte was written; false for a resource that does not
// load.
bool resource_to_file(const char* path, HMODULE module, HRSRC resource);
// The short form of an existing path, which is the path itself here; the path unchanged when it
// has none (it does not exist).
string short_path(const char* text);

class file_system : virtual public ::file::system {
public:
  explicit file_system(quelm::application* app = nullptr) : object(app), ::file::system(app) {}

  // Full name, attributes (folder, read-only when we may not write it), 64-bit size and times (a
  // missing creation or access time is the last-write time); false when nothing is there.
  virtual bool get_status(const char* path, ::file::file_status& status);
  // Throws file::exception when the attributes cannot be read or a read-only file cannot be made
  // writable; a later failure is the failure result. Zero times are left as they are.
  virtual result_pointer set_status(const char* path, const ::file::file_status& status);
  virtual bool full_path(string& result, const char* text);
  virtual int get_file_name(const char* path, string& name);
  // Null is the executable; in its short form where it has one.
  virtual void get_module_path(void* module, string& path);
  // The executable's module path and the framework module's ("dorv.dll" when loaded, else the
  // executable again), as get_module_path gives them; false when the executable's is not known.
  bool update_module_paths() override;
  using ::file::system::length;
  // Null when it cannot be told, else the 64-bit length.
  virtual var length(const char* path);
  // The last-write time; false, with the time untouched, when the file cannot be read.
  virtual bool get_last_write_time(datetime::time& time, const char* path);
  // The same as a 64-bit file time (whole seconds here).
  virtual bool get_last_write_time(FILETIME& time, const char* path);
  // get_last_write_time of a local path as one 64-bit value; false, untouched, when unreadable.
  bool last_write_time(uint64& time, const ::file::path& p) override;
};

namespace zorth {

class file_system : virtual public ::windows::file_system {
public:
  explicit file_system(quelm::application* app = nullptr);
  ~file_system() override;

  using ::file::system::file_digest;
  // The WHIRLPOOL digest of the file's content from where it stands: 128 hexadecimal digits;
  // the empty text when it cannot be read.
  string file_digest(::file::file& source) override;
  // The MD5 digest of the file at the path as hexadecimal text; empty when it does not open.
  virtual string file_md5(const ::file::path& p, quelm::application* app);
  // The path's folder made by the folder service, then the file opened for binary writing
  // (created when missing, nothing kept from the share modes) through the application's file
  // forwarder; file::exception (cause none, OS error -1, the path) when no file comes back.
  virtual smart_pointer<::file::file> open_for_write(const ::file::path& p, quelm::application* app);
  // This layer's file creation is open_for_write.
  smart_pointer<::file::file> create_file(const ::file::path& p, quelm::application* app) override;
  // A "uifs://" path is asked of the signed-in user's web file system (the session's) and never
  // of the local disk: false without one. Every other path as the base answers it.
  bool exists(const ::file::path& p, quelm::application* app) override;
};

class dir : virtual public ::windows::dir {
public:
  explicit dir(quelm::application* app = nullptr);
  ~dir() override;

  // This layer decides no path by its form: false (not handled, not a folder) for every path,
  // shortcuts, web and archive paths included. The folder test does not depend on it.
  bool is_by_kind(bool& is_folder, const ::file::path& p, quelm::application* app) override;
};

}  // namespace zorth

}  // namespace windows
