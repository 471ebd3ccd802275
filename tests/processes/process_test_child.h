// The test program run again as a child: "<this program> --zelq-child <mode> [arguments]" does the
// mode's work before the tests start and ends the process.
#pragma once

#include <string>

namespace test_child {

// The command line that runs this program in a mode (the program path in quotes).
std::string command_line(const std::string& mode);

}  // namespace test_child
