// System cursors from the X cursor theme: each identifier read once into a cursor of the GDI
// stand-in, kept for the process (Windows shares these handles and never frees them).
#include "platform/imaging/cursor.h"

#include <X11/Xcursor/Xcursor.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// A row is also the cache for its identifier: handle stays null until a load succeeds, so a failed
// load is tried again on the next call. Read and written under g_cursor_lock.
struct system_cursor {
  unsigned id;
  const char* names[3];  // the theme's names for it, tried in order
  HCURSOR handle;
};

system_cursor g_system_cursors[] = {
    {32512, {"left_ptr", "default", "arrow"}, nullptr},
    {32513, {"xterm", "text", "ibeam"}, nullptr},
    {32514, {"watch", "wait", nullptr}, nullptr},
    {32515, {"crosshair", "cross", nullptr}, nullptr},
    {32516, {"center_ptr", "up-arrow", nullptr}, nullptr},
    {32642, {"bottom_right_corner", "nwse-resize", "size_fdiag"}, nullptr},
    {32643, {"bottom_left_corner", "nesw-resize", "size_bdiag"}, nullptr},
    {32644, {"sb_h_double_arrow", "ew-resize", "size_hor"}, nullptr},
    {32645, {"sb_v_double_arrow", "ns-resize", "size_ver"}, nullptr},
    {32646, {"fleur", "move", "all-scroll"}, nullptr},
    {32648, {"crossed_circle", "not-allowed", "forbidden"}, nullptr},
    {32649, {"hand2", "pointer", "hand1"}, nullptr},
    {32650, {"left_ptr_watch", "progress", nullptr}, nullptr},
    {32651, {"question_arrow", "help", nullptr}, nullptr},
};

// Held over both the lookup and the load, so two threads asking for the same cursor cannot each
// make one and lose a handle.
std::mutex g_cursor_lock;

// atoi gives 0 for text that is no number, so unset, unreadable, negative and oversized values all
// end at the default: "48" gives 48, "300" gives 24.
int theme_size() {
  const char* text = std::getenv("XCURSOR_SIZE");
  const int size = text != nullptr ? std::atoi(text) : 0;
  return size > 0 && size <= 256 ? size : 24;
}

// Tries every name in the first theme before turning to Adwaita, so the user's theme wins even
// under a later name. The caller owns the image and frees it with XcursorImageDestroy.
XcursorImage* load_theme_image(const system_cursor& c) {
  const char* chosen = std::getenv("XCURSOR_THEME");
  const char* themes[] = {chosen != nullptr && *chosen != 0 ? chosen : "default", "Adwaita"};
  for (const char* theme : themes)
    for (const char* name : c.names)
      if (name != nullptr)
        if (XcursorImage* image = XcursorLibraryLoadImage(name, theme, theme_size())) return image;
  return nullptr;
}

// Xcursor pixels are premultiplied ARGB words, the layout of a 32-bit top-down section.
HCURSOR cursor_from_image(const XcursorImage* image) {
  // The limit also keeps the casts to int and the byte count small: at most 1024 × 1024 × 4, or 4
  // MiB.
  if (image->width == 0 || image->height == 0 || image->width > 1024 || image->height > 1024) return nullptr;
  const int width = static_cast<int>(image->width), height = static_cast<int>(image->height);
  BITMAPINFO info{};
  // The negative height asks for a top-down section. Its rows then follow the image's order, and
  // as 32-bit rows need no padding, a single memcpy fills it.
  info.bmiHeader = BITMAPINFOHEADER{40, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (colour == nullptr || bits == nullptr) return nullptr;
  std::memcpy(bits, image->pixels, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
  // FALSE makes it a cursor, for which the hot spot counts.
  ICONINFO icon{FALSE, image->xhot, image->yhot, mask, colour};
  HCURSOR cursor = mask != nullptr ? CreateIconIndirect(&icon) : nullptr;
  // Both bitmaps remain this function's to delete, whether or not the cursor was made.
  DeleteObject(mask);
  DeleteObject(colour);
  return cursor;
}

}  // namespace

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  if (instance != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  // MAKEINTRESOURCEA stores the identifier in the pointer itself, so name is compared as a number
  // and never read as text.
  const auto id = reinterpret_cast<std::uintptr_t>(name);
  std::lock_guard hold(g_cursor_lock);
  for (system_cursor& c : g_system_cursors) {
    if (c.id != id) continue;
    if (c.handle == nullptr) {
      if (XcursorImage* image = load_theme_image(c)) {
        c.handle = cursor_from_image(image);
        XcursorImageDestroy(image);
      }
    }
    if (c.handle == nullptr) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return c.handle;
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}
