// The second layer's small start-up pieces: the translucent progress box, the primary-monitor
// helpers, a thread object's main on a new operating-system thread, and the message-trace hooks.
#pragma once

#include "object_model/types.h"
#include "platform/gdi/gdi.h"
#include "platform/user/window.h"

class thread;
struct MSG;

namespace zorth {

// The band the progress box fills inside a rectangle: 32 pixels high, centred, when the
// rectangle is at least 33 high; 49 pixels in from each side when it is at least 98 wide.
RECT progress_box_rect(const RECT& r);
// The moving cell's left edge at a tick count: 484 pixels a second, wrapping inside the box;
// the box's left edge for a box without width.
int32 progress_cell_left(const RECT& box, uint32 tick_count);
// The box in dark translucent grey with its outline and the text ("Opening..." for none), and
// the green moving cell unless the text begins with "***" (which is not drawn).
void draw_progress_box(HDC dc, const RECT& r, const char* text);

// The monitor holding (0, 0), else the desktop window's rectangle; false only when both fail.
bool get_primary_monitor_rect(RECT* out);
HMONITOR get_primary_monitor();
HMONITOR get_window_monitor(HWND window);

// The object's main on a new operating-system thread, its answer the thread's exit code; null
// when no thread could be started.
HANDLE start_thread_main(::thread* target);

// The message-trace hooks: both arguments must be there (invalid_argument_exception otherwise);
// nothing is traced.
void trace_message(void* target, const MSG* message);
void trace_signal(void* target, const void* details);

}  // namespace zorth
