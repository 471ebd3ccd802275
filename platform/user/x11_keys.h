// A key event of the X display in the terms the window layer reports keys in: the Windows virtual
// key, the PC scan code with its extended flag, and the character the key types in the active
// group and shift level (a dead key gives its spacing accent and is marked).
#pragma once

#include <X11/Xlib.h>

namespace platform {

struct x11_key {
  unsigned virtual_key = 0;  // 0xFF for a key with no code of its own
  unsigned scan = 0;         // set 1 make code, 0 when the key has none
  bool extended = false;     // the 0xE0-prefixed keys (arrows, right Ctrl and Alt, the editing block)
  char32_t character = 0;    // 0 when the key types nothing
  bool dead = false;         // the key starts a composition: WM_DEADCHAR rather than WM_CHAR
};

x11_key translate_x11_key(Display* display, const XKeyEvent& event);

// The scan code and extended flag of an evdev key code (the X key code less 8).
bool evdev_scan_code(unsigned evdev, unsigned& scan, bool& extended);

}  // namespace platform
