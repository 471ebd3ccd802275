// Walking and asking the windows of this process under their Windows names: the children in
// Z order, a window's class name, the active window, raising a window, and keyboard input sent
// to the window that has the focus.
#pragma once

#include "platform/user/window.h"

constexpr UINT GW_HWNDFIRST = 0;
constexpr UINT GW_HWNDLAST = 1;
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_HWNDPREV = 3;
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;

// Siblings stand in Z order in the order they were made (the first made is on top), as the
// children of a dialog do. Top-level windows have no siblings here. Null when there is none.
HWND GetWindow(HWND window, UINT command);
// The class name cut to size - 1 characters; the characters copied, 0 for an unknown window.
int GetClassNameA(HWND window, LPSTR buffer, int size);
// The foreground window when it belongs to this process (there is one desktop thread here).
HWND GetActiveWindow();
// Makes the window the foreground window; FALSE for an unknown window.
BOOL BringWindowToTop(HWND window);

constexpr DWORD INPUT_MOUSE = 0;
constexpr DWORD INPUT_KEYBOARD = 1;
constexpr DWORD INPUT_HARDWARE = 2;
constexpr DWORD KEYEVENTF_EXTENDEDKEY = 0x0001;
constexpr DWORD KEYEVENTF_KEYUP = 0x0002;
constexpr DWORD KEYEVENTF_UNICODE = 0x0004;
constexpr DWORD KEYEVENTF_SCANCODE = 0x0008;

struct KEYBDINPUT {
  WORD wVk;
  WORD wScan;
  DWORD dwFlags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
};

struct MOUSEINPUT {
  LONG dx;
  LONG dy;
  DWORD mouseData;
  DWORD dwFlags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
};

struct INPUT {
  DWORD type;
  union {
    MOUSEINPUT mi;
    KEYBDINPUT ki;
  };
};
using LPINPUT = INPUT*;

// Keyboard events go through the display's own path: the key's state changes (GetKeyState and
// GetAsyncKeyState see it) and WM_KEYDOWN / WM_KEYUP is posted to the focus window, else the
// foreground window, of this process. Mouse and hardware events are not sent. Answers the
// events sent; 0 with ERROR_INVALID_PARAMETER for a wrong size.
UINT SendInput(UINT count, LPINPUT inputs, int size);
// The extra information of the last message read (always 0 here).
LPARAM GetMessageExtraInfo();
