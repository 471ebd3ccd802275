// Safe destruction of what the framework holds through plain pointers: a guard that restores a
// variable, the teardown of one global (pointer cleared first, destruction shielded) and the
// holder of one queue timer. The module's termination tears its globals down with these.
#pragma once

#include <atomic>

#include "containers/smart_pointer.h"
#include "platform/kernel/win_types.h"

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
