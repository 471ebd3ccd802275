// Icon files read as LoadImageW reads them (FreeImage's icon reader behind our header checks), at
// the first image's size and at 16 × 16, and each icon made drawn through DrawIconEx.
#include <cstddef>
#include <cstdint>

#include "platform/gdi/gdi.h"
#include "platform/imaging/icon.h"
#include "visual/imaging.h"

// FreeImage's readers ask malloc for what a header claims and handle a refusal; the sanitizer
// would end the run at the asking instead.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static const bool started = visual::freeimage_start();
  (void)started;
  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{40, 24, -24, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  SelectObject(dc, section);
  for (const int side : {0, 16}) {
    if (HICON icon = platform::imaging::icon_from_bytes(data, size, side, side)) {
      DrawIconEx(dc, 2, 2, icon, 20, 20, 0, nullptr, DI_NORMAL);
      DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_MASK);
      DestroyIcon(icon);
    }
  }
  DeleteDC(dc);
  DeleteObject(section);
  return 0;
}
