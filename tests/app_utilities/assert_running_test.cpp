// The keep-running task: asks at every interval, hands an exit request to its owner and ends, and
// ends promptly when asked to quit in the middle of a pause.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "multithreading/microsecond_clock.h"
#include "object_model/exception/exception.h"
#include "platform/kernel/kernel.h"
#include "quelm/application.h"
#include "quelm/assert_running_task.h"

namespace {

// Scripted owner whose 1-based count of asks decides the outcome: null normally, a
// simple_exception at fail_at, an exit_exception at exit_at. The count is atomic because the test
// polls it while the task is still asking.
class watched_owner : public quelm::application {
public:
  quelm::application* get_application(const char* id) override {
    last_id = id;
    const int n = ++asked;
    if (n == exit_at) throw exit_exception(this);
    if (n == fail_at) throw simple_exception(this, "not now");
    return nullptr;
  }
  std::atomic<int> asked{0};
  int exit_at = -1;
  int fail_at = -1;
  std::string last_id;
};

// Polls at 10 ms steps for about ten seconds at most. The last call to done() lets a condition met
// during the final sleep still count.
bool wait_until(const std::function<bool()>& done) {
  for (int i = 0; i < 1000 && !done(); ++i) Sleep(10);
  return done();
}

TEST(AssertRunningTask, AsksEachIntervalAndHandsTheExitToItsOwner) {
  watched_owner owner;
  owner.fail_at = 2;
  owner.exit_at = 4;
  smart_pointer<quelm::assert_running_task> task(adopt_new(new quelm::assert_running_task(&owner, "app/dorv/notes")));
  EXPECT_EQ(task->interval.get_seconds(), 4);
  EXPECT_EQ(task->interval.get_nanoseconds(), 112000000);
  // Five milliseconds instead of 4.112 seconds, set before begin() so that even the first pause is
  // short.
  task->interval = duration(int64{0}, int64{5000000});
  ASSERT_TRUE(task->begin());
  EXPECT_TRUE(wait_until([&] { return task->has_ended(); }));
  // Ask 2 raised an ordinary exception, yet asks 3 and 4 followed: only the exit request ends the
  // task.
  EXPECT_EQ(owner.asked.load(), 4);
  EXPECT_EQ(owner.last_id, "app/dorv/notes");
  EXPECT_FALSE(owner.get_run());
}

TEST(AssertRunningTask, QuitDuringThePauseEndsTheTaskWithoutWaitingTheInterval) {
  watched_owner owner;
  smart_pointer<quelm::assert_running_task> task(adopt_new(new quelm::assert_running_task(&owner, "x/y")));
  ASSERT_TRUE(task->begin());
  ASSERT_TRUE(wait_until([&] { return owner.asked.load() == 1; }));
  const uint64 start = get_nanos();
  task->post_quit();
  EXPECT_TRUE(wait_until([&] { return task->has_ended(); }));
  // The bound lies below the default interval of 4.112 seconds, so a task that slept out its pause
  // would fail here.
  EXPECT_LT(get_nanos() - start, uint64{3000000000});
  EXPECT_EQ(owner.asked.load(), 1);
}

}  // namespace
