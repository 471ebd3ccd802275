// Standard handles and the command line on /proc/self.
#include "platform/kernel/kernel_std_handles.h"

#include <fcntl.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/kernel_utf16.h"

namespace {

// Serves the standard streams and the command line from two tables, each built on first use and
// kept. GetStdHandle picks from handles made on duplicates, so a later redirection of descriptors
// 0 to 2 does not reach them. The command line is split at its NULs, joined with quoting and
// converted to UTF-16 once; both getters return pointers into that stored text.
HANDLE std_handle_of(int fd) {
  // The minimum of 3 keeps a duplicate out of a closed standard slot, where it would pass for that
  // stream.
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) return nullptr;
  HANDLE handle = platform::file_handle_from_fd(copy);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

struct std_handle_table {
  HANDLE handles[3] = {nullptr, nullptr, nullptr};
};

std_handle_table& std_handles() {
  // Kept for the life of the process: the handles are the process's, never closed.
  static std_handle_table* table = [] {
    auto* made = new std_handle_table;
    for (int fd = 0; fd < 3; ++fd) made->handles[fd] = std_handle_of(fd);
    return made;
  }();
  return *table;
}

struct command_line_texts {
  std::string narrow;
  std::u16string wide;
};

const command_line_texts& command_line() {
  static const command_line_texts* texts = [] {
    auto* made = new command_line_texts;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < raw.size()) {
      const std::size_t end = raw.find('\0', start);
      // The bytes a, NUL, NUL, b, NUL give "a", an empty argument and "b"; a last argument without
      // its NUL runs to the end.
      const std::size_t stop = end == std::string::npos ? raw.size() : end;
      arguments.emplace_back(raw, start, stop - start);
      start = stop + 1;
    }
    made->narrow = platform::join_command_line(arguments);
    made->wide = platform::utf16_of_utf8(made->narrow);
    return made;
  }();
  return *texts;
}

}  // namespace

HANDLE GetStdHandle(DWORD which) {
  int fd = -1;
  if (which == STD_INPUT_HANDLE) fd = 0;
  if (which == STD_OUTPUT_HANDLE) fd = 1;
  if (which == STD_ERROR_HANDLE) fd = 2;
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
  }
  return std_handles().handles[fd];
}

const char* GetCommandLineA() { return command_line().narrow.c_str(); }

LPCWSTR GetCommandLineW() { return command_line().wide.c_str(); }

namespace platform {

std::string join_command_line(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) {
      line += argument;
      continue;
    }
    line += '"';
    // A run of backslashes is held back until the next character shows whether it must be doubled:
    // one before a quote comes out as three, one before a letter stays single.
    std::size_t backslashes = 0;
    for (const char c : argument) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      // Backslashes before a quote are doubled and the quote escaped; others stay as they are.
      line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
      backslashes = 0;
      line += c;
    }
    // Undoubled, a trailing backslash would escape the closing quote and the argument would run on
    // into the next.
    line.append(backslashes * 2, '\\');  // before the closing quote
    line += '"';
  }
  return line;
}

}  // namespace platform
