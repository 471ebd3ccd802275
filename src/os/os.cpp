// The operating-system interface's base answers.
#include "os/os.h"

#include "object_model/exception/exception.h"

namespace quelm {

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
bool os::remove_service(const char*) { throw not_implemented(get_app()); }
bool os::start_service(const char*) { throw not_implemented(get_app()); }
bool os::stop_service(const char*) { throw not_implemented(get_app()); }
bool os::is_remote_session() { return false; }
bool os::resolve_shortcut(string&, string&, string&, const char*, void*) { return false; }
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
