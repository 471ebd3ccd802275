// A thread's keyboard hooks: every key the display delivers to a window of the thread passes
// them first, newest first, and a hook may keep it from the window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "platform/user/user_messages.h"
#include "platform/user/window.h"

namespace key_hooks {

// Sends synthetic key presses to a window whose thread has two keyboard hooks, and compares the
// order in which the procedures ran. Both hooks and the window procedure append to the shared
// vector seen, so its contents are the call order. A press enters at newer_hook and goes on to
// older_hook and the window only through CallNextHookEx, which keep_keys can stop. The test stores
// both handles before the first key, because each hook passes its own handle on.
std::vector<std::string> seen;
bool keep_keys = false;
HHOOK older = nullptr;
HHOOK newer = nullptr;

LRESULT older_hook(int code, WPARAM w_param, LPARAM l_param) {
  seen.push_back("older " + std::to_string(w_param));
  return CallNextHookEx(older, code, w_param, l_param);
}

LRESULT newer_hook(int code, WPARAM w_param, LPARAM l_param) {
  // Bit 31 of l_param is 0 for a press and 1 for a release, so pressing 'A' (65) records "newer 65
  // down".
  seen.push_back("newer " + std::to_string(w_param) + ((l_param >> 31) & 1 ? " up" : " down"));
  // A nonzero result without CallNextHookEx ends the key's way here: for 'B' neither the older
  // hook nor the window records anything.
  if (keep_keys) return 1;
  return CallNextHookEx(newer, code, w_param, l_param);
}

LRESULT window_procedure(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  if (message == WM_KEYDOWN) seen.push_back("window " + std::to_string(w_param));
  return DefWindowProcW(window, message, w_param, l_param);
}

TEST(KeyboardHooks, KeysPassTheThreadsHooksNewestFirstBeforeTheWindow) {
  ::setenv("ZELQ_DISPLAY", "headless", 1);
  if (platform::display_is_x11()) GTEST_SKIP() << "this process chose its X display earlier";
  // Thread id 0 asks for a hook on all threads, which is refused; only a named thread can have one
  // here.
  EXPECT_EQ(SetWindowsHookExW(WH_KEYBOARD, &older_hook, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  // The thread is valid this time, so the null result comes from the hook type.
  EXPECT_EQ(SetWindowsHookExW(7, &older_hook, nullptr, GetCurrentThreadId()), nullptr);

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &window_procedure;
  window_class.lpszClassName = u"zelq_key_hooks";
  ASSERT_NE(RegisterClassExW(&window_class), 0);
  HWND window = CreateWindowExW(0, u"zelq_key_hooks", u"hooks", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  older = SetWindowsHookExW(WH_KEYBOARD, &older_hook, nullptr, GetCurrentThreadId());
  // Installed second, so it runs first; the A and W forms join the same chain.
  newer = SetWindowsHookExA(WH_KEYBOARD, &newer_hook, nullptr, GetCurrentThreadId());
  ASSERT_NE(older, nullptr);
  ASSERT_NE(newer, nullptr);

  platform::headless_input(window, platform::input_kind::key, 0, 0, 'A');
  platform::pump_display();
  EXPECT_EQ(seen, (std::vector<std::string>{"newer 65 down", "older 65", "window 65"}));

  seen.clear();
  keep_keys = true;
  platform::headless_input(window, platform::input_kind::key, 0, 0, 'B');
  platform::pump_display();
  EXPECT_EQ(seen, (std::vector<std::string>{"newer 66 down"}));

  keep_keys = false;
  EXPECT_TRUE(UnhookWindowsHookEx(newer));
  // The first call already removed the hook, so its handle no longer names one.
  EXPECT_FALSE(UnhookWindowsHookEx(newer));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HOOK_HANDLE);
  seen.clear();
  platform::headless_input(window, platform::input_kind::key, 0, 0, 'C');
  platform::pump_display();
  EXPECT_EQ(seen, (std::vector<std::string>{"older 67", "window 67"}));
  EXPECT_TRUE(UnhookWindowsHookEx(older));
  DestroyWindow(window);
  UnregisterClassW(u"zelq_key_hooks", nullptr);
}

}  // namespace key_hooks
