// A plain top-level window standing in for a screen-saver host: prints its native id and runs until
// it is ended. (A .cc file, so the test binary's glob leaves its main out.)
#include <cstdio>

#include "platform/user/window.h"

int main() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"demo_host";
  RegisterClassExW(&wc);
  HWND window = CreateWindowExW(0, u"demo_host", u"host", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr,
                                nullptr, nullptr, nullptr);
  if (window == nullptr) return 1;
  std::printf("%lu\n", platform::native_of_window(window));
  std::fflush(stdout);
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return 0;
      DispatchMessageW(&msg);
    }
    platform::pump_display();
    platform::wait_for_work(-1);
  }
}
