// Recursive owner-tracked mutex, critical_section and single_lock.
#include "multithreading/mutex.h"
#include "object_model/exception/exception.h"
#include "values/datetime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Takes each lock on the test thread and probes it from a second one, because the holder of a
// recursive lock would simply get it again. The helper threads are joined before the test goes on,
// so the checks run in a fixed order and the lambdas may capture locals by reference.
const duration no_wait(int64{0}, int64{0});
const duration short_wait = duration::milliseconds(30);

TEST(mutex, recursive_for_the_holder_and_exclusive_for_others) {
  mutex m;
  ASSERT_TRUE(m.lock());
  // Two successful takings need two unlocks: the first two unlocks at the end succeed and the
  // third is refused.
  ASSERT_TRUE(m.lock(no_wait));
  EXPECT_TRUE(m.is_owned_by_current_thread());
  std::thread([&m] {
    EXPECT_FALSE(m.lock(no_wait));
    EXPECT_FALSE(m.lock(short_wait));
    EXPECT_FALSE(m.unlock());  // not the holder
    EXPECT_TRUE(m.is_locked());
  }).join();
  EXPECT_TRUE(m.unlock());
  EXPECT_TRUE(m.unlock());
  EXPECT_FALSE(m.unlock());
  EXPECT_FALSE(m.is_owned_by_current_thread());
  std::thread([&m] {
    EXPECT_FALSE(m.is_locked());
    EXPECT_TRUE(m.lock(no_wait));
    m.unlock();
  }).join();
}

TEST(mutex, a_copy_shares_the_kernel_mutex_and_leaves_closing_to_the_source) {
  mutex source;
  {
    mutex copy(source);
    EXPECT_EQ(copy.get_os_handle(), source.get_os_handle());
    // Taken through the copy and released through the source, since ownership lies with the shared
    // kernel mutex and the thread, not with the C++ object.
    ASSERT_TRUE(copy.lock());
    EXPECT_TRUE(source.is_owned_by_current_thread());
    EXPECT_TRUE(source.unlock());
  }
  // The copy is gone; the source's handle still works.
  EXPECT_TRUE(source.lock(no_wait));
  EXPECT_TRUE(source.unlock());
}

TEST(mutex, initially_owned_mutex_is_held_by_its_creator) {
  mutex m(nullptr, true);
  EXPECT_TRUE(m.is_owned_by_current_thread());
  EXPECT_TRUE(m.unlock());
}

TEST(single_lock, locks_once_releases_only_what_it_took_and_null_is_a_no_op) {
  mutex m;
  {
    single_lock lock(&m);
    EXPECT_TRUE(lock.is_locked());
    EXPECT_TRUE(lock.lock());  // already acquired: no second taking
    EXPECT_TRUE(lock.unlock());
    EXPECT_FALSE(m.is_owned_by_current_thread());
    EXPECT_TRUE(lock.unlock());
    // Still held when the block ends, so the check after it tests the release in the destructor.
    lock.lock();
  }
  EXPECT_FALSE(m.is_owned_by_current_thread());
  single_lock none(nullptr);
  EXPECT_TRUE(none.lock());
  EXPECT_FALSE(none.lock(no_wait));
  EXPECT_TRUE(none.unlock());
  EXPECT_FALSE(none.is_locked());
  single_lock later(&m, false);
  EXPECT_FALSE(later.is_locked());
}

TEST(critical_section, serialises_threads) {
  critical_section section;
  int counter = 0;
  std::thread threads[4];
  for (auto& thread : threads) {
    thread = std::thread([&] {
      for (int i = 0; i < 10000; ++i) {
        single_lock lock(&section);
        // Lives for one iteration, so 4 threads with 10000 increments each of a plain int give
        // exactly 40000.
        ++counter;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 40000);
  EXPECT_FALSE(section.is_held_by_caller());
}

}  // namespace
