// The display under the window layer: X11 or the in-memory headless one, chosen once per process.
#pragma once

#include <memory>
#include <vector>

#include "platform/user/window_internal.h"

namespace platform {

// What the display tells the layer; window is the layer's window the event belongs to.
struct display_event {
  // destroyed: the native window went away under the layer (its host ended, another client
  // destroyed it); nothing is sent to it any more.
  enum class kind { key, button, motion, expose, configure, destroyed } what;
  HWND window = nullptr;
  int x = 0;  // motion, button: pointer in the window's client coordinates; expose: rectangle
  int y = 0;
  int width = 0;  // expose, configure
  int height = 0;
  unsigned code = 0;  // key: virtual-key code; button: 1 left, 2 middle, 3 right
  // key: the PC scan code and its extended flag, released or pressed, and the character typed
  // (0 for none; dead: the spacing accent of a dead key)
  unsigned scan = 0;
  bool extended = false;
  bool up = false;
  char32_t character = 0;
  bool dead = false;
};

class display {
 public:
  virtual ~display() = default;
  virtual bool is_x11() const = 0;
  virtual std::vector<RECT> monitors() = 0;
  // A native window for a top-level window at rect; full_screen: above everything, undecorated.
  virtual std::unique_ptr<window_peer> make_window(HWND window, const RECT& rect, bool full_screen) = 0;
  // A peer over a native window that another program owns; its size in rect. Null when gone.
  virtual std::unique_ptr<window_peer> adopt(HWND window, unsigned long native, RECT& rect) = 0;
  // The display's root window (the headless one makes a window of the virtual screen's size).
  virtual unsigned long root_window() = 0;
  virtual int fd() const = 0;
  virtual void pending(std::vector<display_event>& out) = 0;
  // Sends what the display layer has queued for the display; called before the thread sleeps.
  virtual void flush() {}
  virtual void show_cursor(bool show) = 0;
  virtual bool cursor_position(POINT& p) = 0;
  // Keyboard and pointer grab; answers a GetLastError code, 0 for success.
  virtual DWORD grab_input(bool grab) = 0;
};

// The monitors a display reports, less those that show nothing of their own: a repeat of an
// earlier one, and one whose whole area two or more smaller ones cover. Order is kept.
std::vector<RECT> distinct_monitors(std::vector<RECT> list);

// The process's display: headless when ZELQ_DISPLAY=headless or no X display opens.
display& the_display();
std::unique_ptr<display> make_x11_display();  // null when no X display opens
// The X server went away (it ended, or the session did): Xlib would print its fatal-error lines
// and end the process with 1. The program's display is its life, so it ends at once, quietly,
// with 0, as after a close: nothing it could still do reaches a screen. The handler is the whole
// process's; whatever opens a connection through a toolkit that sets its own installs it again.
void end_quietly_when_display_goes();
std::unique_ptr<display> make_headless_display();

// Virtual-key codes the displays report.
constexpr unsigned VK_TAB = 0x09;
constexpr unsigned VK_ESCAPE = 0x1B;
constexpr unsigned VK_SPACE = 0x20;
constexpr unsigned VK_RETURN = 0x0D;

}  // namespace platform
