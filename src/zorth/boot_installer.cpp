// The install department's commands to the boot installer over the window-message channel, and the
// staged application start.
#include "zorth/boot_installer.h"

#include <string>
#include <vector>

#include "containers/smart_pointer.h"
#include "filesystem/dir_locations.h"
#include "multithreading/ipc.h"
#include "multithreading/mutex.h"
#include "quelm/application_library.h"
#include "quelm/install_gate.h"
#include "quelm/installed_apps.h"
#include "zorth/install.h"

namespace install {

installer_launcher::installer_launcher(quelm::application* app, install* department, const char* version,
                                       const char* build)
    : object(app), m_version(version != nullptr ? version : ""), m_build(build != nullptr ? build : ""),
      m_department(department) {}

bool installer_launcher::ensure_executable() {
  m_path = m_department != nullptr ? m_department->ensure_installer(m_version.c_str(), m_build.c_str()) : string();
  return true;
}

string installer_launcher::get_executable() {
  ensure_executable();
  return m_path;
}

string install::boot_installer_channel_key(const char* platform) {
  return string("::zelq::vantorp::zelq_yodboot_install_") + (platform != nullptr ? platform : "") +
         "::6141c357-4022-09fb-fd51-5574469d2841";
}

string install::boot_installer_mutex_name(const char* platform) {
  return string("Global\\::ozk::vantorp::zelq_yodboot_install_") + (platform != nullptr ? platform : "") +
         "::6141c357-4022-09fb-fd51-5574469d2841";
}

bool install::send_installer_command_ex(const char* command, bool start_if_needed, const char* build) {
  quelm::ipc::tx sender;
  sender.m_find_tries = m_find_tries;
  installer_launcher starter(get_app(), this, m_version.c_str(), build);
  if (!sender.open(boot_installer_channel_key(m_platform.c_str()), start_if_needed ? &starter : nullptr)) return false;
  // The answer is the send's: a receiver that went away or did not take the command in time has
  // not received it. The channel's platform checks that the receiver runs as this user.
  return sender.send(command, m_send_timeout_ms);
}

bool install::send_installer_command(const char* command, const char* build) {
  const std::string text = command != nullptr ? command : "";
  std::string lowered = text;
  for (char& c : lowered) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  const bool stop = lowered == "exit" || lowered == "quit";
  return send_installer_command_ex(text.c_str(), !stop, build);
}

bool install::send_admin_start(const char* text, const char* build, bool background) {
  std::string command = std::string("yodadmin:") + "starter_start:" + (text != nullptr ? text : "");
  if (background) command += " background";
  return send_installer_command(command.c_str(), build);
}

bool install::send_synch_admin_start(const char* text, const char* build, bool background) {
  std::string command = std::string("synch_yodadmin:") + "starter_start:" + (text != nullptr ? text : "");
  if (background) command += " background";
  return send_installer_command(command.c_str(), build);
}

bool install::send_install_callback(const char* text, const char* build) {
  (void)build;
  quelm::ipc::tx sender;
  sender.m_find_tries = m_find_tries;
  if (!sender.open("dorv/yodboot_install_callback", nullptr)) return false;
  return sender.send(text, 0);
}

bool install::is_boot_installer_running() {
  const smart_pointer<::mutex> opened(::mutex::open_mutex(nullptr, boot_installer_mutex_name("x86").c_str()));
  return opened.is_set();
}

bool install::load_top_layer() {
  if (is_boot_installer_running()) return m_top_layer_loaded;
  // Every library is linked into the program: the top layer is there when its factory is.
  m_top_layer_loaded = quelm::find_library_factory("dorv_get_new_library") != nullptr;
  return m_top_layer_loaded;
}

void add_query_parameter(int32& counter, std::string& url, const std::string& text) {
  url += counter == 0 ? "?" : "&";
  ++counter;
  url += text;
}

int32 start_application(const char* app_id) {
  const std::string id = app_id != nullptr ? app_id : "";
  // The id is one argument of its own, never text that a command line could split.
  if (!quelm::is_install_value(id.c_str(), false)) return -1;
  const std::vector<std::string> arguments = {dir::app_exe("x86").c_str(), ":", "app=" + id};
  quelm::installed_apps::launch_vector(arguments);
  return 0;
}

}  // namespace install
