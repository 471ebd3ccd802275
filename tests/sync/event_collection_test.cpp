// Waits on several objects: the event collection with callbacks and the wait-all locks.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "multithreading/manual_reset_event.h"
#include "multithreading/event_collection.h"
#include "multithreading/multi_lock.h"
#include "multithreading/mutex.h"
#include "multithreading/semaphore.h"
#include "object_model/exception/exception.h"
#include "platform/kernel/kernel_sync.h"
#include "platform/user/user.h"
#include "tests/support/waits.h"
#include "values/datetime.h"

namespace {


// Checks waits that span several objects: an event_collection that reports which member was
// signalled, locks that take a whole set or nothing, and a raw wait that messages can end too.
// Where a second party is needed, a test starts a thread and joins it before leaving. In the
// contended lock tests the event held says that the thread owns its mutex, and done tells it to
// let go. The callback here records the pointers it is handed, so a test can check which member
// was served and how often.
struct counting_callback : waitable_callback {
  std::vector<event_base*> calls;
  void callback(event_base* waitable) override { calls.push_back(waitable); }
};

TEST(event_collection, limits_of_sixty_four_members_and_of_merges) {
  event_collection empty;
  EXPECT_TRUE(empty.is_empty());
  // Waiting on no members fails outright, which is a different code from a timeout.
  EXPECT_EQ(empty.wait(no_wait).code(), wait_result::code_failed);

  std::vector<std::unique_ptr<event>> events;
  for (int i = 0; i < 64; ++i) events.push_back(std::make_unique<event>());
  event_collection full;
  for (auto& e : events) ASSERT_TRUE(full.add(e.get()));
  event extra;
  EXPECT_FALSE(full.add(&extra));
  EXPECT_EQ(full.get_count(), 64);

  event_collection a, b, c;
  for (int i = 0; i < 32; ++i) {
    a.add(events[i].get());
    b.add(events[32 + i].get());
    if (i < 31) c.add(events[i].get());
  }
  // Merging is stricter than adding one by one: 32 + 32 = 64 is refused and leaves a at 32
  // members, while 31 + 32 = 63 is accepted.
  EXPECT_FALSE(a.add(b));
  EXPECT_EQ(a.get_count(), 32);
  EXPECT_TRUE(c.add(b));
  EXPECT_EQ(c.get_count(), 63);
}

TEST(event_collection, callbacks_are_served_inside_the_wait_until_a_plain_member_is_signalled) {
  event a, b;
  counting_callback served;
  event_collection set;
  set.add(&a);
  set.add(&b, &served);
  EXPECT_EQ(set.get_callback_count(), 1);
  b.set_event();
  std::thread later([&] {
    Sleep(30);
    a.set_event();
  });
  // b is already set, so the wait runs its callback and carries on. Only a, set about 30 ms later,
  // ends it, and the code 0 is a's place in the set.
  EXPECT_EQ(set.wait(bound).code(), 0);
  later.join();
  ASSERT_EQ(served.calls.size(), 1u);
  EXPECT_EQ(served.calls[0], &b);
  // Only callbacks signalled: the wait runs out.
  b.set_event();
  EXPECT_EQ(set.wait(duration::milliseconds(30)).code(), wait_result::code_timed_out);
  EXPECT_EQ(served.calls.size(), 2u);
  set.remove(&b);
  EXPECT_EQ(set.get_callback_count(), 0);
}

TEST(event_collection, wait_any_gives_the_lowest_index_and_find_next_the_others) {
  event a, b;
  event_collection set;
  set.add(&a);
  set.add(&b);
  a.set_event();
  b.set_event();
  // This wait uses up a's signal only. b stays set until find_next looks at the members after
  // index 0 and answers 1; a further look finds nothing left.
  const wait_result first = set.wait(bound);
  EXPECT_EQ(first.code(), 0);
  const wait_result second = set.find_next(first);
  EXPECT_EQ(second.code(), 1);
  EXPECT_EQ(set.find_next(second).code(), wait_result::code_failed);
  EXPECT_THROW(set.find_next(wait_result(-1)), range_error);
  // Both were consumed, each by one look.
  EXPECT_EQ(set.wait(no_wait).code(), wait_result::code_timed_out);
}

TEST(event_collection, remove_checks_its_index_and_copies_are_refused) {
  event a;
  counting_callback served;
  event_collection set;
  set.add(&a, &served);
  // Caught by hand because the message is checked as well as the type. With one member the only
  // valid index is 0, so 1 is the first one out of range.
  try {
    set.remove(1);
    FAIL() << "no exception";
  } catch (const range_error& e) {
    EXPECT_STREQ(e.m_own_message.c_str(), "event_collection::remove: index out of bounds");
  }
  set.remove(0);
  EXPECT_EQ(set.get_callback_count(), 0);
  EXPECT_TRUE(set.is_empty());
  event other;
  set.remove(&other);  // not a member: nothing happens
  EXPECT_THROW(event_collection copy(set), void_implementation_exception);
}

TEST(multi_lock, takes_every_object_or_none) {
  mutex m1, m2;
  sync_object* pair[] = {&m1, &m2};
  // A count of 3 with 2 as the last argument is refused, where 2 with 2 is accepted below. An
  // empty list and a null entry are refused too.
  EXPECT_THROW(multi_lock(3, pair, 2), invalid_argument_exception);
  EXPECT_THROW(multi_lock(std::vector<sync_object*>{}, false), invalid_argument_exception);
  EXPECT_THROW(multi_lock(std::vector<sync_object*>{&m1, nullptr}, false), invalid_argument_exception);
  {
    multi_lock both(2, pair, 2);
    EXPECT_EQ(both.lock(bound).code(), 0);
    EXPECT_TRUE(both.is_locked(0));
    EXPECT_TRUE(both.is_locked(1));
    // Tried from another thread because a Windows mutex lets the thread that owns it take it
    // again.
    std::thread([&] { EXPECT_FALSE(m1.lock(no_wait)); }).join();
  }
  // The destructor gave both back.
  std::thread([&] {
    EXPECT_TRUE(m1.lock(no_wait));
    EXPECT_TRUE(m2.lock(no_wait));
    m1.unlock();
    m2.unlock();
  }).join();

  // One object held elsewhere holds back the whole set; the other stays free meanwhile.
  manual_reset_event held, done;
  std::thread owner([&] {
    m2.lock();
    held.set_event();
    // m2 stays owned until done is set; the bound lets this thread end even if that never happens.
    done.lock(bound);
    m2.unlock();
  });
  ASSERT_TRUE(held.lock(bound));
  // With false the constructor takes nothing, so the timed lock below is the first attempt.
  multi_lock both(std::vector<sync_object*>{&m1, &m2}, false);
  EXPECT_EQ(both.lock(duration::milliseconds(20)).code(), wait_result::code_timed_out);
  EXPECT_FALSE(both.is_locked(0));
  std::thread([&] {
    EXPECT_TRUE(m1.lock(no_wait));
    m1.unlock();
  }).join();
  done.set_event();
  EXPECT_EQ(both.lock(bound).code(), 0);
  owner.join();
}

TEST(multi_lock, an_abandoned_member_is_reported_and_still_given_back) {
  mutex m1, m2;
  // The thread ends while it owns m2, which makes the mutex abandoned. The join ensures that this
  // has happened before the wait starts.
  std::thread([&] { m2.lock(); }).join();
  {
    multi_lock both(std::vector<sync_object*>{&m1, &m2}, false);
    const wait_result result = both.lock(bound);
    EXPECT_TRUE(result.abandoned());
    // The index is m2's place in the list, and the lock still counts as taken.
    EXPECT_EQ(result.abandoned_index(), 1);
    EXPECT_TRUE(both.is_locked(1));
  }
  std::thread([&] {
    EXPECT_TRUE(m2.lock(no_wait));
    m2.unlock();
  }).join();
}

TEST(multi_lock, a_counted_unlock_reaches_only_semaphores) {
  semaphore s(nullptr, 1, 5);
  mutex m;
  // With true both objects are taken here, which brings the semaphore's count from 1 to 0. The
  // unlock by 2 therefore reports 0 as the previous count, and the mutex stays locked.
  multi_lock both(std::vector<sync_object*>{&m, &s}, true);
  int32 previous = -1;
  EXPECT_TRUE(both.unlock(2, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_FALSE(both.is_locked(1));
  EXPECT_TRUE(both.is_locked(0));
}

TEST(retry_multi_lock, keeps_trying_and_holds_references) {
  mutex m1, m2;
  const int64 refs = m1.get_ref_count();
  {
    retry_multi_lock both(std::vector<sync_object*>{&m1, &m2}, duration::milliseconds(1), duration::milliseconds(1),
                          true, 3);
    // The lock holds one reference to the mutex for as long as it lives, and its constructor has
    // already taken both objects.
    EXPECT_EQ(m1.get_ref_count(), refs + 1);
    EXPECT_TRUE(both.is_locked(0));
    EXPECT_TRUE(both.is_locked(1));
  }
  EXPECT_EQ(m1.get_ref_count(), refs);
  manual_reset_event held, done;
  std::thread owner([&] {
    m1.lock();
    held.set_event();
    done.lock(bound);
    m1.unlock();
  });
  ASSERT_TRUE(held.lock(bound));
  retry_multi_lock blocked(std::vector<sync_object*>{&m1, &m2}, duration::milliseconds(1), duration::milliseconds(1),
                           true, 3);
  // m2 is free, but it is not kept while m1 belongs to the other thread.
  EXPECT_FALSE(blocked.is_locked(1));
  done.set_event();
  owner.join();
}

TEST(message_wait, a_posted_message_ends_a_wait_on_events) {
  event e;
  HANDLE handles[] = {e.get_event_handle()};
  MSG msg;
  // This must come before the poster starts, since posting to a thread without a message queue
  // fails.
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the calling thread gets its queue
  const DWORD me = GetCurrentThreadId();
  std::thread poster([&] {
    Sleep(20);
    PostThreadMessageW(me, WM_APP + 1, 0, 0);
  });
  // With one handle, WAIT_OBJECT_0 stands for the event and WAIT_OBJECT_0 + 1 for a message in the
  // queue.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, handles, FALSE, 10000, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  poster.join();
  // Taking the message out leaves the queue empty, so the second wait can only be ended by the
  // event.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_APP + 1u);
  e.set_event();
  EXPECT_EQ(MsgWaitForMultipleObjects(1, handles, FALSE, 10000, QS_ALLINPUT), WAIT_OBJECT_0);
}

}  // namespace
