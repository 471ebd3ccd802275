// Installed application builds and the exclusive start of applications.
#include "quelm/installed_apps.h"

#include <atomic>

#include "containers/smart_pointer.h"

#include "filesystem/dir_locations.h"
#include "filesystem/dir_system.h"
#include "filesystem/file_system.h"
#include "filesystem/path.h"
#include "multithreading/process_command_line.h"
#include "multithreading/process_department.h"
#include "multithreading/single_lock.h"
#include "quelm/install_gate.h"
#include "text/str.h"

namespace quelm {

namespace {

// Works out the folders of installed builds and starts an application unless a mutex shows that an
// instance of it is running. The start methods ask the system for the mutex name, try to open it,
// check the values and then pass an argument vector through launch and launch_vector. That ends in
// the function stored here or, while it is null, in the process department. The stored function is
// shared by the whole process, so replacing it affects every installed_apps object. The folders
// come from virtual methods, so a derived class can redirect both the paths and the launches.
std::atomic<app_launch_function> g_app_launch{nullptr};

// Joins the vector into one command line, quoting each element by itself so that an argument with
// spaces stays one argument. An empty vector, or a program for which quoting yields nothing,
// starts nothing.
bool launch_through_process_department(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  string line = ::process::quote_program(arguments[0].c_str());
  if (line.is_empty()) return false;
  for (std::size_t i = 1; i < arguments.size(); ++i) line += string(" ") + ::process::quote_argument(arguments[i].c_str());
  const std::string folder = ::file::path_folder(string(arguments[0].c_str())).c_str();
  ::process::department department(nullptr);
  return department.launch(line.c_str(), folder.c_str(), 5);
}

}  // namespace

app_launch_function get_app_launch_function() { return g_app_launch.load(); }
void set_app_launch_function(app_launch_function launch) { g_app_launch.store(launch); }

::file::path installed_apps::common_app_data() {
  // The system's own directory object takes precedence; the general folder function answers only
  // while none is set.
  if (m_system.m_pdir_system.is_set()) return m_system.m_pdir_system->common_data();
  return dir::zelq_common_app_data();
}
::file::path installed_apps::global_launch_folder() { return dir::zelq_time("x86"); }
::file::path installed_apps::local_launch_folder() { return dir::zelq_time("x86"); }
::file::path installed_apps::installer_tools_folder(const char* platform) {
  return dir::install_stage_file(str::or_empty(platform).c_str());
}
::file::path installed_apps::time_folder(const char* platform) {
  return dir::zelq_time(str::or_empty(platform).c_str());
}

::file::path installed_apps::get_application_path(const char* version, const char* build, const char* type,
                                                  const char* part1, const char* part2, const char* part3) {
  single_lock hold(&m_lock);
  std::string type_text = str::or_empty(type);
  if (type_text.empty()) type_text = "application";
  std::string version_text = str::or_empty(version);
  // Without a version the system's install version decides: "basis" stays "basis", and anything
  // else becomes "stage".
  if (version_text.empty()) version_text = m_system.get_install_version() == "basis" ? "basis" : "stage";
  std::string build_text = str::or_empty(build);
  if (build_text == "latest") {
    build_text = m_system.get_latest_build(version_text.c_str()).c_str();
  } else if (build_text == "installed" || build_text == "static") {
    const ::file::path build_file = common_app_data() / "yod_build_x86.txt";
    ::file::system files(&m_system);
    // This is the fallback for a missing or empty build file, so "static" without that file also
    // ends in the folder "installed".
    build_text = "installed";
    if (files.exists(build_file, &m_system)) {
      const std::string text = files.as_string(build_file, &m_system).c_str();
      if (!text.empty()) build_text = text;
    }
  }
  ::file::path folder = common_app_data() / type_text.c_str() / version_text.c_str() / build_text.c_str() / "x86";
  // Null and empty parts are skipped and leave no empty component: version "stage", build "b1" and
  // parts "app", "", "x" give application/stage/b1/x86/app/x below the common data folder.
  for (const char* part : {part1, part2, part3}) {
    if (part != nullptr && *part != '\0') folder /= part;
  }
  return folder;
}

bool installed_apps::is_application_installed(const char* version, const char* build, const char* type,
                                              const char* part1, const char* part2, const char* part3) {
  // The path is worked out before the lock is taken, because get_application_path takes m_lock
  // itself.
  const ::file::path marker = get_application_path(version, build, type, part1, part2, part3) / "installed.txt";
  single_lock hold(&m_lock);
  return file_exists(marker.c_str());
}

bool installed_apps::is_launchable_id(const char* app_id) {
  const std::string id = str::or_empty(app_id);
  // Both tests are needed: the characters of install values include '.' and '/', so a text such as
  // "../x" has to be stopped by the path test.
  return is_install_value(id.c_str(), false) && ::file::is_plain_path(string(id.c_str()));
}

bool installed_apps::mutex_exists(const string& name) {
  // The opened mutex floats: the holder takes it and lets it go at once.
  const smart_pointer<::mutex> opened(::mutex::open_mutex(nullptr, name.c_str()));
  return opened.is_set();
}

bool installed_apps::launch(const ::file::path& program, std::vector<std::string> arguments) {
  // The vector is taken by value, so the program can be put in front, where launch_vector expects
  // it, without changing the caller's list.
  arguments.insert(arguments.begin(), std::string(program.c_str()));
  return launch_vector(arguments);
}

bool installed_apps::launch_vector(const std::vector<std::string>& arguments) {
  // The pointer is loaded once and called from the local copy, so a change by another thread
  // between the test and the call cannot make it null.
  if (app_launch_function launcher = g_app_launch.load(); launcher != nullptr) return launcher(arguments);
  return launch_through_process_department(arguments);
}

// True means only that the mutex was found. False covers a launch, a launch that failed and
// refused values alike, so it does not tell the caller that anything was started.
bool installed_apps::start_exclusive_global(const char* app_id, const char* instance_id) {
  const std::string id = str::or_empty(app_id);
  const std::string instance = str::or_empty(instance_id);
  // An instance id selects a mutex name of its own, so instances with different ids are looked up
  // separately from each other and from the plain application.
  const string name = instance.empty() ? m_system.get_global_mutex_name(id.c_str())
                                       : m_system.get_global_id_mutex_name(id.c_str(), instance.c_str());
  if (mutex_exists(name)) return true;
  // The launcher is "app.exe", told the application as the local form tells it: a program named
  // "<id>app.exe" exists nowhere. Only a well-formed application id is handed on.
  if (!is_launchable_id(id.c_str()) || !is_install_value(id.c_str(), false) || !is_install_value(instance.c_str()))
    return false;
  // For the id "demo" and the instance "7" the program receives ":", "app=demo" and
  // "global_mutex_id=7"; without an instance the last one is left out.
  std::vector<std::string> arguments = {":", "app=" + id};
  if (!instance.empty()) arguments.push_back("global_mutex_id=" + instance);
  launch(global_launch_folder() / "app.exe", arguments);
  return false;
}

// Follows the same steps as the global form with the system's local mutex names, and hands the
// instance on as "local_mutex_id". The answer has the same meaning.
bool installed_apps::start_exclusive_local(const char* app_id, const char* instance_id) {
  const std::string id = str::or_empty(app_id);
  const std::string instance = str::or_empty(instance_id);
  const string name = instance.empty() ? m_system.get_local_mutex_name(id.c_str())
                                       : m_system.get_local_id_mutex_name(id.c_str(), instance.c_str());
  if (mutex_exists(name)) return true;
  // The id must not be empty, while an empty instance passes and simply adds no argument.
  if (!is_install_value(id.c_str(), false) || !is_install_value(instance.c_str())) return false;
  std::vector<std::string> arguments = {":", "app=" + id};
  if (!instance.empty()) arguments.push_back("local_mutex_id=" + instance);
  launch(local_launch_folder() / "app.exe", arguments);
  return false;
}

::file::path installed_apps::get_vcredist_path(const char* platform) { return installer_tools_folder(platform) / "vcredist.exe"; }
::file::path installed_apps::get_a_yodadmin_path(const char* platform) {
  // Only the path is formed; whether the program exists there is left to the caller.
  return installer_tools_folder(platform) / "a_yodadmin.exe";
}
::file::path installed_apps::get_plugin_container_path(const char* platform) {
  return time_folder(platform) / "app.plugin.container.exe";
}

}  // namespace quelm
