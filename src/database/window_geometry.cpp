// The window geometry settings: points, rectangles and placements as groups of integer
// settings under a base key, and a platform window as the window those forms read and apply.
#include "database/window_geometry.h"

#include "database/settings_store.h"
#include "platform/kernel/show_window.h"
#include "platform/user/window.h"

namespace {

// Builds the setting name, so "main" and ".left" give "main.left". A null key counts as empty and
// gives just ".left".
string suffixed(const char* key, const char* suffix) { return string(key == nullptr ? "" : key) + suffix; }

}  // namespace

// Writing stops at the first failure: if y cannot be saved, the new x is already stored.
bool db_long_set::save_point(const char* key, const POINT& point) {
  return save(suffixed(key, ".x").c_str(), static_cast<int32>(point.x)) && save(suffixed(key, ".y").c_str(), static_cast<int32>(point.y));
}

// Both coordinates are read into locals first, so the caller's point is unchanged unless both
// settings exist.
bool db_long_set::load_point(const char* key, POINT& point) {
  int32 x = 0;
  int32 y = 0;
  if (!load(suffixed(key, ".x").c_str(), x) || !load(suffixed(key, ".y").c_str(), y)) return false;
  point.x = x;
  point.y = y;
  return true;
}

bool db_long_set::save_rect(const char* key, const RECT& rect) {
  return save(suffixed(key, ".left").c_str(), static_cast<int32>(rect.left)) &&
         save(suffixed(key, ".top").c_str(), static_cast<int32>(rect.top)) &&
         save(suffixed(key, ".right").c_str(), static_cast<int32>(rect.right)) &&
         save(suffixed(key, ".bottom").c_str(), static_cast<int32>(rect.bottom));
}

// The order of the suffixes must match the assignments from v[0] to v[3] below. The rectangle is
// written only after all four loads succeed, so a partly stored one leaves it as it was.
bool db_long_set::load_rect(const char* key, RECT& rect) {
  int32 v[4] = {};
  const char* suffixes[] = {".left", ".top", ".right", ".bottom"};
  for (int i = 0; i < 4; ++i) {
    if (!load(suffixed(key, suffixes[i]).c_str(), v[i])) return false;
  }
  rect.left = v[0];
  rect.top = v[1];
  rect.right = v[2];
  rect.bottom = v[3];
  return true;
}

// The rectangle goes directly under the key and the points one level deeper, so "main" gives
// "main.left" but "main.ptMinPosition.x". That makes ten settings in all; the structure's length
// is not stored, and the first failure ends the saving.
bool db_long_set::save_placement(const char* key, const WINDOWPLACEMENT& placement) {
  return save_rect(key, placement.rcNormalPosition) && save_point(suffixed(key, ".ptMinPosition").c_str(), placement.ptMinPosition) &&
         save_point(suffixed(key, ".ptMaxPosition").c_str(), placement.ptMaxPosition) &&
         save(suffixed(key, ".showCmd").c_str(), placement.showCmd) && save(suffixed(key, ".flags").c_str(), placement.flags);
}

// Takes whatever groups are stored and leaves the others at the caller's values, so the placement
// should hold usable defaults beforehand. True means at least one group was found, not that the
// placement is complete; length is left to the caller.
bool db_long_set::load_placement(const char* key, WINDOWPLACEMENT& placement) {
  bool any = load_rect(key, placement.rcNormalPosition);
  // The load stands before "|| any" so that it runs even when an earlier group was found; the
  // other way round, short-circuiting would skip it.
  any = load_point(suffixed(key, ".ptMinPosition").c_str(), placement.ptMinPosition) || any;
  any = load_point(suffixed(key, ".ptMaxPosition").c_str(), placement.ptMaxPosition) || any;
  uint32 n = 0;
  if (load(suffixed(key, ".showCmd").c_str(), n)) {
    placement.showCmd = n;
    any = true;
  }
  if (load(suffixed(key, ".flags").c_str(), n)) {
    placement.flags = n;
    any = true;
  }
  return any;
}

// Nothing is saved when the window cannot give its placement.
bool db_long_set::save_window_placement(const char* key, placement_window& window) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  return window.get_window_placement(placement) && save_placement(key, placement);
}

// Unlike load_placement, this needs all ten settings: the window is touched only once everything
// is read. A missing show command left at 0 would otherwise hide the window, as 0 is SW_HIDE.
bool db_long_set::load_window_placement(const char* key, placement_window& window) {
  WINDOWPLACEMENT placement{};
  uint32 show = 0;
  uint32 flags = 0;
  if (!load_rect(key, placement.rcNormalPosition) || !load_point(suffixed(key, ".ptMinPosition").c_str(), placement.ptMinPosition) ||
      !load_point(suffixed(key, ".ptMaxPosition").c_str(), placement.ptMaxPosition) ||
      !load(suffixed(key, ".showCmd").c_str(), show) || !load(suffixed(key, ".flags").c_str(), flags)) {
    return false;
  }
  placement.showCmd = show;
  placement.flags = flags;
  placement.length = sizeof placement;
  return window.set_window_placement(placement);
}

// Uses the same four names as save_window_placement does for its rectangle, so under one key each
// overwrites the other's rectangle, and load_window_rect can read what either saved.
bool db_long_set::save_window_rect(const char* key, placement_window& window) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  return window.get_window_placement(placement) && save_rect(key, placement.rcNormalPosition);
}

bool db_long_set::load_window_rect(const char* key, placement_window& window) {
  RECT rect{};
  if (!load_rect(key, rect)) return false;
  // 64 is SWP_SHOWWINDOW (0x0040), so a hidden window becomes visible as it is placed.
  constexpr uint32 show_window = 64;
  return window.set_window_rect(rect, show_window);
}

// ---- a platform window ------------------------------------------------------------------------

bool hwnd_placement_window::get_window_placement(WINDOWPLACEMENT& placement) {
  // On a null window or a failed query the caller's placement is not changed. The rectangle is in
  // screen coordinates.
  RECT rect{};
  if (m_window == nullptr || !GetWindowRect(m_window, &rect)) return false;
  placement.length = sizeof placement;
  placement.flags = 0;
  placement.showCmd = IsWindowVisible(m_window) ? SW_SHOWNORMAL : SW_HIDE;
  // Windows here are never minimised or maximised: no positions of their own, as Windows
  // reports them.
  placement.ptMinPosition = POINT{-1, -1};
  placement.ptMaxPosition = POINT{-1, -1};
  placement.rcNormalPosition = rect;
  return true;
}

bool hwnd_placement_window::set_window_placement(const WINDOWPLACEMENT& placement) {
  // SetWindowPos takes a width and height, not the far corner: left 100 and right 740 give a width
  // of 640. The minimum and maximum positions and the flags of the placement are not applied.
  const RECT& r = placement.rcNormalPosition;
  if (m_window == nullptr ||
      !SetWindowPos(m_window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE)) {
    return false;
  }
  // Reached only after a successful move, so the window appears at its new place. ShowWindow
  // answers whether the window was visible before, not whether it succeeded, so its result does
  // not count.
  ShowWindow(m_window, static_cast<int>(placement.showCmd));
  return true;
}

// SWP_NOZORDER is added because a null insert-after window means HWND_TOP and would raise the
// window. Activation is left to the caller's flags, whereas set_window_placement suppresses it.
bool hwnd_placement_window::set_window_rect(const RECT& r, uint32 flags) {
  return m_window != nullptr &&
         SetWindowPos(m_window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, flags | SWP_NOZORDER) != FALSE;
}
