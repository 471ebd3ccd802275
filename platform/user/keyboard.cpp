// The active keyboard layout from the X display's XKB names.
#include "platform/user/keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/user/x_errors.h"

namespace platform {

namespace {

// Unset and empty variables look the same to callers, which test only for empty text.
std::string keyboard_env_text(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

bool keyboard_headless_requested() { return keyboard_env_text("ZELQ_DISPLAY") == "headless"; }

// The five NUL-separated texts of _XKB_RULES_NAMES.
bool keyboard_read_rules_names(Display* d, xkb_names& out) {
  // True asks only for an existing atom, so None means that no client has ever named this property
  // on the server.
  const Atom property = XInternAtom(d, "_XKB_RULES_NAMES", True);
  if (property == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // 1024 units of 32 bits, so at most 4096 bytes are read.
  const int status = XGetWindowProperty(d, DefaultRootWindow(d), property, 0, 1024, False, XA_STRING, &type,
                                        &format, &count, &after, &data);
  if (status != Success || data == nullptr || format != 8) {
    if (data != nullptr) XFree(data);
    return false;
  }
  std::string* fields[] = {&out.rules, &out.model, &out.layout, &out.variant, &out.options};
  std::size_t field = 0;
  std::size_t start = 0;
  // The end of the data closes the last text just as a NUL does, and i == count is tested first so
  // that data[count] is not taken as content. For "evdev", "pc105" and "us", each followed by a
  // NUL, count is 15: the NULs at 5, 11 and 14 fill rules, model and layout, and i = 15 gives an
  // empty variant. Fields not reached stay empty.
  for (std::size_t i = 0; i <= count && field < 5; ++i) {
    if (i == count || data[i] == 0) {
      fields[field++]->assign(reinterpret_cast<const char*>(data) + start, i - start);
      start = i + 1;
    }
  }
  XFree(data);
  // Names without a layout are of no use to the callers, so they count as unread and lead to the
  // fallback.
  return !out.layout.empty();
}

// Replaces the whole struct, so group returns to 0 and the options are empty whatever out held
// before.
void keyboard_fallback_names(xkb_names& out) {
  out = xkb_names{};
  out.rules = "evdev";
  out.model = "pc105";
  out.layout = keyboard_env_text("ZELQ_KEYBOARD_LAYOUT");
  if (out.layout.empty()) out.layout = keyboard_env_text("XKB_DEFAULT_LAYOUT");
  if (out.layout.empty()) out.layout = "us";
  out.variant = keyboard_env_text("XKB_DEFAULT_VARIANT");
}

}  // namespace

// Every path fills out, so a caller that only needs a layout may ignore the result, as
// keyboard_active_language does.
bool query_xkb_names(xkb_names& out) {
  if (keyboard_headless_requested() || keyboard_env_text("DISPLAY").empty()) {
    keyboard_fallback_names(out);
    return false;
  }
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    keyboard_fallback_names(out);
    return false;
  }
  bool read = false;
  {
    // The inner block ends the trap's life before XCloseDisplay below.
    x_error_trap trap(d);
    xkb_names names;
    if (keyboard_read_rules_names(d, names)) {
      XkbStateRec state{};
      // If the state cannot be read, group keeps its default 0, the first layout.
      if (XkbGetState(d, XkbUseCoreKbd, &state) == Success) names.group = state.group;
      out = std::move(names);
      read = true;
    }
  }
  XCloseDisplay(d);
  if (!read) keyboard_fallback_names(out);
  return read;
}

// With "us,de" and group 1, the comma at i = 2 yields "us" as index 0 and the end at i = 5 yields
// "de" as index 1, which is returned. Group 3 matches no entry and gives "us"; an empty entry for
// the group falls back in the same way.
std::string active_xkb_layout(const xkb_names& names) {
  std::string layout;
  std::size_t start = 0;
  int index = 0;
  std::string first;
  for (std::size_t i = 0; i <= names.layout.size(); ++i) {
    if (i == names.layout.size() || names.layout[i] == ',') {
      std::string piece = names.layout.substr(start, i - start);
      if (index == 0) first = piece;
      if (index == names.group) layout = piece;
      ++index;
      start = i + 1;
    }
  }
  if (layout.empty()) layout = first;
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF.
  std::transform(layout.begin(), layout.end(), layout.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return layout;
}

// Matches the whole name exactly, so it expects the lower-cased single entry that
// active_xkb_layout returns, not a comma-separated list. The variant plays no part.
WORD xkb_layout_language(const std::string& layout) {
  static constexpr std::pair<const char*, WORD> table[] = {
      {"us", 0x0409}, {"gb", 0x0809}, {"uk", 0x0809}, {"de", 0x0407}, {"at", 0x0C07}, {"ch", 0x0807},
      {"fr", 0x040C}, {"be", 0x080C}, {"ca", 0x1009}, {"es", 0x040A}, {"latam", 0x080A}, {"it", 0x0410},
      {"pt", 0x0816}, {"br", 0x0416}, {"nl", 0x0413}, {"dk", 0x0406}, {"no", 0x0414}, {"se", 0x041D},
      {"fi", 0x040B}, {"is", 0x040F}, {"pl", 0x0415}, {"cz", 0x0405}, {"sk", 0x041B}, {"hu", 0x040E},
      {"ro", 0x0418}, {"bg", 0x0402}, {"hr", 0x041A}, {"si", 0x0424}, {"rs", 0x0C1A}, {"gr", 0x0408},
      {"tr", 0x041F}, {"ru", 0x0419}, {"ua", 0x0422}, {"by", 0x0423}, {"il", 0x040D}, {"ara", 0x0401},
      {"ir", 0x0429}, {"in", 0x0439}, {"th", 0x041E}, {"vn", 0x042A}, {"jp", 0x0411}, {"kr", 0x0412},
      {"cn", 0x0804}, {"tw", 0x0404}, {"ee", 0x0425}, {"lv", 0x0426}, {"lt", 0x0427},
  };
  for (const auto& [name, language] : table) {
    if (layout == name) return language;
  }
  return 0x0409;
}

namespace {

// Indexed by virtual key; readers and setters both mask with 0xFF, which keeps the index inside
// the 256 entries. Atomic, so one thread may set keys while another queries them. They are
// consulted only when keyboard_key_display returns null.
std::array<std::atomic<bool>, 256> g_headless_down{};
std::array<std::atomic<bool>, 256> g_headless_toggled{};

}  // namespace

void set_headless_key_down(unsigned virtual_key, bool down) { g_headless_down[virtual_key & 0xFF] = down; }
void set_headless_key_toggled(unsigned virtual_key, bool on) { g_headless_toggled[virtual_key & 0xFF] = on; }

}  // namespace platform

namespace {

// Queries the display anew on each call, so a changed layout or group shows up in the next call.
WORD keyboard_active_language() {
  platform::xkb_names names;
  platform::query_xkb_names(names);
  return platform::xkb_layout_language(platform::active_xkb_layout(names));
}

}  // namespace

// The caller's buffer must hold nine char16_t: eight digits and the terminator.
BOOL GetKeyboardLayoutNameW(char16_t* name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  static constexpr char digits[] = "0123456789ABCDEF";
  const unsigned value = keyboard_active_language();
  // Takes four bits at a time from the top. For 0x0407, i = 5 shifts by 8 and gives '4', i = 7
  // shifts by 0 and gives '7', making "00000407".
  for (int i = 0; i < 8; ++i) name[i] = static_cast<char16_t>(digits[(value >> ((7 - i) * 4)) & 0xF]);
  name[8] = 0;
  return TRUE;
}

HKL GetKeyboardLayout(DWORD) {
  const std::uintptr_t language = keyboard_active_language();
  // German, 0x0407, becomes 0x04070407.
  return reinterpret_cast<HKL>((language << 16) | language);
}

namespace {

// The keysyms of the keys a virtual key stands for (none: 0).
std::array<KeySym, 2> keyboard_keysyms_of(unsigned vk) {
  // Virtual keys of letters are the upper-case codes, while the keysyms used are the unshifted
  // ones: 'B' maps to XK_a + 1, which is XK_b.
  if (vk >= 'A' && vk <= 'Z') return {XK_a + (vk - 'A'), 0};
  if (vk >= '0' && vk <= '9') return {XK_0 + (vk - '0'), 0};
  if (vk >= VK_F1 && vk < VK_F1 + 12) return {XK_F1 + (vk - VK_F1), 0};
  switch (vk) {
    case VK_SHIFT: return {XK_Shift_L, XK_Shift_R};
    case VK_CONTROL: return {XK_Control_L, XK_Control_R};
    case VK_MENU: return {XK_Alt_L, XK_Alt_R};
    case VK_LSHIFT: return {XK_Shift_L, 0};
    case VK_RSHIFT: return {XK_Shift_R, 0};
    case VK_LCONTROL: return {XK_Control_L, 0};
    case VK_RCONTROL: return {XK_Control_R, 0};
    case VK_LMENU: return {XK_Alt_L, 0};
    // On layouts with AltGr the right Alt key carries ISO_Level3_Shift instead of Alt_R, so both
    // are tried.
    case VK_RMENU: return {XK_Alt_R, XK_ISO_Level3_Shift};
    case VK_CAPITAL: return {XK_Caps_Lock, 0};
    case 0x20: return {XK_space, 0};
    case 0x0D: return {XK_Return, 0};
    case 0x1B: return {XK_Escape, 0};
    case 0x09: return {XK_Tab, 0};
    case 0x08: return {XK_BackSpace, 0};
    default: return {0, 0};
  }
}

// The display's connection for key queries, opened once; null for the headless display.
Display* keyboard_key_display() {
  // The environment is checked on every call, but the connection is opened only once: a failed
  // open stays null for the rest of the process, and a later change of DISPLAY to another display
  // has no effect.
  if (platform::keyboard_headless_requested() || platform::keyboard_env_text("DISPLAY").empty()) return nullptr;
  static Display* display = XOpenDisplay(nullptr);
  return display;
}

bool keyboard_key_down(unsigned vk) {
  vk &= 0xFF;
  Display* d = keyboard_key_display();
  if (d == nullptr) {
    // A generic modifier set directly counts too, before its left and right keys are looked at.
    if (platform::g_headless_down[vk]) return true;
    // The generic modifiers are down when either side is.
    if (vk == VK_SHIFT) return platform::g_headless_down[VK_LSHIFT] || platform::g_headless_down[VK_RSHIFT];
    if (vk == VK_CONTROL) return platform::g_headless_down[VK_LCONTROL] || platform::g_headless_down[VK_RCONTROL];
    if (vk == VK_MENU) return platform::g_headless_down[VK_LMENU] || platform::g_headless_down[VK_RMENU];
    return false;
  }
  char keys[32] = {};
  XQueryKeymap(d, keys);
  for (KeySym sym : keyboard_keysyms_of(vk)) {
    if (sym == 0) continue;
    // The keymap has one bit per keycode: keycode 50 is bit 2 of byte 6. Keycode 0 means that no
    // key carries the keysym, so it is skipped.
    const KeyCode code = XKeysymToKeycode(d, sym);
    if (code != 0 && (keys[code / 8] >> (code % 8)) & 1) return true;
  }
  return false;
}

bool keyboard_key_toggled(unsigned vk) {
  vk &= 0xFF;
  Display* d = keyboard_key_display();
  if (d == nullptr) return platform::g_headless_toggled[vk];
  // On a real display only Caps Lock has a toggle here; other keys report off.
  if (vk != VK_CAPITAL) return false;
  XkbStateRec state{};
  if (XkbGetState(d, XkbUseCoreKbd, &state) != Success) return false;
  // locked_mods rather than the pressed modifiers: it tells whether the lock is on, not whether
  // the key is held.
  return (state.locked_mods & LockMask) != 0;
}

// The character of a digit key with shift in the active layout: the keysym of level 2.
char32_t keyboard_shifted_digit(unsigned digit) {
  // Indexed by the digit, 0 to 9, so 2 gives '@'. Used when there is no display, no key for the
  // digit, or a keysym that is not a plain character.
  static constexpr char us[] = ")!@#$%^&*(";
  Display* d = keyboard_key_display();
  if (d != nullptr) {
    const KeyCode code = XKeysymToKeycode(d, XK_0 + digit);
    if (code != 0) {
      XkbStateRec state{};
      const int group = XkbGetState(d, XkbUseCoreKbd, &state) == Success ? state.group : 0;
      // Levels count from 0, so 1 is the shifted one.
      const KeySym sym = XkbKeycodeToKeysym(d, code, group, 1);
      // Latin-1 keysyms equal their code points; Unicode keysyms add 0x1000000, so 0x10020AC
      // becomes 0x20AC, the euro sign.
      if (sym >= 0x20 && sym <= 0xFF) return static_cast<char32_t>(sym);
      if (sym >= 0x1000100 && sym <= 0x110FFFF) return static_cast<char32_t>(sym - 0x1000000);
    }
  }
  return static_cast<char32_t>(us[digit]);
}

}  // namespace

// Bit 15 is the sign bit of the short, so a key that is down gives a negative result.
short GetKeyState(int virtual_key) {
  unsigned short value = 0;
  if (keyboard_key_down(static_cast<unsigned>(virtual_key))) value |= 0x8000;
  if (keyboard_key_toggled(static_cast<unsigned>(virtual_key))) value |= 1;
  return static_cast<short>(value);
}

short GetAsyncKeyState(int virtual_key) {
  return static_cast<short>(keyboard_key_down(static_cast<unsigned>(virtual_key)) ? 0x8000 : 0);
}

// Shift and Caps Lock come from the caller's key_state, not the live keyboard; the display is
// asked only for the symbol of a shifted digit.
int ToUnicodeEx(UINT virtual_key, UINT, const BYTE* key_state, char16_t* buffer, int size, UINT, HKL) {
  if (key_state == nullptr || buffer == nullptr || size < 1) return 0;
  const bool shift = (key_state[VK_SHIFT] & 0x80) != 0;
  const bool caps = (key_state[VK_CAPITAL] & 1) != 0;
  char32_t c = 0;
  if (virtual_key >= 'A' && virtual_key <= 'Z') {
    // Caps Lock and Shift cancel each other: with either one 'A' stays 'A', with both or neither
    // it becomes 'a'. Digits ignore Caps Lock.
    c = (shift != caps) ? virtual_key : virtual_key - 'A' + 'a';
  } else if (virtual_key >= '0' && virtual_key <= '9') {
    c = shift ? keyboard_shifted_digit(virtual_key - '0') : virtual_key;
  } else if (virtual_key == 0x20) {
    c = u' ';
  }
  // Only one UTF-16 unit is ever written, so a character above 0xFFFF is reported as none and the
  // buffer is left untouched.
  if (c == 0 || c > 0xFFFF) return 0;
  buffer[0] = static_cast<char16_t>(c);
  return 1;
}
