// A small screen saver of our own that proves the road without the framework: a 23 ms timer,
// one moving rectangle per monitor painted into a DIB-section memory DC and copied with BitBlt,
// and a settings dialog from its own template. Built alone as skiplets_demo_saver.
#include "tests/scrnsave/demo_saver.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/scrnsave/scrnsave.h"

namespace demo {

// Runs a small saver whose window procedure, painter and tests all work on one function-local
// static state. WM_CREATE works out the views and starts the timer; each WM_TIMER counts a tick,
// calls the test hook and forces a paint; painting draws the views into a top-down DIB and copies
// it to the window. WM_DESTROY frees the buffer but leaves the views and counters, so a test can
// read them after the run. Call reset between runs, as nothing else sets the counters back to
// zero.
state& the_state() {
  static state s;
  return s;
}

namespace {

// Called once per monitor; data carries the address of the caller's vector. It returns TRUE even
// when the query fails, so one unreadable monitor is left out without ending the enumeration.
BOOL add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(monitor, &info)) reinterpret_cast<std::vector<RECT>*>(data)->push_back(info.rcMonitor);
  return TRUE;
}

// The old bitmap goes back into the DC first, because GDI does not delete a bitmap that is still
// selected into one. The pointers are cleared so a second call does nothing and ensure_buffer
// knows to build anew.
void release_buffer(state& s) {
  if (s.memory_dc != nullptr) {
    SelectObject(s.memory_dc, s.old_bitmap);
    DeleteDC(s.memory_dc);
  }
  if (s.section != nullptr) DeleteObject(s.section);
  s.memory_dc = nullptr;
  s.section = nullptr;
  s.bits = nullptr;
}

// Keeps the buffer while the size is unchanged, otherwise replaces it. On false no DC is left, and
// paint skips the frame.
bool ensure_buffer(state& s, int width, int height) {
  if (s.memory_dc != nullptr && s.width == width && s.height == height) return true;
  release_buffer(s);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height makes the DIB top-down, so row 0 is the top one and fill can index with y *
  // width + x. At 32 bits a pixel the rows need no padding.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  s.section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (s.section == nullptr) return false;
  s.memory_dc = CreateCompatibleDC(nullptr);
  s.old_bitmap = SelectObject(s.memory_dc, s.section);
  s.bits = static_cast<std::uint32_t*>(bits);
  s.width = width;
  s.height = height;
  return true;
}

// Clips to the buffer before writing, since the loop writes straight to memory. With a width of
// 3200, a rectangle from 3150 to 3270 fills only columns 3150 to 3199.
void fill(state& s, const RECT& r, std::uint32_t color) {
  const LONG left = std::max<LONG>(0, r.left), right = std::min<LONG>(s.width, r.right);
  const LONG top = std::max<LONG>(0, r.top), bottom = std::min<LONG>(s.height, r.bottom);
  for (LONG y = top; y < bottom; ++y) {
    for (LONG x = left; x < right; ++x) s.bits[static_cast<std::size_t>(y) * s.width + x] = color;
  }
}

void paint(HWND window) {
  state& s = the_state();
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(window, &ps);
  RECT client{};
  GetClientRect(window, &client);
  if (dc != nullptr && ensure_buffer(s, client.right, client.bottom)) {
    fill(s, client, 0xFF000000u);
    static const std::uint32_t colours[] = {0xFFE04040u, 0xFF40C0E0u, 0xFF80E040u, 0xFFE0C040u};
    for (std::size_t i = 0; i < s.views.size(); ++i) {
      const RECT& view = s.views[i];
      // The span keeps the 120-pixel box inside its view, and the minimum of 1 avoids a remainder
      // by zero in a narrow one. A 1920-wide view gives 1800: box 0 moves 12 pixels a tick,
      // reaches 1788 at tick 149 and is back at 0 at tick 150.
      const LONG span = std::max<LONG>(1, view.right - view.left - 120);
      const LONG x = view.left + static_cast<LONG>((s.ticks * 12 + i * 200) % span);
      const LONG y = view.top + (view.bottom - view.top) / 2 - 40 + static_cast<LONG>(i) * 20;
      fill(s, RECT{x, y, x + 120, y + 80}, colours[i % 4]);
    }
    BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
           ps.rcPaint.bottom - ps.rcPaint.top, s.memory_dc, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
    ++s.paints;
  }
  // Runs even when no buffer could be made, since BeginPaint must be paired and the area must be
  // marked as painted.
  EndPaint(window, &ps);
}

}  // namespace

// Frees the GDI objects before the assignment overwrites their handles. This clears on_tick too,
// so a test sets its hook afterwards.
void reset() {
  state& s = the_state();
  release_buffer(s);
  s = state{};
}

}  // namespace demo

using demo::the_state;

LRESULT ScreenSaverProc(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  demo::state& s = the_state();
  switch (message) {
    case WM_CREATE: {
      // One view per monitor in the window's coordinates; a preview gets one for its client area.
      std::vector<RECT> monitors;
      EnumDisplayMonitors(nullptr, nullptr, demo::add_monitor, reinterpret_cast<LPARAM>(&monitors));
      RECT client{};
      GetClientRect(window, &client);
      POINT origin{0, 0};
      ClientToScreen(window, &origin);
      s.views.clear();
      if (fChildPreview || GetParent(window) != nullptr) {
        s.views.push_back(client);
      } else {
        for (RECT r : monitors) {
          // Monitor rectangles are in screen coordinates and painting is in client ones. With the
          // client origin at -1280, a monitor starting at -1280 becomes a view starting at 0.
          OffsetRect(&r, -origin.x, -origin.y);
          s.views.push_back(r);
        }
      }
      SetTimer(window, 100, 23, nullptr);
      return 0;
    }
    // No erase is needed: paint fills the whole client area with black in the buffer before
    // copying.
    case WM_ERASEBKGND:
      return 0;
    case WM_TIMER:
      ++s.ticks;
      // The hook runs before this tick's paint, so a frame it grabs still shows the tick before.
      // RDW_UPDATENOW then paints within this message instead of leaving it to the queue.
      if (s.on_tick != nullptr) s.on_tick(window, s.ticks);
      RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      return 0;
    case WM_PAINT:
      demo::paint(window);
      return 0;
    case WM_DESTROY:
      KillTimer(window, 100);
      demo::release_buffer(s);
      PostQuitMessage(0);
      return 0;
    default:
      return DefScreenSaverProc(window, message, w_param, l_param);
  }
}

// The demo's settings: a check box, a track bar, an edit and a combo box; OK writes their state
// to the file DEMO_DIALOG_OUT names, Cancel writes nothing.
INT_PTR ScreenSaverConfigureDialog(HWND dialog, UINT message, WPARAM w_param, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      CheckDlgButton(dialog, 10, BST_CHECKED);
      SendDlgItemMessageW(dialog, 11, TBM_SETRANGE, FALSE, MAKELONG(0, 10));
      SendDlgItemMessageW(dialog, 11, TBM_SETPOS, TRUE, 5);
      SetDlgItemTextW(dialog, 12, u"7");
      for (const char16_t* song : {u"Plinket Song", u"Plinket Melody", u"Wings"}) {
        SendDlgItemMessageW(dialog, 13, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(song));
      }
      SendDlgItemMessageW(dialog, 13, CB_SETCURSEL, 0, 0);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(w_param) == IDOK || LOWORD(w_param) == IDCANCEL) {
        if (LOWORD(w_param) == IDOK) {
          // Without the variable OK still closes the dialog, only no file is written. Accepting
          // the initial values writes check=1 speed=5 count=7 song=0.
          if (const char* out = std::getenv("DEMO_DIALOG_OUT")) {
            char text[64] = {};
            GetDlgItemTextA(dialog, 12, text, sizeof text);
            if (FILE* f = std::fopen(out, "w")) {
              std::fprintf(f, "check=%u speed=%d count=%s song=%d\n", IsDlgButtonChecked(dialog, 10),
                           static_cast<int>(SendDlgItemMessageW(dialog, 11, TBM_GETPOS, 0, 0)), text,
                           static_cast<int>(SendDlgItemMessageW(dialog, 13, CB_GETCURSEL, 0, 0)));
              std::fclose(f);
            }
          }
        }
        EndDialog(dialog, LOWORD(w_param));
      }
      return TRUE;
    default:
      return FALSE;
  }
}

// The dialog uses no window classes of its own, so there is nothing to register and success is
// reported.
BOOL RegisterDialogClasses(HANDLE) { return TRUE; }
