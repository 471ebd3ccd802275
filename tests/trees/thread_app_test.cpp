// Tests of the allocation hooks, the application's allocator and the thread's application.
#include <gtest/gtest.h>

#include <thread>

#include "object_model/exception/exception.h"
#include "object_model/memory/allocation.h"
#include "values/thread_app.h"

TEST(thread_app, foreign_thread_has_no_application) {
  // Both pointers start as non-null, so a null afterwards can only have been written by the
  // thread.
  quelm::application* seen = reinterpret_cast<quelm::application*>(1);
  quelm::application* carried = reinterpret_cast<quelm::application*>(1);
  // Joining before the checks lets the lambda capture by reference and keeps the reads below from
  // racing with the thread.
  std::thread([&] {
    seen = get_thread_app();
    invalid_argument_exception e(get_thread_app());
    carried = e.get_app();
  }).join();
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(carried, nullptr);
}

TEST(thread_app, hooks_switch_once_to_the_framework_heap) {
  // Before installation the hooks are the run-time library's, afterwards the framework heap's.
  if (!allocation_hooks_installed()) {
    void* block = hook_allocate(32);
    ASSERT_NE(block, nullptr);
    EXPECT_NE(get_allocation_hooks().free, &memory_free);
    block = hook_reallocate(block, 64);
    ASSERT_NE(block, nullptr);
    // The block must be freed before the switch below, or the framework heap would be handed
    // memory it did not allocate.
    hook_free(block);
  }
  EXPECT_TRUE(install_allocation_hooks());
  EXPECT_TRUE(install_allocation_hooks());
  const allocation_hooks hooks = get_allocation_hooks();
  EXPECT_EQ(hooks.free, &memory_free);
  void* block = hook_allocate(40);
  ASSERT_NE(memory_header(block), nullptr);
  EXPECT_EQ(memory_size(block), 40u);
  block = hook_reallocate(block, 400);
  EXPECT_EQ(memory_size(block), 400u);
  hook_delete(block, 400);
  hook_delete(nullptr, 8);  // null reaches the free hook, which ignores it
}

TEST(thread_app, allocator_is_owned_and_counted) {
  static int stand_in = 0;
  auto* app = reinterpret_cast<quelm::application*>(&stand_in);
  // The first pass takes the hooks as earlier tests left them, the second runs after installation.
  // Ownership and count must be the same in both.
  for (bool installed : {false, true}) {
    if (installed) install_allocation_hooks();
    smart_pointer<quelm::allocator> a;
    create_app_allocator(app, a);
    ASSERT_TRUE(a.is_set());
    EXPECT_EQ(a->get_app(), app);
    // The smart pointer holds the only reference, so the allocator is released at the end of each
    // pass.
    EXPECT_EQ(a->get_ref_count(), 1);
    EXPECT_TRUE(a->has_flag(object::flag_shared));
  }
}

TEST(thread_app, openssl_record_is_thrown_by_value) {
  const openssl_exception record{42, "SSL_read"};
  try {
    throw_openssl_exception(record);
    FAIL();
  } catch (const openssl_exception& e) {
    EXPECT_EQ(e.error, 42u);
    EXPECT_STREQ(e.where, "SSL_read");
    // A different address shows that the throw made a copy, so the caller's record need not
    // outlive the call.
    EXPECT_NE(&e, &record);
  }
}
