// Installed application builds below the common application data folder, and the exclusive
// start of an application: through "app.exe" unless a running instance holds its mutex.
#pragma once

#include <string>
#include <vector>

#include "filesystem/path.h"
#include "quelm/application.h"

namespace quelm {

// Starts the program (the first element) with the rest of the vector as its arguments, never
// through a shell; true when it was started. Tests put a recorder in its place.
using app_launch_function = bool (*)(const std::vector<std::string>& arguments);
app_launch_function get_app_launch_function();
// Null restores the real launch (the process department, no waiting).
void set_app_launch_function(app_launch_function launch);

class installed_apps {
public:
  explicit installed_apps(system& owner) : m_system(owner) {}
  virtual ~installed_apps() = default;

  // base / type ("application") / version ("basis" or "stage") / build / "x86" / the three parts.
  // The build "latest" asks the system, "installed" and "static" read the platform's build file.
  ::file::path get_application_path(const char* version, const char* build, const char* type, const char* part1 = "",
                                    const char* part2 = "", const char* part3 = "");
  // Whether that folder holds "installed.txt".
  bool is_application_installed(const char* version, const char* build, const char* type, const char* part1 = "",
                                const char* part2 = "", const char* part3 = "");
  // True when an instance runs (its mutex exists); otherwise launches it and answers false. An
  // application id that could leave the launch folder launches nothing.
  bool start_exclusive_global(const char* app_id, const char* instance_id);
  bool start_exclusive_local(const char* app_id, const char* instance_id);

  ::file::path get_vcredist_path(const char* platform);
  ::file::path get_a_yodadmin_path(const char* platform);
  ::file::path get_plugin_container_path(const char* platform);

  // The folders, from the directory service (tests point them elsewhere).
  virtual ::file::path common_app_data();
  virtual ::file::path global_launch_folder();
  virtual ::file::path local_launch_folder();
  virtual ::file::path installer_tools_folder(const char* platform);
  virtual ::file::path time_folder(const char* platform);

  // Whether an application id may name a file in a launch folder: no empty or ".." component,
  // no absolute path, only the characters of install values.
  static bool is_launchable_id(const char* app_id);
  // Starts the vector through the launch function in place (the real launch by default).
  static bool launch_vector(const std::vector<std::string>& arguments);

protected:
  bool launch(const ::file::path& program, std::vector<std::string> arguments);
  static bool mutex_exists(const string& name);

  system& m_system;
  ::mutex m_lock;
};

}  // namespace quelm
