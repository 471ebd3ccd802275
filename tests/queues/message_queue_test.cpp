// Thread message queues: order around WM_QUIT, filters, posting across threads and waking waits.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "platform/kernel/kernel_sync.h"
#include "platform/user/user.h"

namespace {

// Every test runs on a thread of its own so that it starts with no queue.
template <typename F>
void on_fresh_thread(F body) {
  std::thread(body).join();
}

HWND const thread_only = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

TEST(MessageQueue, KeepsPostingOrderAroundQuit) {
  on_fresh_thread([] {
    const DWORD me = GetCurrentThreadId();
    ASSERT_TRUE(PostThreadMessageW(me, WM_USER + 1, 1, 10));
    ASSERT_TRUE(PostThreadMessageA(me, WM_APP + 2, 2, 20));
    ASSERT_TRUE(PostThreadMessageW(me, WM_QUIT, 3, 0));
    ASSERT_TRUE(PostThreadMessageW(me, WM_USER + 4, 4, 40));
    MSG msg{};
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_USER + 1);
    EXPECT_EQ(msg.lParam, 10);
    EXPECT_EQ(GetMessageA(&msg, thread_only, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_APP + 2);
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    // What came after the quit is still there, behind it.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 4);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));

    PostQuitMessage(-7);
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(static_cast<std::intptr_t>(msg.wParam), -7);
  });
}

TEST(MessageQueue, PeekFiltersByRangeAndKeepsUnlessRemoved) {
  on_fresh_thread([] {
    const DWORD me = GetCurrentThreadId();
    for (UINT message : {WM_USER + 1, WM_APP + 1984, 0x0010u}) ASSERT_TRUE(PostThreadMessageW(me, message, 0, 0));
    struct range_case {
      UINT first, last, expected;  // expected 0: nothing matches
    };
    const range_case cases[] = {
        {0, 0, WM_USER + 1},                    // both zero: everything
        {0, 0xFFFFFFFFu, WM_USER + 1},          // the whole range
        {WM_APP, 0xFFFFFFFFu, WM_APP + 1984},   // skips earlier messages
        {0x0010, 0x0010, 0x0010},               // a single message number
        {WM_USER + 2, WM_APP, 0},               // none in range
    };
    for (const auto& c : cases) {
      MSG msg{};
      const BOOL found = PeekMessageW(&msg, nullptr, c.first, c.last, PM_NOREMOVE);
      EXPECT_EQ(found != FALSE, c.expected != 0) << c.first << ".." << c.last;
      if (found) {
        EXPECT_EQ(msg.message, c.expected) << c.first << ".." << c.last;
      }
    }
    // Removing from the middle leaves the others in order.
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_APP, WM_APP + 2000, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_APP + 1984);
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_USER + 1);
    // A filtered get waits past messages outside its range; WM_QUIT passes any range.
    ASSERT_TRUE(PostThreadMessageW(me, WM_QUIT, 0, 0));
    EXPECT_EQ(GetMessageW(&msg, nullptr, WM_APP, WM_APP), FALSE);
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, 0x0010u);
  });
}

TEST(MessageQueue, RefusesBadArgumentsAndThreadsWithoutQueue) {
  on_fresh_thread([] {
    MSG msg{};
    SetLastError(0);
    EXPECT_EQ(GetMessageW(nullptr, nullptr, 0, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    HWND other = reinterpret_cast<HWND>(static_cast<std::intptr_t>(0x1234));
    EXPECT_EQ(GetMessageW(&msg, other, 0, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(PeekMessageW(&msg, other, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // No input state to share: refused, never a pretended success.
    EXPECT_FALSE(AttachThreadInput(GetCurrentThreadId(), GetCurrentThreadId() + 1, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);

    // A running thread that never called a message function has no queue.
    std::promise<DWORD> id;
    std::promise<void> release;
    std::thread silent([&] {
      id.set_value(GetCurrentThreadId());
      release.get_future().wait();
    });
    const DWORD silent_id = id.get_future().get();
    EXPECT_FALSE(PostThreadMessageW(silent_id, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    release.set_value();
    silent.join();

    // A thread's queue goes with it.
    DWORD ended_id = 0;
    std::thread([&] {
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
      ended_id = GetCurrentThreadId();
    }).join();
    EXPECT_FALSE(PostThreadMessageW(ended_id, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);

    // A full queue refuses further posts and loses none of what it holds.
    const DWORD me = GetCurrentThreadId();
    for (unsigned i = 0; i < platform::message_queue_limit; ++i) ASSERT_TRUE(PostThreadMessageW(me, WM_USER, i, 0));
    EXPECT_FALSE(PostThreadMessageW(me, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
    unsigned count = 0;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) EXPECT_EQ(msg.wParam, count++);
    EXPECT_EQ(count, platform::message_queue_limit);
  });
}

TEST(MessageQueue, BlockingGetReceivesPostsFromOtherThreadsInOrder) {
  constexpr int per_producer = 500;
  std::promise<DWORD> ready;
  std::vector<int> last_seen(2, -1);
  int received = 0;
  bool in_order = true;
  std::thread consumer([&] {
    MSG msg{};
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // owns a queue before anyone posts
    ready.set_value(GetCurrentThreadId());
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      const auto producer = static_cast<std::size_t>(msg.message - WM_APP);
      if (static_cast<int>(msg.wParam) != last_seen[producer] + 1) in_order = false;
      last_seen[producer] = static_cast<int>(msg.wParam);
      ++received;
    }
  });
  const DWORD target = ready.get_future().get();
  std::vector<std::thread> producers;
  for (UINT p = 0; p < 2; ++p) {
    producers.emplace_back([=] {
      for (int i = 0; i < per_producer; ++i) ASSERT_TRUE(PostThreadMessageW(target, WM_APP + p, i, 0));
    });
  }
  for (auto& t : producers) t.join();
  ASSERT_TRUE(PostThreadMessageW(target, WM_QUIT, 0, 0));
  consumer.join();
  EXPECT_EQ(received, 2 * per_producer);
  EXPECT_TRUE(in_order);
}

TEST(MessageQueue, MsgWaitWakesOnObjectsAndOnNewMessagesOnly) {
  on_fresh_thread([] {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 10, QS_ALLINPUT), WAIT_TIMEOUT);
    SetEvent(event);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
    ResetEvent(event);

    const DWORD me = GetCurrentThreadId();
    std::thread([me] { PostThreadMessageW(me, WM_USER, 0, 0); }).join();
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    // Once looked at, a message still queued no longer wakes the wait.
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 10, QS_ALLINPUT), WAIT_TIMEOUT);
    // A post while blocked wakes it; a mask without posted messages ignores the queue.
    std::thread late([me] {
      Sleep(20);
      PostThreadMessageW(me, WM_USER, 1, 0);
    });
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
    late.join();
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 10, 0), WAIT_TIMEOUT);

    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, TRUE, 0, QS_ALLINPUT), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    CloseHandle(event);
  });
}

}  // namespace
