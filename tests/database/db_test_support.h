// Shared by the database tests: a scratch folder, and the sqlite3 command line run on a file.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/scratch_home.h"

namespace db_test {

// The output of the sqlite3 command line for the statements on the file.
inline std::string sqlite3_cli(const std::filesystem::path& file, const std::string& statements) {
  const std::string command = "sqlite3 '" + file.string() + "' \"" + statements + "\" 2>&1";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    ::pclose(pipe);
  }
  return output;
}

inline std::string integrity(const std::filesystem::path& file) { return sqlite3_cli(file, "PRAGMA integrity_check;"); }

}  // namespace db_test
