// Service handles over user unit files; the user manager is asked through systemctl.
#include "platform/services/service_manager.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// Maps service handles onto systemd user units. A handle is a small heap object that marks either
// the manager or one named service; the manager handle is needed to open a service, and the
// service handle is then used to stop or delete it. Paths and unit names are both built from the
// same cleaned service name, so the file checked on disk and the unit given to systemctl agree.
// Requests to the user manager run as child processes and are judged by exit code, so these calls
// block until the child ends or its time limit passes.
extern char** environ;

// The manager flag tells the two kinds of handle apart: OpenServiceA demands it set,
// ControlService and DeleteService demand it clear. The name stays empty in a manager handle.
struct service_manager_handle_tag {
  bool manager = false;
  std::string name;  // the service's name as given
};

namespace {

constexpr auto run_systemctl_limit = std::chrono::seconds(60);

std::string unit_config_home() {
  const char* set = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules require.
  if (set != nullptr && *set == '/') return set;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config";
}

// No slash survives, so a name cannot leave the unit directory: "../x" becomes "_._x", its first
// dot replaced because nothing precedes it. Different names can meet in one file, as "a b" and
// "a_b" do.
std::string unit_file_safe(const char* name) {
  std::string out;
  for (const char* p = name != nullptr ? name : ""; *p != 0; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    out += std::isalnum(c) || c == '-' || c == '_' || (c == '.' && !out.empty()) ? static_cast<char>(c) : '_';
  }
  return out;
}

// The exit code of systemctl with the arguments; -1 when it cannot run or outlasts the limit
// (it is killed then). Its output goes nowhere.
int run_systemctl(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"systemctl", "--user"});
  std::vector<char*> argv;
  // The pointers refer to the strings' own storage, so arguments must not change between here and
  // the spawn.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, "systemctl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + run_systemctl_limit;
  int status = 0;
  for (;;) {
    // Polled without blocking, every 10 ms, so that the deadline can be checked between looks.
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      // Reaps the killed child, which would otherwise stay as a zombie.
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A child ended by a signal has no exit code and counts as -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string unit_file_name(const std::string& name) { return unit_file_safe(name.c_str()) + ".service"; }

}  // namespace

namespace platform {

std::string service_unit_path(const char* name) { return unit_config_home() + "/systemd/user/" + unit_file_safe(name) + ".service"; }

bool user_service_manager_running() { return run_systemctl({"show-environment"}) == 0; }

}  // namespace platform

// The access mask is ignored. The caller owns the handle and frees it with CloseServiceHandle.
SC_HANDLE OpenSCManagerA(LPCSTR machine_name, LPCSTR database_name, DWORD) {
  if ((machine_name != nullptr && *machine_name != 0) || (database_name != nullptr && *database_name != 0)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto* handle = new service_manager_handle_tag;
  handle->manager = true;
  return handle;
}

SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR service_name, DWORD) {
  if (manager == nullptr || !manager->manager) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (service_name == nullptr || *service_name == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::error_code error;
  // With the error_code overload a failed lookup does not throw; it counts as a missing service.
  if (!std::filesystem::exists(platform::service_unit_path(service_name), error)) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  auto* handle = new service_manager_handle_tag;
  handle->name = service_name;
  return handle;
}

BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) {
  if (service == nullptr || service->manager) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (control != SERVICE_CONTROL_STOP) {
    SetLastError(ERROR_INVALID_SERVICE_CONTROL);
    return FALSE;
  }
  // Asked first so that an absent manager is told apart from a stop that failed, which gives
  // ERROR_SERVICE_REQUEST_TIMEOUT below.
  if (!platform::user_service_manager_running()) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (run_systemctl({"stop", unit_file_name(service->name)}) != 0) {
    SetLastError(ERROR_SERVICE_REQUEST_TIMEOUT);
    return FALSE;
  }
  if (status != nullptr) {
    *status = SERVICE_STATUS{};
    status->dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    // is-active exits with 0 for an active unit; other results, including -1 from run_systemctl,
    // read as stopped.
    status->dwCurrentState = run_systemctl({"is-active", "--quiet", unit_file_name(service->name)}) == 0 ? SERVICE_RUNNING
                                                                                               : SERVICE_STOPPED;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL DeleteService(SC_HANDLE service) {
  if (service == nullptr || service->manager) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const bool manager = platform::user_service_manager_running();
  // Must run while the unit file still exists, because systemctl reads its install section to find
  // the links to remove. The result is not checked, so the file is removed either way.
  if (manager) run_systemctl({"disable", "--now", unit_file_name(service->name)});
  std::error_code error;
  // A file that is already gone sets no error, so deleting twice succeeds. The handle stays open
  // and still has to be closed.
  std::filesystem::remove(platform::service_unit_path(service->name.c_str()), error);
  // Makes the manager drop the definition it had loaded from the removed file.
  if (manager) run_systemctl({"daemon-reload"});
  if (error) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
  if (handle == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete handle;
  return TRUE;
}
