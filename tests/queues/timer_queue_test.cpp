// Timer queues: periodic and one-shot ticks, re-timing, and the three ways of deleting a timer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/kernel/kernel_sync.h"
#include "platform/kernel/kernel_timer.h"

namespace {

// Polls until the condition holds or a generous limit passes.
template <typename F>
bool eventually(F condition) {
  // The steady clock keeps the limit unaffected by changes to the system time. The five seconds
  // are spent only when the condition stays false.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Ticks run on other threads, so the counter must be atomic. It is a local of the test, so no tick
// may still be running when the test returns.
void count_tick(LPVOID parameter, BOOLEAN fired) {
  if (fired) static_cast<std::atomic<int>*>(parameter)->fetch_add(1);
}

TEST(TimerQueue, PeriodicTicksUntilBlockingDelete) {
  HANDLE queue = CreateTimerQueue();
  ASSERT_NE(queue, nullptr);
  std::atomic<int> ticks{0};
  HANDLE timer = nullptr;
  ASSERT_TRUE(CreateTimerQueueTimer(&timer, queue, count_tick, &ticks, 0, 10, WT_EXECUTEDEFAULT));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // INVALID_HANDLE_VALUE makes the delete wait for a running tick, so the count read next is
  // final.
  ASSERT_TRUE(DeleteTimerQueueTimer(queue, timer, INVALID_HANDLE_VALUE));
  const int at_delete = ticks.load();
  // 200 ms at a 10 ms period gives about 20 ticks; the wide lower margin allows for a busy
  // machine.
  EXPECT_GE(at_delete, 3);
  EXPECT_LE(at_delete, 25);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(ticks.load(), at_delete);
  // The handle is dead once deleted.
  EXPECT_FALSE(DeleteTimerQueueTimer(queue, timer, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE));
}

TEST(TimerQueue, OneShotTimersTickOnceAndCannotBeReArmed) {
  struct shot_case {
    DWORD period;
    ULONG flags;
  };
  // A timer is one-shot either through a zero period or through WT_EXECUTEONLYONCE, which must win
  // over the period of 5 ms.
  for (const shot_case c : {shot_case{0, WT_EXECUTEDEFAULT}, shot_case{5, WT_EXECUTEONLYONCE},
                            shot_case{5, WT_EXECUTEONLYONCE | WT_EXECUTELONGFUNCTION}}) {
    std::atomic<int> ticks{0};
    HANDLE timer = nullptr;
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, count_tick, &ticks, 5, c.period, c.flags));
    ASSERT_TRUE(eventually([&] { return ticks.load() == 1; })) << c.flags;
    // 40 ms is eight periods of 5 ms, so a timer that ignored the flag would tick again in this
    // time.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(ticks.load(), 1) << c.flags;
    // The counter rises inside the callback, before the tick has ended, so the refusal is polled
    // for and not expected at once.
    ASSERT_TRUE(eventually([&] { return !ChangeTimerQueueTimer(nullptr, timer, 0, 0); }));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A timer that has run out still has a valid handle and must be deleted. With no tick in
    // flight, even the non-blocking form succeeds.
    EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, timer, nullptr));
  }
}

TEST(TimerQueue, ChangeReTimesFromNow) {
  std::atomic<int> ticks{0};
  HANDLE timer = nullptr;
  // The first tick is an hour away, so any tick seen below must come from the change.
  ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, count_tick, &ticks, 60 * 60 * 1000, 0, WT_EXECUTEDEFAULT));
  ASSERT_TRUE(ChangeTimerQueueTimer(nullptr, timer, 0, 5));
  EXPECT_TRUE(eventually([&] { return ticks.load() >= 3; }));
  ASSERT_TRUE(ChangeTimerQueueTimer(nullptr, timer, 60 * 60 * 1000, 0));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a tick in flight may still end
  const int parked = ticks.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(ticks.load(), parked);
  EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE));
}

// The two flags mark the start and end of the callback, so a test can act while a tick is known to
// be running.
struct slow_tick {
  std::atomic<bool> entered{false};
  std::atomic<bool> left{false};
};

void slow_callback(LPVOID parameter, BOOLEAN) {
  auto* state = static_cast<slow_tick*>(parameter);
  state->entered = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  state->left = true;
}

TEST(TimerQueue, BlockingDeleteWaitsForTickInFlight) {
  slow_tick state;
  HANDLE timer = nullptr;
  ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, slow_callback, &state, 0, 0, WT_EXECUTEDEFAULT));
  ASSERT_TRUE(eventually([&] { return state.entered.load(); }));
  EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE));
  // Read without polling: it is true here only if the delete waited out the callback's 80 ms
  // sleep.
  EXPECT_TRUE(state.left.load());
}

TEST(TimerQueue, NonBlockingDeleteReportsTickInFlightAndSetsEventAfterIt) {
  for (bool with_event : {false, true}) {
    slow_tick state;
    HANDLE timer = nullptr;
    HANDLE done = with_event ? CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr;
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, slow_callback, &state, 0, 10, WT_EXECUTEDEFAULT));
    ASSERT_TRUE(eventually([&] { return state.entered.load(); }));
    SetLastError(0);
    // FALSE with ERROR_IO_PENDING does not mean the delete was refused: the timer is going away,
    // but its tick is still running.
    EXPECT_FALSE(DeleteTimerQueueTimer(nullptr, timer, done));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    if (with_event) {
      EXPECT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
      EXPECT_TRUE(state.left.load());
      CloseHandle(done);
    } else {
      // The state lives on the stack of this loop pass, so it must not go out of scope before the
      // callback has made its last write to it.
      ASSERT_TRUE(eventually([&] { return state.left.load(); }));
    }
  }
}

struct self_delete {
  HANDLE timer = nullptr;
  // With a due time of 0 the tick may start before the test has the timer handle stored, so the
  // callback spins until this is set.
  std::atomic<bool> ready{false};
  std::atomic<int> ticks{0};
  // Set last in the callback. The plain result and error fields are written before it and read
  // only after it is seen as true, which makes them visible to the test.
  std::atomic<bool> returned{false};
  BOOL result = TRUE;
  DWORD error = 0;
};

void delete_self(LPVOID parameter, BOOLEAN) {
  auto* state = static_cast<self_delete*>(parameter);
  while (!state->ready) std::this_thread::yield();
  ++state->ticks;
  // Waiting here for the tick to end would mean waiting for itself forever, so even the blocking
  // form has to return with the delete pending.
  state->result = DeleteTimerQueueTimer(nullptr, state->timer, INVALID_HANDLE_VALUE);
  state->error = GetLastError();
  state->returned = true;
}

TEST(TimerQueue, BlockingDeleteFromItsOwnTickReturns) {
  self_delete state;
  ASSERT_TRUE(CreateTimerQueueTimer(&state.timer, nullptr, delete_self, &state, 0, 5, WT_EXECUTEDEFAULT));
  state.ready = true;
  ASSERT_TRUE(eventually([&] { return state.returned.load(); }));
  EXPECT_FALSE(state.result);
  EXPECT_EQ(state.error, ERROR_IO_PENDING);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // 30 ms would have allowed six more ticks at the 5 ms period.
  EXPECT_EQ(state.ticks.load(), 1);
}

TEST(TimerQueue, DeletingAQueueStopsAllItsTimers) {
  HANDLE queue = CreateTimerQueue();
  std::atomic<int> ticks{0};
  HANDLE timers[3] = {};
  for (HANDLE& timer : timers) ASSERT_TRUE(CreateTimerQueueTimer(&timer, queue, count_tick, &ticks, 0, 5, 0));
  ASSERT_TRUE(eventually([&] { return ticks.load() >= 6; }));
  // A timer belongs to its own queue only.
  EXPECT_FALSE(DeleteTimerQueueTimer(nullptr, timers[0], nullptr));
  // The handle itself is live, so the error differs from the ERROR_INVALID_HANDLE given for a
  // deleted one.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  ASSERT_TRUE(DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE));
  const int at_delete = ticks.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(ticks.load(), at_delete);
  // Deleting the queue also ends the handles of its timers.
  for (HANDLE timer : timers) EXPECT_FALSE(DeleteTimerQueueTimer(queue, timer, nullptr));
  EXPECT_FALSE(DeleteTimerQueue(queue));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(TimerQueue, RefusesBadArguments) {
  HANDLE timer = nullptr;
  std::atomic<int> ticks{0};
  EXPECT_FALSE(CreateTimerQueueTimer(nullptr, nullptr, count_tick, &ticks, 0, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(CreateTimerQueueTimer(&timer, nullptr, nullptr, nullptr, 0, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A made-up value that no create call returned.
  HANDLE bogus = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x5000));
  EXPECT_FALSE(CreateTimerQueueTimer(&timer, bogus, count_tick, &ticks, 0, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ChangeTimerQueueTimer(nullptr, bogus, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(DeleteTimerQueueEx(nullptr, nullptr));  // the default queue stays
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // None of the refused calls may have started a timer.
  EXPECT_EQ(ticks.load(), 0);
}

// One-shot queue timers chained from their own ticks, as the framework's periodic timers run.
struct chained {
  HANDLE queue = nullptr;
  std::mutex lock;
  HANDLE current = nullptr;  // under the lock
  bool stop = false;         // under the lock
  std::atomic<int> ticks{0};
  // Selects the other mode of the callback, in which it deletes the queue and sets up no further
  // timer.
  std::atomic<bool> delete_queue_in_tick{false};
  std::atomic<BOOL> queue_deleted{FALSE};
};

void chain_tick(LPVOID parameter, BOOLEAN) {
  auto* state = static_cast<chained*>(parameter);
  ++state->ticks;
  if (state->delete_queue_in_tick) {
    state->queue_deleted = DeleteTimerQueue(state->queue);
    return;
  }
  // The lock covers both the stop flag and the swap of the current handle. Once the test has set
  // stop under it, no tick creates another timer.
  std::lock_guard guard(state->lock);
  if (state->stop) return;
  // From its own tick the delete cannot complete at once: the tick is still running.
  EXPECT_FALSE(DeleteTimerQueueTimer(state->queue, state->current, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_TRUE(CreateTimerQueueTimer(&state->current, state->queue, chain_tick, state, 2, 0,
                                    WT_EXECUTEONLYONCE | WT_EXECUTELONGFUNCTION));
}

TEST(TimerQueue, TicksReArmedFromTheirOwnTickRunOnUntilStopped) {
  chained state;
  state.queue = CreateTimerQueue();
  {
    // The tick is due at once and may start before its handle is stored; holding the lock keeps it
    // from reading the handle too early.
    std::lock_guard guard(state.lock);
    ASSERT_TRUE(CreateTimerQueueTimer(&state.current, state.queue, chain_tick, &state, 0, 0, WT_EXECUTEONLYONCE));
  }
  ASSERT_TRUE(eventually([&] { return state.ticks.load() >= 5; }));
  HANDLE last;
  {
    std::lock_guard guard(state.lock);
    state.stop = true;
    last = state.current;
  }
  // This must come after the lock is released: the delete waits for a running tick, and that tick
  // may itself be waiting for the lock.
  EXPECT_TRUE(DeleteTimerQueueTimer(state.queue, last, INVALID_HANDLE_VALUE));
  const int at_stop = state.ticks.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(state.ticks.load(), at_stop);
  EXPECT_TRUE(DeleteTimerQueueEx(state.queue, INVALID_HANDLE_VALUE));

  // A tick may delete the very queue it runs on.
  chained self;
  self.queue = CreateTimerQueue();
  // Set before the timer exists, since the first tick already reads it.
  self.delete_queue_in_tick = true;
  HANDLE timer = nullptr;
  ASSERT_TRUE(CreateTimerQueueTimer(&timer, self.queue, chain_tick, &self, 0, 3, 0));
  ASSERT_TRUE(eventually([&] { return self.ticks.load() >= 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // At a 3 ms period about six more ticks would have fitted into the 20 ms, so the pending delete
  // has already stopped the timer.
  EXPECT_EQ(self.ticks.load(), 1);
  EXPECT_FALSE(self.queue_deleted.load());  // its own tick was still running
  // The handle is dead even though the delete inside the tick returned FALSE.
  EXPECT_FALSE(DeleteTimerQueue(self.queue));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
