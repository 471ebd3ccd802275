// Windows with a place on a display under their Windows names: geometry, showing, painting through
// a window-sized DIB section, scroll bars, text, monitors, the cursor, message boxes and input
// blocking. The display under them is X11 (Xlib, XRandR, XShm) or, when ZELQ_DISPLAY=headless is
// set or no X display opens, an in-memory one whose frames tests read back.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/kernel/show_window.h"
#include "platform/user/user.h"
#include "platform/user/user_messages.h"

using HMONITOR = struct monitor_handle_tag*;
using MONITORENUMPROC = BOOL (*)(HMONITOR monitor, HDC dc, LPRECT rect, LPARAM data);

constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
constexpr DWORD WS_EX_STATICEDGE = 0x00020000;
constexpr DWORD WS_EX_NOACTIVATE = 0x08000000;

constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_ID = -12;
constexpr int GWLP_HWNDPARENT = -8;


constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

constexpr UINT RDW_INVALIDATE = 0x0001;
constexpr UINT RDW_ERASE = 0x0004;
constexpr UINT RDW_VALIDATE = 0x0008;
constexpr UINT RDW_ALLCHILDREN = 0x0080;
constexpr UINT RDW_UPDATENOW = 0x0100;
constexpr UINT RDW_FRAME = 0x0400;

constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_INITDIALOG = 0x0110;

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_XVIRTUALSCREEN = 76;
constexpr int SM_YVIRTUALSCREEN = 77;
constexpr int SM_CXVIRTUALSCREEN = 78;
constexpr int SM_CYVIRTUALSCREEN = 79;
constexpr int SM_CMONITORS = 80;

constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
constexpr DWORD MONITORINFOF_PRIMARY = 1;

constexpr UINT SIF_RANGE = 0x0001;
constexpr UINT SIF_PAGE = 0x0002;
constexpr UINT SIF_POS = 0x0004;
constexpr UINT SIF_DISABLENOSCROLL = 0x0008;
constexpr UINT SIF_TRACKPOS = 0x0010;
constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr int SB_CTL = 2;
constexpr int SB_LINEUP = 0;
constexpr int SB_LINEDOWN = 1;
constexpr int SB_PAGEUP = 2;
constexpr int SB_PAGEDOWN = 3;
constexpr int SB_THUMBPOSITION = 4;
constexpr int SB_THUMBTRACK = 5;
constexpr int SB_TOP = 6;
constexpr int SB_BOTTOM = 7;
constexpr int SB_ENDSCROLL = 8;
constexpr UINT SW_SCROLLCHILDREN = 0x0001;
constexpr UINT SW_INVALIDATE = 0x0002;

constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x0002;
constexpr UINT MB_YESNOCANCEL = 0x0003;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_RETRYCANCEL = 0x0005;
constexpr UINT MB_ICONERROR = 0x0010;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONWARNING = 0x0030;
constexpr UINT MB_ICONINFORMATION = 0x0040;
constexpr UINT MB_DEFBUTTON2 = 0x0100;
constexpr UINT MB_DEFBUTTON3 = 0x0200;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};
using LPPAINTSTRUCT = PAINTSTRUCT*;

struct MONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
};
using LPMONITORINFO = MONITORINFO*;

struct SCROLLINFO {
  UINT cbSize;
  UINT fMask;
  int nMin;
  int nMax;
  UINT nPage;
  int nPos;
  int nTrackPos;
};
using LPSCROLLINFO = SCROLLINFO*;
using LPCSCROLLINFO = const SCROLLINFO*;

inline constexpr WORD LOWORD(std::uintptr_t value) { return static_cast<WORD>(value & 0xFFFF); }
inline constexpr WORD HIWORD(std::uintptr_t value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }
inline constexpr LPARAM MAKELPARAM(int low, int high) {
  return static_cast<LPARAM>(static_cast<DWORD>((low & 0xFFFF) | ((high & 0xFFFF) << 16)));
}
inline constexpr WPARAM MAKEWPARAM(int low, int high) {
  return static_cast<WPARAM>(static_cast<DWORD>((low & 0xFFFF) | ((high & 0xFFFF) << 16)));
}
inline constexpr LONG MAKELONG(int low, int high) {
  return static_cast<LONG>(static_cast<DWORD>((low & 0xFFFF) | ((high & 0xFFFF) << 16)));
}
// Mouse coordinates in lParam are signed 16-bit values.
inline constexpr int GET_X_LPARAM(LPARAM l) { return static_cast<short>(l & 0xFFFF); }
inline constexpr int GET_Y_LPARAM(LPARAM l) { return static_cast<short>((l >> 16) & 0xFFFF); }

// ---- rectangles -------------------------------------------------------------------------------
BOOL SetRect(LPRECT r, int left, int top, int right, int bottom);
BOOL SetRectEmpty(LPRECT r);
BOOL CopyRect(LPRECT to, const RECT* from);
BOOL IsRectEmpty(const RECT* r);
BOOL EqualRect(const RECT* a, const RECT* b);
BOOL PtInRect(const RECT* r, POINT p);
BOOL OffsetRect(LPRECT r, int dx, int dy);
BOOL InflateRect(LPRECT r, int dx, int dy);
// FALSE and an empty result when the two do not meet.
BOOL IntersectRect(LPRECT out, const RECT* a, const RECT* b);
// An empty rectangle takes no part; FALSE when both are empty.
BOOL UnionRect(LPRECT out, const RECT* a, const RECT* b);

// ---- geometry and showing ---------------------------------------------------------------------
// A window's rectangle is kept in its parent's client coordinates (screen coordinates for a
// top-level window); windows have no frame here, so the client area is the whole window.
BOOL GetClientRect(HWND window, LPRECT out);
BOOL GetWindowRect(HWND window, LPRECT out);
BOOL SetWindowPos(HWND window, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
HWND GetParent(HWND window);
HWND GetDesktopWindow();
HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND window);
HWND SetFocus(HWND window);
HWND GetFocus();
BOOL ScreenToClient(HWND window, LPPOINT point);
BOOL ClientToScreen(HWND window, LPPOINT point);
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);

// ---- text -------------------------------------------------------------------------------------
// Window texts are held as UTF-8; the W forms convert. Setting a text sends WM_SETTEXT, so a
// control's own procedure sees it (an edit control then notifies EN_CHANGE).
BOOL SetWindowTextA(HWND window, LPCSTR text);
BOOL SetWindowTextW(HWND window, LPCWSTR text);
int GetWindowTextA(HWND window, LPSTR buffer, int size);
int GetWindowTextW(HWND window, LPWSTR buffer, int size);
int GetWindowTextLengthA(HWND window);
int GetWindowTextLengthW(HWND window);

// ---- painting ---------------------------------------------------------------------------------
// Each shown window paints into a DIB section of its client size (top-down, 32 bits). BeginPaint
// hands out a memory DC with it selected and the update rectangle; EndPaint presents that
// rectangle on the display (XShmPutImage, XPutImage without MIT-SHM; the headless display keeps
// it as the window's frame). RedrawWindow with RDW_UPDATENOW sends WM_PAINT before it returns;
// otherwise an invalid window is painted when the display is next pumped.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND window, const RECT* rect);
BOOL GetUpdateRect(HWND window, LPRECT out, BOOL erase);
BOOL UpdateWindow(HWND window);
BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags);
HDC BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);

// ---- scroll bars ------------------------------------------------------------------------------
int SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL redraw);
BOOL GetScrollInfo(HWND window, int bar, LPSCROLLINFO info);
int GetScrollPos(HWND window, int bar);
// Moves the child windows by (dx, dy) (the content of a window is repainted, not copied).
BOOL ScrollWindow(HWND window, int dx, int dy, const RECT* rect, const RECT* clip);
int ScrollWindowEx(HWND window, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update, LPRECT updated,
                   UINT flags);

// ---- monitors ---------------------------------------------------------------------------------
// XRandR monitors of the X display (the screen whole when it reports none), or the headless list
// (ZELQ_HEADLESS_MONITORS, "WxH+X+Y,..."; one 1920x1080 monitor by default). The primary one is
// the monitor containing (0, 0). The work area is the monitor's area.
BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC callback, LPARAM data);
BOOL GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info);
BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info);
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
HMONITOR MonitorFromWindow(HWND window, DWORD flags);
int GetSystemMetrics(int index);

// ---- cursor -----------------------------------------------------------------------------------
// The display's cursor over the calling thread's windows: a null cursor hides it.
HCURSOR SetCursor(HCURSOR cursor);
int ShowCursor(BOOL show);
BOOL GetCursorPos(LPPOINT point);

// ---- message boxes ----------------------------------------------------------------------------
// The hook first (platform::set_message_box_hook); else a GTK message dialog when a display
// opens; else the text on stderr and the default button as the answer.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

namespace platform {

// ---- the display ------------------------------------------------------------------------------
// True when windows stand on an X display (false for the headless display).
bool display_is_x11();
// The display's connection descriptor to wait on (-1 for the headless display).
int display_fd();
// Delivers what the display has for the calling thread's windows (input, exposure, size changes)
// as messages to their procedures, then paints every invalid window of the thread. Answers the
// number of events delivered.
int pump_display();
// Waits until the calling thread has a message, a timer is due, the display has an event or the
// time-out (milliseconds, -1 none) passes. Answers false on a time-out.
bool wait_for_work(int timeout_ms);

// A window for a window of the display that another program owns (a screen-saver host's window,
// the X root window): the window follows its size, children draw into it, and destroying it
// leaves the native window alone. Null when it does not exist.
HWND window_of_native(unsigned long native_id);
// The display's root window as a native id (on the headless display a frame of the virtual screen).
unsigned long native_root_window();
// The native window of a window (0 for none).
unsigned long native_of_window(HWND window);
// A top-level window that covers the virtual screen, above everything, with no decoration
// (override-redirect on X): made by CreateWindowEx for WS_POPUP windows with WS_EX_TOPMOST.

// ---- the headless display ----------------------------------------------------------------------
struct frame {
  int width = 0;
  int height = 0;
  std::uint64_t presents = 0;  // how many EndPaint calls reached it
  std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, rows top-down
};
// The last presented content of a top-level or native window (empty for an X display).
frame headless_frame(HWND window);
// A native window of the headless display of that size, as a host would make it.
unsigned long headless_native_window(int width, int height);
// Input for the headless display, delivered by the next pump_display().
enum class input_kind { key, button, motion };
void headless_input(HWND window, input_kind kind, int x, int y, unsigned code);
// Whether the headless display's cursor shows (SetCursor(nullptr) and ShowCursor hide it).
bool headless_cursor_shown();
// Writes a frame as a PNG file (cairo); false when it cannot be written.
bool write_png(const frame& f, const char* path);

// ---- message boxes ----------------------------------------------------------------------------
using message_box_hook = int (*)(HWND owner, const char* text, const char* caption, UINT type);
// Null removes the hook. Answers the previous one.
message_box_hook set_message_box_hook(message_box_hook hook);

}  // namespace platform
