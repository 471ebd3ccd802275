// Starting the program behind a channel: its argument vector from a quoted command line.
#include "multithreading/ipc_launcher.h"

#include <string>

#include "multithreading/process_command_line.h"
#include "platform/kernel/kernel_process.h"

bool launcher::may_start() { return true; }

string launcher::get_parameters() { return string(); }

bool launcher::start() {
  if (!may_start()) return false;
  if (m_elevate) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  const string executable = get_executable();
  const string program = process::quote_program(executable);
  if (program.is_empty()) return false;
  string line = program;
  const string parameters = get_parameters();
  if (!parameters.is_empty()) {
    if (parameters[0] != ' ') line += " ";
    line += parameters;
  }
  string folder = executable;
  const strsize slash = folder.rfind('/');
  folder = slash > 0 ? folder.left(slash) : string("/");
  process::install_command_line_splitter();
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info{};
  // The line is ours to hand over; the platform splits it into the argument vector.
  std::string writable(line.c_str());
  if (!CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                      &info)) {
    return false;
  }
  CloseHandle(info.hProcess);
  return true;
}
