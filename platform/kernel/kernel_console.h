// The process's standard output as the console's stand-in: whole writes to descriptor 1, whether
// it is a terminal, and the console calls as the terminal's control sequences (ECMA-48 and
// xterm's window operations). What a terminal keeps to itself (its fonts, its scroll-back, the
// colours of cells already written) answers FALSE with ERROR_NOT_SUPPORTED.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/kernel/win_types.h"

using SHORT = std::int16_t;

struct COORD {
  SHORT X;
  SHORT Y;
};

struct SMALL_RECT {
  SHORT Left;
  SHORT Top;
  SHORT Right;
  SHORT Bottom;
};

struct CONSOLE_CURSOR_INFO {
  DWORD dwSize;  // percent of the cell the cursor fills, 1 to 100
  BOOL bVisible;
};

struct CONSOLE_FONT_INFOEX {
  DWORD cbSize;
  DWORD nFont;
  COORD dwFontSize;
  UINT FontFamily;
  UINT FontWeight;
  WCHAR FaceName[32];
};
static_assert(sizeof(CONSOLE_FONT_INFOEX) == 84, "the record's size is what callers put in cbSize");

// The process always has its console (the terminal it was started from, or none to be had):
// FALSE with ERROR_ACCESS_DENIED when the standard output is a terminal already, else
// ERROR_NOT_SUPPORTED (no terminal can be made for a process).
BOOL AllocConsole();
// The terminal is not the process's to let go: FALSE with ERROR_NOT_SUPPORTED.
BOOL FreeConsole();

// The calls below take the standard output or error handle (GetStdHandle); any other handle is
// ERROR_INVALID_HANDLE. They write their sequence to that stream.
// The cursor's last state set through SetConsoleCursorInfo (at first 25 and visible).
BOOL GetConsoleCursorInfo(HANDLE output, CONSOLE_CURSOR_INFO* info);
// Shows or hides the cursor; a size outside 1 to 100 is ERROR_INVALID_PARAMETER.
BOOL SetConsoleCursorInfo(HANDLE output, const CONSOLE_CURSOR_INFO* info);
// Moves the cursor to column X, row Y (from 0); negative ones are ERROR_INVALID_PARAMETER.
BOOL SetConsoleCursorPosition(HANDLE output, COORD position);
// Foreground blue 1, green 2, red 4, intensity 8, the background the same four bits above them,
// as the terminal's colour selection for the text written next.
BOOL SetConsoleTextAttribute(HANDLE output, WORD attribute);
// Cells already written cannot be coloured again without their text: ERROR_NOT_SUPPORTED.
BOOL FillConsoleOutputAttribute(HANDLE output, WORD attribute, DWORD length, COORD first, DWORD* written);
// The terminal's scroll-back is its own: ERROR_NOT_SUPPORTED.
BOOL SetConsoleScreenBufferSize(HANDLE output, COORD size);
// An absolute rectangle from (0, 0) asks the terminal for that many rows and columns (xterm's
// resize sequence, which terminals that do not offer it ignore); a relative one, or one that does
// not start at (0, 0), is ERROR_NOT_SUPPORTED.
BOOL SetConsoleWindowInfo(HANDLE output, BOOL absolute, const SMALL_RECT* window);
// The terminal's font is the terminal's: ERROR_NOT_SUPPORTED.
BOOL GetCurrentConsoleFontEx(HANDLE output, BOOL maximum_window, CONSOLE_FONT_INFOEX* font);
BOOL SetCurrentConsoleFontEx(HANDLE output, BOOL maximum_window, const CONSOLE_FONT_INFOEX* font);

namespace platform {

// Writes every byte to the standard output, resuming after interruptions and short writes;
// false when the output refuses them.
bool write_standard_output(const void* data, std::size_t count);
bool standard_output_is_terminal();
// The terminal's colour selection for a console attribute.
std::string console_attribute_sequence(WORD attribute);

}  // namespace platform
