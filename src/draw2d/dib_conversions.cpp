// Dibs turned into the platform's bitmaps, sections and cursors.
#include "draw2d/dib_conversions.h"

#include <cstring>

#include "draw2d/dib.h"

namespace draw2d {

// Returns a new 32-bit section holding a copy of the pixels; the caller owns it and frees it with
// `DeleteObject`.
HBITMAP dib_to_dib_section(dib* source) {
  if (source == nullptr || source->m_cx <= 0 || source->m_cy <= 0) return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = source->m_cx;
  // A negative height makes the section top-down, so its row y matches `pixel_row(y)`.
  header.bV5Height = -source->m_cy;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  HDC screen = GetDC(nullptr);
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  if (section == nullptr || bits == nullptr) return section;
  source->map();
  // Rows of four-byte pixels need no padding in the section. They are copied singly because the
  // source finds its rows through `pixel_row`, whose spacing may be wider.
  const std::size_t row = static_cast<std::size_t>(source->m_cx) * 4;
  for (int32 y = 0; y < source->m_cy; ++y)
    std::memcpy(static_cast<unsigned char*>(bits) + row * static_cast<std::size_t>(y), source->pixel_row(y), row);
  return section;
}

HCURSOR create_alpha_cursor(dib* source, int32 x_hotspot, int32 y_hotspot) {
  HBITMAP colour = dib_to_dib_section(source);
  if (colour == nullptr) return nullptr;
  HBITMAP mask = CreateBitmap(source->m_cx, source->m_cy, 1, 1, nullptr);
  // FALSE asks for a cursor, not an icon, which is what makes the hotspot count.
  ICONINFO info{FALSE, static_cast<DWORD>(x_hotspot), static_cast<DWORD>(y_hotspot), mask, colour};
  HCURSOR cursor = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
  // `CreateIconIndirect` copies both bitmaps, so they are released here whether or not it
  // succeeded.
  DeleteObject(mask);
  DeleteObject(colour);
  return cursor;
}

HCURSOR create_alpha_cursor(int32 x_hotspot, int32 y_hotspot, dib* source) { return create_alpha_cursor(source, x_hotspot, y_hotspot); }

HBITMAP icon_to_bitmap(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return nullptr;
  HBITMAP copy = nullptr;
  // A monochrome icon has no colour bitmap, and the answer is then null.
  if (info.hbmColor != nullptr) {
    BITMAP b{};
    GetObjectA(info.hbmColor, sizeof b, &b);
    copy = static_cast<HBITMAP>(CopyImage(info.hbmColor, IMAGE_BITMAP, b.bmWidth, b.bmHeight, LR_CREATEDIBSECTION));
  }
  // `GetIconInfo` creates both bitmaps for its caller, so they must be deleted on this path too.
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return copy;
}

// `stride` is the distance in bytes between source rows, top row first; the returned section
// belongs to the caller.
HBITMAP copy_image_rows(const void* pixels, int32 stride, int32 width, int32 height) {
  if (pixels == nullptr || width <= 0 || height <= 0) return nullptr;
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{40, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (section == nullptr || bits == nullptr) return nullptr;
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  // Tightly packed rows go in one copy. Otherwise, as with width 10 and stride 48, 40 bytes are
  // taken from each row and the padding is skipped.
  if (static_cast<std::size_t>(stride) == row) {
    std::memcpy(bits, pixels, row * static_cast<std::size_t>(height));
  } else {
    for (int32 i = 0; i < height; ++i)
      std::memcpy(static_cast<unsigned char*>(bits) + row * static_cast<std::size_t>(i),
                  static_cast<const unsigned char*>(pixels) + static_cast<std::size_t>(stride) * static_cast<std::size_t>(i), row);
  }
  return section;
}

}  // namespace draw2d
