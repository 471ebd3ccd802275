// The layer-one file service on the local file system.
#include "os/windows/file_system.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "filesystem/dir_locations.h"
#include "os/windows/file_errors.h"
#include "filesystem/file_application.h"
#include "filesystem/file_digest.h"
#include "filesystem/path.h"
#include "streams/file.h"
#include "object_model/exception/file_exception.h"
#include "object_model/exception/result.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_files.h"
#include "platform/kernel/kernel_short_path.h"
#include "platform/kernel/kernel_text.h"
#include "platform/kernel/kernel_utf16.h"
#include "quelm/application.h"
#include "streams/file_failure.h"
#include "os/windows/file_operations.h"

namespace windows {

namespace {

// Completes path texts to absolute form, splits off file names, reads and applies attributes and
// times, and opens files for writing. The free functions do the text and handle work, and many
// service methods wrap them or the platform's status lookup. Times are held as seconds since 1970
// and become 100-nanosecond file times where a Windows call or a 64-bit result needs them. Windows
// failures are reported through the thread's last error, which has to be read before another call
// replaces it. The second layer at the end adds digests and makes a file's folder before opening
// it.
FILETIME status_file_time(const datetime::time& time) {
  // File times count 100-nanosecond units from 1601, so the seconds are scaled by 10,000,000 and
  // moved by the distance between 1601 and 1970. Second 1 becomes 116444736010000000.
  const uint64 ticks = static_cast<uint64>(time.get_time() * 10000000LL + 116444736000000000LL);
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

[[noreturn]] void throw_status_error(quelm::application* app, const char* path) {
  throw_os_error(app, path, static_cast<int>(GetLastError()));
}

result_pointer status_failure(quelm::application* app, const char* path) { return make_last_error(app, path); }


}  // namespace

HANDLE create_file(const char* path, DWORD access, DWORD share_mode, LPSECURITY_ATTRIBUTES security,
                   DWORD creation, DWORD flags, HANDLE template_file) {
  if (path == nullptr) {
    // CreateFileW is not reached here, so the error is set by hand for callers that read
    // GetLastError after an invalid handle.
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::u16string wide = platform::utf16_of_utf8(path);
  return CreateFileW(wide.c_str(), access, share_mode, security, creation, flags, template_file);
}

bool copy_file(const char* destination, const char* source, bool overwrite) {
  // The helper takes the source first, the reverse of this function's own order.
  return copy_file_texts(source, destination, overwrite);
}

bool resource_to_file(const char* path, HMODULE module, HRSRC resource) {
  if (path == nullptr || *path == '\0') return false;
  HGLOBAL loaded = LoadResource(module, resource);
  if (loaded == nullptr) return false;
  const DWORD size = SizeofResource(module, resource);
  const void* bytes = LockResource(loaded);
  bool written = false;
  // An empty resource may have no bytes to point at and still gives an empty file. A null pointer
  // with a size above 0 is a failure, and nothing is written.
  if (bytes != nullptr || size == 0) {
    written = write_file_contents(path, static_cast<const char*>(bytes != nullptr ? bytes : ""),
                                  static_cast<int64>(size));
  }
  FreeResource(loaded);
  return written;
}

string short_path(const char* text) {
  if (text == nullptr) return string();
  const std::u16string wide = platform::utf16_of_utf8(text);
  std::u16string out(1040, u'\0');
  const DWORD length = GetShortPathNameW(wide.c_str(), out.data(), static_cast<DWORD>(out.size()));
  // GetShortPathNameW answers 0 on failure and the needed size, terminator included, when the
  // buffer is too small. Both cases fall back to the given text, so the longest short form
  // accepted is 1,039 units.
  if (length == 0 || length >= out.size()) return string(text);
  return string(platform::utf8_of_utf16(out.c_str(), length).c_str());
}

string file_name_of(const char* text) {
  const char* name = text;
  for (const char* p = text; *p != '\0'; ++p) {
    // Each separator moves the start just past itself, so "C:\a/b.txt" gives "b.txt" and a text
    // ending in a separator gives the empty name.
    if (*p == '/' || *p == ':' || *p == '\\') name = p + 1;
  }
  return string(name);
}

bool full_path(string& result, const char* text) {
  // The URL test has to come first, because normalising would fold the "//" after the scheme into
  // one slash.
  if (::file::is_web_address(string(text))) {
    result = text;
    return true;
  }
  string given(text);
  given.replace("\\", "/");
  std::filesystem::path p(given.c_str());
  if (p.is_relative()) {
    std::error_code error;
    const auto here = std::filesystem::current_path(error);
    if (error) return false;
    // An empty text counts as relative too and ends up as the current folder.
    p = here / p;
  }
  std::string normal = p.lexically_normal().string();
  // Normalising keeps a final slash, so "/w/docs/../a/" becomes "/w/a/" and is cut to "/w/a". The
  // size test keeps the root "/" whole.
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  result = string(normal.c_str());
  return true;
}

bool full_path(std::u16string& result, const char16_t* text) {
  if (text == nullptr) return false;
  const char16_t* scheme = text;
  while (*scheme == u' ' || *scheme == u'\t' || *scheme == u'\r' || *scheme == u'\n') ++scheme;
  const std::string narrow = platform::utf8_of_utf16(text);
  // Only the test sees the text without its leading white space. A URL is returned with that
  // space, and for any other path it stays part of the name.
  if (::file::is_web_address(string(platform::utf8_of_utf16(scheme).c_str()))) {
    result = text;
    return true;
  }
  string completed;
  if (!full_path(completed, narrow.c_str())) return false;
  result = platform::utf16_of_utf8(completed.c_str());
  return true;
}

bool full_path_260(char16_t* result, const char16_t* text) {
  constexpr std::size_t capacity = 260;
  if (result == nullptr) return false;
  if (text == nullptr) {
    result[0] = 0;
    return false;
  }
  std::u16string completed;
  // The strict comparison keeps one unit for the terminator: 259 units fit, 260 do not.
  if (full_path(completed, text) && completed.size() < capacity) {
    std::copy(completed.begin(), completed.end(), result);
    result[completed.size()] = 0;
    return true;
  }
  // As lstrcpyn: what fits of the input, terminated.
  std::size_t length = 0;
  while (length < capacity - 1 && text[length] != 0) ++length;
  std::copy(text, text + length, result);
  result[length] = 0;
  return false;
}

int file_name_of(const char16_t* text, char16_t* result) {
  constexpr std::size_t most = 2080;
  const char16_t* name = text != nullptr ? text : u"";
  for (const char16_t* p = name; *p != 0; ++p) {
    if (*p == u'/' || *p == u':' || *p == u'\\') name = p + 1;
  }
  std::size_t length = 0;
  while (name[length] != 0) ++length;
  if (result == nullptr) return static_cast<int>(length + 1);
  // At most 2,079 units and the terminator are copied, and a longer name is cut while the answer
  // is still 0. The length query above is not capped, so a name of 3,000 units answers 3,001
  // there.
  const std::size_t copied = length < most - 1 ? length : most - 1;
  std::copy(name, name + copied, result);
  result[copied] = 0;
  return 0;
}

bool file_system::get_status(const char* path, ::file::file_status& status) {
  string full;
  if (!windows::full_path(full, path)) {
    status.m_full_path.clear();
    return false;
  }
  // Stored before the lookup, so a missing file still leaves its full path here while the other
  // fields keep their old values.
  status.m_full_path = full;
  platform::descriptor_status found;
  if (!platform::get_path_status(full.c_str(), found)) return false;
  const DWORD attributes = GetFileAttributesA(full.c_str());
  // The mask drops FILE_ATTRIBUTE_NORMAL (0x80), so a file without other attributes reads as 0.
  // set_status turns that 0 back into FILE_ATTRIBUTE_NORMAL.
  status.m_attribute = attributes == INVALID_FILE_ATTRIBUTES ? 0 : static_cast<byte>(attributes & 0x7F);
  status.m_size = found.size;
  status.m_mtime = datetime::time(found.modified);
  status.m_ctime = datetime::time(found.changed != 0 ? found.changed : found.modified);
  status.m_atime = datetime::time(found.accessed != 0 ? found.accessed : found.modified);
  return true;
}

result_pointer file_system::set_status(const char* path, const ::file::file_status& status) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) throw_status_error(get_app(), path);
  const DWORD current = attributes & 0x7F;
  const DWORD wanted = status.m_attribute & 0x7F;
  const bool was_read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  const bool change = wanted != current;
  // A read-only file takes new times only once it can be written.
  if (change && was_read_only && !SetFileAttributesA(path, wanted != 0 ? wanted : FILE_ATTRIBUTE_NORMAL)) {
    throw_status_error(get_app(), path);
  }
  // The last-write time decides for all three: when it is 0 the file is not opened, and creation
  // and access times are not applied even if they are set.
  if (status.m_mtime.get_time() != 0) {
    const FILETIME modified = status_file_time(status.m_mtime), accessed = status_file_time(status.m_atime),
                   created = status_file_time(status.m_ctime);
    const HANDLE file =
        CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return status_failure(get_app(), path);
    const BOOL set = SetFileTime(file, status.m_ctime.get_time() != 0 ? &created : nullptr,
                                 status.m_atime.get_time() != 0 ? &accessed : nullptr, &modified);
    // Kept because CloseHandle can replace the last error; it is put back below so that the
    // failure reports what SetFileTime met.
    const DWORD error = GetLastError();
    const BOOL closed = CloseHandle(file);
    if (!set) {
      SetLastError(error);
      return status_failure(get_app(), path);
    }
    if (!closed) return status_failure(get_app(), path);
  }
  // A file that was writable gets its attributes last. Going from 0x20 to 0x21, the times are
  // written while the file can still be opened for writing, and only then does it become
  // read-only.
  if (change && !was_read_only && !SetFileAttributesA(path, wanted != 0 ? wanted : FILE_ATTRIBUTE_NORMAL)) {
    return status_failure(get_app(), path);
  }
  return result_pointer();
}

bool file_system::full_path(string& result, const char* text) { return windows::full_path(result, text); }

int file_system::get_file_name(const char* path, string& name) {
  name = file_name_of(path);
  return 0;
}

void file_system::get_module_path(void* module, string& path) {
  path = short_path(::dir::module_file_path(module).c_str());
}

bool file_system::update_module_paths() {
  string executable;
  get_module_path(nullptr, executable);
  string framework;
  get_module_path(GetModuleHandleA("dorv.dll"), framework);
  set_module_paths(::file::path(executable), ::file::path(framework));
  // The answer depends on the executable's path alone, and both paths have been stored by now even
  // if it is empty.
  return executable.has_char();
}

var file_system::length(const char* path) {
  const int64 size = ::file::system::length(::file::path(string(path)), get_app());
  var answer;
  // A negative size stands for a length that could not be told. An empty file answers the number
  // 0, not null.
  if (size < 0) {
    answer.set_type(var::type_null, false);
    return answer;
  }
  answer = static_cast<::uint64>(size);
  return answer;
}

bool file_system::get_last_write_time(FILETIME& time, const char* path) {
  platform::descriptor_status found;
  if (!platform::get_path_status(path, found)) return false;
  constexpr ::uint64 seconds_1601_to_1970 = 11644473600ull;
  // The offset is added while both values are still whole seconds, so the result is a multiple of
  // 10,000,000.
  const ::uint64 ticks = (static_cast<::uint64>(found.modified) + seconds_1601_to_1970) * 10000000ull;
  time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return true;
}

bool file_system::last_write_time(uint64& time, const ::file::path& p) {
  FILETIME found{};
  if (!get_last_write_time(found, p.c_str())) return false;
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // 0x019DB1DE and 0xD53E8000 join to 0x019DB1DED53E8000, the start of 1970.
  time = static_cast<uint64>(found.dwHighDateTime) << 32 | found.dwLowDateTime;
  return true;
}

bool file_system::get_last_write_time(datetime::time& time, const char* path) {
  platform::descriptor_status found;
  if (!platform::get_path_status(path, found)) return false;
  time = datetime::time(found.modified);
  return true;
}

}  // namespace windows

namespace windows::zorth {

// Virtual bases are constructed by the most derived class, so the application is passed to each of
// them here.
file_system::file_system(quelm::application* app) : object(app), ::file::system(app), ::windows::file_system(app) {}
file_system::~file_system() = default;

string file_system::file_digest(::file::file& source) { return ::file::hex_digest_of(source, "WHIRLPOOL"); }

string file_system::file_md5(const ::file::path& p, quelm::application* app) { return digest_of_path(p, "MD5", app); }

smart_pointer<::file::file> file_system::open_for_write(const ::file::path& p, quelm::application* app) {
  quelm::system* owner = app != nullptr ? app->get_system() : nullptr;
  const ::file::path folder = p.folder();
  if (folder.has_char()) {
    // Without an application, or without a folder service in its system, the folders are created
    // directly.
    if (owner != nullptr && owner->m_pdir_system.is_set()) {
      owner->m_pdir_system->mk(folder, app);
    } else {
      ::dir::create_folders(folder);
    }
  }
  constexpr ::file::open_flags flags = ::file::open_binary | ::file::open_create | ::file::open_write;
  smart_pointer<::file::file> made;
  if (app != nullptr && app->file.is_set()) {
    made = app->file->get_file(var(p.str()), flags);
  } else {
    made = get_file(p, flags, app);
  }
  if (made.is_null()) ::file::throw_file_exception(app, 0, -1, p.c_str());
  return made;
}

smart_pointer<::file::file> file_system::create_file(const ::file::path& p, quelm::application* app) {
  // The call is virtual, so overriding open_for_write changes file creation as well.
  return open_for_write(p, app);
}

bool file_system::exists(const ::file::path& p, quelm::application* app) {
  if (!p.str().begins("uifs://")) return ::file::system::exists(p, app);
  return user_file_exists(p, app);
}

dir::dir(quelm::application* app) : object(app), ::file::dir::system(app), ::windows::dir(app) {}
dir::~dir() = default;

bool dir::is_by_kind(bool& is_folder, const ::file::path&, quelm::application*) {
  is_folder = false;
  return false;
}

}  // namespace windows::zorth
