// The desktop's top-level client windows as the window manager lists them (EWMH _NET_CLIENT_LIST),
// with the process each belongs to (_NET_WM_PID) and its title; raising and closing them through
// the window manager. Each call opens a connection of its own to $DISPLAY; without a display, or
// with a window manager that keeps no list, there are no windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct client_window {
  std::uint64_t id = 0;
  std::uint32_t process_id = 0;  // 0 when the window does not say
  std::string title;             // _NET_WM_NAME (UTF-8), else WM_NAME
};

std::vector<client_window> client_windows();
// Maps and raises the window and asks the window manager to activate it; false when it is gone.
bool activate_client_window(std::uint64_t id);
// Asks the window manager to close the window (_NET_CLOSE_WINDOW); false without a display.
bool close_client_window(std::uint64_t id);

}  // namespace platform
