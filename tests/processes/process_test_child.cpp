// Modes of the test program as a child process: fixed output and exit code, echo of its arguments,
// a grandchild in its process group, a long sleep.
#include "process_test_child.h"

#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace test_child {

std::string command_line(const std::string& mode) {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return "\"" + std::string(path, n > 0 ? static_cast<std::size_t>(n) : 0) + "\" --zelq-child " + mode;
}

namespace {

std::vector<std::string> own_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t end = all.find('\0', start);
    arguments.push_back(all.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return arguments;
}

[[noreturn]] void finish(int code) {
  std::fflush(stdout);
  std::_Exit(code);
}

bool run_as_child() {
  const std::vector<std::string> arguments = own_arguments();
  if (arguments.size() < 3 || arguments[1] != "--zelq-child") return false;
  const std::string& mode = arguments[2];
  if (mode == "ok-exit-3") {
    std::fputs("ok", stdout);
    finish(3);
  }
  if (mode == "args") {
    for (std::size_t i = 3; i < arguments.size(); ++i) std::printf("[%s]", arguments[i].c_str());
    finish(0);
  }
  if (mode == "grandchild") {
    pid_t pid = 0;
    char sleep_path[] = "/bin/sleep";
    char seconds[] = "30";
    char* argv[] = {sleep_path, seconds, nullptr};
    if (posix_spawn(&pid, sleep_path, nullptr, nullptr, argv, environ) != 0) finish(2);
    std::printf("%d\n", static_cast<int>(pid));
    std::fflush(stdout);
    ::sleep(30);
    finish(0);
  }
  if (mode == "chatty") {
    // More than a pipe holds, written slowly enough to need several polls.
    const std::string line(1000, 'x');
    for (int i = 0; i < 100; ++i) std::printf("%s\n", line.c_str());
    finish(0);
  }
  finish(100);
}

const bool g_child = run_as_child();

}  // namespace

}  // namespace test_child
