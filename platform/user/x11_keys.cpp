// X key events to Windows key terms.
//
// The virtual key follows the key's unshifted symbol in the active group for letters and digits
// (so a German keyboard's Z key is VK_Z wherever it sits) and the key's position for the rest,
// as Windows layouts do for their punctuation keys. Scan codes come from the key's evdev code,
// which for the keys of a PC keyboard is the set 1 make code; the keys Windows reports as
// extended sit above the main block and are mapped one by one.
#include "platform/user/x11_keys.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/user/keyboard.h"

namespace platform {
namespace {

constexpr unsigned vk_back = 0x08, vk_tab = 0x09, vk_return = 0x0D, vk_pause = 0x13, vk_escape = 0x1B,
                   vk_space = 0x20, vk_prior = 0x21, vk_next = 0x22, vk_end = 0x23, vk_home = 0x24,
                   vk_left = 0x25, vk_up = 0x26, vk_right = 0x27, vk_down = 0x28, vk_snapshot = 0x2C,
                   vk_insert = 0x2D, vk_delete = 0x2E, vk_lwin = 0x5B, vk_rwin = 0x5C, vk_apps = 0x5D,
                   vk_numpad0 = 0x60, vk_multiply = 0x6A, vk_add = 0x6B, vk_subtract = 0x6D, vk_decimal = 0x6E,
                   vk_divide = 0x6F, vk_numlock = 0x90, vk_scroll = 0x91;

// The position-bound virtual keys of the main block, by scan code (US names: VK_OEM_1 is the
// key right of L, and so on).
unsigned position_virtual_key(unsigned scan) {
  switch (scan) {
    case 0x02: case 0x03: case 0x04: case 0x05: case 0x06:
    case 0x07: case 0x08: case 0x09: case 0x0A: return '1' + (scan - 0x02);
    case 0x0B: return '0';
    case 0x0C: return 0xBD;  // VK_OEM_MINUS
    case 0x0D: return 0xBB;  // VK_OEM_PLUS
    case 0x1A: return 0xDB;  // VK_OEM_4
    case 0x1B: return 0xDD;  // VK_OEM_6
    case 0x27: return 0xBA;  // VK_OEM_1
    case 0x28: return 0xDE;  // VK_OEM_7
    case 0x29: return 0xC0;  // VK_OEM_3
    case 0x2B: return 0xDC;  // VK_OEM_5
    case 0x33: return 0xBC;  // VK_OEM_COMMA
    case 0x34: return 0xBE;  // VK_OEM_PERIOD
    case 0x35: return 0xBF;  // VK_OEM_2
    case 0x56: return 0xE2;  // VK_OEM_102
    default: return 0;
  }
}

unsigned symbol_virtual_key(KeySym s) {
  if (s >= XK_a && s <= XK_z) return 'A' + static_cast<unsigned>(s - XK_a);
  if (s >= XK_A && s <= XK_Z) return 'A' + static_cast<unsigned>(s - XK_A);
  if (s >= XK_0 && s <= XK_9) return '0' + static_cast<unsigned>(s - XK_0);
  if (s >= XK_F1 && s <= XK_F24) return VK_F1 + static_cast<unsigned>(s - XK_F1);
  if (s >= XK_KP_0 && s <= XK_KP_9) return vk_numpad0 + static_cast<unsigned>(s - XK_KP_0);
  switch (s) {
    case XK_BackSpace: return vk_back;
    case XK_Tab: case XK_ISO_Left_Tab: return vk_tab;
    case XK_Return: case XK_KP_Enter: return vk_return;
    case XK_Pause: return vk_pause;
    case XK_Escape: return vk_escape;
    case XK_space: return vk_space;
    case XK_Prior: case XK_KP_Prior: return vk_prior;
    case XK_Next: case XK_KP_Next: return vk_next;
    case XK_End: case XK_KP_End: return vk_end;
    case XK_Home: case XK_KP_Home: return vk_home;
    case XK_Left: case XK_KP_Left: return vk_left;
    case XK_Up: case XK_KP_Up: return vk_up;
    case XK_Right: case XK_KP_Right: return vk_right;
    case XK_Down: case XK_KP_Down: return vk_down;
    case XK_Print: return vk_snapshot;
    case XK_Insert: case XK_KP_Insert: return vk_insert;
    case XK_Delete: case XK_KP_Delete: return vk_delete;
    case XK_Super_L: return vk_lwin;
    case XK_Super_R: return vk_rwin;
    case XK_Menu: return vk_apps;
    case XK_KP_Multiply: return vk_multiply;
    case XK_KP_Add: return vk_add;
    case XK_KP_Subtract: return vk_subtract;
    case XK_KP_Decimal: case XK_KP_Separator: return vk_decimal;
    case XK_KP_Divide: return vk_divide;
    case XK_Num_Lock: return vk_numlock;
    case XK_Scroll_Lock: return vk_scroll;
    case XK_Shift_L: return VK_LSHIFT;
    case XK_Shift_R: return VK_RSHIFT;
    case XK_Control_L: return VK_LCONTROL;
    case XK_Control_R: return VK_RCONTROL;
    case XK_Alt_L: case XK_Meta_L: return VK_LMENU;
    case XK_Alt_R: case XK_Meta_R: case XK_ISO_Level3_Shift: case XK_Mode_switch: return VK_RMENU;
    case XK_Caps_Lock: return VK_CAPITAL;
    // The four punctuation keys Windows names by what they type, wherever they sit.
    case XK_comma: return 0xBC;   // VK_OEM_COMMA
    case XK_period: return 0xBE;  // VK_OEM_PERIOD
    case XK_minus: return 0xBD;   // VK_OEM_MINUS
    case XK_plus: return 0xBB;    // VK_OEM_PLUS
    default: return 0;
  }
}

// The spacing form of a dead key's accent, the character Windows hands with WM_DEADCHAR.
char32_t dead_accent(KeySym s) {
  switch (s) {
    case XK_dead_grave: return U'`';
    case XK_dead_acute: return U'\u00B4';
    case XK_dead_circumflex: return U'^';
    case XK_dead_tilde: return U'~';
    case XK_dead_macron: return U'\u00AF';
    case XK_dead_breve: return U'\u02D8';
    case XK_dead_abovedot: return U'\u02D9';
    case XK_dead_diaeresis: return U'\u00A8';
    case XK_dead_abovering: return U'\u00B0';
    case XK_dead_doubleacute: return U'\u02DD';
    case XK_dead_caron: return U'\u02C7';
    case XK_dead_cedilla: return U'\u00B8';
    case XK_dead_ogonek: return U'\u02DB';
    default: return 0;
  }
}

bool is_dead(KeySym s) { return s >= XK_dead_grave && s <= XK_dead_greek; }

}  // namespace

bool evdev_scan_code(unsigned evdev, unsigned& scan, bool& extended) {
  extended = false;
  if (evdev >= 1 && evdev <= 0x58 && evdev != 0x54 && evdev != 0x55) {
    scan = evdev;  // the main block, the keypad and F1-F12: the make code itself
    return true;
  }
  struct entry {
    unsigned evdev, scan;
    bool extended;
  };
  static constexpr entry table[] = {
      {96, 0x1C, true},  {97, 0x1D, true},  {98, 0x35, true},  {99, 0x37, true},  {100, 0x38, true},
      {102, 0x47, true}, {103, 0x48, true}, {104, 0x49, true}, {105, 0x4B, true}, {106, 0x4D, true},
      {107, 0x4F, true}, {108, 0x50, true}, {109, 0x51, true}, {110, 0x52, true}, {111, 0x53, true},
      {119, 0x45, false}, {125, 0x5B, true}, {126, 0x5C, true}, {127, 0x5D, true}, {89, 0x73, false},
  };
  for (const entry& e : table) {
    if (e.evdev == evdev) {
      scan = e.scan;
      extended = e.extended;
      return true;
    }
  }
  scan = 0;
  return false;
}

x11_key translate_x11_key(Display* display, const XKeyEvent& event) {
  x11_key key;
  const unsigned group = XkbGroupForCoreState(event.state);
  const KeySym base = XkbKeycodeToKeysym(display, static_cast<KeyCode>(event.keycode), static_cast<int>(group), 0);
  if (event.keycode >= 8) evdev_scan_code(event.keycode - 8, key.scan, key.extended);
  // The symbol the key types under the event's modifiers (group and shift level), as XKB says.
  KeySym typed = NoSymbol;
  unsigned int consumed = 0;
  if (!XkbLookupKeySym(display, static_cast<KeyCode>(event.keycode), event.state, &consumed, &typed)) typed = NoSymbol;
  if (is_dead(typed)) {
    key.dead = true;
    key.character = dead_accent(typed);
  } else if (typed != NoSymbol && (event.state & ControlMask) == 0) {
    key.character = static_cast<char32_t>(xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(typed)));
  }
  // Keypad keys follow what they type (a digit under Num Lock, else the editing key).
  const KeySym named = typed >= XK_KP_Space && typed <= XK_KP_9 ? typed : base;
  key.virtual_key = symbol_virtual_key(named);
  if (key.virtual_key == 0) key.virtual_key = position_virtual_key(key.scan);
  if (key.virtual_key == 0) key.virtual_key = 0xFF;
  return key;
}

}  // namespace platform
