// Teardown helpers.
#include "quelm/teardown.h"

#include "multithreading/wait_result.h"
#include "object_model/memory/allocation.h"

namespace quelm {

void teardown_block(void*& block) noexcept {
  void* held = block;
  if (held == nullptr) return;
  // Cleared before the block is freed, so a second call finds null and does nothing.
  block = nullptr;
  try {
    memory_free(held);
  } catch (...) {
  }
}

bool stop_worker(::thread* worker, const duration& limit) noexcept {
  if (worker == nullptr) return true;
  try {
    // An exception here does not skip the wait below, as the worker may be ending anyway.
    worker->finish();
  } catch (...) {
  }
  try {
    return worker->wait(limit).succeeded();
  } catch (...) {
    return false;
  }
}

bool stop_and_wait(smart_pointer<::thread>& member, const duration& limit) {
  // The member still holds the worker during the wait and is emptied even if the wait failed.
  const bool ended = stop_worker(member.get(), limit);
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
    // The timer goes before its queue, and this call also waits for running callbacks, so the
    // holder is deleted only after they have ended.
    if (holder->queue != nullptr && holder->queue != INVALID_HANDLE_VALUE) DeleteTimerQueueEx(holder->queue, INVALID_HANDLE_VALUE);
    holder->queue = nullptr;
  } catch (...) {
  }
  delete holder;
}

}  // namespace quelm
