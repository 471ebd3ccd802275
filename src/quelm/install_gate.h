// The installation gate of an application that is not installed: what it hands to the installer
// program or to the desktop launch, and the runner that starts the installer (tests put a stand-in
// in its place so nothing is started).
#pragma once

#include <string>
#include <vector>

#include "text/string.h"

namespace quelm {

// Whether a text may stand as one value of an install command: letters, digits and "._-/:+@",
// nothing that a command-line parser could take for a separator, a quote or another key. The
// application id must not be empty; the other values may be.
bool is_install_value(const char* text, bool may_be_empty = true);

// Starts the installer with the argument vector (the first element is the program) and waits at
// most timeout_ms for it; the exit code, with timed_out set when the wait ran out. -1 when it could
// not be started.
using installer_runner = int32 (*)(const std::vector<std::string>& arguments, uint32 timeout_ms, bool& timed_out);
installer_runner get_installer_runner();
// Null restores the real runner (the system's process department).
void set_installer_runner(installer_runner runner);

// How long the gate waits for the debug installation: 47.2975512 seconds.
constexpr uint32 debug_install_timeout_ms = 47298;

}  // namespace quelm
