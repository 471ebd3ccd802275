// The second layer's start-up helpers.
#include "zorth/startup_helpers.h"

#include <string>

#include "multithreading/thread.h"
#include "object_model/exception/exception.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_utf16.h"
#include "platform/user/user.h"

namespace zorth {

// Draws a translucent progress box with a caption and a moving cell through GDI+, and offers small
// helpers for finding monitors, starting a thread object and checking trace arguments. The drawing
// keeps no state between calls: the box comes from the caller's rectangle and the cell's place
// from the system tick count, so movement appears only when the caller draws again. GDI+ must
// already be started, or nothing is drawn.
RECT progress_box_rect(const RECT& r) {
  RECT box = r;
  const int32 height = r.bottom - r.top;
  const int32 width = r.right - r.left;
  // From 33 pixels up the box is a 32-pixel band about the middle: top 0 and bottom 100 give 34 to
  // 66. A lower rectangle keeps its full height.
  if (height >= 33) {
    box.top = r.top + height / 2 - 16;
    box.bottom = r.top + height / 2 + 16;
  }
  // The 49-pixel margins apply from a width of 98, where they leave a box of width zero; callers
  // must allow for that.
  if (width >= 98) {
    box.left = r.left + 49;
    box.right = r.right - 49;
  }
  return box;
}

// The cell moves 484 pixels a second and wraps at the box width: at tick 1000 in a box 300 wide,
// 484 % 300 puts it 184 from the left. An empty box returns early because the remainder would
// divide by zero.
int32 progress_cell_left(const RECT& box, uint32 tick_count) {
  const int32 width = box.right - box.left;
  if (width <= 0) return box.left;
  const uint32 travelled = static_cast<uint32>(tick_count * 484u) / 1000u;
  return static_cast<int32>(travelled % static_cast<uint32>(width)) + box.left;
}

namespace {

// Clips by hand, so a cell hanging over an edge never paints outside the box.
void fill_inside(GpGraphics* graphics, GpBrush* brush, const RECT& box, const RECT& cell) {
  RECT part{};
  if (!IntersectRect(&part, &box, &cell)) return;
  GdipFillRectangleI(graphics, brush, part.left, part.top, part.right - part.left, part.bottom - part.top);
}

}  // namespace

void draw_progress_box(HDC dc, const RECT& r, const char* text) {
  const RECT box = progress_box_rect(r);
  const int32 width = box.right - box.left;
  GpGraphics* graphics = nullptr;
  if (GdipCreateFromHDC(dc, &graphics) != Ok || graphics == nullptr) return;
  GdipSetCompositingMode(graphics, CompositingModeSourceOver);
  std::string shown = text != nullptr ? text : "";
  if (shown.empty()) shown = "Opening...";
  bool with_cell = true;
  // A leading "***" is a switch, not text: it is cut off and the cell is left out. The default
  // caption was chosen before this, so "***" alone shows no words.
  if (shown.rfind("***", 0) == 0) {
    shown.erase(0, 3);
    with_cell = false;
  }
  GpSolidFill* back = nullptr;
  if (GdipCreateSolidFill(0xB8313131u, &back) == Ok) {
    GdipFillRectangleI(graphics, reinterpret_cast<GpBrush*>(back), box.left, box.top, width, box.bottom - box.top);
    GdipDeleteBrush(reinterpret_cast<GpBrush*>(back));
  }
  // A box without width has no place for the moving cell.
  if (with_cell && width > 0) {
    GpSolidFill* green = nullptr;
    if (GdipCreateSolidFill(0xB84DB87Bu, &green) == Ok) {
      const int32 x = progress_cell_left(box, GetTickCount());
      RECT cell{x, box.top, x + 284, box.bottom};
      fill_inside(graphics, reinterpret_cast<GpBrush*>(green), box, cell);
      // The copy one box width to the left brings back what ran off the right edge: in a box from
      // 0 to 300 with the cell at 200, it covers 0 to 184.
      OffsetRect(&cell, -width, 0);
      fill_inside(graphics, reinterpret_cast<GpBrush*>(green), box, cell);
      OffsetRect(&cell, 2 * width, 0);
      fill_inside(graphics, reinterpret_cast<GpBrush*>(green), box, cell);
      GdipDeleteBrush(reinterpret_cast<GpBrush*>(green));
    }
  }
  GpPen* pen = nullptr;
  if (GdipCreatePen1(0x9595958Eu, 1.0f, UnitWorld, &pen) == Ok) {
    GdipDrawRectangleI(graphics, pen, box.left, box.top, width, box.bottom - box.top);
    GdipDeletePen(pen);
  }
  GpFontFamily* family = nullptr;
  GpFont* font = nullptr;
  GpSolidFill* ink = nullptr;
  // The chain stops at the first failure and leaves later pointers null, which is why each is
  // tested before it is freed.
  if (GdipCreateFontFamilyFromName(u"Calibri", nullptr, &family) == Ok &&
      GdipCreateFont(family, 18.0f, FontStyleRegular, UnitPixel, &font) == Ok &&
      GdipCreateSolidFill(0xB8FFFFFFu, &ink) == Ok) {
    GdipSetTextRenderingHint(graphics, TextRenderingHintClearTypeGridFit);
    const std::u16string wide = platform::utf16_of_utf8(shown);
    // A layout of zero width and height sets no bounds, so long text is neither wrapped nor cut at
    // the box.
    const GpRectF layout{static_cast<REAL>(box.left + 4), static_cast<REAL>(box.top + 5), 0.0f, 0.0f};
    GdipDrawString(graphics, reinterpret_cast<const WCHAR*>(wide.c_str()), static_cast<INT>(wide.size()), font, &layout,
                   nullptr, reinterpret_cast<GpBrush*>(ink));
  }
  if (ink != nullptr) GdipDeleteBrush(reinterpret_cast<GpBrush*>(ink));
  if (font != nullptr) GdipDeleteFont(font);
  if (family != nullptr) GdipDeleteFontFamily(family);
  GdipDeleteGraphics(graphics);
}

bool get_primary_monitor_rect(RECT* out) {
  MONITORINFO info{};
  // Windows needs the structure's size filled in before the call, or the query fails.
  info.cbSize = 40;
  // The primary monitor's top-left corner is the origin of the virtual screen, so the point 0, 0
  // finds it.
  if (GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info)) {
    if (out != nullptr) *out = info.rcMonitor;
    return true;
  }
  return GetWindowRect(GetDesktopWindow(), out) != FALSE;
}

HMONITOR get_primary_monitor() { return MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY); }

HMONITOR get_window_monitor(HWND window) { return MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY); }

namespace {

uint32 run_thread_main(void* parameter) { return static_cast<uint32>(static_cast<::thread*>(parameter)->main()); }

}  // namespace

// The new thread gets the bare pointer, so the object must outlive its main(), whose result
// becomes the thread's exit code.
HANDLE start_thread_main(::thread* target) {
  if (target == nullptr) return nullptr;
  return create_thread(nullptr, 0, &run_thread_main, target, 0, nullptr);
}

void trace_message(void* target, const MSG* message) {
  if (target == nullptr || message == nullptr) throw invalid_argument_exception(get_thread_app());
}

void trace_signal(void* target, const void* details) {
  if (target == nullptr || details == nullptr) throw invalid_argument_exception(get_thread_app());
}

}  // namespace zorth
