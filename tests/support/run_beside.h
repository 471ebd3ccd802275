// Runs a program of the host (an argument vector, no shell) while the test goes on with its own
// work, typically a socket handler's loop serving the program's requests.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace test_support {

struct program_run {
  int exit_code = -1;
  // What the program printed (and its errors too, when they were asked for).
  std::string output;
  // Why the program did not run ("pipe failed", "spawn failed"); null when it ran.
  const char* failure = nullptr;
};

// Runs the program with its output collected, calling pump between reads (without one, 5 ms
// pass), for a minute at most: a bound by time, since a pump that finds work returns at once and
// a busy transfer on a loaded machine takes many of them.
inline program_run run_beside(std::vector<std::string> args, const std::function<void()>& pump,
                              bool with_stderr) {
  program_run result;
  int out[2];
  if (pipe(out) != 0) {
    result.failure = "pipe failed";
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (with_stderr) posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    result.failure = "spawn failed";
    return result;
  }
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  char buffer[65536];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool ended = false;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pump) pump();
    else usleep(5000);
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n > 0) result.output.append(buffer, static_cast<std::size_t>(n));
    if (n == 0) {
      ended = true;
      break;
    }
  }
  close(out[0]);
  // A program still writing after the minute is stopped, so the test reports rather than waits.
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace test_support
