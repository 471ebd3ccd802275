// get_window_text_timeout: the text of a window of another thread, its bounds, and a hung owner.
#include "text/unicode/window_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/kernel/kernel.h"
#include "platform/user/window.h"

namespace {

// Real windows in this program go to the in-memory display.
const bool headless_display = (::setenv("ZELQ_DISPLAY", "headless", 1), true);

// What the test procedure answers to the text requests.
std::atomic<int> g_reported_extra{0};
const std::u16string g_text = u"caf\u00e9 \u65e5\u672c";

LRESULT text_procedure(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  // Busy with other work: the owner thread takes no sent message meanwhile.
  if (message == WM_USER + 1) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    return 0;
  }
  if (message == WM_GETTEXTLENGTH) return static_cast<LRESULT>(g_text.size());
  if (message == WM_GETTEXT) {
    auto* out = reinterpret_cast<char16_t*>(l_param);
    const std::size_t n = std::min<std::size_t>(g_text.size(), w_param - 1);
    g_text.copy(out, n);
    out[n] = 0;
    return static_cast<LRESULT>(n) + g_reported_extra;  // a window may claim more than it copied
  }
  return DefWindowProcW(window, message, w_param, l_param);
}

// A window made by `make` on a thread of its own that runs a message loop until it gets a quit.
struct window_thread {
  std::thread worker;
  std::atomic<HWND> window{nullptr};
  std::atomic<DWORD> thread_id{0};
  std::atomic<bool> ready{false};

  explicit window_thread(std::function<HWND()> make) {
    worker = std::thread([this, make] {
      HWND made = make();
      window = made;
      thread_id = GetCurrentThreadId();
      ready = true;
      MSG msg{};
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      if (made != nullptr) DestroyWindow(made);
    });
    while (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~window_thread() {
    PostThreadMessageW(thread_id, WM_QUIT, 0, 0);
    worker.join();
  }
};

HWND make_text_window() {
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &text_procedure;
    window_class.lpszClassName = u"zelq_window_text_test";
    return RegisterClassExW(&window_class) != 0;
  }();
  if (!registered) return nullptr;
  return CreateWindowExW(0, u"zelq_window_text_test", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                         nullptr);
}

TEST(WindowText, TextOfAWindowOfAnotherThread) {
  EXPECT_EQ(std::string(get_window_text_timeout(nullptr).c_str()), "");
  window_thread owner(make_text_window);
  ASSERT_NE(owner.window.load(), nullptr);
  EXPECT_EQ(std::string(get_window_text_timeout(owner.window).c_str()), "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC");
  // A count beyond the buffer it was given is cut to the buffer.
  g_reported_extra = 1000;
  EXPECT_EQ(std::string(get_window_text_timeout(owner.window).c_str()), "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC");
  g_reported_extra = 0;
}

TEST(WindowText, AHungOwnerGivesTheEmptyTextAfterAboutASecond) {
  window_thread owner(make_text_window);
  ASSERT_NE(owner.window.load(), nullptr);
  ASSERT_TRUE(PostMessageW(owner.window, WM_USER + 1, 0, 0));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the owner is now busy
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(std::string(get_window_text_timeout(owner.window).c_str()), "");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_LT(waited, std::chrono::milliseconds(1450));  // the length request alone, not the hang
}

// A text sent through an A function is read as UTF-8 by a window of another thread, and one
// sent through a W function as UTF-16, whatever form that thread last handled itself.
TEST(WindowText, TheSendersTextFormTravelsWithASentMessage) {
  ASSERT_TRUE(headless_display);
  window_thread owner([] {
    static const bool registered = [] {
      WNDCLASSEXW window_class{};
      window_class.cbSize = sizeof window_class;
      window_class.lpfnWndProc = &DefWindowProcW;
      window_class.lpszClassName = u"zelq_window_text_plain";
      return RegisterClassExW(&window_class) != 0;
    }();
    if (!registered) return HWND{};
    return CreateWindowExW(0, u"zelq_window_text_plain", u"\u65e5\u672c text", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
  });
  ASSERT_NE(owner.window.load(), nullptr);
  EXPECT_EQ(std::string(get_window_text_timeout(owner.window).c_str()), "\xE6\x97\xA5\xE6\x9C\xAC text");
  char narrow[64] = {};
  EXPECT_EQ(GetWindowTextA(owner.window, narrow, sizeof narrow), 11);
  EXPECT_STREQ(narrow, "\xE6\x97\xA5\xE6\x9C\xAC text");
  DWORD_PTR length = 0;
  ASSERT_NE(SendMessageTimeoutA(owner.window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 1000, &length), 0);
  EXPECT_EQ(length, 11u);
}

}  // namespace
