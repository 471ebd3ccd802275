// The install department's commands to the boot installer over the window-message channel, and the
// staged application start.
#include "zorth/boot_installer.h"

#include <filesystem>
#include <string>
#include <vector>

#include "containers/smart_pointer.h"
#include "filesystem/dir_locations.h"
#include "filesystem/dir_system.h"
#include "multithreading/ipc.h"
#include "multithreading/mutex.h"
#include "os/windows/file_system.h"
#include "os/windows/os.h"
#include "platform/kernel/kernel_dll_directory.h"
#include "platform/kernel/kernel_utf16.h"
#include "platform/services/service_manager.h"
#include "platform/wave/play_sound.h"
#include "quelm/application_library.h"
#include "quelm/install_gate.h"
#include "quelm/installed_apps.h"
#include "text/str.h"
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
  const bool stop = str::iequals(text, "exit") || str::iequals(text, "quit");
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
  // The staged build's folder is where the loader looks first for the top layer and what it needs.
  const ::file::path staged = dir::zelq_time("x86");
  SetDllDirectoryA(staged.c_str());
  // Every library is linked into the program: the top layer is there when its factory is.
  smart_pointer<quelm::application_library> top(adopt_new(new quelm::application_library(get_app())));
  m_top_layer_loaded = top->open("dorv");
  if (m_top_layer_loaded) {
    // The module folders follow the library now loaded.
    quelm::application* app = get_app();
    quelm::system* sys = dynamic_cast<quelm::system*>(app);
    if (sys == nullptr && app != nullptr) sys = app->get_system();
    if (sys != nullptr && sys->m_pdir_system.is_set()) sys->m_pdir_system->initialize();
  }
  top->close();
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

namespace {

// Opens the installer's service and hands it to the command; GetLastError when the manager or the
// service cannot be opened, else what the command answers.
template <class Command>
int32 with_install_service(Command command) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return static_cast<int32>(GetLastError());
  SC_HANDLE service = OpenServiceA(manager, install_service_name, SERVICE_ALL_ACCESS);
  if (service == nullptr) {
    const DWORD error = GetLastError();
    CloseServiceHandle(manager);
    return static_cast<int32>(error);
  }
  const int32 result = command(service);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return result;
}

}  // namespace

int32 stop_install_service() {
  return with_install_service([](SC_HANDLE service) {
    SERVICE_STATUS status{};
    if (ControlService(service, SERVICE_CONTROL_STOP, &status)) return 0;
    // Whether the service stopped is not the answer, but a stop nobody could be asked for is not
    // reported as done.
    return GetLastError() == ERROR_NOT_SUPPORTED ? static_cast<int32>(ERROR_NOT_SUPPORTED) : 0;
  });
}

int32 remove_install_service() {
  return with_install_service([](SC_HANDLE service) {
    DeleteService(service);
    return 0;
  });
}

::file::path start_sound_path(const ::file::path& root) { return root / "stage" / "start.wav"; }

bool extract_start_sound(bool skip_when_present) { return extract_start_sound(skip_when_present, dir::install_root()); }

bool extract_start_sound(bool skip_when_present, const ::file::path& root) {
  const ::file::path target = start_sound_path(root);
  std::error_code error;
  if (skip_when_present && std::filesystem::exists(target.c_str(), error)) return true;
  // A module that is not loaded stands for the program itself, whose resources come last anyway.
  for (const char* module_name : {"app.install.exe", "app.sentinel.exe", static_cast<const char*>(nullptr)}) {
    HMODULE module = GetModuleHandleA(module_name);
    HRSRC sound = FindResourceA(module, MAKEINTRESOURCEA(100), "WAV");
    if (sound != nullptr && ::windows::resource_to_file(target.c_str(), module, sound)) return true;
  }
  return false;
}

bool play_start_sound() { return play_start_sound(dir::install_root()); }

bool play_start_sound(const ::file::path& root) {
  const ::file::path sound = start_sound_path(root);
  if (sound.c_str()[0] == 0) return false;
  const std::u16string wide = platform::utf16_of_utf8(sound.c_str());
  return PlaySoundW(wide.c_str(), nullptr, SND_FILENAME | SND_SYNC) != FALSE;
}

}  // namespace install
