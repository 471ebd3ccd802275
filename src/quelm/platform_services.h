// Small services of the platform layer: the debug-output hook, path roots and known folders,
// command-line lookups, platform and configuration names, GUID texts, registry texts and thin
// UTF-8 wrappers of file, folder and time calls. None of them throws.
#pragma once

#include <ctime>
#include <string>

#include "filesystem/path.h"
#include "os/windows/file_operations.h"  // delete_file
#include "platform/com/com.h"
#include "platform/gdi/gdi.h"  // HICON
#include "platform/kernel/win_types.h"
#include "platform/registry/registry.h"
#include "text/string.h"

namespace quelm {
class application;
}

namespace windows {

// The debug-output hook writes UTF-8 texts converted to UTF-16 / as they are.
void set_debug_output_utf8();
void set_debug_output_ansi();

// The system's message text of an error code; empty when the code has none.
string get_error_text(uint32 error);

// The root of a path: "//server/share/" (either separator, in any mix) for a network path, else the
// text up to and including its first separator; a path without separators stays whole. `wide` gets
// the root's UTF-16 form.
string path_root(const std::u16string& path, std::u16string* wide = nullptr);

// A known folder (a CSIDL of platform/shell); empty on failure.
file::path get_known_folder(int csidl);
file::path get_profile_folder();

// "key=value" up to the next space; empty for "key ", a key ending the line or an absent key.
string get_command_line_parameter(const char* command_line, const char* key);
// The key's value; when it equals `text` byte for byte, the second key's value instead when that is
// present and not empty. Trimmed.
string get_command_line_parameter_or(const char* command_line, const char* key, const char* text,
                                     const char* second_key);
// The next token after white space: a double-quoted run (quotes dropped) or up to white space.
// `position` (when given) is set one past the token's last character.
string get_command_line_token(const char* text, const char** position);

string get_platform_name();
string get_configuration_name();
// Lower-cased; "x86"/"win32" give "Win32", "x64"/"amd64" give "x64".
string normalize_platform_name(const char* name);

// The default value of HKEY_CLASSES_ROOT\CLSID\<class id>\InProcServer32 (at most 260 bytes).
bool get_inproc_server(const char* class_id, string& out);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
string guid_text(const GUID& guid);
// A string value (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ); the registry's error code, 50 for other types.
LONG query_registry_text(HKEY key, const char* value_name, string& out);

// An empty or null value removes the variable.
bool set_environment_variable(const char* name, const char* value);

// Seconds and microseconds of the current time (whole milliseconds); answers 0.
int get_time_of_day(int64* seconds, int32* microseconds);
// The calendar fields of a UTC time; null on failure.
std::tm* to_utc_calendar(std::time_t time, std::tm* out);

// The temporary / current folder into `out`; its length, 0 on failure.
uint32 get_temp_folder(string& out);
uint32 get_current_folder(string& out);
bool create_folder(const char* path, SECURITY_ATTRIBUTES* security = nullptr);
uint32 get_file_attributes(const char* path);
HMODULE load_library(const char* path);

// The application's start-up record from the process's command line, the instance and the two
// further values of the program entry, handed to its set_main_init_data.
bool start_with_command_line(quelm::application* app, void* instance, void* previous_instance, int32 show_command);
// The icon of a file (ExtractIconW: an .ico file's; programs carry none here); null when none.
HICON extract_icon(void* instance, const char* file, uint32 index);

// The main window that owns the system's start-up error box.
void* get_global_pointer();
void set_global_pointer(void* pointer);

}  // namespace windows
