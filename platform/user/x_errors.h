// X errors (a window that went away, an extension the server refuses) noted instead of ending the
// process. Xlib's error handler belongs to the whole process, so every part of ours that expects
// errors holds a trap while it talks to the server, and traps take turns.
#pragma once

#include <X11/Xlib.h>

namespace platform {

class x_error_trap {
public:
  // Waits for the server to answer what was sent before, then notes errors until destroyed. A trap
  // set while this thread holds one already shares the outer trap's handler.
  explicit x_error_trap(Display* display);
  ~x_error_trap();
  x_error_trap(const x_error_trap&) = delete;
  x_error_trap& operator=(const x_error_trap&) = delete;

  // Forgets the errors noted so far.
  void clear();
  // Whether an error came since the trap was set or cleared, once the server has answered every
  // request sent so far.
  bool failed();
  // The same without waiting for the server: for requests that wait for their answer themselves.
  bool noted() const;

private:
  Display* display_;
  bool outer_noted_;
};

// Windows that may vanish under the process: another program's window we draw into, or one of
// ours that another client destroys. A request on one that is gone fails with BadWindow or
// BadDrawable, which is then dropped instead of ending the process (Xlib's default); every
// other error still goes to the handler that was there before. The first call installs the
// handler for the whole process.
void tolerate_window_loss(unsigned long window);

// Runs f under a trap; true when no error came.
template <typename F>
bool without_x_errors(Display* display, F f) {
  x_error_trap trap(display);
  f();
  return !trap.failed();
}

}  // namespace platform
