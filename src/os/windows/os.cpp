// The operating-system service over XDG desktop conventions, systemd user units and /proc.
#include "os/windows/os.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "filesystem/dir_locations.h"
#include "multithreading/process_command_line.h"
#include "object_model/whole_file.h"
#include "os/windows/file_errors.h"
#include "os/windows/file_operations.h"
#include "os/windows/process.h"
#include "os/windows/process_operations.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_files.h"
#include "platform/kernel/kernel_process.h"
#include "platform/kernel/kernel_text.h"
#include "platform/services/credentials.h"
#include "platform/services/service_manager.h"
#include "quelm/application.h"
#include "streams/file_failure.h"
#include "streams/file_status.h"
#include "text/escape.h"
#include "text/parse/c_string.h"
#include "text/str.h"
#include "text/string_convert.h"

namespace stdfs = std::filesystem;

namespace windows {
namespace {

// Serves a Windows-style system interface from a Linux desktop. Autostart entries, file types and
// services are kept as desktop files, MIME packages and systemd user units: helpers build the
// text, write_file stores it, and run_program then calls the tool that makes it take effect, whose
// exit code decides the result. Lookups read the same kinds of files back through data_dirs.
// Process control and file times go through the platform's kernel calls instead. Failures mostly
// answer false, often with the last error set, while set_file_status throws.
constexpr strsize kAccountLimit = 852;   // characters, terminator included, as the service manager takes them
constexpr strsize kPasswordLimit = 257;

std::string env(const char* name) {
  string value;
  return str::get_environment_variable(value, name) ? std::string(value.c_str()) : std::string();
}

std::string xdg_home(const char* variable, const char* fallback) {
  const std::string value = env(variable);
  // A relative value is passed over, as the XDG rules ask: with HOME at /home/u and
  // XDG_CONFIG_HOME at "conf" the result is /home/u/.config. Without HOME it is empty.
  if (!value.empty() && value[0] == '/') return value;
  const std::string home = env("HOME");
  return home.empty() ? std::string() : home + "/" + fallback;
}

std::string config_home() { return xdg_home("XDG_CONFIG_HOME", ".config"); }
std::string data_home() { return xdg_home("XDG_DATA_HOME", ".local/share"); }

std::vector<std::string> data_dirs() {
  // The user's folder comes first, and mime_type_of and find_desktop_file stop at the first hit,
  // so a user's entry hides a system one of the same name.
  std::vector<std::string> dirs{data_home()};
  std::string list = env("XDG_DATA_DIRS");
  if (list.empty()) list = "/usr/local/share:/usr/share";
  // Empty and relative parts are left out: "/a::b:/c" adds "/a" and "/c". Setting begin to end + 1
  // passes the size after the last part, which ends the loop.
  for (std::size_t begin = 0; begin <= list.size();) {
    std::size_t end = list.find(':', begin);
    if (end == std::string::npos) end = list.size();
    if (end > begin && list[begin] == '/') dirs.push_back(list.substr(begin, end - begin));
    begin = end + 1;
  }
  return dirs;
}

// Whole-file writes go through a temporary file in the same folder and a rename.
bool write_file(const stdfs::path& path, const std::string& text) {
  return write_file_contents(path.c_str(), text.data(), static_cast<int64>(text.size()));
}

// A name usable as one file name: letters, digits, '-', '_' and '.' (not first) kept, the rest '_'.
std::string file_safe(const char* name) {
  std::string out;
  for (const char* p = name != nullptr ? name : ""; *p != 0; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // Different names can meet in one file name: "a b" and "a_b" both give "a_b", and "../x" gives
    // "_._x".
    out += str::is_alnum(static_cast<char>(c)) || c == '-' || c == '_' || (c == '.' && !out.empty()) ? static_cast<char>(c) : '_';
  }
  return out;
}

std::string lower(std::string text) {
  str::make_lower(text);
  return text;
}

std::string mime_type_of(const char* extension) {
  // The extension comes without its dot. A glob is compared as plain text, in lower case, and not
  // matched as a pattern, and the first equal one wins.
  const std::string pattern = "*." + lower(extension != nullptr ? extension : "");
  for (const std::string& dir : data_dirs()) {
    const std::string globs = whole_file_text((stdfs::path(dir) / "mime/globs2").c_str());
    std::size_t begin = 0;
    while (begin < globs.size()) {
      std::size_t end = globs.find('\n', begin);
      if (end == std::string::npos) end = globs.size();
      const std::string line = globs.substr(begin, end - begin);
      begin = end + 1;
      const std::size_t c1 = line.find(':');
      const std::size_t c2 = c1 == std::string::npos ? c1 : line.find(':', c1 + 1);
      if (c2 == std::string::npos || line[0] == '#') continue;
      // A line has the form weight:type:glob with optional flags: in "50:text/plain:*.txt" the
      // colons are at 2 and 13, so the type is the 10 characters from 3 on.
      std::string glob = line.substr(c2 + 1);
      glob = glob.substr(0, glob.find(':'));
      if (lower(glob) == pattern) return line.substr(c1 + 1, c2 - c1 - 1);
    }
  }
  return std::string();
}

stdfs::path find_desktop_file(const std::string& id) {
  for (const std::string& dir : data_dirs()) {
    const stdfs::path path = stdfs::path(dir) / "applications" / id;
    std::error_code error;
    if (stdfs::is_regular_file(path, error)) return path;
  }
  return stdfs::path();
}

std::string windows_line(const std::vector<std::string>& arguments, std::size_t from) {
  std::string line;
  // A space goes before each argument, the first included; get_default_browser cuts that one off.
  for (std::size_t i = from; i < arguments.size(); ++i) {
    line += ' ';
    line += ::process::quote_argument(arguments[i].c_str()).c_str();
  }
  return line;
}

// The first command exits with a nonzero code for a degraded manager too, so it just has to run;
// the second one answers 0 when the manager can be reached.
bool systemd_user_running() { return run_program({"systemctl", "--user", "is-system-running"}) >= 0 &&
                                     run_program({"systemctl", "--user", "show-environment"}) == 0; }

// A text on one unit line: line breaks would start lines of their own (an ExecStartPre= of the
// caller's choosing, say), and '%' starts a specifier.
std::string unit_text_of(const char* text) {
  std::string out;
  for (const char* p = text; *p != 0; ++p) {
    // A backslash at the end of a unit line would join the next line to it, so it becomes a space
    // as well.
    if (*p == '\n' || *p == '\r' || *p == '\\') out += ' ';
    else if (*p == '%') out += "%%";
    else out += *p;
  }
  return out;
}

// The systemctl calls below name the unit file_safe(name) + ".service", so the path has to end in
// that same name.
stdfs::path unit_path(const char* name) { return platform::service_unit_path(name); }

// A run-once entry has a file of its own beside the entry of the same name that runs every time,
// as the two lists are apart on Windows.
bool run_entry(const stdfs::path& folder, const char* name, const char* command, bool set, bool once = false) {
  if (name == nullptr || *name == 0 || folder.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const stdfs::path path = folder / (file_safe(name) + (once ? ".run-once.desktop" : ".desktop"));
  std::error_code error;
  // Removing an entry that is not there answers false, since remove tells whether a file went
  // away.
  if (!set) return stdfs::remove(path, error) && !error;
  std::vector<std::string> arguments = split_arguments(command);
  if (arguments.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (once) arguments = run_once_arguments(path.string(), arguments);
  return write_file(path, "[Desktop Entry]\nType=Application\nName=" + std::string(name) + "\nExec=" +
                              desktop_exec_of(arguments) + "\nX-GNOME-Autostart-enabled=true\n");
}

std::string machine_autostart_folder() {
  const std::string dirs = env("XDG_CONFIG_DIRS");
  // The first folder of the list is used: "/a:/b" gives "/a/autostart". When there is no colon,
  // substr takes the whole text.
  std::string first = dirs.substr(0, dirs.find(':'));
  if (first.empty() || first[0] != '/') first = "/etc/xdg";
  return first + "/autostart";
}

std::string user_autostart_folder() {
  const std::string home = config_home();
  return home.empty() ? std::string() : home + "/autostart";
}

bool access_ok(const stdfs::path& path) {
  std::error_code error;
  const stdfs::perms p = stdfs::status(path, error).permissions();
  return !error && (p & (stdfs::perms::owner_exec | stdfs::perms::group_exec | stdfs::perms::others_exec)) != stdfs::perms::none;
}

std::string current_user() {
  char user[256] = {};
  DWORD size = sizeof user;
  return GetUserNameA(user, &size) ? std::string(user) : std::string();
}

bool unsupported() {
  SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}

}  // namespace

// ---- helpers -----------------------------------------------------------------------------------

std::vector<std::string> split_arguments(const char* command_line) {
  std::vector<std::string> out;
  if (command_line == nullptr || *command_line == 0) return out;
  int count = 0, characters = 0;
  // The first pass measures, the second fills the two buffers. The loop stops one short of count,
  // whose last entry is the closing null, so "a b" counted as 3 gives two arguments.
  str::split_command_line(command_line, nullptr, nullptr, count, characters);
  std::vector<char*> argv(static_cast<std::size_t>(count) + 1, nullptr);
  std::vector<char> buffer(static_cast<std::size_t>(characters) + 1, '\0');
  str::split_command_line(command_line, argv.data(), buffer.data(), count, characters);
  for (int i = 0; i + 1 < count && argv[static_cast<std::size_t>(i)] != nullptr; ++i) out.emplace_back(argv[static_cast<std::size_t>(i)]);
  return out;
}

std::string desktop_exec_of(const std::vector<std::string>& arguments) {
  std::string exec;
  for (const std::string& argument : arguments) {
    std::string quoted;
    bool needs_quotes = argument.empty();
    for (const char c : argument) {
      // The characters escaped with a backslash are all in this list too, so an escape stands
      // inside quotes and nowhere else. '%' is doubled because a single one starts a field code.
      if (std::string(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string::npos) needs_quotes = true;
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c == '%' ? std::string("%%") : std::string(1, c);
    }
    std::string field = needs_quotes ? "\"" + quoted + "\"" : quoted;
    // The string escapes of the key file come on top of the quoting.
    std::string escaped;
    // Two layers result: a$b is quoted as "a\$b" and written as "a\\$b", which a reader of the key
    // undoes in reverse order.
    for (const char c : field) escaped += c == '\\' ? std::string("\\\\") : c == '\n' ? std::string("\\n") : std::string(1, c);
    exec += (exec.empty() ? "" : " ") + escaped;
  }
  return exec;
}

std::string unit_exec_of(const std::vector<std::string>& arguments) {
  std::string exec;
  for (const std::string& argument : arguments) {
    // Quotes go around every argument here, and systemd reads C-style escapes inside them. '%' and
    // '$' are doubled since they start a specifier and a variable: 5% of $x becomes "5%% of $$x".
    std::string quoted = "\"";
    for (const char c : argument) {
      if (c == '"' || c == '\\') quoted += '\\';
      if (c == '\n') quoted += "\\n";
      else if (c == '%') quoted += "%%";
      else if (c == '$') quoted += "$$";
      else quoted += c;
    }
    exec += (exec.empty() ? "" : " ") + quoted + "\"";
  }
  return exec;
}

std::string unit_file_of(const char* name, const char* display_name, const std::vector<std::string>& arguments) {
  const char* description = display_name != nullptr && *display_name != 0 ? display_name : name;
  // default.target is the hook that enable uses: without the [Install] part the unit could not be
  // enabled to start with the user's manager.
  return "[Unit]\nDescription=" + unit_text_of(description != nullptr ? description : "") +
         "\n\n[Service]\nType=simple\nExecStart=" + unit_exec_of(arguments) +
         "\n\n[Install]\nWantedBy=default.target\n";
}

// With sh -c the word after the script is $0 and the rest are $@, so the entry's path and the
// command reach the shell as separate words, and the script text stays the same whatever they
// hold.
std::vector<std::string> run_once_arguments(const std::string& entry, const std::vector<std::string>& command) {
  // The command runs only once its entry is gone, so it can never start twice: an entry the user
  // may not remove (a machine-wide one) starts nothing for that user.
  std::vector<std::string> arguments{"/bin/sh", "-c", "rm -f -- \"$0\" && exec \"$@\"", entry};
  arguments.insert(arguments.end(), command.begin(), command.end());
  return arguments;
}

std::string browser_id_of(const std::string& desktop_id) {
  // Case is folded first. "firefox-esr.desktop" gives "firefox"; an id that none of the tests
  // knows loses its ending, so "org.web.desktop" gives "org.web".
  const std::string id = lower(desktop_id);
  if (id.find("zelq_app_dorv_tessil") != std::string::npos) return "tessil";
  if (str::istarts_with(id, "firefox")) return "firefox";
  if (str::istarts_with(id, "google-chrome") || str::istarts_with(id, "chromium") || str::istarts_with(id, "chrome"))
    return "chrome";
  if (str::istarts_with(id, "opera")) return "opera";
  if (str::istarts_with(id, "vivaldi")) return "vivaldi";
  if (str::istarts_with(id, "microsoft-edge")) return "edge";
  return id.empty() ? std::string() : id.substr(0, id.rfind(".desktop"));
}

// Answers the exit code of the program, or -1 when it could not be started or ran past timeout_ms;
// systemd_user_running takes a code from 0 up as a sign that it ran. output is written just when
// the program ended by itself.
int run_program(const std::vector<std::string>& arguments, std::string* output, uint32 timeout_ms) {
  if (arguments.empty()) return -1;
  string line = ::process::quote_program(arguments[0].c_str());
  for (std::size_t i = 1; i < arguments.size(); ++i) line += string(" ") + ::process::quote_argument(arguments[i].c_str());
  process child;
  if (!child.create(line.c_str(), true, nullptr, 50)) return -1;
  const ULONGLONG start = GetTickCount64();
  std::string text;
  uint32 code = STILL_ACTIVE;
  for (;;) {
    // Reading while waiting keeps the output pipe from filling up, which would block the child and
    // leave the loop waiting for its timeout.
    text += child.read().c_str();
    if (child.has_exited(&code)) break;
    if (GetTickCount64() - start > timeout_ms) {
      child.terminate();
      return -1;
    }
    Sleep(5);
  }
  // What the child wrote between the last read and its exit is still to be fetched.
  text += child.read().c_str();
  if (output != nullptr) *output = text;
  return static_cast<int>(code);
}

// ---- os ----------------------------------------------------------------------------------------

os::os(quelm::application* app) : object(app), ::quelm::os(app) {}

bool os::reboot() {
  // This folder exists when systemd is the running init system; without it systemctl could not
  // carry the request out.
  if (!stdfs::exists("/run/systemd/system")) return unsupported();
  return run_program({"systemctl", "reboot"}) == 0;
}

bool os::shutdown(bool power_off) {
  if (!stdfs::exists("/run/systemd/system")) return unsupported();
  return run_program({"systemctl", power_off ? "poweroff" : "halt"}) == 0;
}

string os::get_process_module_path(uint32 id) {
  const string path = get_process_path(id);
  return path.is_empty() ? string(":<unknown>") : path;
}

bool os::find_process_by_path(const char* path, uint32& id) {
  array<uint32> ids;
  if (get_processes_by_path(path, ids, true).get_size() == 0) return false;
  id = ids[0];
  return true;
}

bool os::find_process_by_title(const char* title, uint32& id) {
  const std::string wanted = title != nullptr ? title : "";
  for (const DWORD pid : platform::process_ids()) {
    if (pid == GetCurrentProcessId()) continue;
    const stdfs::path path = get_process_module_path(pid).c_str();
    // The title is compared with the name of the program file without its ending, case included:
    // /usr/bin/view.bin answers to "view". The calling process is passed over, so it does not find
    // itself.
    if (path.stem().string() == wanted) {
      id = pid;
      return true;
    }
  }
  return false;
}

bool os::terminate_processes(const char* title) {
  uint32 id = 0;
  bool found = false;
  // The search starts afresh after each closed process, with 20 ms for it to go away. The result
  // is false when no match is left and true when close_or_kill_process answered 0 for one.
  while ((found = find_process_by_title(title, id))) {
    if (platform::close_or_kill_process(id, 0) == 0) break;
    Sleep(20);
  }
  return found;
}

string os::get_module_path(void* module) {
  std::u16string buffer(1024, u'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(static_cast<HMODULE>(module), buffer.data(), static_cast<DWORD>(buffer.size()));
    // A result as large as the buffer means the path was cut, so the buffer grows by 1,024 units
    // and the call is repeated. A failure returns 0 and gives an empty string.
    if (n < buffer.size()) return string(platform::utf8_of_utf16(buffer.c_str(), n).c_str());
    buffer.resize(buffer.size() + 1024);
  }
}

bool os::terminate_process(uint32 process_id) {
  const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, process_id);
  if (process == nullptr) return false;
  const BOOL ended = TerminateProcess(process, static_cast<UINT>(-1));
  // CloseHandle could change the last error, so it is kept over the call and put back for a failed
  // termination.
  const DWORD error = GetLastError();
  CloseHandle(process);
  if (!ended) SetLastError(error);
  return ended != FALSE;
}

int32 os::get_process_ids(array<uint32>& ids) {
  ids.remove_all();
  for (const DWORD pid : platform::process_ids()) ids.add(pid);
  return ids.get_size();
}

uint32 os::get_current_process_id() { return GetCurrentProcessId(); }

namespace {
// A string key of the desktop's proxy settings (gsettings prints a GVariant text: the string in
// single quotes, or in double quotes when it holds one, with backslash escapes); empty when unset
// or unreadable.
std::string proxy_setting(const char* key) {
  std::string printed;
  if (run_program({"gsettings", "get", "org.gnome.system.proxy", key}, &printed) != 0) return std::string();
  const std::size_t open = printed.find_first_of("'\"");
  if (open == std::string::npos) return std::string();
  std::string value;
  for (std::size_t i = open + 1; i < printed.size(); ++i) {
    const char c = printed[i];
    // The closing quote has to be the same character as the opening one: "it's" in double quotes
    // keeps its apostrophe.
    if (c == printed[open]) return value;
    if (c == '\\' && i + 1 < printed.size()) {
      const char n = printed[++i];
      value += n == 'n' ? '\n' : n == 't' ? '\t' : n;
    } else {
      value += c;
    }
  }
  return std::string();  // no closing quote: not a text we read
}
}  // namespace

// The desktop's proxy settings stand for the connection settings: mode "auto" with an automatic
// configuration URL uses that URL, without one the desktop detects the proxy (WPAD).
bool os::is_proxy_auto_detect() {
  return proxy_setting("mode") == "auto" && proxy_setting("autoconfig-url").empty();
}

string os::get_proxy_auto_config_url() {
  return proxy_setting("mode") == "auto" ? string(proxy_setting("autoconfig-url").c_str()) : string();
}

bool os::set_machine_run(const char* name, const char* command, bool set) {
  return run_entry(machine_autostart_folder(), name, command, set);
}

bool os::set_user_run(const char* name, const char* command, bool set) {
  return run_entry(user_autostart_folder(), name, command, set);
}

bool os::set_machine_run_once(const char* name, const char* command, bool set) {
  return run_entry(machine_autostart_folder(), name, command, set, true);
}

bool os::set_user_run_once(const char* name, const char* command, bool set) {
  return run_entry(user_autostart_folder(), name, command, set, true);
}
// The browsers here load no NPAPI plug-ins any more, so there is nothing to register with.
bool os::register_browser_plugin() { return unsupported(); }

bool os::register_user_auto_start(const char* name, const char* command, bool set) {
  return set_user_run(name, command, set);
}

bool os::has_user_auto_start(const char* name) {
  // The file name has to match the one run_entry writes for an entry that runs at each login.
  // Desktop entries use Hidden=true for a deleted one, so that counts as absent.
  const std::string text = whole_file_text((stdfs::path(config_home()) / "autostart" / (file_safe(name) + ".desktop")).c_str());
  return !::quelm::desktop_entry_value(text, "Exec").empty() && ::quelm::desktop_entry_value(text, "Hidden") != "true";
}

bool os::get_open_with_list(string_array<>& list, const char* extension) {
  const std::string mime = mime_type_of(extension);
  // An extension without a known type is no failure: the list gains nothing and the answer is
  // true, which is why has_open_with_list looks at the count too.
  if (mime.empty()) return true;
  std::vector<std::string> seen;
  for (const std::string& dir : data_dirs()) {
    // The line breaks put between the files let a key on the first line of a later one be found,
    // as the search asks for one before the type. That also keeps a longer key ending in the same
    // text from matching.
    const std::string cache = whole_file_text((stdfs::path(dir) / "applications/mimeinfo.cache").c_str()) + "\n" +
                              whole_file_text((stdfs::path(dir) / "applications/mimeapps.list").c_str()) + "\n" +
                              whole_file_text((stdfs::path(config_home()) / "mimeapps.list").c_str());
    std::size_t at = 0;
    while ((at = cache.find("\n" + mime + "=", at)) != std::string::npos) {
      at += mime.size() + 2;
      const std::string apps = cache.substr(at, cache.find('\n', at) - at);
      for (std::size_t b = 0; b < apps.size();) {
        std::size_t e = apps.find(';', b);
        if (e == std::string::npos) e = apps.size();
        const std::string app = apps.substr(b, e - b);
        if (!app.empty() && std::find(seen.begin(), seen.end(), app) == seen.end()) {
          seen.push_back(app);
          list.add(app.c_str());
        }
        b = e + 1;
      }
    }
  }
  return true;
}

bool os::has_open_with_list(const char* extension) {
  string_array<> scratch;
  return get_open_with_list(scratch, extension) && scratch.get_size() > 0;
}

namespace {
std::string type_mime(const char* type_name) { return "application/x-zelq-" + lower(file_safe(type_name)); }
stdfs::path type_package(const char* type_name) {
  return stdfs::path(data_home()) / "mime/packages" / ("zelq-" + lower(file_safe(type_name)) + ".xml");
}
// The extensions the type's package names, in their order.
std::vector<std::string> package_extensions(const char* type_name) {
  std::vector<std::string> extensions;
  const std::string xml = whole_file_text(type_package(type_name).c_str());
  // This is the text write_package puts before an extension, so the two have to change together.
  const std::string open = "<glob pattern=\"*.";
  for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at)) {
    at += open.size();
    extensions.push_back(xml.substr(at, xml.find('"', at) - at));
  }
  return extensions;
}
bool write_package(const char* type_name, const std::vector<std::string>& extensions, const std::string& icon) {
  // Double-quoted attribute values and element text: "'" may stay.
  const auto attribute_text = [](const char* text) { return std::string(markup_escape(text, markup_attribute).c_str()); };
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                    "  <mime-type type=\"" + type_mime(type_name) + "\">\n"
                    "    <comment>" + attribute_text(type_name) + "</comment>\n";
  if (!icon.empty()) xml += "    <icon name=\"" + attribute_text(icon.c_str()) + "\"/>\n";
  for (const std::string& extension : extensions) {
    xml += "    <glob pattern=\"*." + attribute_text(extension.c_str()) + "\"/>\n";
  }
  xml += "  </mime-type>\n</mime-info>\n";
  // The database has to be rebuilt after the write: mime_type_of reads the generated globs2 file
  // and not the package.
  return write_file(type_package(type_name), xml) &&
         run_program({"update-mime-database", (stdfs::path(data_home()) / "mime").string()}) == 0;
}
std::string package_field(const char* type_name, const char* open, const char* close) {
  const std::string xml = whole_file_text(type_package(type_name).c_str());
  const std::size_t b = xml.find(open);
  if (b == std::string::npos) return std::string();
  const std::size_t start = b + std::strlen(open);
  return xml.substr(start, xml.find(close, start) - start);
}
}  // namespace

bool os::file_association_set(const char* extension, const char* type_name) {
  const std::string ext = extension != nullptr && extension[0] == '.' ? extension + 1 : (extension != nullptr ? extension : "");
  // The extension goes into a glob pattern and the package's XML: a plain name only.
  if (ext.empty() || ext.find_first_of("/*?[]\\<>&\"' \t\r\n") != std::string::npos || type_name == nullptr || *type_name == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The type keeps the extensions it had: one type may stand for several.
  std::vector<std::string> extensions = package_extensions(type_name);
  if (std::find(extensions.begin(), extensions.end(), ext) == extensions.end()) extensions.push_back(ext);
  // write_package replaces the whole file, so the icon set earlier is read out and passed in
  // again.
  return write_package(type_name, extensions, package_field(type_name, "<icon name=\"", "\""));
}

bool os::register_file_type(const char* extension, const char* type_name, const char* program, const char* parameters) {
  if (program == nullptr || *program == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The type has to be known before a program can be made its default, so this comes first. A
  // later failure leaves what was already written.
  if (!file_association_set(extension, type_name)) return false;
  std::string exec = desktop_exec_of({program});
  // The field code is added outside desktop_exec_of, which would double its '%'. With the program
  // /usr/bin/view and the parameters -r the line is "/usr/bin/view %f -r".
  exec += " %f";
  const std::vector<std::string> rest = split_arguments(parameters);
  if (!rest.empty()) exec += " " + desktop_exec_of(rest);
  const std::string id = "zelq-" + lower(file_safe(type_name)) + ".desktop";
  const std::string entry = "[Desktop Entry]\nType=Application\nName=" + std::string(type_name) + "\nExec=" + exec +
                            "\nMimeType=" + type_mime(type_name) + ";\nNoDisplay=true\n";
  if (!write_file(stdfs::path(data_home()) / "applications" / id, entry)) return false;
  return run_program({"xdg-mime", "default", id, type_mime(type_name)}) == 0;
}

bool os::get_file_type_open_command(const char* extension, string& type_name, string& program, string& arguments) {
  const std::string ext = extension != nullptr && extension[0] == '.' ? extension + 1 : (extension != nullptr ? extension : "");
  const std::string mime = mime_type_of(ext.c_str());
  // An unknown type is the one failure. From here on the type name is set, and a missing default
  // program just leaves program and arguments as they were.
  if (mime.empty()) return false;
  std::string name = mime;
  if (mime.rfind("application/x-zelq-", 0) == 0) {
    // The prefix has 19 characters. The rest is already folded, so it finds the same package file,
    // whose comment holds the name as it was registered.
    const std::string xml_name = mime.substr(19);
    const std::string comment = package_field(xml_name.c_str(), "<comment>", "</comment>");
    if (!comment.empty()) name = comment;
  }
  type_name = name.c_str();
  std::string id;
  if (run_program({"xdg-mime", "query", "default", mime}, &id) != 0) return true;
  // The tool ends its answer with a line break. For an answer of blanks alone the search gives
  // npos, and npos + 1 is 0, so everything goes.
  id.erase(id.find_last_not_of(" \n\r\t") + 1);
  const stdfs::path desktop = find_desktop_file(id);
  if (desktop.empty()) return true;
  const std::vector<std::string> parts = ::quelm::desktop_exec_arguments(::quelm::desktop_entry_value(whole_file_text(desktop.c_str()), "Exec"));
  if (parts.empty()) return true;
  program = parts[0].c_str();
  // Field codes right behind the program, such as %f, stand for the file and are skipped; "view %f
  // -r" gives " -r", with the space windows_line puts first.
  std::size_t from = 1;
  while (from < parts.size() && parts[from].size() == 2 && parts[from][0] == '%') ++from;
  arguments = windows_line(parts, from).c_str();
  return true;
}

bool os::set_default_icon(const char* type_name, const char* icon) {
  const std::vector<std::string> extensions = package_extensions(type_name);
  // A type without extensions has no package to put an icon into. An empty icon drops the element,
  // which takes an earlier icon away.
  if (extensions.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  return write_package(type_name, extensions, icon != nullptr ? icon : "");
}

namespace {
bool is_web_url(const std::string& url) {
  return (str::istarts_with(url, "http://") || str::istarts_with(url, "https://")) && url.size() > 8 &&
         url.find_first_of(" \t\r\n") == std::string::npos;
}
}  // namespace

bool os::open_url_in_new_window(const char* url) {
  const std::string text = url != nullptr ? url : "";
  if (!is_web_url(text)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return run_program({"xdg-open", text}) == 0;
}

bool safe_open_target(const char* path, std::string& target) {
  target = path != nullptr ? path : "";
  // Web pages, and documents given as file: URLs or local paths; no other scheme is handed on.
  std::error_code error;
  // A path holding a colon could be read as a scheme and is not accepted as a document, even when
  // the file exists.
  const bool document = str::istarts_with(target, "file://") ||
                        (!target.empty() && target.find(':') == std::string::npos && stdfs::exists(target, error));
  if (!is_web_url(target) && !document) return false;
  // xdg-open would take a leading '-' for an option: "-a.txt" becomes "./-a.txt".
  if (target[0] == '-') target = "./" + target;
  return true;
}

bool os::shell_open(const char* path) {
  std::string target;
  if (!safe_open_target(path, target)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return run_program({"xdg-open", target}) == 0;
}

bool os::create_service(const char* name, const char* display_name, const char* command_line, const char* account,
                        const char* password) {
  const std::vector<std::string> arguments = split_arguments(command_line);
  // The limits count the terminator, so 851 characters of account and 256 of password are the
  // longest accepted.
  if (name == nullptr || *name == 0 || arguments.empty() || str::length(account) >= kAccountLimit ||
      str::length(password) >= kPasswordLimit) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // A user unit runs as its user; another account is not ours to run as. The password is never
  // written anywhere.
  if (account != nullptr && *account != 0 && current_user() != account) return unsupported();
  // Asked before the unit is written, so that without a manager no file is left behind.
  if (!systemd_user_running()) return unsupported();
  if (!write_file(unit_path(name), unit_file_of(name, display_name, arguments))) return false;
  // The manager learns of the new file by the reload, so enable comes second. Enabling does not
  // start the unit; start_service does.
  return run_program({"systemctl", "--user", "daemon-reload"}) == 0 &&
         run_program({"systemctl", "--user", "enable", file_safe(name) + ".service"}) == 0;
}

bool os::remove_service(const char* name) {
  if (name == nullptr || *name == 0) return false;
  const stdfs::path path = unit_path(name);
  if (!stdfs::exists(path)) return true;
  // Disabling comes before the file goes, since its [Install] part names the links to take away;
  // --now stops a running unit too. Without a manager the file alone is removed.
  if (systemd_user_running()) run_program({"systemctl", "--user", "disable", "--now", file_safe(name) + ".service"});
  std::error_code error;
  stdfs::remove(path, error);
  if (systemd_user_running()) run_program({"systemctl", "--user", "daemon-reload"});
  return !error;
}

bool os::start_service(const char* name) {
  if (name == nullptr || *name == 0) return false;
  if (!systemd_user_running()) return unsupported();
  return run_program({"systemctl", "--user", "start", file_safe(name) + ".service"}) == 0;
}

bool os::stop_service(const char* name) {
  if (name == nullptr || *name == 0) return false;
  if (!systemd_user_running()) return unsupported();
  return run_program({"systemctl", "--user", "stop", file_safe(name) + ".service"}) == 0;
}

string os::get_service_name(quelm::application* app) {
  // An application without service settings, or a null one, gives a null cast and so no name; the
  // callers take the empty name as a refusal.
  auto* settings = dynamic_cast<quelm::service_settings*>(app);
  if (settings == nullptr) return string();
  const std::string id = settings->get_app_id().c_str();
  if (id.empty() || lower(id) == "krennet" || !settings->is_service()) return string();
  std::string name = settings->get_service_id().c_str();
  // Path separators cannot stay in a unit's file name: "a/b" becomes "a-b", from which
  // create_service_for_app derives the display name "a b" and the program "a_b".
  std::replace(name.begin(), name.end(), '/', '-');
  std::replace(name.begin(), name.end(), '\\', '-');
  return string(name.c_str());
}

bool os::create_service_for_app(quelm::application* app) {
  const std::string name = get_service_name(app).c_str();
  if (name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // Without a service manager of the user's nobody is asked for a password.
  if (!systemd_user_running()) return unsupported();
  // Not null here: get_service_name gives a name just when this cast succeeds.
  auto* settings = dynamic_cast<quelm::service_settings*>(app);
  std::string display = name, executable = name;
  std::replace(display.begin(), display.end(), '-', ' ');
  std::replace(executable.begin(), executable.end(), '-', '_');
  const std::string program = (stdfs::path(::dir::executable_folder().c_str()) / executable).string();
  std::string command = std::string(::process::quote_program(program.c_str()).c_str()) + " : service";
  if (settings->has_start_option("no_remote_simpledb")) command += " no_remote_simpledb";
  // Both start as empty strings, which create_service takes as no account given when no
  // credentials are needed.
  std::vector<char> account(kAccountLimit, '\0'), password(kPasswordLimit, '\0');
  if (settings->service_needs_credentials() &&
      !get_credentials_for_service(settings->get_service_id().c_str(), account.data(), account.size(),
                                   password.data(), password.size()))
    return false;
  const bool made = create_service(name.c_str(), display.c_str(), command.c_str(), account.data(), password.data());
  // The writes go through a volatile pointer so that the compiler cannot drop them as stores to
  // memory about to be freed.
  volatile char* wipe = password.data();
  for (std::size_t i = 0; i < password.size(); ++i) wipe[i] = 0;
  return made;
}

bool os::remove_service_for_app(quelm::application* app) {
  const string name = get_service_name(app);
  return !name.is_empty() && remove_service(name.c_str());
}

bool os::start_service_for_app(quelm::application* app) {
  const string name = get_service_name(app);
  return !name.is_empty() && start_service(name.c_str());
}

bool os::stop_service_for_app(quelm::application* app) {
  const string name = get_service_name(app);
  return !name.is_empty() && stop_service(name.c_str());
}

bool get_credentials_for_service(const char* service_id, char* account, std::size_t account_size, char* password,
                                 std::size_t password_size) {
  if (account == nullptr || password == nullptr || account_size == 0 || password_size == 0) return false;
  // account stays empty until the prompt has succeeded, so a failed call hands out no name.
  account[0] = 0;
  const std::string id = service_id != nullptr ? service_id : "";
  const std::string caption = "\"zelq : " + id + "\" Authentication";
  const std::string message = "The Service \"zelq : " + id +
                              "\" requires current user password for installing Windows Service.";
  const std::string user = current_user();
  if (user.empty() || user.size() >= account_size) return false;
  if (platform::prompt_for_password(caption.c_str(), message.c_str(), user.c_str(), password, password_size) !=
      NO_ERROR)
    return false;
  std::memcpy(account, user.c_str(), user.size() + 1);
  return true;
}

// The SSH server sets these variables for a login, and programs started from it inherit them.
bool os::is_remote_session() { return !env("SSH_CONNECTION").empty() || !env("SSH_CLIENT").empty(); }

namespace {
[[noreturn]] void throw_last_error(quelm::application* app, const char* path) {
  // Read before anything else can change the last error.
  const DWORD code = GetLastError();
  throw_os_error(app, path, static_cast<int>(code));
}

FILETIME file_time_of(const datetime::time& time) {
  // Seconds since 1970 become 100 ns steps since 1601: the added number is the distance between
  // the two. Time 1 gives 116444736010000000, split into its lower and upper 32 bits.
  const uint64 ticks = static_cast<uint64>(time.get_time() * 10000000LL + 116444736000000000LL);
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}
}  // namespace

void os::set_file_status(const char* path, const file::file_status& status) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) throw_last_error(get_app(), path);
  // Read-only is the one attribute with a counterpart here (the write permissions), and setting it
  // again changes nothing, so it is always set: before the times when the file cannot be written
  // now, else after them, so a file that becomes read-only is still opened for writing.
  const bool was_read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  // FILE_ATTRIBUTE_NORMAL stands for no attribute set, so it takes read-only away.
  const DWORD wanted = (status.m_attribute & FILE_ATTRIBUTE_READONLY) != 0 ? FILE_ATTRIBUTE_READONLY
                                                                            : FILE_ATTRIBUTE_NORMAL;
  if (was_read_only && !SetFileAttributesA(path, wanted)) throw_last_error(get_app(), path);
  const FILETIME created = file_time_of(status.m_ctime), modified = file_time_of(status.m_mtime),
                 accessed = file_time_of(status.m_atime);
  const HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw_last_error(get_app(), path);
  // A time of 0 in the status means no change: SetFileTime leaves alone what it gets a null
  // pointer for.
  const BOOL set = SetFileTime(file, status.m_ctime.get_time() != 0 ? &created : nullptr,
                               status.m_atime.get_time() != 0 ? &accessed : nullptr,
                               status.m_mtime.get_time() != 0 ? &modified : nullptr);
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (!set) {
    SetLastError(error);
    throw_last_error(get_app(), path);
  }
  if (!was_read_only && !SetFileAttributesA(path, wanted)) throw_last_error(get_app(), path);
}

bool os::list_system_wallpapers(quelm::wallpaper_list& list, bool wanted) {
  if (!wanted) return true;
  std::string folders = env("XDG_DATA_DIRS");
  if (folders.empty()) folders = "/usr/local/share:/usr/share";
  for (std::size_t begin = 0; begin <= folders.size();) {
    std::size_t end = folders.find(':', begin);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(begin, end - begin);
    begin = end + 1;
    if (folder.empty() || folder[0] != '/') continue;
    for (const char* name : {"backgrounds", "wallpapers"}) {
      const stdfs::path candidate = stdfs::path(folder) / name;
      std::error_code error;
      if (stdfs::is_directory(candidate, error)) list.add_folder(candidate.c_str(), true);
    }
  }
  return true;
}

bool os::resolve_shortcut(string& target, string& folder, string& arguments, const char* link, void* window) {
  const std::string path = link != nullptr ? link : "";
  std::error_code error;
  if (stdfs::is_symlink(path, error)) {
    // canonical follows a chain of links to the last target and fails for a broken one. A link of
    // this kind carries no arguments; other shortcuts go to the base class.
    const stdfs::path resolved = stdfs::canonical(path, error);
    if (error) return false;
    target = resolved.string().c_str();
    folder = resolved.parent_path().string().c_str();
    arguments = "";
    return true;
  }
  return ::quelm::os::resolve_shortcut(target, folder, arguments, link, window);
}

bool os::get_default_browser(string& id, string& path, string& parameters) {
  std::string desktop;
  if (run_program({"xdg-settings", "get", "default-web-browser"}, &desktop) != 0) return false;
  desktop.erase(desktop.find_last_not_of(" \n\r\t") + 1);
  if (desktop.empty()) return false;
  id = browser_id_of(desktop).c_str();
  const stdfs::path file = find_desktop_file(desktop);
  const std::vector<std::string> parts = ::quelm::desktop_exec_arguments(::quelm::desktop_entry_value(whole_file_text(file.c_str()), "Exec"));
  if (parts.empty()) return false;
  path = parts[0].c_str();
  std::vector<std::string> rest(parts.begin() + 1, parts.end());
  const std::string line = windows_line(rest, 0);
  // windows_line starts with a space, which is cut off; an empty line is kept apart because
  // substr(1) on it would throw.
  parameters = (line.empty() ? line : line.substr(1)).c_str();
  return true;
}

string os::get_app_path(const char* name) {
  std::string wanted = name != nullptr ? name : "";
  const std::string path_list = env("PATH");
  // The first pass looks for the name as given, the second for it without ".exe": Tool.exe is
  // sought through the whole of PATH before Tool. A name without that ending leaves after one
  // pass.
  for (int pass = 0; pass < 2; ++pass) {
    if (!wanted.empty() && wanted.find('/') == std::string::npos) {
      for (std::size_t b = 0; b <= path_list.size();) {
        std::size_t e = path_list.find(':', b);
        if (e == std::string::npos) e = path_list.size();
        const stdfs::path candidate = stdfs::path(path_list.substr(b, e - b)) / wanted;
        std::error_code error;
        // e > b passes over empty PATH entries, which would make the name relative to the current
        // folder.
        if (e > b && stdfs::is_regular_file(candidate, error) && access_ok(candidate)) return candidate.string().c_str();
        b = e + 1;
      }
    }
    // A Windows program name: the same name without ".exe".
    if (wanted.size() > 4 && lower(wanted.substr(wanted.size() - 4)) == ".exe") wanted.resize(wanted.size() - 4);
    else break;
  }
  return ::quelm::os::get_app_path(name);
}

std::string service_unit_path(const char* name) { return unit_path(name).string(); }

}  // namespace windows
