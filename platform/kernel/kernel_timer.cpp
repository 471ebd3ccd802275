// Timer queues: each timer is a record with its own detached worker thread that sleeps on a
// condition variable until the next due time (steady clock) and runs the callback without the lock.
// A worker whose timer has ended lingers briefly to take the next new timer.
#include "platform/kernel/kernel_timer.h"

#include "platform/kernel/kernel_sync.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// An event to set once every timer of a delete has finished.
struct completion_group {
  std::uint32_t remaining = 0;  // under the lock of the group
  std::mutex lock;
  HANDLE event = nullptr;

  void finish_one() {
    bool last;
    {
      std::lock_guard guard(lock);
      last = --remaining == 0;
    }
    if (last) SetEvent(event);
  }
};

struct timer_state {
  std::mutex lock;
  std::condition_variable changed;  // wakes the worker: cancel or re-time
  std::condition_variable done;     // wakes blocking deletes
  WAITORTIMERCALLBACK callback = nullptr;
  LPVOID parameter = nullptr;
  clock_type::time_point next;
  std::chrono::milliseconds period{0};
  std::uint64_t generation = 0;  // bumped by a re-time
  bool cancelled = false;
  bool in_tick = false;
  bool finished = false;  // the worker has left its loop
  std::thread::id worker;
  std::uintptr_t queue_key = 0;
  std::vector<std::shared_ptr<completion_group>> groups;
};

struct queue_state {
  std::unordered_set<std::uintptr_t> timers;
};

std::mutex& registry_lock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::unordered_map<std::uintptr_t, std::shared_ptr<timer_state>>& live_timers() {
  static auto* map = new std::unordered_map<std::uintptr_t, std::shared_ptr<timer_state>>;
  return *map;
}
// Key 0 is the default queue.
std::unordered_map<std::uintptr_t, queue_state>& live_queues() {
  static auto* map = new std::unordered_map<std::uintptr_t, queue_state>{{0, queue_state{}}};
  return *map;
}
// Serial handles in a range of their own (the waitable core counts up from 1 << 62), never reused,
// so that a stale handle is refused rather than taken for a later timer.
std::uintptr_t g_next_key = std::uintptr_t{3} << 61;

BOOL fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

void run_worker(std::shared_ptr<timer_state> state) {
  std::unique_lock guard(state->lock);
  state->worker = std::this_thread::get_id();
  for (;;) {
    if (state->cancelled) break;
    const std::uint64_t generation = state->generation;
    const auto due = state->next;
    const bool woken = state->changed.wait_until(
        guard, due, [&] { return state->cancelled || state->generation != generation; });
    if (woken) continue;
    state->in_tick = true;
    guard.unlock();
    try {
      state->callback(state->parameter, TRUE);
    } catch (...) {
      // A C callback that lets an exception out: the timer goes on, as the queue must outlive it.
    }
    guard.lock();
    state->in_tick = false;
    if (state->cancelled) break;
    if (state->generation != generation) continue;  // re-timed during the tick
    if (state->period.count() == 0) break;
    state->next += state->period;
    const auto now = clock_type::now();
    if (state->next < now) {
      const auto behind = (now - state->next) / state->period + 1;
      state->next += state->period * behind;
    }
  }
  state->finished = true;
  auto groups = std::move(state->groups);
  state->groups.clear();
  guard.unlock();
  state->done.notify_all();
  for (auto& group : groups) group->finish_one();
}

// Workers whose timer has ended wait a little for the next one before they end: a periodic
// framework timer arms a fresh one-shot timer after every tick, which would otherwise cost a new
// thread per tick. Each armed timer still has a thread of its own.
struct idle_workers {
  std::mutex lock;
  std::condition_variable work;
  std::deque<std::shared_ptr<timer_state>> pending;
  std::size_t idle = 0;
};

idle_workers& workers() {
  static auto* pool = new idle_workers;
  return *pool;
}

constexpr auto worker_linger = std::chrono::milliseconds(200);

void worker_main(std::shared_ptr<timer_state> state) {
  auto& pool = workers();
  for (;;) {
    run_worker(std::move(state));
    std::unique_lock guard(pool.lock);
    ++pool.idle;
    const bool more = pool.work.wait_for(guard, worker_linger, [&] { return !pool.pending.empty(); });
    --pool.idle;
    if (!more) return;
    state = std::move(pool.pending.front());
    pool.pending.pop_front();
  }
}

// Hands the timer to a lingering worker or starts one; false when no thread can be had.
bool start_worker(const std::shared_ptr<timer_state>& state) {
  auto& pool = workers();
  {
    std::lock_guard guard(pool.lock);
    if (pool.idle > pool.pending.size()) {
      pool.pending.push_back(state);
      pool.work.notify_one();
      return true;
    }
  }
  try {
    std::thread(worker_main, state).detach();
  } catch (...) {
    return false;
  }
  return true;
}

std::uintptr_t queue_key_of(HANDLE queue) { return reinterpret_cast<std::uintptr_t>(queue); }

// Cancels the timers (already removed from the registry) by the completion rule.
BOOL finish_delete(const std::vector<std::shared_ptr<timer_state>>& timers, HANDLE completion_event) {
  bool pending = false;
  std::vector<timer_state*> unfinished;
  for (const auto& state : timers) {
    std::lock_guard guard(state->lock);
    state->cancelled = true;
    if (state->in_tick) pending = true;
    if (!state->finished) unfinished.push_back(state.get());
    state->changed.notify_all();
  }
  if (completion_event == INVALID_HANDLE_VALUE) {
    const auto me = std::this_thread::get_id();
    for (const auto& state : timers) {
      std::unique_lock guard(state->lock);
      if (state->worker == me) {
        // Waiting here for the tick that is running this very call would never end.
        if (state->in_tick) continue;
      }
      state->done.wait(guard, [&] { return state->finished; });
    }
    bool self = false;
    for (const auto& state : timers) {
      std::lock_guard guard(state->lock);
      if (!state->finished) self = true;
    }
    return self ? fail(ERROR_IO_PENDING) : TRUE;
  }
  if (completion_event != nullptr) {
    auto group = std::make_shared<completion_group>();
    group->event = completion_event;
    group->remaining = 1;  // held by this call until every timer is counted in
    for (const auto& state : timers) {
      std::lock_guard guard(state->lock);
      if (state->finished) continue;
      {
        std::lock_guard group_guard(group->lock);
        ++group->remaining;
      }
      state->groups.push_back(group);
    }
    group->finish_one();
  }
  return pending ? fail(ERROR_IO_PENDING) : TRUE;
}

}  // namespace

HANDLE CreateTimerQueue() {
  std::lock_guard guard(registry_lock());
  g_next_key += 4;
  live_queues().emplace(g_next_key, queue_state{});
  return reinterpret_cast<HANDLE>(g_next_key);
}

BOOL CreateTimerQueueTimer(PHANDLE new_timer, HANDLE queue, WAITORTIMERCALLBACK callback, LPVOID parameter,
                           DWORD due_ms, DWORD period_ms, ULONG flags) {
  if (new_timer == nullptr || callback == nullptr) return fail(ERROR_INVALID_PARAMETER);
  auto state = std::make_shared<timer_state>();
  state->callback = callback;
  state->parameter = parameter;
  state->next = clock_type::now() + std::chrono::milliseconds(due_ms);
  if ((flags & WT_EXECUTEONLYONCE) == 0) state->period = std::chrono::milliseconds(period_ms);
  state->queue_key = queue_key_of(queue);
  std::uintptr_t key;
  {
    std::lock_guard guard(registry_lock());
    auto queue_it = live_queues().find(state->queue_key);
    if (queue_it == live_queues().end()) return fail(ERROR_INVALID_HANDLE);
    if (!start_worker(state)) return fail(ERROR_NOT_ENOUGH_MEMORY);
    g_next_key += 4;
    key = g_next_key;
    live_timers().emplace(key, state);
    queue_it->second.timers.insert(key);
  }
  *new_timer = reinterpret_cast<HANDLE>(key);
  return TRUE;
}

BOOL ChangeTimerQueueTimer(HANDLE queue, HANDLE timer, ULONG due_ms, ULONG period_ms) {
  std::shared_ptr<timer_state> state;
  {
    std::lock_guard guard(registry_lock());
    auto it = live_timers().find(reinterpret_cast<std::uintptr_t>(timer));
    if (it == live_timers().end()) return fail(ERROR_INVALID_HANDLE);
    if (it->second->queue_key != queue_key_of(queue)) return fail(ERROR_INVALID_PARAMETER);
    state = it->second;
  }
  std::lock_guard guard(state->lock);
  if (state->finished) return fail(ERROR_INVALID_PARAMETER);
  state->next = clock_type::now() + std::chrono::milliseconds(due_ms);
  state->period = std::chrono::milliseconds(period_ms);
  ++state->generation;
  state->changed.notify_all();
  return TRUE;
}

BOOL DeleteTimerQueueTimer(HANDLE queue, HANDLE timer, HANDLE completion_event) {
  std::shared_ptr<timer_state> state;
  {
    std::lock_guard guard(registry_lock());
    const auto key = reinterpret_cast<std::uintptr_t>(timer);
    auto it = live_timers().find(key);
    if (it == live_timers().end()) return fail(ERROR_INVALID_HANDLE);
    if (it->second->queue_key != queue_key_of(queue)) return fail(ERROR_INVALID_PARAMETER);
    state = std::move(it->second);
    live_timers().erase(it);
    live_queues()[state->queue_key].timers.erase(key);
  }
  return finish_delete({state}, completion_event);
}

BOOL DeleteTimerQueueEx(HANDLE queue, HANDLE completion_event) {
  std::vector<std::shared_ptr<timer_state>> timers;
  {
    std::lock_guard guard(registry_lock());
    const auto key = queue_key_of(queue);
    auto queue_it = key == 0 ? live_queues().end() : live_queues().find(key);
    if (queue_it == live_queues().end()) return fail(ERROR_INVALID_HANDLE);
    for (std::uintptr_t timer_key : queue_it->second.timers) {
      auto it = live_timers().find(timer_key);
      if (it == live_timers().end()) continue;
      timers.push_back(std::move(it->second));
      live_timers().erase(it);
    }
    live_queues().erase(queue_it);
  }
  return finish_delete(timers, completion_event);
}

BOOL DeleteTimerQueue(HANDLE queue) { return DeleteTimerQueueEx(queue, nullptr); }
