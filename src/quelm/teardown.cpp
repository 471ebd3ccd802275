// Teardown helpers.
#include "quelm/teardown.h"

#include "multithreading/wait_result.h"
#include "object_model/memory/allocation.h"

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

bool stop_and_wait(smart_pointer<::thread>& member, const duration& limit) {
  if (member.is_null()) return true;
  try {
    member->finish();
  } catch (...) {
  }
  bool ended = false;
  try {
    ended = member->wait(limit).succeeded();
  } catch (...) {
    ended = false;
  }
  member.release();
  return ended;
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
