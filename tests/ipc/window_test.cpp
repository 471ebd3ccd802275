// Message-only windows on the platform calls: sent messages run on the owner thread, time-outs,
// timers, and WM_COPYDATA between two processes of this user through the private socket folder,
// with only safe message forms admitted from outside and peers of another user refused.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipc_test_child.h"
#include "multithreading/process_command_line.h"
#include "platform/kernel/kernel_process.h"
#include "platform/kernel/kernel_sync.h"
#include "platform/user/user.h"

namespace {

// What the test windows of this process were given.
struct inbox {
  std::mutex lock;
  std::condition_variable changed;
  // Entries are never removed, so a lookup also sees what earlier tests in the same run left
  // behind; tests tell their messages apart by using distinct texts.
  std::vector<std::string> texts;
  // Written by the procedure just before add() takes the lock, so a reader that has first found
  // the text through has() or wait_for() also sees this write.
  DWORD procedure_thread = 0;

  void add(std::string text) {
    std::lock_guard guard(lock);
    texts.push_back(std::move(text));
    changed.notify_all();
  }
  bool wait_for(const std::string& text, int milliseconds = 10000) {
    std::unique_lock guard(lock);
    // The predicate is tested before the first wait and again on each wake-up, so a text that
    // arrived before the call counts at once. When the time runs out, the answer is the
    // predicate's last result.
    return changed.wait_for(guard, std::chrono::milliseconds(milliseconds), [&] {
      for (const auto& t : texts) {
        if (t == text) return true;
      }
      return false;
    });
  }
  bool has(const std::string& text) {
    std::lock_guard guard(lock);
    for (const auto& t : texts) {
      if (t == text) return true;
    }
    return false;
  }
};

inbox g_inbox;

std::string text_of(LPARAM l_param) {
  const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(l_param);
  // The length comes from cbData, so the text needs no closing zero and may hold zero bytes.
  return std::string(static_cast<const char*>(copy->lpData), copy->cbData);
}

LRESULT test_procedure(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  switch (message) {
    case WM_COPYDATA:
      g_inbox.procedure_thread = GetCurrentThreadId();
      g_inbox.add(text_of(l_param));
      // This becomes the sender's result. The peer's procedure answers 9 instead, so a test can
      // tell which of the two handled its message.
      return 42;
    case WM_TIMER:
      g_inbox.add("timer " + std::to_string(w_param));
      return 0;
    case WM_CLOSE:
      g_inbox.add("close");
      return 0;
    default:
      if (message >= WM_USER) {
        g_inbox.add("message " + std::to_string(message) + " " + std::to_string(w_param) + " " +
                    std::to_string(l_param));
        return 7;
      }
      return DefWindowProcA(window, message, w_param, l_param);
  }
}

const char* const test_class = "zelq_test_window_class";

// Window classes belong to the process and several tests call this, so from the second call on the
// already-exists error is the expected outcome.
void register_test_class() {
  WNDCLASSEXA window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &test_procedure;
  window_class.lpszClassName = test_class;
  if (RegisterClassExA(&window_class) == 0) {
    ASSERT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  }
}

// A window on a thread of its own that runs a message loop until it gets a quit.
struct window_thread {
  std::thread worker;
  std::atomic<HWND> window{nullptr};
  std::atomic<DWORD> thread_id{0};
  std::atomic<bool> ready{false};

  // A window's messages are handled by the thread that created it, so the worker creates it. The
  // constructor returns once ready is set, or after 1000 naps of 5 ms, about five seconds. window
  // stays null if creation failed, which is why tests assert on it first.
  explicit window_thread(const std::string& name) {
    worker = std::thread([this, name] {
      HWND made = CreateWindowExA(0, test_class, name.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                  nullptr);
      window = made;
      thread_id = GetCurrentThreadId();
      // Set last, so whoever sees ready as true also sees the window and the thread id.
      ready = true;
      MSG msg{};
      while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
      // Only the creating thread may destroy a window, so this happens here after the loop and not
      // in the destructor.
      if (made != nullptr) DestroyWindow(made);
    });
    for (int i = 0; i < 1000 && !ready; ++i) Sleep(5);
  }
  ~window_thread() {
    // WM_QUIT makes GetMessageA return 0, which ends the worker's loop; the join then keeps the
    // members alive until the worker has stopped.
    PostThreadMessageA(thread_id, WM_QUIT, 0, 0);
    worker.join();
  }
};

// Two results come back: the call's own return value says whether the send succeeded, and result
// carries what the receiving procedure answered. A returned 0 alone does not tell a failed send
// from a procedure that answered 0, so pass ok where that matters.
LRESULT send_text(HWND window, const std::string& text, UINT timeout = 10000, bool* ok = nullptr) {
  COPYDATASTRUCT copy{0x80000000u, static_cast<DWORD>(text.size()), const_cast<char*>(text.data())};
  DWORD_PTR result = 0;
  const LRESULT answer = SendMessageTimeoutA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_BLOCK,
                                             timeout, &result);
  if (ok != nullptr) *ok = answer != 0;
  return static_cast<LRESULT>(result);
}

// Windows are found by title, across processes too, so the process id keeps test programs running
// at the same time apart: "local" in process 4100 gives zelq-test-local-4100.
std::string unique_name(const char* what) {
  return std::string("zelq-test-") + what + "-" + std::to_string(GetCurrentProcessId());
}

TEST(MessageWindow, SentMessagesRunOnTheOwnerThreadAndFindWindowFindsThem) {
  register_test_class();
  const std::string name = unique_name("local");
  window_thread owner(name);
  ASSERT_NE(owner.window.load(), nullptr);
  EXPECT_EQ(FindWindowA(nullptr, name.c_str()), owner.window.load());
  EXPECT_EQ(FindWindowA(test_class, name.c_str()), owner.window.load());
  EXPECT_EQ(FindWindowA("other_class", name.c_str()), nullptr);
  EXPECT_TRUE(IsWindow(owner.window));

  bool ok = false;
  EXPECT_EQ(send_text(owner.window, "hello", 10000, &ok), 42);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(g_inbox.has("hello"));
  // The send came from the test's thread, so the recorded id shows that the procedure ran on the
  // worker.
  EXPECT_EQ(g_inbox.procedure_thread, owner.thread_id.load());
  // Posted messages go through the owner's loop.
  EXPECT_TRUE(PostMessageA(owner.window, WM_USER + 3, 5, 6));
  // A post returns without waiting for the procedure, so the test has to wait here. WM_USER is
  // 1024, which makes the expected text "message 1027 5 6".
  EXPECT_TRUE(g_inbox.wait_for("message " + std::to_string(WM_USER + 3) + " 5 6"));
}

TEST(MessageWindow, ASendToAThreadThatDoesNotPumpTimesOut) {
  register_test_class();
  std::atomic<HWND> window{nullptr};
  std::atomic<bool> release{false};
  std::thread idle([&] {
    // This thread owns the window but only sleeps afterwards and fetches no messages, so a send to
    // it cannot be answered.
    window = CreateWindowExA(0, test_class, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    while (!release) Sleep(5);
    DestroyWindow(window);
  });
  while (window == nullptr) Sleep(1);
  const auto start = std::chrono::steady_clock::now();
  bool ok = true;
  send_text(window, "never", 200, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  // The bound lies well above the 200 ms asked for, to allow for a slow machine, and below the
  // 10000 ms that send_text uses by default.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  release = true;
  idle.join();
  // Checked after the join, when the owner has already destroyed its window, so the timed-out text
  // can no longer turn up late.
  EXPECT_FALSE(g_inbox.has("never"));
  EXPECT_FALSE(IsWindow(window));
  send_text(window, "gone", 200, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(MessageWindow, TimersArriveThroughTheLoopUntilKilled) {
  register_test_class();
  // The window, its timer and its queue all belong to this short-lived thread. A failing ASSERT in
  // here leaves only the lambda, and the immediate join means the check after it sees the finished
  // work.
  std::thread([] {
    HWND window = CreateWindowExA(0, test_class, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(SetTimer(window, 888888, 20, nullptr), 888888u);
    MSG msg{};
    int timers = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (timers < 2 && std::chrono::steady_clock::now() < until && GetMessageA(&msg, window, 0, 0) > 0) {
      // The loop counts the message, while the dispatch below makes the procedure record "timer
      // 888888" for the check after the join.
      if (msg.message == WM_TIMER) ++timers;
      DispatchMessageA(&msg);
    }
    EXPECT_EQ(timers, 2);
    EXPECT_TRUE(KillTimer(window, 888888));
    // Two 20 ms periods pass, so a timer that was still running would have left a message for
    // PeekMessageA to find.
    Sleep(40);
    EXPECT_FALSE(PeekMessageA(&msg, window, 0, 0, PM_REMOVE));
    DestroyWindow(window);
  }).join();
  EXPECT_TRUE(g_inbox.has("timer 888888"));
}

TEST(MessageWindow, SocketFolderIsPrivateToTheUser) {
  const std::string folder = platform::window_socket_folder();
  ASSERT_FALSE(folder.empty());
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  // The mask leaves only the permission bits: full access for the owner, none for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, ::geteuid());
}

// ---- another process --------------------------------------------------------------------------

// The peer: a window named argument 1 that reports to the window named argument 0 what reached
// it, until it is sent "quit" (or ten seconds pass).
int window_peer(const std::vector<std::string>& arguments) {
  // Each failing step has its own exit code: 2 arguments, 3 class, 4 window, 5 parent not found, 6
  // wait failed, 7 no quit in time.
  if (arguments.size() < 2) return 2;
  // The procedure below must convert to a plain function pointer, so its lambda cannot capture and
  // reaches these two as statics.
  static std::string parent;
  static bool quit = false;
  parent = arguments[0];
  WNDCLASSEXA window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpszClassName = "zelq_test_peer_class";
  window_class.lpfnWndProc = [](HWND window, UINT message, WPARAM w_param, LPARAM l_param) -> LRESULT {
    std::string report;
    if (message == WM_COPYDATA) {
      report = "text:" + text_of(l_param);
      if (report == "text:quit") quit = true;
    } else if (message >= WM_USER) {
      report = "message:" + std::to_string(message) + ":" + std::to_string(w_param) + ":" +
               std::to_string(static_cast<std::int64_t>(l_param));
    } else if (message == WM_CLOSE) {
      report = "close";
    } else {
      return DefWindowProcA(window, message, w_param, l_param);
    }
    // The report is sent before the procedure returns, so it is in the parent's inbox by the time
    // the parent's own send gets its 9; that lets the test use has() without waiting. It works
    // because the parent's window lives on window_thread's worker, which keeps pumping while the
    // test thread is blocked in its send.
    HWND back = FindWindowA(nullptr, parent.c_str());
    if (back != nullptr) send_text(back, "peer " + report);
    return 9;
  };
  if (RegisterClassExA(&window_class) == 0) return 3;
  HWND window = CreateWindowExA(0, "zelq_test_peer_class", arguments[1].c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE,
                                nullptr, nullptr, nullptr);
  if (window == nullptr) return 4;
  HWND back = FindWindowA(nullptr, parent.c_str());
  if (back == nullptr) return 5;
  // Sent only once the window exists, so a parent that has seen this text can look the peer up by
  // name.
  send_text(back, "peer ready");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  MSG msg{};
  while (!quit && std::chrono::steady_clock::now() < until) {
    // Returns on input or after 50 ms, so quit and the time limit are looked at again even when
    // nothing arrives.
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT) == WAIT_FAILED) return 6;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  DestroyWindow(window);
  return quit ? 0 : 7;
}

const bool g_window_peer = test_child::add_mode("window-peer", &window_peer);

// Starts this program again in the given mode. The caller owns the returned process handle and has
// to close it; null means the process could not be started.
HANDLE start_peer(const std::string& mode, const std::vector<std::string>& arguments) {
  process::install_command_line_splitter();
  std::string line = test_child::command_line(mode, arguments);
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info)) {
    return nullptr;
  }
  return info.hProcess;
}

TEST(MessageWindow, TwoProcessesExchangeTextsAndOnlySafeMessageFormsCross) {
  register_test_class();
  const std::string parent_name = unique_name("parent");
  const std::string peer_name = unique_name("peer");
  window_thread owner(parent_name);
  ASSERT_NE(owner.window.load(), nullptr);
  HANDLE peer = start_peer("window-peer", {parent_name, peer_name});
  ASSERT_NE(peer, nullptr);
  ASSERT_TRUE(g_inbox.wait_for("peer ready"));

  HWND remote = FindWindowA(nullptr, peer_name.c_str());
  ASSERT_NE(remote, nullptr);
  EXPECT_TRUE(IsWindow(remote));
  EXPECT_EQ(FindWindowA(nullptr, peer_name.c_str()), remote);

  bool ok = false;
  EXPECT_EQ(send_text(remote, "across", 10000, &ok), 9);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(g_inbox.has("peer text:across"));
  // With a cbData of 0 the peer still gets a message, and its report is the bare "text:" prefix.
  EXPECT_EQ(send_text(remote, ""), 9);
  EXPECT_TRUE(g_inbox.has("peer text:"));

  // Numbers in the user range cross as they are; above WM_APP, where the framework's messages
  // carry object pointers, only the message number crosses.
  EXPECT_EQ(SendMessageA(remote, WM_USER + 100, 0xFFFFFFFFu, -1), 9);
  EXPECT_TRUE(g_inbox.has("peer message:1124:4294967295:-1"));
  // WM_APP is 32768, so the number arrives as 34752, with both parameters replaced by 0.
  EXPECT_EQ(SendMessageA(remote, WM_APP + 1984, 0x1234, 0x5678), 9);
  EXPECT_TRUE(g_inbox.has("peer message:34752:0:0"));
  // A system message from outside never reaches the procedure.
  EXPECT_EQ(SendMessageA(remote, WM_CLOSE, 0, 0), 0);
  // Even a number from the user range, which a send can carry across, is refused when it is
  // posted.
  EXPECT_FALSE(PostMessageA(remote, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  send_text(remote, "quit");
  EXPECT_EQ(WaitForSingleObject(peer, 10000), WAIT_OBJECT_0);
  // Starts at a value the peer does not return, so a failed query cannot pass for exit code 0.
  DWORD code = 99;
  GetExitCodeProcess(peer, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(peer);
  EXPECT_FALSE(g_inbox.has("peer close"));
  // The peer is gone: its window no longer answers.
  EXPECT_FALSE(IsWindow(remote));
  send_text(remote, "late", 500, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(FindWindowA(nullptr, peer_name.c_str()), nullptr);
}

// Another user's identity for the peer: root takes "nobody"; an ordinary user the first uid of
// its subordinate range, which newuidmap maps into a user namespace. Nothing else lets a process
// connect under another uid (a user namespace alone keeps the uid the window sees). 0 when the
// system offers none.
unsigned other_identity() {
  if (::geteuid() == 0) return 65534;
  if (::access("/usr/bin/newuidmap", X_OK) != 0) return 0;
  const passwd* me = ::getpwuid(::geteuid());
  std::ifstream ranges("/etc/subuid");
  std::string line;
  while (std::getline(ranges, line)) {
    // A line like tester:100000:65536 yields the owner tester, start 100000 and count 65536, as
    // strtoul stops at the colon. Without a first colon, first + 1 wraps to 0 and the next line
    // drops the entry.
    const std::size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string who = line.substr(0, first);
    // The owner may be written as a number or as a login name; without a passwd entry only the
    // number can match.
    if (who != std::to_string(::geteuid()) && (me == nullptr || who != me->pw_name)) continue;
    const unsigned long start = std::strtoul(line.c_str() + first + 1, nullptr, 10);
    const unsigned long count = std::strtoul(line.c_str() + second + 1, nullptr, 10);
    // A start of 0 is passed over because 0 is this function's answer for no identity, and our own
    // uid because it would not be another user.
    if (count > 0 && start > 0 && start != ::geteuid()) return static_cast<unsigned>(start);
  }
  return 0;
}

TEST(MessageWindow, APeerOfAnotherUserIsRefused) {
  const unsigned other = other_identity();
  if (other == 0) GTEST_SKIP() << "no other identity to take: needs root, or newuidmap and a range in /etc/subuid";
  register_test_class();
  const std::string name = unique_name("guarded");
  window_thread owner(name);
  ASSERT_NE(owner.window.load(), nullptr);
  EXPECT_EQ(platform::send_text_as_user(name.c_str(), "intruder", other), 1);
  // The same way in with our own identity is let through, so the refusal was the identity's.
  EXPECT_EQ(platform::send_text_as_user(name.c_str(), "friend", ::geteuid()), 0);
  EXPECT_TRUE(g_inbox.wait_for("friend"));
  // Looked at after the later text has arrived, which gives a wrongly admitted earlier one time to
  // show up.
  EXPECT_FALSE(g_inbox.has("intruder"));
}

}  // namespace
