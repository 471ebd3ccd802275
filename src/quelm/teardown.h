// Safe creation and destruction of what the framework holds through plain pointers: a guard
// that restores a variable, the teardown of one global (pointer cleared first, destruction
// shielded), the stop of a held worker with a bounded wait, and the holder of one queue timer.
#pragma once

#include <atomic>
#include <utility>

#include "containers/smart_pointer.h"
#include "multithreading/thread.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_timer.h"

class duration;

namespace quelm {

// Saves the variable's value and writes it back when the scope ends, however it ends.
template <class T>
class restore {
public:
  explicit restore(T& variable) : m_variable(variable), m_saved(variable) {}
  ~restore() { m_variable = m_saved; }
  restore(const restore&) = delete;
  restore& operator=(const restore&) = delete;

private:
  T& m_variable;
  T m_saved;
};

// Destroys what the pointer holds, once: the pointer is null before the destructor runs (code
// reached from it sees the global gone rather than half-destroyed), and an exception from the
// destructor is dropped so that the rest of a teardown still runs.
template <class T>
void teardown(T*& global) noexcept {
  delete_and_null(global);
}

template <class T>
void teardown(std::atomic<T*>& global) noexcept {
  T* held = global.exchange(nullptr, std::memory_order_acq_rel);
  if (held == nullptr) return;
  try {
    delete held;
  } catch (...) {
  }
}

// The same for a raw framework block.
void teardown_block(void*& block) noexcept;

// Asks the worker to finish and waits for it up to the limit, each step shielded. True without a
// worker, else whether the wait succeeded (false when it timed out or raised).
bool stop_worker(::thread* worker, const duration& limit) noexcept;

// stop_worker on the held worker; the member is empty afterwards.
bool stop_and_wait(smart_pointer<::thread>& member, const duration& limit);
// The same for a member that points at a worker another holder keeps alive.
template <class T>
bool stop_and_wait(T*& member, const duration& limit) {
  const bool ended = stop_worker(member, limit);
  member = nullptr;
  return ended;
}

// One timer of a timer queue and the queue it runs on.
class timer_holder {
public:
  HANDLE queue = nullptr;
  HANDLE timer = nullptr;

  // Deletes the timer, waiting for a tick that is running (from inside a tick it cannot wait
  // and returns at once), then the queue unless it is null or -1, then the holder.
  static void free(timer_holder* holder) noexcept;
};

}  // namespace quelm
