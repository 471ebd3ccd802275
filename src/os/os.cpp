// The operating-system interface's base answers.
#include "os/os.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "object_model/exception/exception.h"

namespace quelm {

namespace {

bool is_image_name(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  static const char* const images[] = {".jpg", ".jpeg", ".png", ".bmp", ".gif", ".webp", ".svg", ".tif", ".tiff"};
  return std::find(std::begin(images), std::end(images), extension) != std::end(images);
}

void add_images(const std::filesystem::path& folder, bool recursive, std::set<std::filesystem::path>& walked,
                string_array<>& images, int32& added) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path real = fs::canonical(folder, error);
  if (error || !walked.insert(real).second) return;
  std::vector<fs::path> files, folders;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code kind;
    if (it->is_directory(kind)) folders.push_back(it->path());
    else if (it->is_regular_file(kind) && is_image_name(it->path())) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  for (const fs::path& file : files) {
    images.add(file.string().c_str());
    ++added;
  }
  if (recursive)
    for (const fs::path& sub : folders) add_images(sub, true, walked, images, added);
}

}  // namespace

int32 wallpaper_list::add_folder(const char* folder, bool recursive) {
  if (folder == nullptr || *folder == 0) return 0;
  std::set<std::filesystem::path> walked;
  int32 added = 0;
  add_images(folder, recursive, walked, m_images, added);
  return added;
}

bool os::reboot() { throw interface_only_exception(get_app(), "this is an interface"); }
bool os::shutdown(bool) { throw interface_only_exception(get_app(), "this is an interface"); }
bool os::terminate_processes(const char*) { throw interface_only_exception(get_app(), "this is an interface"); }
string os::get_module_path(void*) { throw interface_only_exception(get_app(), "this is an interface"); }
int32 os::get_process_ids(array<uint32>&) { throw interface_only_exception(get_app(), "this is an interface"); }
uint32 os::get_current_process_id() { throw interface_only_exception(get_app(), "this is an interface"); }
bool os::is_proxy_auto_detect() { return true; }
string os::get_proxy_auto_config_url() { return string(); }
bool os::set_machine_run(const char*, const char*, bool) { return false; }
bool os::set_machine_run_once(const char*, const char*, bool) { return false; }
bool os::set_user_run(const char*, const char*, bool) { return false; }
bool os::set_user_run_once(const char*, const char*, bool) { return false; }
bool os::register_browser_plugin() { return false; }
bool os::get_open_with_list(string_array<>&, const char*) { return false; }
bool os::has_open_with_list(const char*) { return false; }
bool os::set_default_icon(const char*, const char*) { return false; }
bool os::register_file_type(const char*, const char*, const char*, const char*) { return false; }
bool os::get_file_type_open_command(const char*, string&, string&, string&) { return false; }
bool os::open_url_in_new_window(const char*) { throw interface_only_exception(get_app()); }
bool os::create_service(const char*, const char*, const char*, const char*, const char*) {
  throw not_implemented(get_app());
}
bool os::install_service(application*) { throw not_implemented(get_app()); }
bool os::remove_service(const char*) { throw not_implemented(get_app()); }
bool os::remove_application_service(application*) { throw not_implemented(get_app()); }
bool os::start_service(const char*) { throw not_implemented(get_app()); }
bool os::start_application_service(application*) { throw not_implemented(get_app()); }
bool os::stop_service(const char*) { throw not_implemented(get_app()); }
bool os::stop_application_service(application*) { throw not_implemented(get_app()); }
bool os::is_remote_session() { return false; }
void os::set_file_status(const char*, const file::file_status&) { throw interface_only_exception(get_app()); }
bool os::resolve_shortcut(string&, string&, string&, const char*, void*) { return false; }
// The base has no wallpaper source of its own; the platform's service names the desktop's folders.
bool os::list_system_wallpapers(wallpaper_list&, bool) { return false; }
bool os::shell_open(const char*) { return false; }
bool os::get_default_browser(string&, string&, string&) { return false; }
string os::get_default_browser_id() {
  string id, path, parameters;
  return get_default_browser(id, path, parameters) ? id : string();
}
bool os::register_user_auto_start(const char*, const char*, bool) { return false; }
bool os::has_user_auto_start(const char*) { return false; }
string os::get_app_path(const char* name) { return string(name); }

}  // namespace quelm
