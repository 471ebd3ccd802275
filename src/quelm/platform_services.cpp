// The platform layer's small services.
#include "quelm/platform_services.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "object_model/exception/file_exception.h"
#include "object_model/module.h"
#include "platform/debug/debug.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_environment.h"
#include "platform/kernel/kernel_files.h"
#include "platform/kernel/kernel_text.h"
#include "platform/kernel/kernel_time.h"
#include "platform/kernel/kernel_utf16.h"
#include "platform/kernel/kernel_std_handles.h"
#include "platform/shell/shell.h"
#include "platform/shell/shell_icons.h"
#include "quelm/application.h"
#include "quelm/command_line.h"

namespace windows {

namespace {

// Gathers thin wrappers over the platform's calls, giving them UTF-8 or plain text arguments and
// string results. They cover debug output, path roots and folders, command-line parsing, registry
// reads, time, module loading and program start. Apart from the debug hook and one atomic pointer
// the functions share no state, so they can be called in any order. Failure is mostly told by an
// empty text, 0, false or null, and several leave the output argument untouched in that case.
void write_debug_utf8(const char* text) {
  // Needed because building a std::string from a null pointer is undefined.
  if (text == nullptr) return;
  OutputDebugStringW(platform::utf16_of_utf8(std::string(text)).c_str());
}

void write_debug_ansi(const char* text) { OutputDebugStringA(text); }

std::atomic<void*> g_global_pointer{nullptr};

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

void set_debug_output_utf8() { set_debug_output_hook(&write_debug_utf8); }

void set_debug_output_ansi() { set_debug_output_hook(&write_debug_ansi); }

string get_error_text(uint32 error) { return get_system_error_message(static_cast<int>(error)); }

// Finds the root by counting separators, without touching the disk. "C:\a\b" gives "C:\",
// "\\server\share\x" gives "\\server\share\", and a text with no separator is returned whole. The
// wide result is optional.
string path_root(const std::u16string& path, std::u16string* wide) {
  // The same bound as the copy the framework makes before it looks.
  const std::u16string text = path.substr(0, 1040);
  std::size_t end = text.size();
  std::size_t double_separator = std::u16string::npos;
  // Written as i + 1 < size because size - 1 would wrap for an empty text.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (is_separator(text[i]) && is_separator(text[i + 1])) {
      double_separator = i;
      break;
    }
  }
  auto next_separator = [&text](std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i) {
      if (is_separator(text[i])) return i;
    }
    return std::u16string::npos;
  };
  if (double_separator != std::u16string::npos) {
    // Skips the pair itself, then the server name; the separator after the share name ends the
    // root. If either is missing, the whole text is the root.
    const std::size_t server_end = next_separator(double_separator + 2);
    const std::size_t share_end = server_end == std::u16string::npos ? server_end : next_separator(server_end + 1);
    end = share_end == std::u16string::npos ? text.size() : share_end + 1;
  } else {
    const std::size_t first = next_separator(0);
    if (first != std::u16string::npos) end = first + 1;
  }
  const std::u16string root = text.substr(0, end);
  if (wide != nullptr) *wide = root;
  return string(platform::utf8_of_utf16(root.c_str(), root.size()).c_str());
}

file::path get_known_folder(int csidl) {
  std::string folder;
  if (!platform::known_folder(csidl, folder)) return file::path();
  return file::path(folder.c_str());
}

file::path get_profile_folder() { return get_known_folder(CSIDL_PROFILE); }

string get_command_line_parameter(const char* command_line, const char* key) {
  string value;
  if (!get_command_line_value(value, command_line, key)) return string();
  return value;
}

string get_command_line_parameter_or(const char* command_line, const char* key, const char* text,
                                     const char* second_key) {
  string value = get_command_line_parameter(command_line, key);
  // The second key is asked only when the first value equals the given text, with null counting as
  // empty. The comparison comes before the trim, so a value of blanks does not match an empty
  // text. A missing or empty second value leaves the first in place.
  if (value == (text != nullptr ? text : "")) {
    string second;
    if (get_command_line_value(second, command_line, second_key) && second.has_char()) value = second;
  }
  value.trim();
  return value;
}

// Cuts one token and reports where it stopped, so a caller can pass the position back in for the
// next one. For the text "a b" c, with the quotes around a b, the token is a b and the position is
// the blank before c. At the end of the text the token is empty and the position stays on the
// terminator.
string get_command_line_token(const char* text, const char** position) {
  if (text == nullptr) {
    if (position != nullptr) *position = nullptr;
    return string();
  }
  const char* p = text;
  while (is_blank(*p)) ++p;
  const char* begin = p;
  const char* end = p;
  if (*p == '"') {
    begin = ++p;
    while (*p != 0 && *p != '"') ++p;
    end = p;
    // Steps over the closing quote only if there is one; an unclosed quote ends at the terminator,
    // which must not be passed.
    if (*p == '"') ++p;
  } else {
    while (*p != 0 && !is_blank(*p)) ++p;
    end = p;
  }
  if (position != nullptr) *position = p;
  return string(begin, static_cast<strsize>(end - begin));
}

string get_platform_name() { return "Win32"; }

string get_configuration_name() { return "stage"; }

string normalize_platform_name(const char* name) {
  // Lowered first so that names match in any case; a name outside the two groups comes back in
  // lower case, "ARM" as "arm".
  string lowered = name != nullptr ? name : "";
  lowered.make_lower();
  if (lowered == "x86" || lowered == "win32") return "Win32";
  if (lowered == "x64" || lowered == "amd64") return "x64";
  return lowered;
}

bool get_inproc_server(const char* class_id, string& out) {
  if (class_id == nullptr) return false;
  const std::string subkey = std::string("CLSID\\") + class_id + "\\InProcServer32";
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  char buffer[261] = {};
  // One less than the buffer, because registry text need not be stored with its terminator and the
  // last byte is kept for adding one. A longer value makes the query fail, and the function
  // answers false.
  DWORD size = 260;
  DWORD type = 0;
  const LONG result = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  buffer[size < 260 ? size : 260] = 0;
  out = buffer;
  return true;
}

string guid_text(const GUID& guid) {
  // The text is 38 characters: 32 digits, 4 hyphens and 2 braces, plus the terminating zero.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), static_cast<unsigned>(guid.Data2),
                static_cast<unsigned>(guid.Data3), guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

LONG query_registry_text(HKEY key, const char* value_name, string& out) {
  DWORD type = 0;
  DWORD size = 0;
  // With no buffer this call only reports type and size, so the type is checked and the buffer
  // sized before any data is copied.
  LONG result = RegQueryValueExA(key, value_name, nullptr, &type, nullptr, &size);
  if (result != ERROR_SUCCESS) return result;
  if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return static_cast<LONG>(ERROR_NOT_SUPPORTED);
  char* buffer = out.get_buffer(static_cast<strsize>(size) + 1);
  DWORD got = size;
  // The value can change between the two calls; got carries the capacity in, so a value that has
  // grown fails here instead of overrunning the buffer.
  result = RegQueryValueExA(key, value_name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &got);
  if (result != ERROR_SUCCESS) {
    // The buffer must be released on this path too; length 0 leaves the caller an empty text.
    out.release_buffer(0);
    return result;
  }
  // Adds a terminator in the extra byte in case the stored text has none. The length is then taken
  // up to the first zero, so a REG_MULTI_SZ value yields its first string.
  buffer[got <= size ? got : size] = 0;
  // The stored size counts the terminator of a text.
  out.release_buffer(static_cast<strsize>(std::strlen(buffer)));
  return result;
}

bool set_environment_variable(const char* name, const char* value) {
  // "name=" with nothing after it removes the variable, as the run-time's setter does.
  return SetEnvironmentVariableA(name, value != nullptr && *value != 0 ? value : nullptr) != FALSE;
}

int get_time_of_day(int64* seconds, int32* microseconds) {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // The two 32-bit halves are joined after widening the high one, since shifting it by 32 in its
  // own type would be undefined.
  const uint64 ticks = (static_cast<uint64>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // 100-nanosecond ticks since 1601; the Unix epoch is 11 644 473 600 seconds later.
  const uint64 milliseconds = ticks / 10000 - 11644473600000ull;
  if (seconds != nullptr) *seconds = static_cast<int64>(milliseconds / 1000);
  // The clock is cut to whole milliseconds, so this is a multiple of 1000: 1500 ms gives 1 second
  // and 500000 microseconds.
  if (microseconds != nullptr) *microseconds = static_cast<int32>(milliseconds % 1000) * 1000;
  return 0;
}

std::tm* to_utc_calendar(std::time_t time, std::tm* out) {
  if (out == nullptr || !platform::gmtime64(static_cast<std::int64_t>(time), out)) return nullptr;
  return out;
}


uint32 get_temp_folder(string& out) {
  char buffer[2080] = {};
  const DWORD length = GetTempPathA(sizeof buffer, buffer);
  // When the buffer is too small the call answers the size it needs, so a length at or above the
  // buffer's size means no path was written.
  if (length == 0 || length >= sizeof buffer) return 0;
  out = buffer;
  return length;
}

uint32 get_current_folder(string& out) {
  char buffer[2080] = {};
  const DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
  // The same rule as for the temporary folder: 0 is a failure, a large length is a buffer too
  // small, and out is left alone in both cases.
  if (length == 0 || length >= sizeof buffer) return 0;
  out = buffer;
  return length;
}

bool create_folder(const char* path, SECURITY_ATTRIBUTES* security) {
  return path != nullptr && CreateDirectoryA(path, security) != FALSE;
}

uint32 get_file_attributes(const char* path) {
  // Null answers the value the platform call itself uses for failure, so callers need one test.
  return path != nullptr ? GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
}

HMODULE load_library(const char* path) { return path != nullptr ? LoadLibraryA(path) : nullptr; }

bool start_with_command_line(quelm::application* app, void* instance, void* previous_instance, int32 show_command) {
  if (app == nullptr) return false;
  auto* data = new quelm::main_init_data;
  // Taken from the wide command line and converted, so characters outside the ANSI code page
  // survive as UTF-8.
  data->command_line = platform::utf8_of_utf16(GetCommandLineW()).c_str();
  data->module_instance = instance;
  data->previous_instance = previous_instance;
  data->show_command = show_command;
  return app->set_main_init_data(data);
}

HICON extract_icon(void* instance, const char* file, uint32 index) {
  if (file == nullptr) return nullptr;
  return ExtractIconW(static_cast<HINSTANCE>(instance), platform::utf16_of_utf8(std::string(file)).c_str(), index);
}

void* get_global_pointer() { return g_global_pointer.load(); }

// The default ordering makes whatever was written before the store visible to a thread that loads
// this pointer. The slot does not own the object, so replacing the pointer frees nothing.
void set_global_pointer(void* pointer) { g_global_pointer.store(pointer); }

}  // namespace windows
