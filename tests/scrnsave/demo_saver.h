// The demo saver's state, which its tests read.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/user/window.h"

namespace demo {

struct state {
  std::vector<RECT> views;
  unsigned ticks = 0;
  unsigned paints = 0;
  void (*on_tick)(HWND window, unsigned tick) = nullptr;
  HDC memory_dc = nullptr;
  HBITMAP section = nullptr;
  HGDIOBJ old_bitmap = nullptr;
  std::uint32_t* bits = nullptr;
  int width = 0;
  int height = 0;
};

state& the_state();
void reset();

}  // namespace demo
