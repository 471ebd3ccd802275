// Reference counting, deletion paths, owned members, dump and the thread application of
// the root object.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "multithreading/mutex.h"
#include "object_model/exception/dump_context.h"
#include "object_model/object.h"
#include "platform/debug/debug.h"

namespace {

// Counts its destructions so deletion paths can be observed.
class counted : virtual public object {
public:
  explicit counted(int* destroyed) : m_destroyed(destroyed) {}
  ~counted() override { ++*m_destroyed; }

private:
  // Not owned: the int must outlive the object, so the tests declare it first. It is a plain int,
  // so the deletion must not race with a read of it.
  int* m_destroyed;
};

TEST(object_counting, unmarked_object_is_never_deleted_by_release) {
  int destroyed = 0;
  {
    counted plain(&destroyed);
    EXPECT_EQ(plain.get_ref_count(), 1);
    EXPECT_EQ(plain.flags(), object::flag_constructed);
    EXPECT_EQ(plain.add_ref(), 2);
    EXPECT_EQ(plain.release(), 1);
    // The count reaches 0, yet nothing is deleted: without flag_shared, release only counts, which
    // is what lets an object live on the stack.
    EXPECT_EQ(plain.release(), 0);
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);  // only by leaving its scope
}

TEST(object_counting, adopted_object_ends_once_on_its_last_release) {
  int destroyed = 0;
  auto* shared = new counted(&destroyed);
  shared->adopt_creation_reference();
  EXPECT_TRUE(shared->has_flag(object::flag_shared));
  // Adopting gives up the reference that came with creation, 1 to 0, without deleting. Until the
  // first add_ref nobody holds the object.
  EXPECT_EQ(shared->get_ref_count(), 0);
  EXPECT_EQ(shared->add_ref(), 1);  // the first holder
  EXPECT_EQ(shared->add_ref(), 2);
  EXPECT_EQ(shared->release(), 1);
  EXPECT_EQ(destroyed, 0);
  // This call deletes the object, so its result is the last thing that may be taken from the
  // pointer.
  EXPECT_EQ(shared->release(), 0);
  EXPECT_EQ(destroyed, 1);
}

TEST(object_counting, concurrent_counting_deletes_exactly_once) {
  int destroyed = 0;
  auto* shared = new counted(&destroyed);
  shared->adopt_creation_reference();
  // The main thread's reference keeps the count at 1 or more, so no worker's release can be the
  // last one.
  shared->add_ref();
  constexpr int threads = 8, rounds = 20000;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([shared] {
      for (int i = 0; i < rounds; ++i) {
        shared->add_ref();
        shared->release();
      }
    });
  }
  for (auto& w : workers) w.join();
  // 8 threads with 20000 balanced pairs each must leave just the main thread's reference; a lost
  // update would show as a different number.
  EXPECT_EQ(shared->get_ref_count(), 1);
  EXPECT_EQ(destroyed, 0);
  shared->release();
  EXPECT_EQ(destroyed, 1);
}

using object_counting_death = ::testing::Test;

TEST(object_counting_death, release_below_zero_stops_the_checked_build) {
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the optimised build does not check counts";
#endif
  // In this style the child process runs the test from its beginning and does not carry on from a
  // bare fork, which matters once threads have been used.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The first release takes the count from 1 to 0 and the second would take it below, which has to
  // end the process. The empty pattern accepts whatever it prints.
  EXPECT_DEATH(
      {
        object plain;
        plain.release();
        plain.release();
      },
      "");
}

TEST(object_clone, without_holder_is_null_and_leaves_the_count) {
  object plain;
  EXPECT_EQ(plain.clone(), nullptr);
  EXPECT_EQ(plain.get_ref_count(), 1);
}

TEST(object_members, copy_makes_its_own_mutex_and_no_reference_state) {
  // A made-up address, only stored and compared.
  auto* app = reinterpret_cast<quelm::application*>(0x4000);
  object source(app);
  object without(source);
  EXPECT_EQ(without.get_mutex(), nullptr);
  EXPECT_EQ(without.get_app(), app);

  source.defer_create_mutex();
  ASSERT_NE(source.get_mutex(), nullptr);
  source.add_ref();
  source.adopt_creation_reference();  // marks only; the count is back to 1
  object with(source);
  EXPECT_NE(with.get_mutex(), nullptr);
  EXPECT_NE(with.get_mutex(), source.get_mutex());
  EXPECT_EQ(with.get_mutex()->owner(), app);
  EXPECT_EQ(with.get_ref_count(), 1);
  // The shared mark and the extra references stay with the source. A copied mark would let release
  // delete an object that lives on the stack.
  EXPECT_EQ(with.flags(), object::flag_constructed);
}

TEST(object_members, assignment_copies_the_owner_and_keeps_count_flags_and_mutex) {
  auto* app = reinterpret_cast<quelm::application*>(0x4000);
  object source(app);
  object target;
  target.defer_create_mutex();
  ::mutex* kept = target.get_mutex();
  // Raises the count to 2, so that taking over the source's count of 1 would be noticed.
  target.add_ref();
  target = source;
  EXPECT_EQ(target.get_app(), app);
  EXPECT_EQ(target.get_ref_count(), 2);
  EXPECT_EQ(target.get_mutex(), kept);
  target = target;  // self-assignment changes nothing
  EXPECT_EQ(target.get_app(), app);
  EXPECT_EQ(target.get_mutex(), kept);
  target.release();
}

TEST(object_members, concurrent_first_use_keeps_one_mutex) {
  for (int round = 0; round < 50; ++round) {
    object shared;
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    std::vector<::mutex*> seen(8, nullptr);
    for (int t = 0; t < 8; ++t) {
      workers.emplace_back([&, t] {
        // The threads spin until all have been started, so that their first calls collide; the
        // rounds make an unlucky overlap more likely.
        while (!go.load()) {
        }
        shared.defer_create_mutex();
        // Each thread writes its own slot, so the vector needs no lock, and it is read only after
        // the joins.
        seen[t] = shared.get_mutex();
      });
    }
    go = true;
    for (auto& w : workers) w.join();
    for (::mutex* m : seen) EXPECT_EQ(m, shared.get_mutex());
  }
}

TEST(object_dump, writes_one_line_with_class_and_address) {
  platform::debug_recorder recorder;
  int destroyed = 0;
  counted item(&destroyed);
  dump_context context;
  item.dump(context);
  char address[64];
  // The dump prints the address of the object part. As object is a virtual base, that can differ
  // from the address of item itself.
  std::snprintf(address, sizeof address, "$%p", static_cast<const void*>(static_cast<object*>(&item)));
  const std::string line = std::string("a (anonymous namespace)::counted at ") + address;
  // One line; the context decides how a line break reaches its sink.
  const std::string text = recorder.text();
  EXPECT_TRUE(text == line + "\n" || text == line + "\r\n") << text;
}

TEST(object_thread_app, belongs_to_the_calling_thread) {
  auto* app = reinterpret_cast<quelm::application*>(0x3000);
  EXPECT_EQ(get_thread_app(), nullptr);
  object thread_stand_in(app);
  set_thread_object(&thread_stand_in);
  // Starts as app, so the null seen afterwards must have been read on the new thread.
  quelm::application* other = app;
  std::thread([&] { other = get_thread_app(); }).join();
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(get_thread_app(), app);
  set_thread_object(nullptr);
}

}  // namespace

namespace {

TEST(object_counting, pool_marked_object_without_holder_ends_through_the_factory) {
  int destroyed = 0;
  auto* made = new counted(&destroyed);
  made->adopt_creation_reference();
  made->set_factory_origin(nullptr, nullptr);  // pool mark, but no item to take it back
  // The count goes from 0 to 1, which makes the next release the last one.
  made->add_ref();
  EXPECT_EQ(made->release(), 0);
  EXPECT_EQ(destroyed, 1);  // exactly once: the factory, not a second path as well
}

}  // namespace
