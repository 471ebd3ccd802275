// Icons: sizes from the native handle, images drawn through DrawIconEx into a DIB section, and
// handles loaded from icon files.
#include "visual/icon.h"

#include <cstring>

#include "draw2d/icon_image.h"
#include "filesystem/dir_system.h"
#include "object_model/module.h"
#include "platform/imaging/icon.h"
#include "quelm/application.h"
#include "text/unicode/wstring.h"

namespace visual {

icon_metrics get_icon_size(HICON handle) {
  ICONINFO info{};
  // GetIconInfo creates new bitmaps for the caller, so once it succeeds the code must reach the
  // DeleteObject calls below.
  if (handle == nullptr || !GetIconInfo(handle, &info)) return {};
  icon_metrics out;
  BITMAP b{};
  if (info.hbmColor != nullptr && GetObjectA(info.hbmColor, sizeof b, &b) != 0) {
    out = icon_metrics{b.bmWidth, b.bmHeight, b.bmBitsPixel};
  } else if (GetObjectA(info.hbmMask, sizeof b, &b) != 0) {
    // Without a colour bitmap the mask holds two images stacked, AND above XOR, so a 32 by 32 icon
    // has a mask 64 high.
    out = icon_metrics{b.bmWidth, b.bmHeight / 2, 1};
  }
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  return out;
}

void fix_icon_alpha(draw2d::dib* image) {
  if (image == nullptr || image->m_cx <= 0 || image->m_cy <= 0) return;
  // The pixels are mapped before any row pointer is taken.
  image->map();
  bool any_pixel = false;
  for (int32 y = 0; y < image->m_cy; ++y) {
    const uint32* row = image->pixel_row(y);
    for (int32 x = 0; x < image->m_cx; ++x) {
      // One pixel with alpha is enough to leave the image alone. This first pass only reads, so
      // returning midway leaves nothing half changed.
      if ((row[x] >> 24) != 0) return;
      any_pixel = any_pixel || row[x] != 0;
    }
  }
  // A wholly blank image has nothing to make opaque.
  if (!any_pixel) return;
  for (int32 y = 0; y < image->m_cy; ++y) {
    uint32* row = image->pixel_row(y);
    // 0x00102030 becomes 0xFF102030. A pixel of 0 stays transparent, since pure black cannot be
    // told from an undrawn pixel.
    for (int32 x = 0; x < image->m_cx; ++x)
      if (row[x] != 0) row[x] |= 0xFF000000u;
  }
}

namespace {
// Wraps the member function as a plain function, the form in which both constructors hand it to
// the drawing layer.
draw2d::dib* image_of(icon* source, int32 cx, int32 cy) { return source->get_image(cx, cy); }
}  // namespace

icon::icon(quelm::application* app) : object(app), m_images(app) { draw2d::set_icon_image_source(image_of); }

icon::icon(quelm::application* app, HICON handle) : object(app), m_hicon(handle), m_images(app) {
  draw2d::set_icon_image_source(image_of);
  // A virtual call inside a constructor runs this class's version, not an override in a derived
  // class.
  on_update_icon();
}

icon::~icon() {
  // Only handles this icon loaded are in the map; the current one is destroyed as one of them.
  if (m_destroy_handles)
    for (auto& [key, handle] : m_icons) DestroyIcon(handle);
}

void icon::on_update_icon() {
  if (m_hicon == nullptr) {
    m_size = ::size(0, 0);
    return;
  }
  const icon_metrics metrics = get_icon_size(m_hicon);
  m_size = ::size(metrics.cx, metrics.cy);
  // Draws the natural size ahead of the first request; the result is kept in m_images.
  get_image(m_size.cx, m_size.cy);
}

draw2d::dib* icon::get_image(int32 cx, int32 cy) {
  bool existed = false;
  // The reference is to the cached entry itself, so the pixels copied below are what later
  // requests for this size receive.
  smart_pointer<draw2d::dib>& image = m_images.get(cx, cy, existed);
  if (existed || image.is_null() || cx <= 0 || cy <= 0) return image;
  BITMAPINFO info{};
  // The negative height makes the rows run from the top down, so row 0 is the top one. At 32 bits
  // a row is exactly cx * 4 bytes without padding: 16 by 16 takes 1024.
  info.bmiHeader = BITMAPINFOHEADER{40, cx, -cy, 1, 32, BI_RGB, static_cast<DWORD>(cx) * static_cast<DWORD>(cy) * 4, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  const bool ready = section != nullptr && dc != nullptr;
  // Null also stands for the DC's stock bitmap here; the section goes with the DC either way.
  HGDIOBJ old = ready ? SelectObject(dc, section) : nullptr;
  // An exception caught here still lets the GDI objects below be freed, and the cached dib is
  // returned in any case.
  try {
    if (ready && DrawIconEx(dc, 0, 0, m_hicon, cx, cy, 0, nullptr, DI_NORMAL)) {
      image->map();
      const auto* from = static_cast<const unsigned char*>(bits);
      // Rows are copied one at a time through pixel_row, so the dib's row spacing need not match
      // the section's.
      for (int32 y = 0; y < cy; ++y)
        std::memcpy(image->pixel_row(y), from + static_cast<std::size_t>(y) * cx * 4, static_cast<std::size_t>(cx) * 4);
      fix_icon_alpha(image);
    } else {
      debug_output("nok");
    }
  } catch (...) {
    debug_output("!");
  }
  // GDI will not delete a bitmap that is selected into a device context, so it is swapped out
  // before the two are freed.
  if (old != nullptr) SelectObject(dc, old);
  if (dc != nullptr) DeleteDC(dc);
  if (section != nullptr) DeleteObject(section);
  return image;
}

bool icon::load_file(const string& path) {
  const wstring wide(path);
  // The sizes must stay in rising order, because each successful load replaces the current icon
  // and the last one wins.
  for (const int32 side : {16, 24, 32, 48, 256}) {
    HICON loaded = static_cast<HICON>(LoadImageW(nullptr, wide.c_str(), IMAGE_ICON, side, side, LR_LOADFROMFILE));
    if (loaded == nullptr) continue;
    HICON& slot = m_icons[{side, side}];
    // Loading the same size again would otherwise leak the earlier handle. A handle given to the
    // constructor is not in the map, so it is never destroyed here.
    if (slot != nullptr && m_destroy_handles) DestroyIcon(slot);
    slot = loaded;
    m_hicon = loaded;
    on_update_icon();
  }
  // An icon that was current before the call also gives true, even if nothing could be loaded.
  return m_hicon != nullptr;
}

bool icon::load_matter(const string& name) {
  quelm::application* app = get_app();
  quelm::system* system = app != nullptr ? app->get_system() : nullptr;
  if (system == nullptr || system->m_pdir_system.is_null()) return false;
  const ::file::path located = system->m_pdir_system->matter_locate_file(name, app);
  // The empty test comes first, so a name that is not found never reaches load_file and the
  // current icon stays.
  return !located.is_empty() && load_file(located.str());
}

}  // namespace visual
