// The thread calls of the platform layer: suspended starts, exit codes on waitable handles that
// outlive the thread, duplicated handles, priorities and affinity.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/kernel/kernel_sync.h"
#include "platform/kernel/kernel_thread.h"

namespace {

// Limits the waits that are expected to succeed, so a hung thread fails its test after ten seconds
// instead of blocking the run. The gated thread bodies use it too and therefore end by themselves
// if a failed assertion skips the SetEvent.
constexpr DWORD bound_ms = 10000;

// The parameter is a number carried in a pointer: 42 goes in as an LPVOID, comes back through
// uintptr_t and ends up as the exit code.
DWORD return_parameter(LPVOID parameter) { return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(parameter)); }

std::atomic<int> g_ran{0};
DWORD count_run(LPVOID) {
  g_ran.fetch_add(1);
  return 5;
}

TEST(PlatformThread, ExitCodeStaysReadableAndWaitsKeepSucceedingAfterTheEnd) {
  DWORD id = 0;
  HANDLE handle = CreateThread(nullptr, 0, &return_parameter, reinterpret_cast<LPVOID>(std::uintptr_t{42}), 0, &id);
  ASSERT_NE(handle, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(GetThreadId(handle), id);
  ASSERT_EQ(WaitForSingleObject(handle, bound_ms), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(handle, &code));
  EXPECT_EQ(code, 42u);
  // An ended thread stays signalled for every later wait, as long as the handle is open.
  EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(handle, bound_ms), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(handle));
  // Once closed, the handle must be refused as invalid; a wait on it answers WAIT_FAILED, not a
  // timeout.
  EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED);
  EXPECT_FALSE(GetExitCodeThread(handle, &code));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(PlatformThread, SuspendedStartRunsOnlyAfterResume) {
  // The counter is global because count_run has no parameter to reach it by, so it is reset here
  // in case the test is repeated in one process.
  g_ran = 0;
  HANDLE handle = CreateThread(nullptr, 0, &count_run, nullptr, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(handle, nullptr);
  // The 50 ms also give a thread that wrongly started the time to show up in g_ran.
  EXPECT_EQ(WaitForSingleObject(handle, 50), WAIT_TIMEOUT);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(handle, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(g_ran.load(), 0);
  // ResumeThread answers the suspend count from before the call: 1 from CREATE_SUSPENDED, then 0
  // for the ended thread below, and -1 only once the handle is closed.
  EXPECT_EQ(ResumeThread(handle), 1u);
  ASSERT_EQ(WaitForSingleObject(handle, bound_ms), WAIT_OBJECT_0);
  EXPECT_EQ(g_ran.load(), 1);
  EXPECT_EQ(ResumeThread(handle), 0u);
  CloseHandle(handle);
  EXPECT_EQ(ResumeThread(handle), static_cast<DWORD>(-1));
}

TEST(PlatformThread, DuplicatesAreWaitableOnTheirOwnAndTheCurrentThreadCanBeDuplicated) {
  // Manual-reset and initially unset, so the gate stays open once set, even if the thread reaches
  // its wait later.
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE handle = CreateThread(
      nullptr, 0, [](LPVOID g) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(g), bound_ms) == WAIT_OBJECT_0 ? 3 : 4; },
      gate, 0, nullptr);
  ASSERT_NE(handle, nullptr);
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
  // From here the copy is the only handle to the thread; the wait and the exit code below must
  // work without the original.
  CloseHandle(handle);
  EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_TIMEOUT);
  SetEvent(gate);
  ASSERT_EQ(WaitForSingleObject(copy, bound_ms), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(copy, &code));
  // The body returns 3 if the gate opened and 4 if its wait failed, so this also proves that the
  // gate ended it.
  EXPECT_EQ(code, 3u);
  CloseHandle(copy);
  CloseHandle(gate);

  HANDLE self = nullptr;
  // GetCurrentThread gives a pseudo handle that means whichever thread uses it. The duplicate is a
  // real handle to this thread, which is still running and therefore not signalled.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE, 0));
  EXPECT_EQ(GetThreadId(self), GetCurrentThreadId());
  EXPECT_EQ(WaitForSingleObject(self, 0), WAIT_TIMEOUT);
  CloseHandle(self);
  // Only thread handles are duplicated.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &self, 0, FALSE, 0));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  CloseHandle(event);
}

TEST(PlatformThread, LoweringIsGrantedAndRaisingIsGrantedOrRefusedAsPrivileged) {
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE handle = CreateThread(
      nullptr, 0, [](LPVOID g) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(g), bound_ms); }, gate, 0,
      nullptr);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(GetThreadPriority(handle), THREAD_PRIORITY_NORMAL);
  // Each step goes further down from normal, so none of them needs a privilege.
  for (int lower : {THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_IDLE}) {
    EXPECT_TRUE(SetThreadPriority(handle, lower)) << lower;
    EXPECT_EQ(GetThreadPriority(handle), lower);
  }
  for (int higher : {THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_HIGHEST}) {
    // The thread is at idle priority by now, so even going back to normal is a raise. Both
    // outcomes are accepted, but a success must show in the priority read back.
    if (SetThreadPriority(handle, higher))
      EXPECT_EQ(GetThreadPriority(handle), higher);
    else
      EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD) << higher;
  }
  EXPECT_FALSE(SetThreadPriority(handle, 7));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetEvent(gate);
  ASSERT_EQ(WaitForSingleObject(handle, bound_ms), WAIT_OBJECT_0);
  // The handle is still open, but an ended thread has no priority left to set or read.
  EXPECT_FALSE(SetThreadPriority(handle, THREAD_PRIORITY_LOWEST));
  EXPECT_EQ(GetThreadPriority(handle), THREAD_PRIORITY_ERROR_RETURN);
  CloseHandle(handle);
  CloseHandle(gate);
}

TEST(PlatformThread, AffinityTakesProcessorsOfTheProcessOnly) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  // Isolates the lowest set bit, since ~x + 1 is the two's complement negation. With a process
  // mask of binary 1100 the negation ends in 0100, and the AND leaves 0100.
  const DWORD_PTR first = process & (~process + 1);
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE handle = CreateThread(
      nullptr, 0, [](LPVOID g) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(g), bound_ms); }, gate, 0,
      nullptr);
  // A success answers the previous mask, so the first call returns the whole process mask and the
  // second, which restores it, returns the single bit. Zero is thus free to mean failure.
  EXPECT_EQ(SetThreadAffinityMask(handle, first), process);
  EXPECT_EQ(SetThreadAffinityMask(handle, process), first);
  EXPECT_EQ(SetThreadAffinityMask(handle, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // With every bit set in the process mask there is no foreign processor to ask for.
  if (~process != 0) {
    EXPECT_EQ(SetThreadAffinityMask(handle, ~process), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  SetEvent(gate);
  WaitForSingleObject(handle, bound_ms);
  CloseHandle(handle);
  CloseHandle(gate);
}

}  // namespace
