// A FIFO planted where a file is expected, and a watch that frees a reader stuck on it: after the
// grace it opens the writing end (which lets a blocked open go on) and closes it again (so the
// reader sees the end), and remembers that it had to. A reader that refuses the FIFO at once never
// needs it, so a test asserts released() is false instead of hanging for ever on the old fault.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace test_support {

class planted_fifo {
public:
  explicit planted_fifo(std::string path, std::chrono::milliseconds grace = std::chrono::milliseconds(3000))
      : m_path(std::move(path)) {
    std::filesystem::create_directories(std::filesystem::path(m_path).parent_path());
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
    m_made = ::mkfifo(m_path.c_str(), 0600) == 0;
    m_watch = std::thread([this, grace] { watch(grace); });
  }
  ~planted_fifo() {
    {
      std::lock_guard lock(m_lock);
      m_done = true;
    }
    m_wake.notify_all();
    m_watch.join();
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
  }
  planted_fifo(const planted_fifo&) = delete;
  planted_fifo& operator=(const planted_fifo&) = delete;

  const std::string& path() const { return m_path; }
  bool made() const { return m_made; }
  // Whether some reader was still waiting on the FIFO when the grace ran out.
  bool released() const { return m_released.load(); }

private:
  void watch(std::chrono::milliseconds grace) {
    std::unique_lock lock(m_lock);
    if (m_wake.wait_for(lock, grace, [this] { return m_done; })) return;
    while (!m_done) {
      // Succeeds only while a reader has the FIFO open or waits in open().
      const int writer = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) {
        m_released = true;
        ::close(writer);
      }
      m_wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_done; });
    }
  }

  std::string m_path;
  bool m_made = false;
  std::atomic<bool> m_released{false};
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_done = false;
  std::thread m_watch;
};

}  // namespace test_support
