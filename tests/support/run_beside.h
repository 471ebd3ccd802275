// Runs a program of the host (an argument vector, no shell) while the test goes on with its own
// work, typically a socket handler's loop serving the program's requests.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
// pass); bounded to 4000 reads, about twenty seconds.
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
  for (int i = 0; i < 4000; ++i) {
    if (pump) pump();
    else usleep(5000);
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n > 0) result.output.append(buffer, static_cast<std::size_t>(n));
    if (n == 0) break;
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace test_support
