// The second layer's application, system and simple application. The system keeps the list of
// the display's monitors; a simple application runs its main entry on its own framework thread.
#pragma once

#include <vector>

#include "platform/user/window.h"
#include "quelm/application.h"

namespace zorth {

class application : virtual public quelm::application {
public:
  application();
  ~application() override;
};

class system : virtual public quelm::system, virtual public zorth::application {
public:
  system();
  ~system() override;

  // The monitor list, refreshed by EnumDisplayMonitors with monitor_enum_proc.
  void clear_monitors();
  void enum_display_monitors();
  static BOOL monitor_enum_proc(HMONITOR monitor, HDC dc, LPRECT rect, LPARAM data);
  void add_monitor(const MONITORINFO& info);
  int get_monitor_count() const;
  // rcMonitor of monitor i; false for an index outside the list.
  bool get_monitor_rect(int index, RECT* rect) const;

private:
  std::vector<MONITORINFO> m_monitors;
};

class simple_app : virtual public zorth::system {
public:
  simple_app();
  ~simple_app() override;
};

}  // namespace zorth

// A 32-bit top-down DIB section of the given size on the screen DC; writes the pixel pointer and
// the stride (width × 4) on success, answers null and writes no stride on failure.
HBITMAP create_dib_section_32bpp(uint32** bits, int* stride, int width, int height);
