// What a shell command prints, for tests that ask a program of the host for a second opinion.
#pragma once

#include <cstdio>
#include <string>

namespace test_support {

// The command's standard output (run by /bin/sh); empty when it cannot be run.
inline std::string shell_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  return out;
}

}  // namespace test_support
