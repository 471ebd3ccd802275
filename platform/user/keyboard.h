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

// The key state of the headless display (and of a display whose keyboard cannot be read): keys
// set down here are down, toggles set here are on, until set otherwise.
void set_headless_key_down(unsigned virtual_key, bool down);
void set_headless_key_toggled(unsigned virtual_key, bool on);

}  // namespace platform

constexpr unsigned VK_SHIFT = 0x10;
constexpr unsigned VK_CONTROL = 0x11;
constexpr unsigned VK_MENU = 0x12;
constexpr unsigned VK_CAPITAL = 0x14;
constexpr unsigned VK_F1 = 0x70;
constexpr unsigned VK_LSHIFT = 0xA0;
constexpr unsigned VK_RSHIFT = 0xA1;
constexpr unsigned VK_LCONTROL = 0xA2;
constexpr unsigned VK_RCONTROL = 0xA3;
constexpr unsigned VK_LMENU = 0xA4;
constexpr unsigned VK_RMENU = 0xA5;

// Bit 15: the key is down (from the display's keymap); bit 0: the key's toggle is on (Caps
// Lock from the keyboard's locked modifiers). Keys the display has no key for are up.
short GetKeyState(int virtual_key);
// Bit 15: the key is down now. The "pressed since the last call" bit is never set.
short GetAsyncKeyState(int virtual_key);
// The characters of a virtual key under the key states (bit 7 of VK_SHIFT: shifted; bit 0 of
// VK_CAPITAL: caps lock): letters, digits with their shifted symbols in the active layout, the
// space; the count written (no terminator), 0 for a key without a character. The scan code, the
// flags and the layout handle are not consulted.
int ToUnicodeEx(UINT virtual_key, UINT scan_code, const BYTE* key_state, char16_t* buffer, int size, UINT flags,
                HKL layout);

// The layout name of the calling thread's layout: eight upper-case hexadecimal digits, the
// language identifier in the low four. Always succeeds.
BOOL GetKeyboardLayoutNameW(char16_t* name);
// The handle of the active layout: the language identifier in both words (thread id ignored).
HKL GetKeyboardLayout(DWORD thread_id);
