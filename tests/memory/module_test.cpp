// Reference-counted module start and stop, the debug-output hook, the start-up locks and the
// operating-system glue.
#include "multithreading/mutex.h"
#include "object_model/module.h"
#include "platform/debug/debug.h"
#include "platform/kernel/kernel.h"
#include "text/string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Exercises the process-wide module: counted starts and stops, the debug-output hook, the start-up
// locks, registered setup and teardown steps, and thread slots, then a few operating-system
// helpers. The module's state is shared by the whole process, so each test that starts it stops it
// as many times as it started successfully. Without that balance the user count would leak into
// later tests, and this one requires it to be zero on entry.
TEST(module, start_and_stop_are_reference_counted) {
  ASSERT_EQ(module_user_count(), 0);
  ASSERT_TRUE(module_init());
  ASSERT_TRUE(module_init());
  EXPECT_TRUE(module_initialized());
  EXPECT_NE(get_module_mutex(module_lock::factory), nullptr);
  EXPECT_TRUE(module_term());
  EXPECT_TRUE(module_initialized());
  EXPECT_EQ(module_user_count(), 1);

  // Created just before the last stop to catch its output. Only the tail is compared, so other
  // text may come before the closing line.
  platform::debug_recorder recorder;
  EXPECT_TRUE(module_term());
  EXPECT_FALSE(module_initialized());
  EXPECT_EQ(get_module_mutex(module_lock::factory), nullptr);
  const std::string text = recorder.text();
  const std::string last = "quelm terminating!\n";
  ASSERT_GE(text.size(), last.size());
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
}

TEST(module, extra_stops_do_nothing_and_a_start_after_termination_starts_again) {
  platform::debug_recorder recorder;
  // A stop with no users still returns true, keeps the count at 0 instead of going negative, and
  // writes nothing.
  EXPECT_TRUE(module_term());
  EXPECT_TRUE(module_term());
  EXPECT_EQ(module_user_count(), 0);
  EXPECT_EQ(recorder.text(), "");
  ASSERT_TRUE(module_init());
  EXPECT_TRUE(module_initialized());
  EXPECT_NE(get_separate_mutex(), nullptr);
  EXPECT_TRUE(module_term());
  EXPECT_EQ(get_separate_mutex(), nullptr);
}

TEST(module, debug_hook_is_the_platform_writer_while_running_and_narrow_output_after) {
  EXPECT_EQ(get_debug_output_hook(), &OutputDebugStringA);
  ASSERT_TRUE(module_init());
  EXPECT_EQ(get_debug_output_hook(), &platform_debug_writer);
  {
    // The inner scope ends this recorder before the stop below. The non-ASCII text must pass
    // through the running module's hook unchanged.
    platform::debug_recorder recorder;
    debug_output("日本語 text");
    EXPECT_EQ(recorder.text(), "日本語 text");
  }
  module_term();
  EXPECT_EQ(get_debug_output_hook(), &OutputDebugStringA);
  platform::debug_recorder recorder;
  debug_output("after");
  EXPECT_EQ(recorder.text(), "after");
}

// Used as the thread waiter: returning false tells the stop that threads are still running.
bool threads_never_quit(uint32) { return false; }
int g_exit_hook_calls = 0;
void count_exit_hook() { ++g_exit_hook_calls; }

TEST(module, teardown_keeps_the_locks_while_framework_threads_still_run) {
  g_exit_hook_calls = 0;
  ASSERT_TRUE(module_init());
  mutex* factory = get_module_mutex(module_lock::factory);
  set_module_thread_waiter(&threads_never_quit);
  set_thread_exit_hook(&count_exit_hook);
  module_term();
  // Both hooks are process-wide, so they are cleared here. With the waiter still set, the second
  // stop below would keep the locks too.
  set_module_thread_waiter(nullptr);
  set_thread_exit_hook(nullptr);
  EXPECT_EQ(g_exit_hook_calls, 1);
  EXPECT_FALSE(module_initialized());
  // The pointer must be the same one, because a thread that is still running may be using that
  // lock.
  EXPECT_EQ(get_module_mutex(module_lock::factory), factory);
  // The next start uses the kept locks again; its stop releases them.
  ASSERT_TRUE(module_init());
  EXPECT_EQ(get_module_mutex(module_lock::factory), factory);
  module_term();
  EXPECT_EQ(get_module_mutex(module_lock::factory), nullptr);
}

int g_setup_calls = 0;
int g_teardown_calls = 0;
bool g_fail_setup = true;
bool counted_setup() {
  ++g_setup_calls;
  return true;
}
void counted_teardown() { ++g_teardown_calls; }
// Reads a flag so that one registered step can fail two starts and then let the third succeed.
bool failing_setup() { return !g_fail_setup; }

TEST(module, failed_start_is_not_counted_and_the_next_start_tries_again) {
  g_setup_calls = 0;
  g_teardown_calls = 0;
  g_fail_setup = true;
  // Order matters: the counted step has to run before the failing one, so that there is something
  // to undo when the start fails.
  ASSERT_TRUE(add_module_step(&counted_setup, &counted_teardown));
  ASSERT_TRUE(add_module_step(&failing_setup, nullptr));
  EXPECT_FALSE(module_init());
  EXPECT_EQ(module_user_count(), 0);
  EXPECT_FALSE(module_initialized());
  EXPECT_EQ(g_setup_calls, 1);
  EXPECT_EQ(g_teardown_calls, 1);  // the step before the failure was undone
  EXPECT_EQ(get_module_mutex(module_lock::factory), nullptr);
  EXPECT_FALSE(module_init());
  EXPECT_EQ(module_user_count(), 0);

  g_fail_setup = false;
  EXPECT_TRUE(module_init());
  EXPECT_TRUE(module_initialized());
  // Setup ran once in each of the two failed starts and once in the good one. The teardown count
  // reaches 3 the same way: two undone starts and the final stop.
  EXPECT_EQ(g_setup_calls, 3);
  module_term();
  EXPECT_EQ(g_teardown_calls, 3);
  // Registered steps run at every start, so leaving them in would affect later tests.
  remove_module_step(&failing_setup);
  remove_module_step(&counted_setup);
}

TEST(module, nine_distinct_thread_slots) {
  for (int i = 1; i <= 9; ++i) {
    EXPECT_NE(module_thread_slot(i), TLS_OUT_OF_INDEXES);
    // Comparing each slot with all lower ones covers every pair once.
    for (int j = 1; j < i; ++j) EXPECT_NE(module_thread_slot(i), module_thread_slot(j));
  }
  EXPECT_EQ(module_thread_slot(0), TLS_OUT_OF_INDEXES);
  EXPECT_EQ(module_thread_slot(10), TLS_OUT_OF_INDEXES);
}

TEST(os_glue, com_is_initialised_once_per_thread) {
  EXPECT_TRUE(__node_pre_init());
  EXPECT_TRUE(__node_pre_init());
  // Slot 4 holds 1 as this thread's mark after initialisation, and ending COM clears it to null.
  EXPECT_EQ(TlsGetValue(module_thread_slot(4)), reinterpret_cast<void*>(1));
  node_com_term();
  EXPECT_EQ(TlsGetValue(module_thread_slot(4)), nullptr);
}

TEST(os_glue, affinity_bits_and_counts) {
  // The index counts set bits from the lowest. In 0b1010 index 0 gives 0b0010 and index 1 gives
  // 0b1000; index 2 finds no third bit and gives 0, as does a negative index.
  EXPECT_EQ(affinity_bit_of(0b1010, 0), 0b0010u);
  EXPECT_EQ(affinity_bit_of(0b1010, 1), 0b1000u);
  EXPECT_EQ(affinity_bit_of(0b1010, 2), 0u);
  EXPECT_EQ(affinity_bit_of(0b1010, -1), 0u);
  EXPECT_EQ(affinity_count_of(0b1011), 3);
  // A mask whose only set bit is bit 40 counts as 0, so bits that high are not counted.
  EXPECT_EQ(affinity_count_of(uint64{1} << 40), 0);
  EXPECT_GE(get_process_affinity_count(), 1);
  EXPECT_NE(get_process_affinity_bit(0), 0u);
}

TEST(os_glue, temp_path_is_the_kernel_temp_folder) {
  const string path = get_temp_path();
  ASSERT_FALSE(path.is_empty());
  const std::string text(path.c_str());
  EXPECT_EQ(text.back(), '/');
  char narrow[1040];
  ASSERT_GT(GetTempPathA(sizeof(narrow), narrow), 0u);
  EXPECT_EQ(text, narrow);
}

}  // namespace
