// One shell launch described as a record, run later (`shell_execute_request`), and the drive test
// of the shell side.
#pragma once

#include <cstdint>

#include "platform/kernel/kernel.h"

namespace windows {

// Drive 0 (the current one) is valid; letters name no drive here, so every other number is not.
bool is_drive_valid(int drive);

struct shell_execute_request {
  void* window = nullptr;
  const char* verb = nullptr;
  const char* file = nullptr;
  const char* parameters = nullptr;
  const char* directory = nullptr;
  // The window state asked for (SW_ value); a launched program's windows are its own here.
  int show = 1;
  // What the launch answered, as the shell's launch does: 32 or more when it started, else the
  // shell's error (2 file not found, 3 path not found, 5 access denied, 8 out of memory, 11 not a
  // program, 31 nothing to open it with).
  HINSTANCE result = nullptr;
  bool skip = false;

  // Launches through shell_execute_ex unless skip is set.
  void run();
  bool succeeded() const { return reinterpret_cast<std::intptr_t>(result) >= 32; }
};

}  // namespace windows
