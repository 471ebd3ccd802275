// A timer on a timer queue of its own: one-shot or periodic ticks on a worker thread, re-armed after
// each tick so that ticks of one timer never overlap. A timer is a thread that is never started: during
// a tick it is the worker's current framework thread, so the tick can pump messages and ask whether it
// should go on (get_run; a one-shot timer quits after its tick).
#pragma once

#include <atomic>
#include <functional>

#include "multithreading/thread.h"
#include "multithreading/timer_callback.h"

struct timer_queue_record;

class timer : virtual public thread {
public:
  // The optional tick function; on a periodic timer its false skips the callback target for that tick.
  using tick_function_type = std::function<bool(timer*)>;

  // Creates the timer's queue (the integer -1 is thrown when that fails). `guard` guards the flags
  // (the owning array's mutex); without one the timer uses a mutex of its own.
  timer(quelm::application* app, uint32 id, tick_function_type tick = {}, int32 user_value = 0,
        ::mutex* guard = nullptr);
  timer(const timer&) = delete;
  timer& operator=(const timer&) = delete;
  // Stops with waiting for a running tick, then deletes the queue. A class below that overrides
  // on_timer stops the timer in its own destructor, before its members go.
  ~timer() override;

  // Arms the timer: the first tick after `due_ms`, then (periodic) every `due_ms` after the end of
  // the previous tick. A started timer is stopped first (waiting for a running tick) and runs again
  // from here. False when the queue timer cannot be created.
  virtual bool start(uint32 due_ms, bool periodic);
  using thread::start;
  // No further tick runs. With `wait`, a tick in flight has returned before this returns, except when
  // called from the timer's own tick, which cannot wait for itself.
  virtual void stop(bool wait);
  // One tick, run by the queue's worker. When the timer's owner gave it up during this tick, the timer
  // is released before this returns.
  virtual bool call_on_timer();
  // The work of a tick: the tick function, then the callback target. Returns !stop_requested.
  virtual bool on_timer();

  // The flags change only under the guard mutex.
  ::mutex* get_guard_mutex() const { return guard_mutex; }
  // Marks a timer its owner has given up while it was ticking: the tick releases it when it ends and
  // then counts `done` down by one. Call under the guard mutex.
  void release_after_tick(std::atomic<int>* done = nullptr) {
    release_when_tick_ends = true;
    release_done = done;
  }

  uint32 timer_id;
  tick_function_type tick_function;
  timer_callback* callback_target = nullptr;
  bool started = false;
  bool periodic = false;
  int32 user_data;
  bool stop_requested = false;
  bool in_callback = false;
  bool stopping = false;
  ::mutex* guard_mutex;
  uint32 period_ms = 0;
  bool finished = false;
  timer_queue_record* queue_record;

private:
  ::mutex* own_guard = nullptr;
  bool release_when_tick_ends = false;
  std::atomic<int>* release_done = nullptr;
};

// The function given to the timer queue: prepares the worker thread, runs one tick and catches what it
// throws.
void timer_queue_callback(void* record, unsigned char fired);
