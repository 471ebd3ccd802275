// The saver window procedure and the dialog-class registration the screen-saver library calls.
#include "platform/gdi/gdi.h"
#include "platform/scrnsave/scrnsave.h"
#include "platform/user/user.h"
#include "zorth/dorv.h"
#include "skiplets/app.h"

LRESULT ScreenSaverProc(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  switch (message) {
    case WM_CREATE:
      if (g_app == nullptr) {
        create_app();
        if (g_app != nullptr) {
          g_app->on_create(window);
          SetTimer(window, saver_timer_id, saver_timer_period_ms, nullptr);
        }
      }
      return 0;
    case WM_ERASEBKGND:
      return 0;
    case WM_SIZE:
      // A preview's host that changes size: the picture follows it.
      if (g_app != nullptr) g_app->on_size(window);
      return 0;
    case WM_TIMER:
      // The frame moves on and what changed is painted at once.
      if (g_app != nullptr) {
        g_app->on_tick(window);
      } else {
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      }
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      HDC dc = BeginPaint(window, &paint);
      if (dc != nullptr) {
        SelectClipRgn(dc, nullptr);
        if (g_app != nullptr) g_app->on_paint(dc, paint.rcPaint);
      }
      EndPaint(window, &paint);
      return 0;
    }
    case WM_DESTROY: {
      KillTimer(window, saver_timer_id);
      const bool had_app = g_app != nullptr;
      delete_app();
      if (had_app) dorv::term_dorv();
      PostQuitMessage(0);
      return 0;
    }
    default:
      return DefScreenSaverProc(window, message, w_param, l_param);
  }
}

BOOL RegisterDialogClasses(HANDLE) { return TRUE; }
