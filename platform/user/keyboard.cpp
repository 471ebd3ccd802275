// The active keyboard layout from the X display's XKB names.
#include "platform/user/keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/user/x_errors.h"

namespace platform {

namespace {

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

bool headless_requested() { return env_text("ZELQ_DISPLAY") == "headless"; }

// The five NUL-separated texts of _XKB_RULES_NAMES.
bool read_rules_names(Display* d, xkb_names& out) {
  const Atom property = XInternAtom(d, "_XKB_RULES_NAMES", True);
  if (property == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(d, DefaultRootWindow(d), property, 0, 1024, False, XA_STRING, &type,
                                        &format, &count, &after, &data);
  if (status != Success || data == nullptr || format != 8) {
    if (data != nullptr) XFree(data);
    return false;
  }
  std::string* fields[] = {&out.rules, &out.model, &out.layout, &out.variant, &out.options};
  std::size_t field = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= count && field < 5; ++i) {
    if (i == count || data[i] == 0) {
      fields[field++]->assign(reinterpret_cast<const char*>(data) + start, i - start);
      start = i + 1;
    }
  }
  XFree(data);
  return !out.layout.empty();
}

void fallback_names(xkb_names& out) {
  out = xkb_names{};
  out.rules = "evdev";
  out.model = "pc105";
  out.layout = env_text("ZELQ_KEYBOARD_LAYOUT");
  if (out.layout.empty()) out.layout = env_text("XKB_DEFAULT_LAYOUT");
  if (out.layout.empty()) out.layout = "us";
  out.variant = env_text("XKB_DEFAULT_VARIANT");
}

}  // namespace

bool query_xkb_names(xkb_names& out) {
  if (headless_requested() || env_text("DISPLAY").empty()) {
    fallback_names(out);
    return false;
  }
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    fallback_names(out);
    return false;
  }
  bool read = false;
  {
    x_error_trap trap(d);
    xkb_names names;
    if (read_rules_names(d, names)) {
      XkbStateRec state{};
      if (XkbGetState(d, XkbUseCoreKbd, &state) == Success) names.group = state.group;
      out = std::move(names);
      read = true;
    }
  }
  XCloseDisplay(d);
  if (!read) fallback_names(out);
  return read;
}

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
  std::transform(layout.begin(), layout.end(), layout.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return layout;
}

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

}  // namespace platform

namespace {

WORD active_language() {
  platform::xkb_names names;
  platform::query_xkb_names(names);
  return platform::xkb_layout_language(platform::active_xkb_layout(names));
}

}  // namespace

BOOL GetKeyboardLayoutNameW(char16_t* name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  static constexpr char digits[] = "0123456789ABCDEF";
  const unsigned value = active_language();
  for (int i = 0; i < 8; ++i) name[i] = static_cast<char16_t>(digits[(value >> ((7 - i) * 4)) & 0xF]);
  name[8] = 0;
  return TRUE;
}

HKL GetKeyboardLayout(DWORD) {
  const std::uintptr_t language = active_language();
  return reinterpret_cast<HKL>((language << 16) | language);
}
