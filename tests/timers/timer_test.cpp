// Framework timers: one-shot and periodic ticks by id, stops from inside and outside a tick, ticks that
// throw, and timers given up at any moment are all released.
// First: a timer's thread bases name the class `signal`, which <csignal> (through the test framework)
// would hide behind the C function of that name.
#include "multithreading/timer.h"
#include "multithreading/timer_array.h"
#include "multithreading/timer_event.h"
#include "object_model/module.h"
#include "platform/user/user.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

class module_environment : public ::testing::Environment {
public:
  void SetUp() override { ASSERT_TRUE(module_init()); }
  void TearDown() override { module_term(); }
};
[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new module_environment);

// Polls until the condition holds; false after a generous bound.
template <typename F>
bool eventually(F condition) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Reads a flag under the timer's guard mutex.
bool flag_of(timer& t, bool timer::*flag) {
  single_lock lock(t.get_guard_mutex());
  return t.*flag;
}

// Counts the ticks of every id it receives.
class counting_array : public quelm::timer_array {
public:
  counting_array() : object(nullptr), timer_array(nullptr) {}
  ~counting_array() override { delete_all_timers(); }

  bool on_timer(timer* source) override {
    std::lock_guard guard(lock);
    ++ticks[source->timer_id];
    return true;
  }
  int count(uint32 id) {
    std::lock_guard guard(lock);
    return ticks[id];
  }

  std::mutex lock;
  std::map<uint32, int> ticks;
};

TEST(Timer, OneShotTicksOnceThenItsThreadPartQuits) {
  std::atomic<int> ticks{0};
  std::atomic<bool> ran_during_tick{false};
  timer t(nullptr, 7, [&](timer* self) {
    ran_during_tick = self->get_run() && get_thread() == self;
    ++ticks;
    return true;
  });
  ASSERT_TRUE(t.start(5, false));
  ASSERT_TRUE(eventually([&] { return flag_of(t, &timer::finished); }));
  pause_ms(30);
  EXPECT_EQ(ticks.load(), 1);
  EXPECT_TRUE(ran_during_tick);
  EXPECT_FALSE(t.get_run());
  EXPECT_FALSE(flag_of(t, &timer::in_callback));
}

TEST(Timer, MessagesPostedDuringATickArePumpedBeforeItEnds) {
  std::atomic<int> ran{0};
  timer t(nullptr, 1, [&](timer*) {
    auto callable = [&ran] { ++ran; };
    auto* holder = adopt_new(new pred_holder<decltype(callable)>(nullptr, callable));
    holder->add_ref();
    if (!PostThreadMessageW(GetCurrentThreadId(), thread_control_message, control_run_callable,
                            reinterpret_cast<intptr_t>(static_cast<object*>(holder))))
      holder->release();
    return true;
  });
  ASSERT_TRUE(t.start(1, true));
  // Nothing but the tick itself pumps the worker's queue.
  ASSERT_TRUE(eventually([&] { return ran.load() >= 2; }));
  t.stop(true);
}

TEST(Timer, StartingAgainRunsTheTimerAgain) {
  std::atomic<int> ticks{0};
  timer t(nullptr, 1, [&](timer*) {
    ++ticks;
    return true;
  });
  ASSERT_TRUE(t.start(2, false));
  ASSERT_TRUE(eventually([&] { return flag_of(t, &timer::finished); }));
  ASSERT_TRUE(t.start(2, true));
  ASSERT_TRUE(eventually([&] { return ticks.load() >= 4; }));
  t.stop(true);
  const int stopped_at = ticks.load();
  pause_ms(20);
  EXPECT_EQ(ticks.load(), stopped_at);
}

TEST(TimerArray, PeriodicTimersTickByIdUntilDeleted) {
  counting_array timers;
  // A periodic timer goes on whatever its tick function answers.
  ASSERT_TRUE(timers.create_timer(1, 3, [](timer*) { return true; }, true));
  ASSERT_TRUE(timers.create_timer(2, 4, {}, true));
  std::atomic<int> refusing_ticks{0};
  ASSERT_TRUE(timers.create_timer(3, 3,
                                  [&](timer*) {
                                    ++refusing_ticks;
                                    return false;
                                  },
                                  true));
  ASSERT_TRUE(eventually([&] { return timers.count(1) >= 3 && timers.count(2) >= 3 && refusing_ticks >= 3; }));
  // A false answer of a periodic tick function keeps the tick from the receiver.
  EXPECT_EQ(timers.count(3), 0);
  EXPECT_EQ(timers.get_count(), 3);

  EXPECT_TRUE(timers.delete_timer(1));
  EXPECT_FALSE(timers.has_timer(1));
  // A tick already under way when the timer was deleted still ends; it is given the time of a few
  // ticks of the other timer, and from then on the deleted one never ticks again.
  const int second_at_delete = timers.count(2);
  ASSERT_TRUE(eventually([&] { return timers.count(2) >= second_at_delete + 3; }));
  const int first_at_delete = timers.count(1);
  const int second_later = timers.count(2);
  ASSERT_TRUE(eventually([&] { return timers.count(2) >= second_later + 3; }));
  EXPECT_EQ(timers.count(1), first_at_delete);
  // An unknown id is no error.
  EXPECT_TRUE(timers.delete_timer(99));
  EXPECT_EQ(timers.get_count(), 2);
}

TEST(TimerArray, OneShotByIdTicksOnce) {
  counting_array timers;
  ASSERT_TRUE(timers.create_timer(5, 2, {}, false));
  ASSERT_TRUE(eventually([&] { return timers.count(5) == 1; }));
  pause_ms(30);
  EXPECT_EQ(timers.count(5), 1);
  EXPECT_TRUE(timers.has_timer(5));  // finished, still kept until deleted
}

TEST(TimerArray, CreatingAnIdInUseReplacesTheOldTimer) {
  counting_array timers;
  std::atomic<int> old_ticks{0};
  std::atomic<int> new_ticks{0};
  auto old_alive = std::make_shared<int>(0);
  std::weak_ptr<int> old_watch = old_alive;
  ASSERT_TRUE(timers.create_timer(4, 2,
                                  [&, keep = std::move(old_alive)](timer*) {
                                    ++old_ticks;
                                    return true;
                                  },
                                  true));
  ASSERT_TRUE(eventually([&] { return old_ticks.load() >= 2; }));
  ASSERT_TRUE(timers.create_timer(4, 2,
                                  [&](timer*) {
                                    ++new_ticks;
                                    return true;
                                  },
                                  true));
  EXPECT_EQ(timers.get_count(), 1);
  ASSERT_TRUE(eventually([&] { return old_watch.expired(); }));
  const int old_at_replace = old_ticks.load();
  ASSERT_TRUE(eventually([&] { return new_ticks.load() >= 3; }));
  EXPECT_EQ(old_ticks.load(), old_at_replace);
}

// Captures the debug output.
std::mutex g_output_lock;
std::string g_output;
void capture(const char* text) {
  std::lock_guard guard(g_output_lock);
  g_output += text;
}

TEST(TimerArray, FastTimersAreAnnouncedBelow884Milliseconds) {
  counting_array timers;
  const debug_output_function previous = get_debug_output_hook();
  set_debug_output_hook(capture);
  struct row {
    uint32 elapse;
    const char* line;
  };
  for (const row r : {row{883, "creating fast timer: 883\n"}, row{884, ""}, row{0, "creating fast timer: 0\n"}}) {
    {
      std::lock_guard guard(g_output_lock);
      g_output.clear();
    }
    ASSERT_TRUE(timers.create_timer(1, r.elapse, {}, false));
    timers.delete_timer(1);
    std::lock_guard guard(g_output_lock);
    EXPECT_EQ(g_output, r.line) << r.elapse;
  }
  set_debug_output_hook(previous);
}

TEST(Timer, StopFromInsideItsOwnTickDoesNotBlock) {
  std::atomic<int> ticks{0};
  std::atomic<bool> stop_returned{false};
  timer t(nullptr, 1, [&](timer* self) {
    if (++ticks == 2) {
      self->stop(true);
      stop_returned = true;
    }
    return true;
  });
  ASSERT_TRUE(t.start(2, true));
  ASSERT_TRUE(eventually([&] { return stop_returned.load(); }));
  pause_ms(20);
  EXPECT_EQ(ticks.load(), 2);
  EXPECT_TRUE(flag_of(t, &timer::finished));
}

TEST(Timer, BlockingStopWaitsForTheTickInFlight) {
  std::atomic<bool> entered{false};
  std::atomic<bool> left{false};
  timer t(nullptr, 1, [&](timer*) {
    entered = true;
    pause_ms(60);
    left = true;
    return true;
  });
  ASSERT_TRUE(t.start(0, true));
  ASSERT_TRUE(eventually([&] { return entered.load(); }));
  t.stop(true);
  EXPECT_TRUE(left.load());
  EXPECT_FALSE(flag_of(t, &timer::in_callback));
}

TEST(Timer, ATickThatThrowsEndsTheTimerCleanly) {
  std::atomic<int> ticks{0};
  timer t(nullptr, 1, [&](timer*) -> bool {
    ++ticks;
    throw 42;
  });
  ASSERT_TRUE(t.start(2, true));
  ASSERT_TRUE(eventually([&] { return flag_of(t, &timer::finished); }));
  pause_ms(20);
  EXPECT_EQ(ticks.load(), 1);
  EXPECT_FALSE(flag_of(t, &timer::in_callback));
  // It can be started again after the failure.
  ASSERT_TRUE(t.start(2, false));
  ASSERT_TRUE(eventually([&] { return ticks.load() == 2; }));
}

// A tick function owning a sentinel: the sentinel expires when the timer is destroyed.
struct watched {
  std::shared_ptr<int> sentinel = std::make_shared<int>(0);
  std::weak_ptr<int> watch = sentinel;
};

TEST(TimerArray, TimersGivenUpInTheirTickAreReleasedWhenItEnds) {
  counting_array timers;
  // Deleted from inside its own tick; and deleted from outside while the tick runs.
  watched own;
  ASSERT_TRUE(timers.create_timer(1, 2,
                                  [&timers, keep = std::move(own.sentinel)](timer* self) {
                                    timers.delete_timer(self->timer_id);
                                    return true;
                                  },
                                  true));
  watched outside;
  std::atomic<bool> entered{false};
  std::atomic<bool> proceed{false};
  ASSERT_TRUE(timers.create_timer(2, 2,
                                  [&, keep = std::move(outside.sentinel)](timer*) {
                                    entered = true;
                                    for (int i = 0; i < 10000 && !proceed; ++i) pause_ms(1);
                                    return true;
                                  },
                                  true));
  ASSERT_TRUE(eventually([&] { return entered.load(); }));
  EXPECT_TRUE(timers.delete_timer(2));  // returns at once: the tick is still running
  EXPECT_FALSE(outside.watch.expired());
  proceed = true;
  EXPECT_TRUE(eventually([&] { return own.watch.expired() && outside.watch.expired(); }));
  EXPECT_EQ(timers.get_count(), 0);
  EXPECT_EQ(timers.count(2), 1);
}

TEST(TimerArray, ThrowingAndFinishedTimersAreReleasedOnDelete) {
  counting_array timers;
  watched thrower;
  ASSERT_TRUE(timers.create_timer(1, 2, [keep = std::move(thrower.sentinel)](timer*) -> bool { throw 1; }, true));
  watched one_shot;
  ASSERT_TRUE(timers.create_timer(2, 2, [keep = std::move(one_shot.sentinel)](timer*) { return true; }, false));
  ASSERT_TRUE(eventually([&] { return timers.count(2) == 1; }));
  pause_ms(20);
  EXPECT_FALSE(thrower.watch.expired());
  timers.delete_timer(1);
  timers.delete_timer(2);
  EXPECT_TRUE(thrower.watch.expired());
  EXPECT_TRUE(one_shot.watch.expired());
}

TEST(TimerArray, ManyTimersStartedAndStoppedAreAllReleased) {
  std::vector<std::weak_ptr<int>> watches;
  {
    counting_array timers;
    for (int round = 0; round < 3; ++round) {
      for (uint32 id = 0; id < 40; ++id) {
        watched w;
        watches.push_back(w.watch);
        // Ids in use are replaced; every fourth timer is a one-shot one.
        ASSERT_TRUE(timers.create_timer(id, 2 + id % 3, [keep = std::move(w.sentinel)](timer*) { return true; },
                                        id % 4 != 0));
      }
      pause_ms(5);
      if (round == 0) {
        for (uint32 id = 0; id < 40; id += 2) timers.delete_timer(id);
      } else if (round == 1) {
        timers.delete_all_timers();
        EXPECT_EQ(timers.get_count(), 0);
      }
    }
    // The array's end deletes what is left and waits for ticks still running.
  }
  for (const auto& watch : watches) EXPECT_TRUE(watch.expired());
}

TEST(TimerEvent, WaitsForItsTickEachTime) {
  timer_event wait_timer(nullptr);
  for (uint32 ms : {0u, 3u, 0u}) {
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(wait_timer.wait(ms));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(ms));
  }
}

}  // namespace
