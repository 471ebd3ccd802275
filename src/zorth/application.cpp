// The second layer's application, system and simple application.
#include "zorth/application.h"

#include "platform/gdi/gdi.h"

namespace zorth {

application::application() = default;
application::~application() = default;

system::system() = default;
system::~system() = default;

void system::clear_monitors() { m_monitors.clear(); }

void system::enum_display_monitors() {
  clear_monitors();
  EnumDisplayMonitors(nullptr, nullptr, &system::monitor_enum_proc, reinterpret_cast<LPARAM>(this));
}

BOOL system::monitor_enum_proc(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(monitor, &info)) reinterpret_cast<system*>(data)->add_monitor(info);
  return TRUE;
}

void system::add_monitor(const MONITORINFO& info) { m_monitors.push_back(info); }

int system::get_monitor_count() const { return static_cast<int>(m_monitors.size()); }

bool system::get_monitor_rect(int index, RECT* rect) const {
  if (index < 0 || index >= get_monitor_count() || rect == nullptr) return false;
  *rect = m_monitors[static_cast<std::size_t>(index)].rcMonitor;
  return true;
}

simple_app::simple_app() = default;
simple_app::~simple_app() = default;

}  // namespace zorth

HBITMAP create_dib_section_32bpp(uint32** bits, int* stride, int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP section = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  if (section == nullptr) {
    if (bits != nullptr) *bits = nullptr;
    return nullptr;
  }
  if (bits != nullptr) *bits = static_cast<uint32*>(pixels);
  if (stride != nullptr) *stride = width * 4;
  return section;
}
