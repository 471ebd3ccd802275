// Standard output for the console stand-in, and the console calls as control sequences on it.
#include "platform/kernel/kernel_console.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_std_handles.h"

namespace {

// Loops because write(2) may take only part of the data: with 10 bytes asked and 4 taken, the next
// call starts 4 bytes on and asks for 6. A count of 0 succeeds without any system call. On failure
// errno is left for the caller to translate.
bool write_all(int fd, const char* at, std::size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(fd, at, count);
    if (written < 0) {
      // An interrupted call reports -1 only when it wrote nothing, so the same bytes are tried
      // again without moving the pointer.
      if (errno == EINTR) continue;
      return false;
    }
    at += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

// The descriptor a console handle writes to: the process's own 1 or 2 (not the handle's copy,
// so that a redirected standard output gets the sequences too); -1 for any other handle.
int console_fd(HANDLE output) {
  // Refused before the comparisons, so that neither value can match whatever GetStdHandle returns
  // for a stream.
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return -1;
  if (output == GetStdHandle(STD_OUTPUT_HANDLE)) return STDOUT_FILENO;
  if (output == GetStdHandle(STD_ERROR_HANDLE)) return STDERR_FILENO;
  return -1;
}

// The common path of the calls that emit a sequence. It leaves the last error set on both
// failures, so callers only pass the FALSE on.
BOOL send(HANDLE output, const std::string& sequence) {
  const int fd = console_fd(output);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!write_all(fd, sequence.data(), sequence.size())) {
    platform::set_last_error_from_errno();
    return FALSE;
  }
  return TRUE;
}

BOOL not_supported() {
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

// Remembered here because GetConsoleCursorInfo answers from these values and does not query the
// terminal. The size is only stored, since no sequence carries it.
std::atomic<DWORD> g_cursor_size{25};
std::atomic<bool> g_cursor_visible{true};

// Console colour bits are blue 1, green 2, red 4; the terminal's colour numbers red 1, green 2,
// blue 4.
int terminal_colour(unsigned bits) { return ((bits & 4) ? 1 : 0) | ((bits & 2) ? 2 : 0) | ((bits & 1) ? 4 : 0); }

}  // namespace

BOOL AllocConsole() {
  SetLastError(platform::standard_output_is_terminal() ? ERROR_ACCESS_DENIED : ERROR_NOT_SUPPORTED);
  return FALSE;
}

BOOL FreeConsole() { return not_supported(); }

BOOL GetConsoleCursorInfo(HANDLE output, CONSOLE_CURSOR_INFO* info) {
  if (console_fd(output) < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->dwSize = g_cursor_size;
  info->bVisible = g_cursor_visible ? TRUE : FALSE;
  return TRUE;
}

BOOL SetConsoleCursorInfo(HANDLE output, const CONSOLE_CURSOR_INFO* info) {
  if (info == nullptr || info->dwSize < 1 || info->dwSize > 100) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The state is stored only after the sequence is written, so a failed call leaves
  // GetConsoleCursorInfo reporting the earlier state.
  if (!send(output, info->bVisible ? "\x1b[?25h" : "\x1b[?25l")) return FALSE;
  g_cursor_size = info->dwSize;
  g_cursor_visible = info->bVisible != FALSE;
  return TRUE;
}

BOOL SetConsoleCursorPosition(HANDLE output, COORD position) {
  if (position.X < 0 || position.Y < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Console coordinates start at 0 and the terminal's at 1, and the terminal wants the row first:
  // X 9, Y 4 becomes "5;10H". The addition is done in int, so a coordinate of 32767 does not
  // overflow.
  return send(output, "\x1b[" + std::to_string(position.Y + 1) + ";" + std::to_string(position.X + 1) + "H");
}

BOOL SetConsoleTextAttribute(HANDLE output, WORD attribute) {
  return send(output, platform::console_attribute_sequence(attribute));
}

BOOL FillConsoleOutputAttribute(HANDLE, WORD, DWORD, COORD, DWORD* written) {
  if (written != nullptr) *written = 0;
  return not_supported();
}

BOOL SetConsoleScreenBufferSize(HANDLE, COORD) { return not_supported(); }

BOOL SetConsoleWindowInfo(HANDLE output, BOOL absolute, const SMALL_RECT* window) {
  if (window == nullptr || window->Right < window->Left || window->Bottom < window->Top) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Checked after the rectangle's own validity, so an inverted rectangle is a parameter error even
  // when it is relative.
  if (!absolute || window->Left != 0 || window->Top != 0) return not_supported();
  // Right and Bottom are inclusive, hence the additions: Right 79 and Bottom 24 ask for 25 rows
  // and 80 columns.
  return send(output, "\x1b[8;" + std::to_string(window->Bottom + 1) + ";" + std::to_string(window->Right + 1) + "t");
}

BOOL GetCurrentConsoleFontEx(HANDLE, BOOL, CONSOLE_FONT_INFOEX*) { return not_supported(); }
BOOL SetCurrentConsoleFontEx(HANDLE, BOOL, const CONSOLE_FONT_INFOEX*) { return not_supported(); }

namespace platform {

bool write_standard_output(const void* data, std::size_t count) {
  return write_all(STDOUT_FILENO, static_cast<const char*>(data), count);
}

bool standard_output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

std::string console_attribute_sequence(WORD attribute) {
  const unsigned foreground = attribute & 0x0Fu;
  const unsigned background = (attribute >> 4) & 0x0Fu;
  // The leading 0 resets earlier attributes, so each call stands alone. For 0x1E the foreground is
  // 14: the intensity bit picks base 90 and red plus green adds 3, giving 93. The background is 1:
  // base 40 plus 4 for blue gives 44, so the sequence ends "0;93;44m".
  return "\x1b[0;" + std::to_string(((foreground & 8) ? 90 : 30) + terminal_colour(foreground)) + ";" +
         std::to_string(((background & 8) ? 100 : 40) + terminal_colour(background)) + "m";
}

}  // namespace platform
