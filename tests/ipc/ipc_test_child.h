// The test program run again as a peer process: "<this program> --zelq-child <mode> [arguments]"
// does the mode's work before the tests start and ends the process.
#pragma once

#include <string>
#include <vector>

namespace test_child {

// The command line that runs this program in a mode with further (plain) arguments.
std::string command_line(const std::string& mode, const std::vector<std::string>& arguments = {});

// A mode: gets the arguments after the mode and answers the exit code.
using mode_body = int (*)(const std::vector<std::string>& arguments);
// Registered by the test files at start-up (before the mode is looked up in main's static start).
bool add_mode(const char* name, mode_body body);

}  // namespace test_child
