// Teardown of one raw block and of a queue timer's holder.
#include "object_model/teardown.h"

#include "object_model/memory/allocation.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_timer.h"

namespace quelm {

void teardown_block(void*& block) noexcept {
  void* held = block;
  if (held == nullptr) return;
  block = nullptr;
  try {
    memory_free(held);
  } catch (...) {
  }
}

void timer_holder::free(timer_holder* holder) noexcept {
  if (holder == nullptr) return;
  try {
    if (holder->queue != nullptr && holder->timer != nullptr) {
      // A tick that is running still uses what the timer's owner is about to free: wait for it.
      DeleteTimerQueueTimer(holder->queue, holder->timer, INVALID_HANDLE_VALUE);
      holder->timer = nullptr;
    }
    if (holder->queue != nullptr && holder->queue != INVALID_HANDLE_VALUE) DeleteTimerQueueEx(holder->queue, INVALID_HANDLE_VALUE);
    holder->queue = nullptr;
  } catch (...) {
  }
  delete holder;
}

}  // namespace quelm
