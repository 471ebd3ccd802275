// Icon files through FreeImage's multi-page ICO reader into icons of the GDI stand-in, and icons
// drawn onto its DCs.
#include "platform/imaging/icon.h"

#include "platform/gdi/gdi_internal.h"

#ifndef _WINDOWS_
#define _WINDOWS_
#endif
#include <FreeImage.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/kernel/kernel_text.h"

namespace platform::imaging {

// Walks the whole directory before FreeImage sees any of it. One bad entry refuses the file, even
// if another image would have been chosen; a directory with no entries passes and fails later for
// want of a matching page. The upper size limit keeps the later cast to DWORD exact.
bool icon_file_sound(const unsigned char* bytes, std::size_t size) {
  if (bytes == nullptr || size < 6 || size > 0x7fffffff) return false;
  // Neither reader checks its range; each use must come after a test that the bytes exist.
  auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8); };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  const std::uint32_t count = u16(4);
  // The directory takes 6 bytes and 16 for each entry: two images need at least 38 bytes.
  if (6 + 16 * static_cast<std::size_t>(count) > size) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * static_cast<std::size_t>(i);
    const std::uint64_t length = u32(entry + 8), offset = u32(entry + 12);
    // Both values are 64-bit, so their sum cannot wrap round. The 40 bytes demanded here cover
    // each read below, the furthest being the colour count at bytes 32 to 35 of the image.
    if (offset + length > size || length < 40) return false;
    // FreeImage hands an image to the PNG reader on the whole eight-byte signature only; anything
    // less goes to its bitmap reader and gets the checks below. A PNG image keeps to an icon's size.
    if (std::memcmp(&bytes[offset], "\x89PNG\r\n\x1a\n", 8) == 0) {
      auto be32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
               static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
      };
      // PNG stores its numbers with the high byte first, and its leading IHDR chunk has the width
      // at byte 16 and the height at byte 20.
      const std::uint32_t width = be32(offset + 16), height = be32(offset + 20);
      if (width < 1 || width > 1024 || height < 1 || height > 1024) return false;
      continue;
    }
    const std::uint32_t header = u32(offset), bits = u16(offset + 14), colours = u32(offset + 32);
    if (header < 40 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)) return false;
    // A 4-bit image may claim up to 16 colours and an 8-bit one up to 256; above 8 bits only 0
    // passes.
    if (colours > (bits <= 8 ? (1u << bits) : 0u)) return false;
    // Width and the doubled height (image and mask) as signed values: icons are small and upright.
    const auto width = static_cast<std::int32_t>(u32(offset + 4)), height = static_cast<std::int32_t>(u32(offset + 8));
    // 2048 stored rows are 1024 of image and 1024 of mask. Read as signed, a top-down image's
    // negative height fails here too.
    if (width < 1 || width > 1024 || height < 2 || height > 2048) return false;
  }
  return true;
}

}  // namespace platform::imaging

namespace {

// One page of the icon file as an icon: premultiplied colour, mask white where clear.
HICON icon_of_page(FIBITMAP* page) {
  // A 32-bit page is used as it is, anything else through a converted copy. Only that copy is
  // unloaded below; the page stays with the caller, who holds its lock.
  FIBITMAP* wide = FreeImage_GetBPP(page) == 32 ? page : FreeImage_ConvertTo32Bits(page);
  if (wide == nullptr) return nullptr;
  const int width = static_cast<int>(FreeImage_GetWidth(wide)), height = static_cast<int>(FreeImage_GetHeight(wide));
  HBITMAP colour = platform::gdi::make_bitmap(width, height, nullptr, width * 4);
  HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
  HICON made = nullptr;
  if (colour != nullptr && mask != nullptr) {
    for (int y = 0; y < height; ++y) {
      // FreeImage keeps rows bottom-up.
      const auto* from = reinterpret_cast<const std::uint32_t*>(FreeImage_GetScanLine(wide, height - 1 - y));
      auto* to = reinterpret_cast<std::uint32_t*>(colour->pixels + static_cast<std::size_t>(colour->stride) * y);
      auto* clear = reinterpret_cast<std::uint32_t*>(mask->pixels + static_cast<std::size_t>(mask->stride) * y);
      for (int x = 0; x < width; ++x) {
        const std::uint32_t p = from[x], a = p >> 24;
        // Adding 127 rounds to nearest: colour 200 at alpha 128 gives 25727 / 255 = 100.
        auto scale = [a](std::uint32_t c) { return (c * a + 127) / 255; };
        to[x] = a == 255 ? p : a << 24 | scale(p >> 16 & 0xFF) << 16 | scale(p >> 8 & 0xFF) << 8 | scale(p & 0xFF);
        // Only a wholly clear pixel is white in the mask; a partly clear one is black and relies
        // on its alpha in the colour bitmap.
        clear[x] = a == 0 ? 0xFFFFFFFFu : 0xFF000000u;
      }
    }
    // The loops wrote to the pixels directly, so cairo must be told before it uses the surfaces
    // again.
    cairo_surface_mark_dirty(colour->surface);
    cairo_surface_mark_dirty(mask->surface);
    ICONINFO info{TRUE, 0, 0, mask, colour};
    made = CreateIconIndirect(&info);
  }
  if (colour != nullptr) DeleteObject(colour);
  if (mask != nullptr) DeleteObject(mask);
  if (wide != page) FreeImage_Unload(wide);
  return made;
}

// An empty file counts as read; icon_file_sound then refuses it for its size, so the error is
// about the data and not a missing file.
bool read_icon_file(const std::string& path, std::vector<unsigned char>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

// Leaves out the top byte, since black mask pixels are stored as 0xFF000000 and would otherwise
// count as lit.
bool icon_pixel_lit(std::uint32_t pixel) { return (pixel & 0xFFFFFFu) != 0; }

}  // namespace

namespace platform::imaging {

// Takes two passes: the first locks each page in turn just to compare size and depth, the second
// locks the chosen one again and converts it. The state of pages and sized at the end tells which
// step failed.
HICON icon_from_bytes(const unsigned char* bytes, std::size_t size, int cx, int cy) {
  if (!icon_file_sound(bytes, size)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // FreeImage reads the memory and never writes it.
  FIMEMORY* memory = FreeImage_OpenMemory(const_cast<unsigned char*>(bytes), static_cast<DWORD>(size));
  FIMULTIBITMAP* pages = memory != nullptr ? FreeImage_LoadMultiBitmapFromMemory(FIF_ICO, memory, ICO_MAKEALPHA) : nullptr;
  HICON made = nullptr;
  bool sized = false;
  if (pages != nullptr) {
    int chosen = -1;
    unsigned chosen_depth = 0;
    for (int n = 0; n < FreeImage_GetPageCount(pages); ++n) {
      FIBITMAP* page = FreeImage_LockPage(pages, n);
      if (page == nullptr) continue;
      const int w = static_cast<int>(FreeImage_GetWidth(page)), h = static_cast<int>(FreeImage_GetHeight(page));
      // The first page that can be locked sets the size for 0 × 0, and a deeper page of that same
      // size may still replace it. With only one of the two zero nothing matches, as no page is 0
      // wide or high.
      if (cx == 0 && cy == 0) cx = w, cy = h;
      // The depth must be strictly greater, so among equals the earliest page stays.
      if (w == cx && h == cy && (chosen < 0 || FreeImage_GetBPP(page) > chosen_depth)) {
        chosen = n;
        chosen_depth = FreeImage_GetBPP(page);
      }
      FreeImage_UnlockPage(pages, page, FALSE);
    }
    if (chosen >= 0) {
      sized = true;
      if (FIBITMAP* page = FreeImage_LockPage(pages, chosen)) {
        made = icon_of_page(page);
        FreeImage_UnlockPage(pages, page, FALSE);
      }
    }
    // Closed before the memory stream, because the pages are read from that stream for as long as
    // they are open.
    FreeImage_CloseMultiBitmap(pages, 0);
  }
  if (memory != nullptr) FreeImage_CloseMemory(memory);
  if (made == nullptr)
    SetLastError(pages == nullptr ? ERROR_RESOURCE_DATA_NOT_FOUND : sized ? ERROR_NOT_ENOUGH_MEMORY : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return made;
}

}  // namespace platform::imaging

namespace {

// A null path means the caller gave no name and is reported as unsupported; an empty one goes on
// and fails as a file that cannot be read.
HANDLE load_icon_file(HINSTANCE instance, const std::string* path, UINT type, int cx, int cy, UINT flags) {
  if (instance != nullptr || type != IMAGE_ICON || (flags & LR_LOADFROMFILE) == 0 || path == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  std::vector<unsigned char> bytes;
  if (!read_icon_file(*path, bytes)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return platform::imaging::icon_from_bytes(bytes.data(), bytes.size(), cx, cy);
}

}  // namespace

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  // A std::string cannot be built from null, so the empty text only fills the place; the null
  // pointer passed on below still marks the missing name.
  const std::string path = name != nullptr ? platform::utf8_of_utf16(name) : std::string();
  return load_icon_file(instance, name != nullptr ? &path : nullptr, type, cx, cy, flags);
}

HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
  // The process's narrow texts are UTF-8 here: the name is the path as it is.
  const std::string path = name != nullptr ? std::string(name) : std::string();
  return load_icon_file(instance, name != nullptr ? &path : nullptr, type, cx, cy, flags);
}

// Takes one of two ways: cairo blends an image with alpha, while the rest, including a call for
// the mask alone, goes through a pixel loop of AND and XOR.
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH brush, UINT flags) {
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  gdi_object* o = platform::gdi::checked_object(icon);
  if (d == nullptr || o == nullptr) return FALSE;
  // DI_NORMAL is both bits together, so this asks for at least one of mask and image.
  if (o->kind != gdi_kind::icon || (flags & DI_NORMAL) == 0 || cx < 0 || cy < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (brush != nullptr) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
  }
  const ICONINFO& info = static_cast<icon_handle_tag*>(o)->info;
  HBITMAP colour = info.hbmColor, mask = info.hbmMask;
  // The mask is required in every case; a null colour bitmap is allowed and means a monochrome
  // icon.
  if (!platform::gdi::is_bitmap(mask) || (colour != nullptr && !platform::gdi::is_bitmap(colour)) || d->surface == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A monochrome icon's mask holds the AND half above the XOR half.
  const int width = colour != nullptr ? colour->width : mask->width;
  const int height = colour != nullptr ? colour->height : mask->height / 2;
  if (cx == 0) cx = width;
  if (cy == 0) cy = height;
  if (width <= 0 || height <= 0) return TRUE;
  // Pending cairo drawing must reach the memory before the pixels are read directly.
  cairo_surface_flush(mask->surface);
  if (colour != nullptr) cairo_surface_flush(colour->surface);
  auto pixel = [](HBITMAP b, int px, int py) {
    return reinterpret_cast<const std::uint32_t*>(b->pixels + static_cast<std::size_t>(b->stride) * py)[px];
  };
  // One pixel with a non-zero top byte is enough. A wholly clear icon from icon_of_page therefore
  // counts as having no alpha, and the loop below leaves the DC as it was: white mask, zero image.
  bool has_alpha = false;
  for (int py = 0; colour != nullptr && py < height && !has_alpha; ++py)
    for (int px = 0; px < width && !has_alpha; ++px) has_alpha = pixel(colour, px, py) >> 24 != 0;

  cairo_t* cr = platform::gdi::logical_context(d);
  if (cr == nullptr) return FALSE;
  if (has_alpha && (flags & DI_IMAGE) != 0) {
    // The clip is set in logical units before the scaling. Without it the padded edge colours
    // would be painted over the whole surface.
    cairo_rectangle(cr, x, y, cx, cy);
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, static_cast<double>(cx) / width, static_cast<double>(cy) / height);
    cairo_set_source_surface(cr, colour->surface, 0, 0);
    // Scaled, the edge pixels take their own colour beyond the edge, not the clear outside.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    return ok ? TRUE : FALSE;
  }
  // Without alpha the raster operations work on device pixels; the logical corner is mapped once.
  double left = x, top = y;
  cairo_user_to_device(cr, &left, &top);
  cairo_destroy(cr);
  // The loop below bypasses cairo, so the target is flushed before its pixels are touched and
  // marked dirty afterwards.
  cairo_surface_flush(d->surface);
  unsigned char* target = cairo_image_surface_get_data(d->surface);
  const int target_width = cairo_image_surface_get_width(d->surface), target_height = cairo_image_surface_get_height(d->surface);
  const int target_stride = cairo_image_surface_get_stride(d->surface);
  const int x0 = static_cast<int>(left), y0 = static_cast<int>(top);
  for (int j = 0; j < cy; ++j) {
    const int ty = y0 + j;
    if (ty < 0 || ty >= target_height) continue;
    // Picks the nearest source row at or before the position: 32 rows drawn as 48 take row 1 for j
    // = 2 and row 31 for j = 47, so it stays below height. The wider type keeps the product from
    // overflowing.
    const int sy = static_cast<int>(static_cast<long long>(j) * height / cy);
    auto* row = reinterpret_cast<std::uint32_t*>(target + static_cast<std::size_t>(target_stride) * ty);
    for (int i = 0; i < cx; ++i) {
      const int tx = x0 + i;
      if (tx < 0 || tx >= target_width) continue;
      const int sx = static_cast<int>(static_cast<long long>(i) * width / cx);
      std::uint32_t p = row[tx];
      // The AND step: a black mask pixel clears the target, a white one keeps it.
      if ((flags & DI_MASK) != 0 && !icon_pixel_lit(pixel(mask, sx, sy))) p = 0;
      if ((flags & DI_IMAGE) != 0) {
        // For a monochrome icon the XOR half starts height rows down the mask. A lit pixel there
        // inverts the colour but not the top byte: over a kept 0xFF336699 it gives 0xFFCC9966.
        const std::uint32_t image = colour != nullptr ? pixel(colour, sx, sy) : icon_pixel_lit(pixel(mask, sx, sy + height)) ? 0x00FFFFFFu : 0u;
        p ^= image;
      }
      row[tx] = p;
    }
  }
  cairo_surface_mark_dirty(d->surface);
  return TRUE;
}
