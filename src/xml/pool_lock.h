// The lock of the node and text pools. Held for a few instructions at a time, and almost never
// wanted by two threads at once (a parse takes and gives back blocks by the hundred thousand): a
// flag costs less than a mutex. A thread that finds it held lets the holder run rather than spin.
#pragma once

#include <atomic>
#include <thread>

namespace xml {

class pool_lock {
 public:
  void lock() noexcept {
    while (held_.exchange(true, std::memory_order_acquire)) {
      while (held_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
  }
  void unlock() noexcept { held_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held_{false};
};

}  // namespace xml
