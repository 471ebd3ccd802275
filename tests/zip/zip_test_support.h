// What the archive tests share: fixture bytes, the deterministic contents the fixtures were
// made from, and a scratch folder per test.
#pragma once

#include <string>
#include <vector>

#include "text/string.h"

namespace zip_test {

// The bytes of a file under the test data folder.
std::vector<unsigned char> fixture(const char* name);
// Byte k of a fixture entry made with seed s: ((k / 3) * s + k % 17) & 0xFF.
std::vector<unsigned char> pattern(int seed, std::size_t size);
// A fresh empty folder for one test (removed with everything in it by the next call).
std::string scratch_folder(const char* name);
// Runs a command line through the shell with the output captured; the exit status.
int run(const std::string& command, std::string* output = nullptr);

}  // namespace zip_test
