// The operating-system interface's base answers.
#include "os/os.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "filesystem/path.h"
#include "multithreading/process_command_line.h"
#include "object_model/exception/exception.h"
#include "object_model/whole_file.h"
#include "quelm/common_strings.h"
#include "text/str.h"

namespace quelm {

namespace {

// Provides the base behaviour of the operating-system interface together with helpers that work
// without a platform layer: collecting images from folders and reading desktop entries. Many of
// the os methods merely throw or give a neutral answer, to be overridden. The real work is in
// resolve_shortcut, which reads a ".desktop" file whole, picks values with desktop_entry_value,
// splits the Exec value with desktop_exec_arguments and joins the remaining arguments again.
// wallpaper_list::add_folder starts a recursive walk that remembers the folders it has visited.
bool is_image_name(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  // The extensions below are in lower case, so ".JPG" matches only after this.
  str::make_lower(extension);
  static const char* const images[] = {".jpg", ".jpeg", ".png", ".bmp", ".gif", ".webp", ".svg", ".tif", ".tiff"};
  return std::find(std::begin(images), std::end(images), extension) != std::end(images);
}

void add_images(const std::filesystem::path& folder, bool recursive, std::set<std::filesystem::path>& walked,
                string_array<>& images, int32& added) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path real = fs::canonical(folder, error);
  // The canonical path is the same however a folder was reached, so a link back to a parent ends
  // here instead of recursing for ever. A folder that cannot be resolved adds nothing.
  if (error || !walked.insert(real).second) return;
  std::vector<fs::path> files, folders;
  // An error while listing ends the loop, but the entries found until then are still added.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // Each entry has its own error code: one that cannot be examined is skipped without ending the
    // listing.
    std::error_code kind;
    if (it->is_directory(kind)) folders.push_back(it->path());
    else if (it->is_regular_file(kind) && is_image_name(it->path())) files.push_back(it->path());
  }
  // Directory iteration has no set order, so sorting makes the result repeatable. A folder's own
  // files come before those of its subfolders.
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  for (const fs::path& file : files) {
    images.add(file.string().c_str());
    ++added;
  }
  if (recursive)
    for (const fs::path& sub : folders) add_images(sub, true, walked, images, added);
}

// The folder of a path text: up to its last '/', the root for a path right below it.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // A bare name gives an empty folder; "/usr/bin/x" gives "/usr/bin".
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

std::string desktop_entry_value(const std::string& text, const std::string& key) {
  bool in_main = true;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, end - begin);
    // "\r\n" is passed as one line end. At the end of the text the comparison fails and begin
    // moves past the size, which ends the loop.
    begin = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    if (!line.empty() && line[0] == '[') {
      in_main = line == "[Desktop Entry]";
      continue;
    }
    // The "=" belongs to the match, so asking for "Exec" does not find a localised "Exec[de]="
    // line. The first match wins.
    if (in_main && str::istarts_with(line, key + "=")) return line.substr(key.size() + 1);
  }
  return std::string();
}

std::vector<std::string> desktop_exec_arguments(const std::string& exec) {
  // First pass: the escapes that hold for any string value. A backslash before a character other
  // than s, n, t or r leaves just that character, so "\\\\" inside the file becomes "\\" for the
  // quoting pass, which makes one backslash of it within quotes.
  std::string value;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    if (exec[i] == '\\' && i + 1 < exec.size()) {
      const char n = exec[++i];
      value += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
      continue;
    }
    value += exec[i];
  }
  std::vector<std::string> arguments;
  std::string current;
  // The flag has tells an empty quoted argument from no argument at all: a "" b gives three
  // arguments, the middle one empty, while repeated blanks add none.
  bool quoted = false, has = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (quoted) {
      // A backslash escapes only within quotes here; outside them it is an ordinary character.
      if (c == '\\' && i + 1 < value.size()) current += value[++i];
      else if (c == '"') quoted = false;
      else current += c;
    } else if (c == '"') {
      // A quote may open in the middle of an argument: a"b c"d is the single argument ab cd.
      quoted = has = true;
    } else if (c == ' ' || c == '\t') {
      if (has) arguments.push_back(current);
      current.clear();
      has = false;
    } else {
      current += c;
      has = true;
    }
  }
  if (has) arguments.push_back(current);
  for (std::string& argument : arguments) {
    // Moving on by one keeps the '%' just made from pairing with the next: "%%%%" becomes "%%",
    // not "%".
    for (std::size_t at = 0; (at = argument.find("%%", at)) != std::string::npos; ++at) argument.erase(at, 1);
  }
  return arguments;
}

int32 wallpaper_list::add_folder(const char* folder, bool recursive) {
  if (folder == nullptr || *folder == 0) return 0;
  // The record of visited folders lasts for one call, so it does not stop a second call from
  // adding the same folder again.
  std::set<std::filesystem::path> walked;
  int32 added = 0;
  add_images(folder, recursive, walked, m_images, added);
  return added;
}

// Operations for which the base has no sensible answer throw, so a platform layer that forgets to
// override one is noticed at the first call.
bool os::reboot() { throw interface_only_exception(get_app(), "this is an interface"); }
bool os::shutdown(bool) { throw interface_only_exception(get_app(), "this is an interface"); }
bool os::terminate_processes(const char*) { throw interface_only_exception(get_app(), "this is an interface"); }
bool os::terminate_process(uint32) { throw interface_only_exception(get_app(), "this is an interface"); }
string os::get_module_path(void*) { throw interface_only_exception(get_app(), "this is an interface"); }
int32 os::get_process_ids(array<uint32>&) { throw interface_only_exception(get_app(), "this is an interface"); }
uint32 os::get_current_process_id() { throw interface_only_exception(get_app(), "this is an interface"); }
bool os::is_proxy_auto_detect() { return true; }
string os::get_proxy_auto_config_url() { return string(); }
// From here on many methods answer false instead of throwing, meaning that nothing was done or
// found; callers can go on without the feature.
bool os::set_machine_run(const char*, const char*, bool) { return false; }
bool os::set_machine_run_once(const char*, const char*, bool) { return false; }
bool os::set_user_run(const char*, const char*, bool) { return false; }
bool os::set_user_run_once(const char*, const char*, bool) { return false; }
bool os::register_browser_plugin() { return false; }
bool os::get_open_with_list(string_array<>&, const char*) { return false; }
bool os::has_open_with_list(const char*) { return false; }
bool os::set_default_icon(const char*, const char*) { return false; }
bool os::file_association_set(const char*, const char*) { return false; }
bool os::register_file_type(const char*, const char*, const char*, const char*) { return false; }
bool os::get_file_type_open_command(const char*, string&, string&, string&) { return false; }
bool os::open_url_in_new_window(const char*) { throw interface_only_exception(get_app()); }
// The service calls raise not_implemented rather than interface_only_exception, so a handler for
// one of these types should not be assumed to cover the other.
bool os::create_service(const char*, const char*, const char*, const char*, const char*) {
  throw not_implemented(get_app());
}
bool os::create_service_for_app(application*) { throw not_implemented(get_app()); }
bool os::remove_service(const char*) { throw not_implemented(get_app()); }
bool os::remove_service_for_app(application*) { throw not_implemented(get_app()); }
bool os::start_service(const char*) { throw not_implemented(get_app()); }
bool os::start_service_for_app(application*) { throw not_implemented(get_app()); }
bool os::stop_service(const char*) { throw not_implemented(get_app()); }
bool os::stop_service_for_app(application*) { throw not_implemented(get_app()); }
bool os::is_remote_session() { return false; }
void os::set_file_status(const char*, const file::file_status&) { throw interface_only_exception(get_app()); }
bool os::resolve_shortcut(string& target, string& folder, string& arguments, const char* link, void*) {
  const std::string path = link != nullptr ? link : "";
  // For any other link the target and folder are filled in although the answer is false, and
  // arguments keeps its old value. A null link is treated as an empty path.
  if (!str::iends_with(path, ".desktop")) {
    target = path.c_str();
    folder = folder_of(path).c_str();
    return false;
  }
  std::string text;
  // From here on a false answer leaves all three outputs untouched; they are written only once a
  // program or URL is known.
  if (!read_whole_file(path.c_str(), text)) return false;
  const std::vector<std::string> parts = desktop_exec_arguments(desktop_entry_value(text, "Exec"));
  const std::string url = desktop_entry_value(text, "URL");
  if (parts.empty() && url.empty()) return false;
  // Exec wins when both are present; the URL serves as the target only when Exec yields no
  // arguments.
  const std::string program = parts.empty() ? url : parts[0];
  const std::string working = desktop_entry_value(text, "Path");
  target = program.c_str();
  folder = (working.empty() ? folder_of(program) : working).c_str();
  // Field codes stand for what the desktop hands the program (files, URLs, its icon): nothing here.
  std::string line;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    // Only an argument that is nothing but a two-character code is dropped: "%f" goes, "--file=%f"
    // stays as it is.
    if (parts[i].size() == 2 && parts[i][0] == '%') continue;
    if (!line.empty()) line += ' ';
    // Each argument is quoted on its own before joining, so one that contains a blank is not
    // mistaken for two.
    line += ::process::quote_argument(parts[i].c_str()).c_str();
  }
  arguments = line.c_str();
  return true;
}

bool os::list_system_wallpapers(wallpaper_list& list, bool) {
  // The addresses are only put together here and nothing is fetched, so true does not say that the
  // pictures can be reached. The host comes from a virtual method, so an override changes all of
  // them.
  const string folder = common_texts().https_protocol + get_image_server() + "/image/cc/zelqdorv/bkimageoftheday/common/";
  for (const char* name : {"bambu1.jpg", "bambu2.jpg", "bambu3.jpg", "bambu33.png", "bambu4.jpg"})
    list.m_images.add(folder + name + "?sessid=noauth");
  return true;
}
bool os::shell_open(const char*) { return false; }
bool os::get_default_browser(string&, string&, string&) { return false; }
string os::get_default_browser_id() {
  string id, path, parameters;
  // The lookup goes through the virtual get_default_browser, so a platform that overrides that one
  // gets the id from here as well; with the base answer it is empty.
  return get_default_browser(id, path, parameters) ? id : string();
}
bool os::register_user_auto_start(const char*, const char*, bool) { return false; }
bool os::has_user_auto_start(const char*) { return false; }
string os::get_app_path(const char* name) { return string(name); }

}  // namespace quelm
