// A systemd user manager of the test's own: it reads units from the configuration folder the test
// set (XDG_CONFIG_HOME) and answers on a runtime folder of its own, so a service round trip never
// touches the user's real units or manager. Where systemd cannot run a user instance (a machine not
// booted with systemd), running() is false and systemctl --user finds no manager at all.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

extern char** environ;

class private_user_manager {
public:
  explicit private_user_manager(const std::filesystem::path& folder) : m_runtime(folder / "run") {
    namespace fs = std::filesystem;
    const char* old = getenv("XDG_RUNTIME_DIR");
    m_had_runtime = old != nullptr;
    if (m_had_runtime) m_old_runtime = old;
    fs::create_directories(m_runtime);
    fs::permissions(m_runtime, fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
    for (const char* binary : {"/lib/systemd/systemd", "/usr/lib/systemd/systemd"}) {
      if (access(binary, X_OK) != 0) continue;
      char* argv[] = {const_cast<char*>("systemd"), const_cast<char*>("--user"), nullptr};
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      if (posix_spawn(&m_pid, binary, &actions, nullptr, argv, environ) != 0) m_pid = -1;
      posix_spawn_file_actions_destroy(&actions);
      break;
    }
    // Up when it answers; gone for good when it has exited (it refuses at once where it cannot run).
    for (int i = 0; m_pid > 0 && i < 200; ++i) {
      if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
        m_pid = -1;
        break;
      }
      if (answers()) {
        m_running = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  ~private_user_manager() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_had_runtime)
      setenv("XDG_RUNTIME_DIR", m_old_runtime.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }

  private_user_manager(const private_user_manager&) = delete;
  private_user_manager& operator=(const private_user_manager&) = delete;

  bool running() const { return m_running; }

private:
  static bool answers() {
    FILE* out = popen("systemctl --user is-system-running 2>/dev/null", "r");
    if (out == nullptr) return false;
    char state[64] = {};
    const bool read = std::fgets(state, sizeof state, out) != nullptr;
    pclose(out);
    const std::string text = read ? state : "";
    return text == "running\n" || text == "degraded\n";
  }

  std::filesystem::path m_runtime;
  std::string m_old_runtime;
  bool m_had_runtime = false;
  pid_t m_pid = -1;
  bool m_running = false;
};
