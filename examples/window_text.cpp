// A window that paints a line of text and ends on a key, on the second layer's system and its
// session.
//
// What must exist first: the framework's module start (dorv::init_dorv, once per process), then a
// zorth system: zorth::create_zorth_system() makes it and process_initialize() starts what
// windows, dialogs and sessions stand on (the operating-system services, the file and directory
// systems, the crypto service, the drawing back end and the session with the user's locale).
// database_enabled = false leaves out the application's SQLite file, which a program that keeps
// no settings does not need. The window itself is the platform layer's: the Windows calls
// (RegisterClassExW, CreateWindowExW, GDI in WM_PAINT) with this platform's display pump. The saver
// in src/skiplets is the full example, with an application class of its own (zorth::simple_app).
//
// With ZELQ_DISPLAY=headless the window is drawn in memory and no key can come: the example reads
// the painted frame back, says how many of its pixels the text took and ends.
//
//   window_text
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "containers/smart_pointer.h"
#include "platform/gdi/gdi.h"
#include "platform/user/user.h"
#include "platform/user/window.h"
#include "zorth/application.h"
#include "zorth/dorv.h"

namespace {

std::u16string g_line;

LRESULT procedure(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      HDC dc = BeginPaint(window, &paint);
      PatBlt(dc, 0, 0, 480, 80, WHITENESS);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, 0x00804000);
      TextOutW(dc, 16, 30, reinterpret_cast<LPCWSTR>(g_line.c_str()), static_cast<int>(g_line.size()));
      EndPaint(window, &paint);
      return 0;
    }
    case WM_KEYDOWN:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, w_param, l_param);
  }
}

// The painted pixels that are not white.
int inked_pixels(HWND window) {
  const platform::frame f = platform::headless_frame(window);
  int inked = 0;
  for (std::uint32_t pixel : f.pixels) inked += (pixel & 0x00FFFFFFu) != 0x00FFFFFFu;
  return inked;
}

}  // namespace

int main() {
  if (!dorv::init_dorv()) {
    std::fprintf(stderr, "window_text: the framework did not start\n");
    return 1;
  }
  int code = 0;
  {
    smart_pointer<::object> made(zorth::create_zorth_system());
    auto* system = dynamic_cast<zorth::system*>(made.get());
    if (system == nullptr) return 1;
    system->database_enabled = false;
    if (!system->process_initialize()) {
      std::fprintf(stderr, "window_text: the system did not start\n");
      return 1;
    }
    // The system made its session while it started: windows, dialogs and applications live in it.
    if (system->m_psession == nullptr) {
      std::fprintf(stderr, "window_text: the system has no session\n");
      return 1;
    }
    g_line = u"Hello from a window of a zorth system and its session. Press a key.";

    WNDCLASSEXW kind{};
    kind.cbSize = sizeof kind;
    kind.lpfnWndProc = procedure;
    kind.lpszClassName = u"window_text";
    RegisterClassExW(&kind);
    HWND window = CreateWindowExW(0, u"window_text", u"window_text", WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 100, 100, 480, 80,
                                  nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr) {
      std::fprintf(stderr, "window_text: no window (error %u; is there a display? ZELQ_DISPLAY=headless draws in memory)\n",
                   static_cast<unsigned>(GetLastError()));
      code = 1;
    } else {
      UpdateWindow(window);
      const char* display = std::getenv("ZELQ_DISPLAY");
      if (display != nullptr && std::strcmp(display, "headless") == 0) {
        std::printf("painted: %d pixels of text\n", inked_pixels(window));
        DestroyWindow(window);
      }
      for (bool running = true; running;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
          if (msg.message == WM_QUIT) running = false;
          TranslateMessage(&msg);
          DispatchMessageW(&msg);
        }
        if (running) {
          platform::pump_display();
          platform::wait_for_work(-1);
        }
      }
    }
    system->exit_application();
  }
  dorv::term_dorv();
  return code;
}
