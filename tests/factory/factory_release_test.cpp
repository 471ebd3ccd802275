// The factory's round trip: objects made by type come back to their class pool when the
// last reference goes, also on the smart pointer's road through the default factory.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "containers/numeric_array.h"
#include "multithreading/event.h"
#include "multithreading/manual_reset_event.h"
#include "multithreading/mutex.h"
#include "object_model/memory/memory.h"
#include "containers/smart_pointer.h"
#include "object_model/factory.h"
#include "values/datetime.h"
#include "factory_fixture.h"

using namespace factory_fixture;

TEST(factory, created_object_carries_the_marks_and_returns_to_its_pool_on_last_release) {
  base_factory factory(nullptr);
  factory.set_creatable<triangle>();
  const int alive = g_alive;

  object* made = factory.create(nullptr, get_type_record<triangle>());
  ASSERT_NE(made, nullptr);
  auto* t = dynamic_cast<triangle*>(made);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(made->get_ref_count(), 0);
  EXPECT_TRUE(made->has_flag(object::flag_factory));
  EXPECT_TRUE(made->has_flag(object::flag_shared));
  EXPECT_EQ(made->get_holder(), factory.find_item(key_of(typeid(triangle))));
  EXPECT_EQ(made->get_element_start(), static_cast<void*>(t));
  EXPECT_EQ(live<triangle>(factory), 1);
  EXPECT_EQ(g_alive, alive + 1);

  { smart_pointer<shape> held(t); }
  EXPECT_EQ(g_alive, alive);
  EXPECT_EQ(live<triangle>(factory), 0);
}


TEST(factory, smart_pointer_alloc_goes_through_the_default_factory) {
  road_object context(nullptr);
  smart_pointer<never_registered> nothing;
  nothing.alloc(&context);
  EXPECT_TRUE(nothing.is_null());

  default_factory().set_cloneable<road_object>();
  const int alive = g_alive;
  smart_pointer<road_object> made;
  made.alloc(&context);
  ASSERT_TRUE(made.is_set());
  EXPECT_EQ(made->get_ref_count(), 1);
  EXPECT_EQ(live<road_object>(default_factory()), 1);

  // An empty context keeps what the handle holds.
  made.alloc(static_cast<object*>(nullptr));
  EXPECT_TRUE(made.is_set());

  // Allocating again releases the old object first.
  smart_pointer<road_object> from_handle(alloc_from, made);
  ASSERT_TRUE(from_handle.is_set());
  EXPECT_EQ(live<road_object>(default_factory()), 2);
  made.alloc(&context);
  EXPECT_EQ(live<road_object>(default_factory()), 2);

  // copy_value creates the target through the source's application, then assigns.
  from_handle->value = 41;
  smart_pointer<road_object> copy;
  copy.copy_value(from_handle);
  ASSERT_TRUE(copy.is_set());
  EXPECT_EQ(copy->value, 41);
  copy.copy_value(smart_pointer<road_object>());
  EXPECT_TRUE(copy.is_null());

  made.release();
  from_handle.release();
  EXPECT_EQ(g_alive, alive);
  EXPECT_EQ(live<road_object>(default_factory()), 0);
}


TEST(factory, default_factory_carries_the_lowest_layer_registrations) {
  numeric_array<int> context;
  smart_pointer<numeric_array<int64>> numbers;
  numbers.alloc(&context);
  ASSERT_TRUE(numbers.is_set());
  numbers->add(5);

  // Default-cloneable: create leaves it to the base, create_default and clone make it.
  smart_pointer<numeric_array<int>> ints;
  ints.alloc(&context);
  EXPECT_TRUE(ints.is_null());
  factory_item_base* item = default_factory().find_item(get_type_record<numeric_array<int>>()->get_raw_id());
  ASSERT_NE(item, nullptr);
  ints = dynamic_cast<numeric_array<int>*>(item->create_default());
  ASSERT_TRUE(ints.is_set());
  EXPECT_EQ(ints->get_app(), nullptr);
  ints->add(7);
  smart_pointer<numeric_array<int>> copy(dynamic_cast<numeric_array<int>*>(default_factory().clone(ints.get())));
  ASSERT_TRUE(copy.is_set());
  ASSERT_EQ(copy->get_size(), 1);
  EXPECT_EQ((*copy)[0], 7);

  // memory: create gives null, create_default an ownerless buffer, clone a copy.
  smart_pointer<memory> buffer;
  buffer.alloc(&context);
  EXPECT_TRUE(buffer.is_null());
  factory_item_base* memory_item = default_factory().find_item(get_type_record<memory>()->get_raw_id());
  ASSERT_NE(memory_item, nullptr);
  buffer = dynamic_cast<memory*>(memory_item->create_default());
  ASSERT_TRUE(buffer.is_set());
  EXPECT_EQ(buffer->get_app(), nullptr);
  smart_pointer<memory> buffer_copy(dynamic_cast<memory*>(default_factory().clone(buffer.get())));
  EXPECT_TRUE(buffer_copy.is_set());
}

// The synchronisation objects are made and copied by the factory: a copy of an event shares
// its kernel object, so setting one is seen through the other.
TEST(factory, process_types_create_and_clone_the_synchronisation_objects) {
  road_object context(nullptr);
  smart_pointer<event> signal;
  signal.alloc(&context);
  ASSERT_TRUE(signal.is_set());
  {
    smart_pointer<event> copy(dynamic_cast<event*>(default_factory().clone(signal.get())));
    ASSERT_TRUE(copy.is_set());
    EXPECT_NE(copy.get(), signal.get());
    ASSERT_TRUE(copy->set_event());
    EXPECT_TRUE(signal->lock(duration::milliseconds(0)));
  }
  smart_pointer<manual_reset_event> gate;
  gate.alloc(&context);
  ASSERT_TRUE(gate.is_set());
  smart_pointer<manual_reset_event> gate_copy(dynamic_cast<manual_reset_event*>(default_factory().clone(gate.get())));
  EXPECT_TRUE(gate_copy.is_set());
  smart_pointer<::mutex> lock;
  lock.alloc(&context);
  ASSERT_TRUE(lock.is_set());
  smart_pointer<::mutex> lock_copy(dynamic_cast<::mutex*>(default_factory().clone(lock.get())));
  EXPECT_TRUE(lock_copy.is_set());
}

TEST(factory, threads_creating_and_releasing_at_once_leave_the_pool_balanced) {
  struct busy_object : virtual object {
    explicit busy_object(quelm::application* app) : object(app) {}
    int payload[8] = {};
  };
  default_factory().set_creatable<busy_object>();
  road_object context(nullptr);
  std::vector<std::thread> threads;
  std::atomic<int> made{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        smart_pointer<busy_object> a(alloc_from, &context);
        smart_pointer<busy_object> b(a);
        if (a.is_set()) made.fetch_add(1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(made.load(), 6 * 200);
  EXPECT_EQ(live<busy_object>(default_factory()), 0);
}

// The default factory built first thing in a process makes type records while it registers;
// a child process shows that first use does not lock itself out.
TEST(factory, default_factory_as_the_first_factory_use_of_a_process) {
  // A fresh process that runs only this statement, with nothing made before it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // A lock-out shows as a time-out rather than a hang.
        std::thread([] {
          (void)default_factory();
          std::_Exit(0);
        }).detach();
        std::this_thread::sleep_for(std::chrono::seconds(20));
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, "fast");
}
