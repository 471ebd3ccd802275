// The operating-system service interface of the lowest layer (`quelm::os`): power, processes,
// proxies, automatic start, file types, services, shortcuts, the default browser and installed
// programs. The base answers as an interface does; the platform layer overrides.
#pragma once

#include <string>
#include <vector>

#include "containers/numeric_array.h"
#include "containers/string_array.h"
#include "object_model/object.h"
#include "text/string.h"

namespace file {
struct file_status;
}

namespace quelm {

// What an application tells the operating-system service about running as a service. An
// application that can run as one derives from this beside `application`.
class service_settings {
 public:
  virtual ~service_settings() = default;
  virtual string get_app_id() = 0;
  virtual string get_service_id() = 0;
  virtual bool is_service() = 0;
  // Whether installing the service asks the user for the account's password.
  virtual bool service_needs_credentials() { return false; }
  // Whether the system was started with the option (a property of its start options).
  virtual bool has_start_option(const char*) { return false; }
};

// The value of a key in a desktop entry's main group ("[Desktop Entry]", or the lines before any
// group); keys compare without regard to case, lines end at "\n", "\r\n" or "\r". Empty when absent.
std::string desktop_entry_value(const std::string& text, const std::string& key);
// The arguments of an Exec value: the string escapes first, then the quoting rules; "%%" becomes
// "%", field codes such as %f stay as they are.
std::vector<std::string> desktop_exec_arguments(const std::string& exec);

// The caller's list of wallpaper images, which the operating-system service hands folders to.
class wallpaper_list {
 public:
  virtual ~wallpaper_list() = default;
  // Adds the image files of the folder (with those of its subfolders when asked), in name order;
  // the count added. Folders reached twice through links are walked once.
  virtual int32 add_folder(const char* folder, bool recursive);
  string_array<> m_images;
};

class os : virtual public object {
 public:
  explicit os(application* app = nullptr) : object(app) {}

  virtual bool reboot();
  virtual bool shutdown(bool power_off);
  virtual bool terminate_processes(const char* title);
  // Ends the one process of that id at once; false when it cannot be ended.
  virtual bool terminate_process(uint32 process_id);
  virtual string get_module_path(void* module);
  virtual int32 get_process_ids(array<uint32>& ids);
  virtual uint32 get_current_process_id();
  virtual bool is_proxy_auto_detect();
  virtual string get_proxy_auto_config_url();
  virtual bool set_machine_run(const char* name, const char* command, bool set);
  virtual bool set_machine_run_once(const char* name, const char* command, bool set);
  virtual bool set_user_run(const char* name, const char* command, bool set);
  virtual bool set_user_run_once(const char* name, const char* command, bool set);
  virtual bool register_browser_plugin();
  virtual bool get_open_with_list(string_array<>& list, const char* extension);
  virtual bool has_open_with_list(const char* extension);
  virtual bool set_default_icon(const char* type_name, const char* icon);
  // Files with the extension (with or without its '.') become files of the type.
  virtual bool file_association_set(const char* extension, const char* type_name);
  virtual bool register_file_type(const char* extension, const char* type_name, const char* program,
                                  const char* parameters);
  virtual bool get_file_type_open_command(const char* extension, string& type_name, string& program,
                                          string& arguments);
  virtual bool open_url_in_new_window(const char* url);
  virtual bool create_service(const char* name, const char* display_name, const char* command_line,
                              const char* account, const char* password);
  // The application's service, made from its service settings (false without them).
  virtual bool create_service_for_app(application* app);
  virtual bool remove_service(const char* name);
  virtual bool remove_service_for_app(application* app);
  virtual bool start_service(const char* name);
  virtual bool start_service_for_app(application* app);
  virtual bool stop_service(const char* name);
  virtual bool stop_service_for_app(application* app);
  virtual bool is_remote_session();
  // Raises the file error of the path when a time or the attributes cannot be set.
  virtual void set_file_status(const char* path, const file::file_status& status);
  // A ".desktop" file (any letter case): its Exec program (else its URL) as the target, its Path
  // (else the target's folder) as the folder, the other Exec arguments without field codes, quoted,
  // as the arguments; false when it names neither. Any other link: the target is the link itself,
  // the folder its folder, and the answer false.
  virtual bool resolve_shortcut(string& target, string& folder, string& arguments, const char* link, void* window);
  // The image-of-the-day pictures of the framework's image server, as URLs; true.
  virtual bool list_system_wallpapers(wallpaper_list& list, bool wanted);
  virtual bool shell_open(const char* path);
  virtual bool get_default_browser(string& id, string& path, string& parameters);
  virtual string get_default_browser_id();
  virtual bool register_user_auto_start(const char* name, const char* command, bool set);
  virtual bool has_user_auto_start(const char* name);
  virtual string get_app_path(const char* name);
  // The host of the image-of-the-day server, a setting of the installation.
  virtual string get_image_server() { return "images.zelq.invalid"; }
};

}  // namespace quelm
