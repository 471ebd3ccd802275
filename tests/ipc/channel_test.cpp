// The inter-process channel between two framework processes: the peer is started by the
// launcher, texts travel both ways (synchronous ones answered inside the send, others on handler
// threads), data and value messages arrive as sent, and an end that finds no window says so.
#include "multithreading/ipc.h"
#include "multithreading/ipc_launcher.h"
#include "multithreading/process_command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipc_test_child.h"
#include "platform/user/user.h"

namespace {

using quelm::ipc::rx;

std::string own_path() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return std::string(path, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Runs what reaches the calling thread's windows for a while.
void pump_for(int milliseconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  MSG msg{};
  while (std::chrono::steady_clock::now() < until) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
}

// A two-way channel that keeps what it is told.
class recording_channel : public quelm::ipc::ipc {
public:
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> texts;
  std::atomic<DWORD> last_thread{0};

  void on_receive_text(rx*, const string& text) override {
    last_thread = GetCurrentThreadId();
    std::lock_guard guard(lock);
    texts.emplace_back(text.c_str());
    changed.notify_all();
  }
  bool has(const std::string& text) {
    std::lock_guard guard(lock);
    for (const auto& t : texts) {
      if (t == text) return true;
    }
    return false;
  }
  // Pumps the window's thread until the text came (ten seconds at most).
  bool wait_for(const std::string& text) {
    for (int i = 0; i < 1000; ++i) {
      if (has(text)) return true;
      pump_for(10);
    }
    return has(text);
  }
};

class peer_launcher : public launcher {
public:
  explicit peer_launcher(std::string base) : m_base(std::move(base)) {}
  string get_executable() override { return string(own_path().c_str()); }
  string get_parameters() override {
    return string(" --zelq-child channel-peer ") + process::quote_argument(m_base.c_str());
  }
  std::string m_base;
};

// The peer: answers every text with "echo " and the text, data with its code and bytes, values
// with both numbers, until it is told "quit" (or ten seconds pass).
class echo_channel : public quelm::ipc::ipc {
public:
  std::atomic<bool> quit{false};

  void on_receive_text(rx*, const string& text) override {
    if (text == string("quit")) {
      quit = true;
      return;
    }
    // A synchronous text is answered with a synchronous one, which the sender handles inside
    // its own send.
    const bool synch = text.get_length() >= 6 && string(text.left(6)).compare_ci("synch_") == 0;
    send(string(synch ? "synch_echo " : "echo ") + text, 5000);
  }
  void on_receive_data(rx*, uint64 code, const void* data, int64 length) override {
    std::string bytes(static_cast<const char*>(data), static_cast<std::size_t>(length));
    send(string(("data " + std::to_string(code) + " " + bytes).c_str()), 5000);
  }
  void on_receive_values(rx*, int64 first, int64 second) override {
    send(string(("values " + std::to_string(first) + " " + std::to_string(second)).c_str()), 5000);
  }
};

int channel_peer(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return 2;
  echo_channel channel;
  channel.m_find_tries = 10;
  if (!channel.open_b(arguments[0].c_str())) return 3;
  if (!channel.send("hello from the peer", 5000)) return 4;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!channel.quit && std::chrono::steady_clock::now() < until) pump_for(20);
  return channel.quit ? 0 : 5;
}

const bool g_channel_peer = test_child::add_mode("channel-peer", &channel_peer);

TEST(Channel, TwoFrameworkProcessesExchangeTexts) {
  const std::string base = "zelq-test-channel-" + std::to_string(::getpid());
  recording_channel channel;
  channel.m_find_tries = 10;
  peer_launcher starter(base);
  starter.m_start_count = 1;
  ASSERT_TRUE(channel.open_a(base.c_str(), &starter));
  EXPECT_EQ(starter.m_start_count, 0);
  EXPECT_TRUE(channel.is_open());
  ASSERT_TRUE(channel.wait_for("hello from the peer"));

  // Answered inside the peer's window procedure, with an answer handled inside ours: here before
  // the send returns.
  ASSERT_TRUE(channel.send("SYNCH_ping and more", 5000));
  EXPECT_TRUE(channel.has("synch_echo SYNCH_ping and more"));
  // Answered from a handler thread of the peer.
  ASSERT_TRUE(channel.send("plain synch_ later", 5000));
  EXPECT_TRUE(channel.wait_for("echo plain synch_ later"));
  ASSERT_TRUE(channel.send("", 5000));
  EXPECT_TRUE(channel.wait_for("echo "));
  // Handled here on a thread of our own, not the window's.
  EXPECT_NE(channel.last_thread.load(), GetCurrentThreadId());

  const char bytes[] = {'r', 'a', 'w', '\0', 'x'};
  ASSERT_TRUE(channel.send_data(5, bytes, 3, 5000));
  EXPECT_TRUE(channel.wait_for("data 5 raw"));
  EXPECT_FALSE(channel.send_data(quelm::ipc::copy_data_text, bytes, 3, 5000));
  EXPECT_EQ(SendMessageA(channel.m_window, quelm::ipc::message_values, 0xFFFFFFFFu, -1), 0);
  EXPECT_TRUE(channel.wait_for("values 4294967295 -1"));

  ASSERT_TRUE(channel.send("quit", 5000));
  // The peer has gone once its window no longer answers; sends then fail.
  for (int i = 0; i < 200 && channel.is_open(); ++i) pump_for(50);
  EXPECT_FALSE(channel.is_open());
  EXPECT_FALSE(channel.send("anyone?", 500));
}

TEST(Channel, AKeyNobodyOwnsOpensWithoutAWindowUntilALauncherRunsOutOfStarts) {
  quelm::ipc::tx end;
  end.m_find_tries = 1;
  const auto start = std::chrono::steady_clock::now();
  // Without a launcher: one look, then a pass of looks a second apart, and the key is kept.
  EXPECT_TRUE(end.open("zelq-test-nobody-owns-this"));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_STREQ(end.m_key.c_str(), "zelq-test-nobody-owns-this");
  EXPECT_FALSE(end.is_open());
  EXPECT_FALSE(end.send("lost"));

  // A launcher of one start: one look, the start, another pass of looks, and the open fails.
  struct counting_launcher : launcher {
    int starts = 0;
    std::function<void()> on_start;
    string get_executable() override { return "unused"; }
    bool start() override {
      ++starts;
      if (on_start) on_start();
      return true;
    }
  };
  counting_launcher idle;
  idle.m_start_count = 1;
  quelm::ipc::tx second;
  second.m_find_tries = 2;
  EXPECT_FALSE(second.open("zelq-test-nobody-owns-this", &idle));
  EXPECT_EQ(idle.starts, 1);
  EXPECT_EQ(idle.m_start_count, 0);
  EXPECT_FALSE(second.is_open());

  // A receiver the start brings is found on the next pass.
  quelm::ipc::rx late;
  counting_launcher bringing;
  bringing.m_start_count = 1;
  bringing.on_start = [&late] { late.create("zelq-test-started-by-the-launcher"); };
  quelm::ipc::tx third;
  third.m_find_tries = 2;
  EXPECT_TRUE(third.open("zelq-test-started-by-the-launcher", &bringing));
  EXPECT_EQ(bringing.starts, 1);
  EXPECT_TRUE(third.is_open());

  // Destroying a sending end leaves the receiver's window alone, even in the same process.
  quelm::ipc::rx receiver;
  ASSERT_TRUE(receiver.create("zelq-test-kept-window"));
  {
    quelm::ipc::tx sender;
    ASSERT_TRUE(sender.open("zelq-test-kept-window"));
    EXPECT_TRUE(sender.is_open());
  }
  EXPECT_TRUE(receiver.is_open());
}

// Counts how many texts are being handled at once; each handler waits until released.
class gated_receiver : public rx::receiver {
public:
  std::mutex lock;
  std::condition_variable changed;
  int running = 0;
  int most = 0;
  int handled = 0;
  bool open_gate = false;

  void on_receive_text(rx*, const string&) override {
    std::unique_lock guard(lock);
    most = std::max(most, ++running);
    changed.wait_for(guard, std::chrono::seconds(10), [&] { return open_gate; });
    --running;
    ++handled;
    changed.notify_all();
  }
};

TEST(Channel, AFloodOfTextsUsesABoundedNumberOfHandlerThreads) {
  gated_receiver counting;
  rx receiver;
  receiver.m_receiver = &counting;
  std::atomic<bool> created{false}, stop{false};
  std::thread owner([&] {
    created = receiver.create("zelq-test-flood");
    while (!stop) pump_for(10);
  });
  for (int i = 0; i < 1000 && !created; ++i) Sleep(5);
  ASSERT_TRUE(created);
  quelm::ipc::tx sender;
  ASSERT_TRUE(sender.open("zelq-test-flood"));
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(sender.send(("text " + std::to_string(i)).c_str(), 2000));
  {
    std::unique_lock guard(counting.lock);
    counting.changed.wait_for(guard, std::chrono::seconds(10), [&] { return counting.running == 4; });
    EXPECT_EQ(counting.running, 4);
    counting.open_gate = true;
    counting.changed.notify_all();
    counting.changed.wait_for(guard, std::chrono::seconds(10), [&] { return counting.handled == 20; });
    EXPECT_EQ(counting.handled, 20);
    EXPECT_LE(counting.most, 4);
  }
  stop = true;
  owner.join();
  receiver.close();
}

}  // namespace
