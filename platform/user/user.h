// Per-thread message queues under their Windows names: posting to a thread, getting and peeking
// with filters, the quit message, and a wait on kernel objects that also wakes on a posted message.
#pragma once

#include <cstdint>

#include "platform/kernel/kernel.h"

using HWND = struct window_handle_tag*;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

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
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;

constexpr DWORD QS_POSTMESSAGE = 0x0008;
constexpr DWORD QS_ALLPOSTMESSAGE = 0x0100;
constexpr DWORD QS_ALLEVENTS = 0x04BF;
constexpr DWORD QS_ALLINPUT = 0x04FF;

constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;
constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;

namespace platform {
// A queue holds at most this many posted messages; a further post fails with ERROR_NOT_ENOUGH_QUOTA.
constexpr unsigned message_queue_limit = 10000;
}  // namespace platform

// A thread owns a queue from its first call of any function here until it ends; messages still queued
// then are dropped. Queues live in this process only. Messages keep their posting order, WM_QUIT
// included: what was posted before a quit is got before it, what was posted after it stays behind it.
// There are no windows yet: the window filter takes null (every message) or (HWND)-1 (thread
// messages, which is every message here); another window handle fails with ERROR_INVALID_WINDOW_HANDLE.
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
