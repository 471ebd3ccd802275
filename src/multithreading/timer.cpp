// Timers on timer queues: every queue timer is one-shot; a periodic timer arms the next one when its
// tick has ended, under the guard mutex, so a stop never races a re-arm.
#include "multithreading/timer.h"

#include <exception>

#include "multithreading/mutex.h"
#include "object_model/exception/exception.h"
#include "object_model/module.h"
#include "platform/kernel/kernel_timer.h"
#include "platform/user/user.h"

struct timer_queue_record {
  HANDLE queue;
  HANDLE queue_timer;  // null when none
  timer* owner;
};

namespace {

constexpr ULONG queue_timer_flags = WT_EXECUTELONGFUNCTION | WT_EXECUTEONLYONCE;

void queue_callback(LPVOID record, BOOLEAN fired) { timer_queue_callback(record, fired); }

}  // namespace

bool timer_callback::on_timer(timer*) { return true; }

timer::timer(quelm::application* app, uint32 id, tick_function_type tick, int32 user_value, ::mutex* guard)
    : object(app), thread(), timer_id(id), tick_function(std::move(tick)), user_data(user_value), guard_mutex(guard) {
  HANDLE queue = CreateTimerQueue();
  if (queue == nullptr) throw -1;
  queue_record = new timer_queue_record{queue, nullptr, this};
  if (guard_mutex == nullptr) {
    try {
      own_guard = new ::mutex(app);
    } catch (...) {
      DeleteTimerQueue(queue);
      delete queue_record;
      throw;
    }
    guard_mutex = own_guard;
  }
}

timer::~timer() {
  stop(true);
  if (queue_record->queue_timer != nullptr) DeleteTimerQueueTimer(queue_record->queue, queue_record->queue_timer, nullptr);
  DeleteTimerQueue(queue_record->queue);
  delete queue_record;
  delete own_guard;
}

bool timer::start(uint32 due_ms, bool make_periodic) {
  if (started) stop(true);
  // Held over the creation so that a first tick due at once finds the new queue timer in the record.
  single_lock lock(guard_mutex);
  periodic = make_periodic;
  period_ms = due_ms;
  stopping = false;
  finished = false;
  set_run(true);
  started = true;
  HANDLE queue_timer = nullptr;
  if (!CreateTimerQueueTimer(&queue_timer, queue_record->queue, queue_callback, queue_record, due_ms, 0,
                             queue_timer_flags)) {
    started = false;
    finished = true;
    return false;
  }
  queue_record->queue_timer = queue_timer;
  return true;
}

void timer::stop(bool wait) {
  try {
    HANDLE queue_timer;
    {
      single_lock lock(guard_mutex);
      stopping = true;
      queue_timer = queue_record->queue_timer;
      queue_record->queue_timer = nullptr;
    }
    // From the timer's own tick the blocking form returns at once: a tick cannot wait for itself.
    if (queue_timer != nullptr)
      DeleteTimerQueueTimer(queue_record->queue, queue_timer, wait ? INVALID_HANDLE_VALUE : nullptr);
  } catch (...) {
  }
}

bool timer::on_timer() {
  if (tick_function && !tick_function(this) && periodic) return false;
  if (callback_target != nullptr) callback_target->on_timer(this);
  return !stop_requested;
}

bool timer::call_on_timer() {
  if (!module_initialized()) {
    debug_output("there is timer on (timer::call_on_timer) and quelm has gone (!g_bQuelm)\n");
    return false;
  }
  thread* const previous_thread = get_thread();
  set_thread(this);
  {
    single_lock lock(guard_mutex);
    if (stopping || finished || in_callback) return true;
    in_callback = true;
    stop_requested = false;
  }
  std::exception_ptr failure;
  try {
    on_timer();
    if (!periodic) post_quit();
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE) && get_run() && pump_message()) {
    }
  } catch (...) {
    failure = std::current_exception();
  }

  bool result = false;
  bool release_now;
  std::atomic<int>* done;
  {
    single_lock lock(guard_mutex);
    in_callback = false;
    bool rearmed = false;
    // A tick that threw ends the timer: whatever it left half done is not run again.
    if (!failure && periodic && !stopping && get_run()) {
      if (queue_record->queue_timer != nullptr)
        DeleteTimerQueueTimer(queue_record->queue, queue_record->queue_timer, nullptr);
      queue_record->queue_timer = nullptr;
      HANDLE next = nullptr;
      if (CreateTimerQueueTimer(&next, queue_record->queue, queue_callback, queue_record, period_ms, 0,
                                queue_timer_flags)) {
        queue_record->queue_timer = next;
        rearmed = true;
        result = !stop_requested;
      }
    }
    if (!rearmed) finished = true;
    release_now = release_when_tick_ends;
    done = release_done;
  }
  if (release_now) {
    // The owner gave the timer up during this tick; nothing of it is touched after this.
    set_thread(previous_thread);
    release();
    if (done != nullptr) done->fetch_sub(1, std::memory_order_acq_rel);
  }
  if (failure) std::rethrow_exception(failure);
  return result;
}

void timer_queue_callback(void* record, unsigned char) {
  if (!module_initialized()) {
    debug_output("there is timer on (quelm_timer_TimerRoutine) and quelm is going away (!g_bQuelm)\n");
    return;
  }
  MSG message;
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
  try {
    static_cast<timer_queue_record*>(record)->owner->call_on_timer();
  } catch (::exception::exception* failure) {
    failure->delete_exception();
  } catch (...) {
  }
  set_thread(nullptr);
  if (thread_exit_hook hook = get_thread_exit_hook()) {
    try {
      hook();
    } catch (...) {
      return;
    }
  }
  try {
    node_com_term();
  } catch (...) {
  }
}
