// A platform window seen through the window operations of the geometry settings
// (db_long_set's save_window_placement and the forms after it).
#pragma once

#include "database/settings_store.h"
#include "platform/user/window_placement.h"

class hwnd_placement_window : public placement_window {
public:
  explicit hwnd_placement_window(HWND window) : m_window(window) {}

  // The window rectangle as the normal position, shown or hidden as the show command.
  bool get_window_placement(WINDOWPLACEMENT& placement) override;
  // Moves and sizes the window to the normal position, then shows it by the show command.
  bool set_window_placement(const WINDOWPLACEMENT& placement) override;
  // SetWindowPos with the flags (the settings pass SWP_SHOWWINDOW), the z-order kept.
  bool set_window_rect(const RECT& rect, uint32 flags) override;

private:
  HWND m_window;
};
