// The active keyboard layout: the XKB rules names of the X display (what `setxkbmap -query`
// shows) and their Windows view, the layout name ("00000409") and the layout handle whose low
// word is the layout's language identifier.
#pragma once

#include <string>

#include "platform/kernel/kernel.h"

using HKL = struct keyboard_layout_tag*;

namespace platform {

struct xkb_names {
  std::string rules;
  std::string model;
  std::string layout;   // comma-separated, one per group
  std::string variant;  // comma-separated, parallel to layout
  std::string options;
  int group = 0;  // the group in effect
};

// The display's names (the root window's _XKB_RULES_NAMES and the keyboard's current group);
// without a display or without the property, the names of ZELQ_KEYBOARD_LAYOUT (a headless
// choice for tests), else of XKB_DEFAULT_LAYOUT, else "us". True when the names are the
// display's.
bool query_xkb_names(xkb_names& out);
// The layout of the group in effect: the group's entry of the layout list (the first when the
// list is shorter), lower-cased.
std::string active_xkb_layout(const xkb_names& names);
// The Windows language identifier of an XKB layout name; 0x0409 for names it does not know.
WORD xkb_layout_language(const std::string& layout);

}  // namespace platform

// The layout name of the calling thread's layout: eight upper-case hexadecimal digits, the
// language identifier in the low four. Always succeeds.
BOOL GetKeyboardLayoutNameW(char16_t* name);
// The handle of the active layout: the language identifier in both words (thread id ignored).
HKL GetKeyboardLayout(DWORD thread_id);
