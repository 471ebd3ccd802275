// The standard handles and the process's command line: descriptors 0, 1 and 2 as file handles
// made once per process (on duplicates, so closing a handle leaves the descriptor open), and the
// argument vector of /proc/self/cmdline joined into one line.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/kernel.h"

constexpr DWORD STD_INPUT_HANDLE = static_cast<DWORD>(-10);
constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);

// The handle of the standard stream: null when the descriptor is not open, INVALID_HANDLE_VALUE
// with ERROR_INVALID_HANDLE for another number. The handles belong to the process.
HANDLE GetStdHandle(DWORD which);

// The arguments separated by spaces; an empty argument or one holding a space, a tab or a double
// quote is quoted, its quotes (and the backslashes before them) escaped by backslashes. Read once;
// the text stays valid for the life of the process.
const char* GetCommandLineA();
LPCWSTR GetCommandLineW();

namespace platform {
// The line GetCommandLineA gives for an argument vector.
std::string join_command_line(const std::vector<std::string>& arguments);
}  // namespace platform
