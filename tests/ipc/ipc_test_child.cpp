// Runs the registered peer mode when the program was started as a child.
#include "ipc_test_child.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_run.h"

namespace test_child {

namespace {

// Lets the test program act as its own peer: add_mode fills a table of named functions,
// command_line builds the line that starts the same executable in one of those modes, and main
// looks the mode up before it would run tests. The table is a function-local static, built on
// first use, so registration works whichever file's static objects are initialized first.
std::map<std::string, mode_body>& modes() {
  static std::map<std::string, mode_body> table;
  return table;
}

std::vector<std::string> own_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t end = all.find('\0', start);
    arguments.push_back(all.substr(start, end - start));
    // The last piece may lack its closing zero byte. substr has then taken the rest, and end + 1
    // would wrap to 0 and start over.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return arguments;
}

}  // namespace

std::string command_line(const std::string& mode, const std::vector<std::string>& arguments) {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  std::string line = "\"" + std::string(path, n > 0 ? static_cast<std::size_t>(n) : 0) + "\" --zelq-child " + mode;
  for (const auto& argument : arguments) line += " " + argument;
  return line;
}

bool add_mode(const char* name, mode_body body) {
  modes()[name] = body;
  return true;
}

}  // namespace test_child

// Modes are registered by static objects of the test files, so the child work starts from main.
int main(int argc, char** argv) {
  const std::vector<std::string> arguments = test_child::own_arguments();
  if (arguments.size() >= 3 && arguments[1] == "--zelq-child") {
    auto it = test_child::modes().find(arguments[2]);
    const int code = it == test_child::modes().end()
                         ? 100
                         : it->second(std::vector<std::string>(arguments.begin() + 3, arguments.end()));
    std::fflush(stdout);
    // _Exit runs no static destructors or atexit handlers and need not flush stdio, hence the
    // fflush before it.
    std::_Exit(code);
  }
  return test_support::run_all_tests(argc, argv);
}
