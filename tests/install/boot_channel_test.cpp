// Commands reach a boot installer's window over the channel, and a receiver that does not answer
// makes the command fail after the department's time-out instead of holding the sender.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "install_fixture.h"
#include "multithreading/ipc.h"
#include "platform/user/window.h"

namespace {

using namespace install_test;

struct keeping_receiver : quelm::ipc::rx::receiver {
  void on_receive_text(quelm::ipc::rx*, const string& text) override {
    std::lock_guard hold(lock);
    texts.emplace_back(text.c_str());
  }
  std::mutex lock;
  std::vector<std::string> texts;
};

// A receiving window on a thread of its own, pumping its messages unless told to hang.
struct boot_receiver {
  explicit boot_receiver(const std::string& key, bool pump) {
    receiver.m_receiver = &kept;
    owner = std::thread([this, key, pump] {
      created = receiver.create(key.c_str());
      ready = true;
      while (!stop) {
        if (pump) {
          MSG msg{};
          MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
          while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        } else {
          Sleep(10);
        }
      }
      receiver.close();
    });
    while (!ready) Sleep(5);
  }
  ~boot_receiver() {
    stop = true;
    owner.join();
  }
  keeping_receiver kept;
  quelm::ipc::rx receiver;
  std::atomic<bool> created{false}, ready{false}, stop{false};
  std::thread owner;
};

TEST_F(install_tree, AStartCommandReachesTheBootInstaller) {
  test_install department(&sys);
  const std::string platform = "inst21-" + std::to_string(GetCurrentProcessId());
  department.set_platform(platform.c_str());
  boot_receiver boot(::install::install::boot_installer_channel_key(platform.c_str()).c_str(), true);
  ASSERT_TRUE(boot.created);
  EXPECT_TRUE(department.send_synch_admin_start("app=notes", "7", true));
  EXPECT_TRUE(department.send_installer_command("exit", "7"));
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard hold(boot.kept.lock);
      if (boot.kept.texts.size() == 2) break;
    }
    Sleep(10);
  }
  std::lock_guard hold(boot.kept.lock);
  EXPECT_EQ(boot.kept.texts, (std::vector<std::string>{"synch_yodadmin:starter_start:app=notes background", "exit"}));
}

TEST_F(install_tree, AHungBootInstallerFailsTheCommandInTime) {
  test_install department(&sys);
  const std::string platform = "inst21-hung-" + std::to_string(GetCurrentProcessId());
  department.set_platform(platform.c_str());
  department.m_send_timeout_ms = 300;
  boot_receiver boot(::install::install::boot_installer_channel_key(platform.c_str()).c_str(), false);
  ASSERT_TRUE(boot.created);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(department.send_installer_command("quit", "7"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// A send without a time-out of its own still gives up on a receiver that never answers, and a
// pumping receiver still gets such a send.
TEST_F(install_tree, ASendWithoutATimeOutGivesUpOnAHungReceiver) {
  const std::string key = "inst21-unbounded-" + std::to_string(GetCurrentProcessId());
  {
    boot_receiver hung(key, false);
    ASSERT_TRUE(hung.created);
    quelm::ipc::tx sender;
    sender.m_find_tries = 1;
    ASSERT_TRUE(sender.open(key.c_str(), nullptr));
    ASSERT_TRUE(sender.is_open());
    sender.m_longest_wait_ms = 250;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(sender.send("stuck", -1));
    const unsigned char bytes[] = {1, 2, 3};
    EXPECT_FALSE(sender.send_data(5, bytes, 3, -1));
    EXPECT_FALSE(sender.send_data(0x8001, nullptr, 0, -1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
  boot_receiver live(key, true);
  ASSERT_TRUE(live.created);
  quelm::ipc::tx sender;
  sender.m_find_tries = 1;
  ASSERT_TRUE(sender.open(key.c_str(), nullptr));
  EXPECT_TRUE(sender.send("taken", -1));
  EXPECT_TRUE(sender.send("", -1));
  // Texts are handled on the receiver's handler threads, after the send has returned.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard hold(live.kept.lock);
      if (live.kept.texts.size() == 2) break;
    }
    Sleep(10);
  }
  std::lock_guard hold(live.kept.lock);
  std::vector<std::string> texts = live.kept.texts;
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"", "taken"}));
}

}  // namespace
