// Synchronisation objects: wait limits, wait results, events, mutexes, semaphores, conditions and
// the retrying lock.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "multithreading/condition.h"
#include "multithreading/manual_reset_event.h"
#include "multithreading/mutex.h"
#include "multithreading/retry_single_lock.h"
#include "multithreading/semaphore.h"
#include "object_model/exception/dump_context.h"
#include "object_model/exception/exception.h"
#include "platform/kernel/kernel_sync.h"
#include "streams/memory_file.h"
#include "tests/support/waits.h"
#include "values/datetime.h"

namespace {

// Drives the blocking objects against the real kernel, usually with a second thread that holds or
// waits on an object while the test thread probes it. Pairs of manual reset events order the
// threads: held says the other thread owns the mutex, done lets it go on. Probes use no_wait so
// they return at once, and cross-thread waits use bound so that a lost signal fails the test
// instead of hanging it. The pointer below names no real object; it may be stored and compared but
// not followed.
quelm::application* const some_app = reinterpret_cast<quelm::application*>(0x4000);

TEST(wait_milliseconds, finite_lengths_never_become_infinite_and_past_ones_wait_no_time) {
  struct row {
    duration limit;
    uint32 expected;
  };
  // Seconds and nanoseconds become whole milliseconds: 1 s and 500000000 ns give 1500, while
  // 999999 ns is cut to 0. Finite lengths too large for 32 bits stop at 0xFFFFFFFE, because
  // 0xFFFFFFFF means an endless wait to the system.
  const row rows[] = {
      {duration::infinite(), 0xFFFFFFFFu},
      {duration(int64{5000000000}, int64{0}), 0xFFFFFFFEu},
      {duration(int64{INT64_MAX}, int64{0}), 0xFFFFFFFEu},
      {duration(int64{1}, int64{500000000}), 1500u},
      {duration(int64{0}, int64{999999}), 0u},
      {duration(int64{-1}, int64{0}), 0u},  // would be a wait of nearly fifty days
      {duration(int64{INT64_MIN}, int64{0}), 0u},
  };
  for (const row& r : rows) EXPECT_EQ(wait_milliseconds(r.limit), r.expected) << r.limit.get_seconds();
}

TEST(wait_result, decodes_system_results_for_a_count_of_objects) {
  struct row {
    uint32 os_result, count;
    int32 code;
  };
  // A signalled object gives its index and an abandoned one gives -10 minus its index, so index 2
  // becomes -12. An index must be below count; 3 of 3 therefore reads like WAIT_FAILED.
  const row rows[] = {
      {WAIT_OBJECT_0, 1, 0},       {WAIT_OBJECT_0 + 2, 3, 2},      {WAIT_TIMEOUT, 3, -1},
      {WAIT_FAILED, 3, -3},        {WAIT_ABANDONED_0, 1, -10},     {WAIT_ABANDONED_0 + 2, 3, -12},
      {WAIT_OBJECT_0 + 3, 3, -3},  // no such object: left as it was
  };
  for (const row& r : rows) EXPECT_EQ(wait_result(r.os_result, r.count).code(), r.code) << r.os_result;
  const wait_result abandoned(WAIT_ABANDONED_0 + 2, 3);
  EXPECT_TRUE(abandoned.abandoned());
  EXPECT_EQ(abandoned.abandoned_index(), 2);
  // Each index accessor answers only for its own kind of result and throws for the other, so a
  // caller has to ask abandoned() first.
  EXPECT_THROW(abandoned.signaled_index(), range_error);
  EXPECT_THROW(wait_result(1).abandoned_index(), range_error);
  EXPECT_EQ(wait_result(1).signaled_index(), 1);
}

TEST(event, honours_its_initial_state_and_auto_reset_releases_one_waiter_per_signal) {
  event signalled(nullptr, true);
  EXPECT_TRUE(signalled.lock(no_wait));
  EXPECT_FALSE(signalled.lock(no_wait));  // consumed

  event automatic;
  std::atomic<int> released{0};
  std::thread waiters[2];
  for (auto& t : waiters) t = std::thread([&] { released += automatic.lock(bound) ? 1 : 0; });
  // No handshake is needed before this: an auto-reset event stays signalled until one wait takes
  // the signal, even if neither thread is waiting yet.
  ASSERT_TRUE(automatic.set_event());
  for (int i = 0; i < 5000 && released.load() < 1; ++i) Sleep(1);
  // Gives a wrongly released second waiter time to show up; checking straight after the first
  // release could miss it.
  Sleep(20);
  EXPECT_EQ(released.load(), 1);
  ASSERT_TRUE(automatic.set_event());
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released.load(), 2);
}

TEST(manual_reset_event, releases_every_waiter_until_reset) {
  manual_reset_event gate;
  std::atomic<int> released{0};
  std::thread waiters[3];
  for (auto& t : waiters) t = std::thread([&] { released += gate.lock(bound) ? 1 : 0; });
  // The gate stays open, so a thread that reaches its wait only after this call still passes.
  ASSERT_TRUE(gate.set_event());
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released.load(), 3);
  EXPECT_EQ(gate.wait().code(), 0);
  ASSERT_TRUE(gate.reset_event());
  EXPECT_EQ(gate.wait(no_wait).code(), wait_result::code_timed_out);
}

TEST(event, a_copy_shares_the_handle_and_leaves_closing_to_the_source) {
  manual_reset_event source;
  {
    manual_reset_event copy(source);
    EXPECT_EQ(copy.get_event_handle(), source.get_event_handle());
    copy.set_event();
  }
  // The copy is destroyed by now; had it closed the shared handle, these calls on the source would
  // fail.
  EXPECT_TRUE(source.is_signaled());
  EXPECT_EQ(source.wait().code(), 0);
}

TEST(event, is_locked_asks_without_consuming_a_pending_signal) {
  event automatic;
  // For an event, locked means not signalled.
  EXPECT_TRUE(automatic.is_locked());
  automatic.set_event();
  EXPECT_FALSE(automatic.is_locked());
  // Asked twice because a first call that consumed the signal would make this one return true.
  EXPECT_FALSE(automatic.is_locked());
  EXPECT_TRUE(automatic.lock(no_wait));  // the signal was still there
}

TEST(mutex, is_locked_is_a_trial_that_leaves_a_free_mutex_free) {
  mutex m;
  EXPECT_FALSE(m.is_locked());
  EXPECT_FALSE(m.is_owned_by_current_thread());
  manual_reset_event held, done;
  // Another thread must be the holder: Windows mutexes are recursive, so a trial by the owning
  // thread would succeed.
  std::thread owner([&] {
    m.lock();
    held.set_event();
    done.lock(bound);
    m.unlock();
  });
  ASSERT_TRUE(held.lock(bound));
  EXPECT_TRUE(m.is_locked());
  done.set_event();
  owner.join();
}

TEST(mutex, abandonment_is_reported_in_the_wait_result) {
  mutex m;
  // The thread ends while still owning the mutex, which makes the system report it as abandoned to
  // the next waiter.
  std::thread([&] { EXPECT_TRUE(m.lock()); }).join();
  const wait_result result = m.wait(bound);
  EXPECT_TRUE(result.abandoned());
  EXPECT_EQ(result.abandoned_index(), 0);
  // An abandoned lock is no successful lock, but the mutex is the caller's now.
  EXPECT_TRUE(m.is_owned_by_current_thread());
  // Releasing it also ends the abandoned state, so the next lock is an ordinary success.
  EXPECT_TRUE(m.unlock());
  EXPECT_TRUE(m.lock(no_wait));
  EXPECT_TRUE(m.unlock());
  // A scoped lock that meets an abandoned mutex holds it and gives it back.
  std::thread([&] { EXPECT_TRUE(m.lock()); }).join();
  {
    single_lock hold(&m);
    EXPECT_TRUE(hold.is_locked());
  }
  // Checked from another thread, since this one could re-enter a mutex that the scoped lock had
  // failed to release.
  std::thread([&] {
    EXPECT_TRUE(m.lock(no_wait));
    m.unlock();
  }).join();
}

TEST(mutex, a_name_made_twice_is_one_mutex_and_initial_ownership_is_granted_either_way) {
  // The process id keeps runs at the same time from sharing the mutex.
  const std::string name = "Local\\sync-test-" + std::to_string(GetCurrentProcessId());
  mutex first(nullptr, true, name.c_str());
  EXPECT_FALSE(first.already_exists());
  EXPECT_STREQ(first.get_name(), name.c_str());
  std::atomic<bool> owned{false};
  std::thread second_thread([&] {
    // Asked for initially owned: the constructor returns owning it, after the first lets go.
    mutex second(nullptr, true, name.c_str());
    EXPECT_TRUE(second.already_exists());
    owned = second.is_owned_by_current_thread();
    EXPECT_TRUE(second.unlock());
  });
  // Lets the second thread reach its constructor. If it is slower than this, the check below
  // proves less but does not fail.
  Sleep(30);
  EXPECT_FALSE(owned.load());
  EXPECT_TRUE(first.unlock());
  second_thread.join();
  EXPECT_TRUE(owned.load());
}

TEST(mutex, open_mutex_finds_a_named_mutex_and_nothing_for_a_free_name) {
  const std::string name = "sync-open-" + std::to_string(GetCurrentProcessId());
  EXPECT_EQ(mutex::open_mutex(nullptr, name.c_str()), nullptr);
  mutex made(nullptr, false, name.c_str());
  mutex* opened = mutex::open_mutex(some_app, name.c_str());
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->get_ref_count(), 0);  // handed over for the receiver's smart pointer
  EXPECT_EQ(opened->get_app(), some_app);
  EXPECT_TRUE(opened->lock(bound));
  // A lock taken through one object shuts out the other, so both reach the same kernel mutex.
  std::thread([&] { EXPECT_FALSE(made.lock(no_wait)); }).join();
  EXPECT_TRUE(opened->unlock());
  opened->add_ref();
  opened->release();
}

TEST(mutex, dump_writes_handle_and_name_before_the_object_line) {
  memory_file target;
  const std::string name = "sync-dump-" + std::to_string(GetCurrentProcessId());
  mutex m(nullptr, false, name.c_str());
  {
    dump_context context(&target);
    m.dump(context);
  }
  const std::string handle = std::to_string(static_cast<int>(reinterpret_cast<std::intptr_t>(m.get_os_handle())));
  const std::string text(reinterpret_cast<const char*>(target.get_data()), target.get_size());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("Object " + handle + " named " + name + "\na ", 0), 0u) << text;
}

TEST(semaphore, unlock_releases_one_and_a_counted_unlock_gives_the_previous_count) {
  semaphore s(nullptr, 0, 5);
  EXPECT_FALSE(s.lock(no_wait));
  EXPECT_TRUE(s.unlock());
  int32 previous = -1;
  // The count was 1 after the plain unlock and is 4 now, hence four locks succeed and the fifth
  // fails.
  EXPECT_TRUE(s.unlock(3, &previous));
  EXPECT_EQ(previous, 1);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(s.lock(no_wait)) << i;
  EXPECT_FALSE(s.lock(no_wait));
  // The count is 0 here, and adding 6 would pass the maximum of 5.
  EXPECT_FALSE(s.unlock(6, nullptr));  // past the maximum
  EXPECT_THROW(semaphore(nullptr, 2, 1), resource_exception);
}

TEST(condition, sleeps_holding_its_section_and_wakes_or_times_out) {
  EXPECT_THROW(condition(nullptr), invalid_argument_exception);
  condition c(some_app);
  EXPECT_THROW(c.get_os_handle(), not_supported_exception);
  EXPECT_EQ(c.wait(duration::milliseconds(20)).code(), wait_result::code_timed_out);

  // The state is tested and the sleep begun under the section: a wake cannot slip in between.
  bool ready = false;
  std::atomic<bool> woken{false};
  std::thread sleeper([&] {
    critical_section_lock hold(&c.get_critical_section());
    // Tested again after each wake, since condition variables may wake without cause. If the waker
    // ran first, ready is already true and no sleep begins.
    while (!ready) {
      if (!c.lock(bound)) break;
    }
    woken = ready;
  });
  {
    // Can be entered while the sleeper waits only because sleeping gives up the section.
    critical_section_lock hold(&c.get_critical_section());
    ready = true;
    c.wake_all();
  }
  sleeper.join();
  EXPECT_TRUE(woken.load());
}

TEST(retry_single_lock, gives_up_after_its_attempts) {
  mutex m;
  manual_reset_event held, done;
  std::thread owner([&] {
    m.lock();
    held.set_event();
    done.lock(bound);
    m.unlock();
  });
  ASSERT_TRUE(held.lock(bound));
  {
    retry_single_lock attempt(&m, duration::milliseconds(1), duration::milliseconds(1), 3);
    EXPECT_FALSE(attempt.is_locked());
    EXPECT_TRUE(attempt.unlock());
  }
  // The last argument puts off locking, so nothing is tried while the owner still holds the mutex.
  retry_single_lock later(&m, duration::milliseconds(1), duration::milliseconds(1), 3, false);
  done.set_event();
  owner.join();
  later.set_retry_count(-1);
  // The mutex is free by now, and a count of -1 must still allow one attempt.
  EXPECT_TRUE(later.lock());
  EXPECT_TRUE(m.is_owned_by_current_thread());
  EXPECT_TRUE(later.unlock());
  retry_single_lock none(nullptr, no_wait, no_wait);
  EXPECT_FALSE(none.lock());
}

}  // namespace
