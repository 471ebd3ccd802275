// The operating-system service on Linux desktops: autostart entries in ~/.config/autostart,
// file types as shared-MIME packages and desktop entries (xdg-mime), the default browser from
// xdg-settings, services as systemd user units (systemctl --user), links opened with xdg-open.
// Every program runs with an argument vector, never through a shell; every slot answers its
// real outcome.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "os/os.h"

namespace windows {

class os : virtual public ::quelm::os {
 public:
  explicit os(quelm::application* app = nullptr);

  bool reboot() override;
  bool shutdown(bool power_off) override;
  bool terminate_processes(const char* title) override;
  // SIGKILL through the process's pidfd; false with the system's error when it cannot be opened or
  // has ended already.
  bool terminate_process(uint32 process_id) override;
  string get_module_path(void* module) override;
  int32 get_process_ids(array<uint32>& ids) override;
  uint32 get_current_process_id() override;
  bool is_proxy_auto_detect() override;
  string get_proxy_auto_config_url() override;
  bool set_machine_run(const char* name, const char* command, bool set) override;
  // Run-once entries are autostart entries that remove themselves before they start the command.
  bool set_machine_run_once(const char* name, const char* command, bool set) override;
  bool set_user_run(const char* name, const char* command, bool set) override;
  bool set_user_run_once(const char* name, const char* command, bool set) override;
  bool register_browser_plugin() override;
  bool get_open_with_list(string_array<>& list, const char* extension) override;
  bool has_open_with_list(const char* extension) override;
  bool set_default_icon(const char* type_name, const char* icon) override;
  // The type's shared-MIME package gets the extension's glob (the type's icon kept).
  bool file_association_set(const char* extension, const char* type_name) override;
  bool register_file_type(const char* extension, const char* type_name, const char* program,
                          const char* parameters) override;
  bool get_file_type_open_command(const char* extension, string& type_name, string& program,
                                  string& arguments) override;
  bool open_url_in_new_window(const char* url) override;
  bool create_service(const char* name, const char* display_name, const char* command_line, const char* account,
                      const char* password) override;
  // A user unit running "<program folder>/<name with '_' for '-'> : service"; the user is asked for
  // the password first when the application says its service needs it.
  bool create_service_for_app(quelm::application* app) override;
  bool remove_service(const char* name) override;
  bool remove_service_for_app(quelm::application* app) override;
  bool start_service(const char* name) override;
  bool start_service_for_app(quelm::application* app) override;
  bool stop_service(const char* name) override;
  bool stop_service_for_app(quelm::application* app) override;
  bool is_remote_session() override;
  // Access and modification times (futimens) and the read-only attribute (write permissions).
  void set_file_status(const char* path, const ::file::file_status& status) override;
  bool resolve_shortcut(string& target, string& folder, string& arguments, const char* link, void* window) override;
  // The images of the desktop's background folders: "backgrounds" and "wallpapers" under each
  // folder of $XDG_DATA_DIRS (/usr/local/share and /usr/share by default).
  bool list_system_wallpapers(quelm::wallpaper_list& list, bool wanted) override;
  bool shell_open(const char* path) override;
  bool get_default_browser(string& id, string& path, string& parameters) override;
  bool register_user_auto_start(const char* name, const char* command, bool set) override;
  bool has_user_auto_start(const char* name) override;
  string get_app_path(const char* name) override;

  bool find_process_by_path(const char* path, uint32& id);
  bool find_process_by_title(const char* title, uint32& id);
  string get_process_module_path(uint32 id);
  // The application's service id with '-' for '/' and '\\'; empty unless it has an id other than
  // "krennet" and runs as a service.
  string get_service_name(quelm::application* app);
};

// Asks the desktop user for the password of the account the service is to run under (their own).
// False when the prompt cannot be shown or is cancelled; the buffers are cleared then. The password
// stays in the buffer the caller gives; it is not checked here (a user unit runs as its user
// without one) and never written anywhere.
bool get_credentials_for_service(const char* service_id, char* account, std::size_t account_size, char* password,
                                 std::size_t password_size);

// The target xdg-open is given for a path: web pages, and documents given as file: URLs or as
// existing local paths (a leading '-' made "./-"); false for anything else.
bool safe_open_target(const char* path, std::string& target);

// Runs a program with its arguments (the first is the program, looked up along PATH) and waits;
// its exit code, -1 when it could not start. Standard output goes to `output` when given.
int run_program(const std::vector<std::string>& arguments, std::string* output = nullptr, uint32 timeout_ms = 60000);
// A Windows command line as its argument vector.
std::vector<std::string> split_arguments(const char* command_line);
// The Exec= value of a desktop entry for an argument vector (quoted by the desktop-entry rules).
std::string desktop_exec_of(const std::vector<std::string>& arguments);
// The ExecStart= value of a systemd unit for an argument vector.
std::string unit_exec_of(const std::vector<std::string>& arguments);
// The user unit of a service: the display name as its one-line description, the arguments as its
// ExecStart=; no account or password ever goes into it.
std::string unit_file_of(const char* name, const char* display_name, const std::vector<std::string>& arguments);
// The argument vector of a run-once autostart entry at `entry`: a fixed script that removes the
// entry, then runs the command's arguments as they are (never read by a shell).
std::vector<std::string> run_once_arguments(const std::string& entry, const std::vector<std::string>& command);
// Where the user unit of a service of that name lives (whether or not it is there).
std::string service_unit_path(const char* name);
// The browser id of a desktop file id or ProgId ("firefox-esr.desktop" gives "firefox").
std::string browser_id_of(const std::string& desktop_id);

}  // namespace windows
