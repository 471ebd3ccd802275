// Per-thread message queues under their Windows names: posting to a thread, getting and peeking
// with filters, the quit message, and a wait on kernel objects that also wakes on a posted message;
// message-only windows with sent messages, timers and WM_COPYDATA between processes of one user.
#pragma once

#include <cstdint>
#include <string>

#include "platform/kernel/kernel.h"

using HWND = struct window_handle_tag*;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using LONG_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using ATOM = WORD;
using HICON = struct icon_handle_tag*;
using HCURSOR = HICON;
using HBRUSH = struct brush_handle_tag*;
using HMENU = struct menu_handle_tag*;
using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM w_param, LPARAM l_param);
using TIMERPROC = void (*)(HWND window, UINT message, UINT_PTR id, DWORD time);

struct POINT {
  LONG x;
  LONG y;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
using LPMSG = MSG*;

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_COPYDATA = 0x004A;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;

constexpr DWORD QS_POSTMESSAGE = 0x0008;
constexpr DWORD QS_TIMER = 0x0010;
constexpr DWORD QS_SENDMESSAGE = 0x0040;
constexpr DWORD QS_ALLPOSTMESSAGE = 0x0100;
constexpr DWORD QS_ALLEVENTS = 0x04BF;
constexpr DWORD QS_ALLINPUT = 0x04FF;

constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
constexpr DWORD ERROR_INVALID_WINDOW_STYLE = 2002;
constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;
constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;

namespace platform {
// A queue holds at most this many posted messages; a further post fails with ERROR_NOT_ENOUGH_QUOTA.
constexpr unsigned message_queue_limit = 10000;
}  // namespace platform

// A thread owns a queue from its first call of any function here until it ends; messages still queued
// then are dropped. Queues live in this process only. Messages keep their posting order, WM_QUIT
// included: what was posted before a quit is got before it, what was posted after it stays behind it.
// The window filter takes null (every message), (HWND)-1 (thread messages only) or a window of the
// calling thread (its messages); another handle fails with ERROR_INVALID_WINDOW_HANDLE.
// The range filter (first, last) takes every message when both are 0, else first <= message <= last;
// WM_QUIT passes every range. Text in messages is not converted, so the A and W forms are the same.

// FALSE with ERROR_INVALID_THREAD_ID when the thread has no queue (or does not exist).
BOOL PostThreadMessageA(DWORD thread_id, UINT message, WPARAM w_param, LPARAM l_param);
BOOL PostThreadMessageW(DWORD thread_id, UINT message, WPARAM w_param, LPARAM l_param);
// Queues WM_QUIT with the exit code in wParam on the calling thread's queue, in order like a post.
void PostQuitMessage(int exit_code);

// Blocks until a matching message comes; 0 for WM_QUIT, -1 (with the error) for a null message
// pointer or a bad window filter, otherwise nonzero.
BOOL GetMessageA(LPMSG msg, HWND window, UINT first, UINT last);
BOOL GetMessageW(LPMSG msg, HWND window, UINT first, UINT last);
// Never blocks: TRUE with the first matching message (removed with PM_REMOVE), FALSE when none.
BOOL PeekMessageA(LPMSG msg, HWND window, UINT first, UINT last, UINT remove);
BOOL PeekMessageW(LPMSG msg, HWND window, UINT first, UINT last, UINT remove);

// Sharing keyboard and mouse state between threads has nothing to stand on while there are no
// windows: FALSE with ERROR_CALL_NOT_IMPLEMENTED (ERROR_INVALID_PARAMETER for a thread attached to
// itself), so callers that ignore the result go on unchanged.
BOOL AttachThreadInput(DWORD attach_thread_id, DWORD attach_to_thread_id, BOOL attach);

// Waits on the handles (wait-any) and on the calling thread's queue: WAIT_OBJECT_0 + count when a
// message was posted since the thread last got or peeked (the Windows rule: messages already seen
// do not wake it). Wake masks without QS_POSTMESSAGE/QS_ALLPOSTMESSAGE wait on the handles only.
// Wait-all is not offered: WAIT_FAILED with ERROR_NOT_SUPPORTED.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds,
                                DWORD wake_mask);

constexpr DWORD MWMO_WAITALL = 0x0001;
constexpr DWORD MWMO_ALERTABLE = 0x0002;
constexpr DWORD MWMO_INPUTAVAILABLE = 0x0004;
// The same wait; MWMO_ALERTABLE also runs the thread's completed asynchronous reads and answers
// WAIT_IO_COMPLETION after them, MWMO_INPUTAVAILABLE wakes for messages already seen too.
// MWMO_WAITALL is not offered: WAIT_FAILED with ERROR_NOT_SUPPORTED.
DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wake_mask,
                                  DWORD flags);
// The kinds of the flags the calling thread's queue holds (high word) and that came since the
// last call (low word), both within the flags: posted messages, sent messages and due timers.
DWORD GetQueueStatus(UINT flags);

// ---- message-only windows ---------------------------------------------------------------------
// Windows with the parent HWND_MESSAGE are message-only; any other parent makes a window with a
// place on the display (window.h). A window belongs
// to the thread that created it: posted and timer messages reach its procedure through that
// thread's GetMessage/PeekMessage + DispatchMessage, and sent messages are run by the owner thread
// inside its GetMessage, PeekMessage, MsgWaitForMultipleObjects and its own SendMessage waits.
//
// Other processes: a message-only window with a name listens on a Unix-domain socket in a folder
// of the user's own (mode 0700: $XDG_RUNTIME_DIR/zelq/windows, else /tmp/zelq-<uid>/windows).
// FindWindow finds windows of this process first, then those of the user's other processes by
// name. A peer whose SO_PEERCRED uid is not ours is refused before a byte is read. From another
// process only these messages arrive: WM_COPYDATA (the data copied into this process, lParam then
// points at a COPYDATASTRUCT of our own), WM_USER..WM_APP-1 with wParam and lParam as plain
// numbers, and WM_APP and above with wParam and lParam 0 (the framework's own messages there
// carry object pointers, which must never come from outside). Other messages are answered 0
// without reaching the procedure.

inline HWND const HWND_MESSAGE = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-3));

constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_USERDATA = -21;
constexpr int GWL_USERDATA = -21;

constexpr UINT SMTO_NORMAL = 0x0000;
constexpr UINT SMTO_BLOCK = 0x0001;
constexpr UINT SMTO_ABORTIFHUNG = 0x0002;

constexpr int COLOR_WINDOW = 5;

template <typename C>
struct wnd_class_ex_of {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  const C* lpszMenuName;
  const C* lpszClassName;
  HICON hIconSm;
};
using WNDCLASSEXA = wnd_class_ex_of<char>;
using WNDCLASSEXW = wnd_class_ex_of<char16_t>;

template <typename C>
struct create_struct_of {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  const C* lpszName;
  const C* lpszClass;
  DWORD dwExStyle;
};
using CREATESTRUCTA = create_struct_of<char>;
using CREATESTRUCTW = create_struct_of<char16_t>;

struct COPYDATASTRUCT {
  ULONG_PTR dwData;
  DWORD cbData;
  LPVOID lpData;
};
using PCOPYDATASTRUCT = COPYDATASTRUCT*;

// Class names are per process; registering a name twice fails with ERROR_CLASS_ALREADY_EXISTS.
ATOM RegisterClassExA(const WNDCLASSEXA* window_class);
ATOM RegisterClassExW(const WNDCLASSEXW* window_class);
BOOL UnregisterClassA(LPCSTR class_name, HINSTANCE instance);
BOOL UnregisterClassW(LPCWSTR class_name, HINSTANCE instance);

// WM_NCCREATE and WM_CREATE reach the procedure as on Windows (FALSE or -1 refuse the window).
HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter);
HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter);
// On the owner thread WM_DESTROY and WM_NCDESTROY reach the procedure first. From another thread
// the window is taken away without them (its procedure may belong to an object being destroyed).
BOOL DestroyWindow(HWND window);
// For a window of another process: whether it still answers.
BOOL IsWindow(HWND window);
// Message-only windows only: the parent must be HWND_MESSAGE or null; a null class matches any.
HWND FindWindowExA(HWND parent, HWND child_after, LPCSTR class_name, LPCSTR window_name);
HWND FindWindowExW(HWND parent, HWND child_after, LPCWSTR class_name, LPCWSTR window_name);
HWND FindWindowA(LPCSTR class_name, LPCSTR window_name);
HWND FindWindowW(LPCWSTR class_name, LPCWSTR window_name);
DWORD GetWindowThreadProcessId(HWND window, DWORD* process_id);

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrA(HWND window, int index);
LONG_PTR GetWindowLongPtrW(HWND window, int index);

// Keyboard hooks of a thread (WH_KEYBOARD): the hook procedure sees every key press and release
// that the display delivers to a window of that thread, before the window does (code HC_ACTION,
// the virtual key, the keystroke data of WM_KEYDOWN / WM_KEYUP); a nonzero answer keeps the key
// from the window. Newest first; CallNextHookEx runs the next. Hooks of every thread (thread id
// 0) and other hook kinds have no counterpart here: NULL with ERROR_NOT_SUPPORTED.
using HHOOK = struct hook_handle_tag*;
using HOOKPROC = LRESULT (*)(int code, WPARAM w_param, LPARAM l_param);
constexpr int WH_KEYBOARD = 2;
constexpr int HC_ACTION = 0;
constexpr DWORD ERROR_INVALID_HOOK_HANDLE = 1404;
HHOOK SetWindowsHookExW(int id, HOOKPROC procedure, HINSTANCE module, DWORD thread_id);
HHOOK SetWindowsHookExA(int id, HOOKPROC procedure, HINSTANCE module, DWORD thread_id);
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM w_param, LPARAM l_param);

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM w_param, LPARAM l_param);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM w_param, LPARAM l_param);

// Waits without a limit for the receiver (0 when the window is gone).
LRESULT SendMessageA(HWND window, UINT message, WPARAM w_param, LPARAM l_param);
LRESULT SendMessageW(HWND window, UINT message, WPARAM w_param, LPARAM l_param);
// 0 with ERROR_TIMEOUT when the receiver did not answer within the time-out, 0 with
// ERROR_INVALID_WINDOW_HANDLE when the window is gone; otherwise nonzero and the result stored.
LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM w_param, LPARAM l_param, UINT flags, UINT timeout,
                            DWORD_PTR* result);
LRESULT SendMessageTimeoutW(HWND window, UINT message, WPARAM w_param, LPARAM l_param, UINT flags, UINT timeout,
                            DWORD_PTR* result);
// Windows of this process only (FALSE with ERROR_ACCESS_DENIED for another process's window).
BOOL PostMessageA(HWND window, UINT message, WPARAM w_param, LPARAM l_param);
BOOL PostMessageW(HWND window, UINT message, WPARAM w_param, LPARAM l_param);
LRESULT DispatchMessageA(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
BOOL TranslateMessage(const MSG* msg);

// Timers of a window of the calling thread: WM_TIMER is made when the owner looks at an empty
// queue and the period has passed (or the procedure is called with it, when one is given).
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure);
BOOL KillTimer(HWND window, UINT_PTR id);

// Blocking the user's keyboard and mouse input: a keyboard and pointer grab on the X display
// connection of the window layer (window.cpp). FALSE with ERROR_ACCESS_DENIED when another client
// holds a grab, ERROR_NOT_SUPPORTED on the headless display; TRUE for an unblock that has nothing
// to release.
BOOL BlockInput(BOOL block);

namespace platform {
// The folder of the window sockets (created 0700 when missing); empty when it is not private to us.
std::string window_socket_folder();
// Connects to the named window of this user as another user would: a forked child that takes the
// effective uid (file access stays ours, so the socket can be reached) and sends one WM_COPYDATA
// text. Root takes any uid; another user takes it inside a user namespace mapped by newuidmap,
// so only its own uid or one of its subordinate uids (/etc/subuid). 0 when the window took it, 1
// when the window refused the peer, 2 when no window answered, 3 when the identity could not be
// taken.
int send_text_as_user(const char* window_name, const char* text, unsigned uid);
}  // namespace platform
