// Tests of the waitable core: events, mutexes, semaphores and waits on one or several objects.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/kernel/kernel_sync.h"

namespace {

std::u16string to_u16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Closes its handles at scope end.
struct handles {
  std::vector<HANDLE> list;
  ~handles() {
    for (HANDLE h : list) CloseHandle(h);
  }
  HANDLE add(HANDLE h) {
    EXPECT_NE(h, nullptr);
    list.push_back(h);
    return h;
  }
  HANDLE event(bool manual, bool initial) { return add(CreateEventA(nullptr, manual, initial, nullptr)); }
  HANDLE semaphore(LONG initial, LONG maximum) { return add(CreateSemaphoreA(nullptr, initial, maximum, nullptr)); }
  HANDLE mutex(bool owned) { return add(CreateMutexA(nullptr, owned, nullptr)); }
};

DWORD poll(HANDLE h) { return WaitForSingleObject(h, 0); }

// Waits (with a generous bound) until the counter reaches the value.
void await(const std::atomic<int>& counter, int value) {
  for (int i = 0; i < 5000 && counter.load() < value; ++i) Sleep(1);
}

TEST(Events, ManualAndAutoResetWithInitialState) {
  struct row {
    bool manual, initial;
    DWORD first, second;
  };
  const row rows[] = {
      {false, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {false, true, WAIT_OBJECT_0, WAIT_TIMEOUT},  // an auto-reset event is consumed by its wait
      {true, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {true, true, WAIT_OBJECT_0, WAIT_OBJECT_0},  // a manual-reset event stays set
  };
  for (const row& r : rows) {
    handles h;
    HANDLE e = h.event(r.manual, r.initial);
    EXPECT_EQ(poll(e), r.first) << r.manual << r.initial;
    EXPECT_EQ(poll(e), r.second) << r.manual << r.initial;
    ASSERT_TRUE(SetEvent(e));
    ASSERT_TRUE(SetEvent(e));  // setting twice is still one signal
    EXPECT_EQ(poll(e), WAIT_OBJECT_0);
    EXPECT_EQ(poll(e), r.manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    ASSERT_TRUE(ResetEvent(e));
    EXPECT_EQ(poll(e), WAIT_TIMEOUT);
  }
}

TEST(Events, AutoResetWakesExactlyOneWaiter) {
  handles h;
  HANDLE e = h.event(false, false);
  constexpr int waiters = 6;
  std::atomic<int> woken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < waiters; ++i) {
    threads.emplace_back([&] {
      if (WaitForSingleObject(e, INFINITE) == WAIT_OBJECT_0) ++woken;
    });
  }
  Sleep(30);  // let them block; the result must not depend on it
  for (int n = 1; n <= waiters; ++n) {
    ASSERT_TRUE(SetEvent(e));
    await(woken, n);
    Sleep(20);  // a second wake-up would show here
    EXPECT_EQ(woken.load(), n);
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(poll(e), WAIT_TIMEOUT);
}

TEST(Events, ManualResetWakesEveryWaiter) {
  handles h;
  HANDLE e = h.event(true, false);
  std::atomic<int> woken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 5; ++i) {
    threads.emplace_back([&] {
      if (WaitForSingleObject(e, INFINITE) == WAIT_OBJECT_0) ++woken;
    });
  }
  ASSERT_TRUE(SetEvent(e));
  for (auto& t : threads) t.join();
  EXPECT_EQ(woken.load(), 5);
}

TEST(WaitAny, GivesLowestSignalledIndexAndConsumesOnlyIt) {
  handles h;
  HANDLE list[] = {h.event(false, false), h.event(false, true), h.semaphore(2, 5), h.event(true, true)};
  EXPECT_EQ(WaitForMultipleObjects(4, list, FALSE, 0), WAIT_OBJECT_0 + 1);
  // The semaphore was not touched: its count is still 2.
  LONG previous = -1;
  ASSERT_TRUE(ReleaseSemaphore(list[2], 1, &previous));
  EXPECT_EQ(previous, 2);
  EXPECT_EQ(WaitForMultipleObjects(4, list, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(4, list, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(4, list, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(4, list, FALSE, 0), WAIT_OBJECT_0 + 3);  // manual: stays
  EXPECT_EQ(WaitForMultipleObjects(4, list, FALSE, 0), WAIT_OBJECT_0 + 3);
  ResetEvent(list[3]);
  EXPECT_EQ(WaitForMultipleObjects(4, list, FALSE, 0), WAIT_TIMEOUT);
  // A handle listed twice is allowed in wait-any.
  HANDLE twice[] = {list[0], list[0]};
  SetEvent(list[0]);
  EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
}

TEST(WaitAny, WakesOnALaterObject) {
  handles h;
  HANDLE list[] = {h.event(false, false), h.semaphore(0, 1)};
  std::thread t([&] {
    Sleep(20);
    ReleaseSemaphore(list[1], 1, nullptr);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, list, FALSE, 5000), WAIT_OBJECT_0 + 1);
  t.join();
}

TEST(WaitAll, TakesNothingUntilEveryObjectIsReady) {
  handles h;
  HANDLE sem = h.semaphore(1, 10);
  HANDLE auto_event = h.event(false, true);
  HANDLE gate = h.event(false, false);
  HANDLE list[] = {sem, auto_event, gate};
  EXPECT_EQ(WaitForMultipleObjects(3, list, TRUE, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForMultipleObjects(3, list, TRUE, 20), WAIT_TIMEOUT);

  std::atomic<int> done{0};
  DWORD result = WAIT_FAILED;
  std::thread waiter([&] {
    result = WaitForMultipleObjects(3, list, TRUE, INFINITE);
    ++done;
  });
  Sleep(30);
  // While the waiter is blocked the ready objects are still there for others to take.
  EXPECT_EQ(poll(sem), WAIT_OBJECT_0);
  EXPECT_EQ(poll(auto_event), WAIT_OBJECT_0);
  EXPECT_EQ(done.load(), 0);
  ReleaseSemaphore(sem, 1, nullptr);
  SetEvent(auto_event);
  SetEvent(gate);
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  // Everything was taken together.
  EXPECT_EQ(poll(sem), WAIT_TIMEOUT);
  EXPECT_EQ(poll(auto_event), WAIT_TIMEOUT);
  EXPECT_EQ(poll(gate), WAIT_TIMEOUT);
}

TEST(WaitAll, AMutexHeldElsewhereHoldsBackTheWholeSet) {
  handles h;
  HANDLE m = h.mutex(false);
  HANDLE sem = h.semaphore(1, 1);
  HANDLE list[] = {sem, m};
  std::atomic<int> held{0};
  std::atomic<bool> finish{false};
  std::thread owner([&] {
    EXPECT_EQ(poll(m), WAIT_OBJECT_0);
    ++held;
    while (!finish) Sleep(1);
    ReleaseMutex(m);
  });
  await(held, 1);
  EXPECT_EQ(WaitForMultipleObjects(2, list, TRUE, 20), WAIT_TIMEOUT);
  LONG previous = -1;
  EXPECT_FALSE(ReleaseSemaphore(sem, 1, &previous));  // still at its maximum 1: not taken
  finish = true;
  EXPECT_EQ(WaitForMultipleObjects(2, list, TRUE, 60000), WAIT_OBJECT_0);
  owner.join();
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseSemaphore(sem, 1, &previous));
  EXPECT_EQ(previous, 0);
}

TEST(WaitAll, ConcurrentTakersNeverSeePartialTakes) {
  // Two tokens A and B; one thread takes both together, another takes A alone. Whatever the
  // interleaving, each release is taken exactly once and nothing is left over or lost.
  handles h;
  HANDLE a = h.semaphore(0, 100000);
  HANDLE b = h.semaphore(0, 100000);
  HANDLE pair[] = {a, b};
  constexpr int rounds = 2000;
  std::atomic<int> pairs{0}, singles{0};
  std::atomic<bool> stop{false};
  std::thread both([&] {
    while (!stop) {
      if (WaitForMultipleObjects(2, pair, TRUE, 5) == WAIT_OBJECT_0) ++pairs;
    }
  });
  std::thread alone([&] {
    while (!stop) {
      if (WaitForSingleObject(a, 5) == WAIT_OBJECT_0) ++singles;
    }
  });
  for (int i = 0; i < rounds; ++i) {
    ReleaseSemaphore(a, 1, nullptr);
    ReleaseSemaphore(b, 1, nullptr);
  }
  Sleep(50);
  stop = true;
  both.join();
  alone.join();
  int left_a = 0, left_b = 0;
  while (poll(a) == WAIT_OBJECT_0) ++left_a;
  while (poll(b) == WAIT_OBJECT_0) ++left_b;
  EXPECT_EQ(pairs + singles + left_a, rounds);
  EXPECT_EQ(pairs + left_b, rounds);
}

TEST(WaitAll, RefusesAHandleListedTwice) {
  handles h;
  HANDLE e = h.event(true, true);
  HANDLE twice[] = {e, e};
  SetLastError(0);
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Waits, SixtyFourHandlesAtMost) {
  handles h;
  std::vector<HANDLE> list;
  for (DWORD i = 0; i < MAXIMUM_WAIT_OBJECTS + 1; ++i) list.push_back(h.event(true, false));
  SetEvent(list[63]);
  EXPECT_EQ(WaitForMultipleObjects(64, list.data(), FALSE, 0), WAIT_OBJECT_0 + 63);
  EXPECT_EQ(WaitForMultipleObjects(64, list.data(), TRUE, 0), WAIT_TIMEOUT);
  for (DWORD i = 0; i < 64; ++i) SetEvent(list[i]);
  EXPECT_EQ(WaitForMultipleObjects(64, list.data(), TRUE, 0), WAIT_OBJECT_0);
  SetEvent(list[64]);
  struct row {
    DWORD count;
    const HANDLE* list;
  };
  for (const row& r : {row{65, list.data()}, row{0, list.data()}, row{1, nullptr}}) {
    for (BOOL all : {FALSE, TRUE}) {
      SetLastError(0);
      EXPECT_EQ(WaitForMultipleObjects(r.count, r.list, all, 0), WAIT_FAILED) << r.count;
      EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
  }
}

TEST(Waits, TimeoutsAndInvalidHandles) {
  handles h;
  HANDLE e = h.event(false, false);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(e, 40), WAIT_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));

  // A wait ends when the object comes, well before its limit.
  std::thread t([&] {
    Sleep(20);
    SetEvent(e);
  });
  EXPECT_EQ(WaitForSingleObjectEx(e, 60000, TRUE), WAIT_OBJECT_0);
  t.join();

  HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  EXPECT_FALSE(CloseHandle(closed));
  int not_a_handle = 0;
  HANDLE mutex = h.mutex(false);
  for (HANDLE bad : {HANDLE(nullptr), INVALID_HANDLE_VALUE, closed, HANDLE(&not_a_handle)}) {
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    HANDLE pair[] = {e, bad};
    EXPECT_EQ(WaitForMultipleObjects(2, pair, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  // Operations of one kind refuse the handles of another.
  SetLastError(0);
  EXPECT_FALSE(SetEvent(mutex));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ReleaseSemaphore(e, 1, nullptr));
  EXPECT_FALSE(ReleaseMutex(e));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Waits, ClosingAHandleDuringAWaitLeavesTheWaiterSafe) {
  HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  DWORD result = 0;
  std::atomic<bool> started{false};
  std::thread t([&] {
    started = true;
    result = WaitForSingleObject(e, 500);
  });
  // The handle is closed once the waiter is inside its wait, even on a loaded machine.
  for (int i = 0; i < 1000 && !started; ++i) Sleep(1);
  Sleep(100);
  EXPECT_TRUE(CloseHandle(e));
  t.join();
  EXPECT_EQ(result, WAIT_TIMEOUT);
}

TEST(Names, EventsAndSemaphoresAreSharedWithinTheProcess) {
  handles h;
  const std::string event_name = "ev-" + std::to_string(::getpid());
  HANDLE first = h.add(CreateEventA(nullptr, TRUE, FALSE, event_name.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  const std::u16string wide(event_name.begin(), event_name.end());
  // The second creation opens the first: its initial state is not applied.
  HANDLE second = h.add(CreateEventW(nullptr, TRUE, TRUE, (u"Local\\" + wide).c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(poll(first), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(second));
  EXPECT_EQ(poll(first), WAIT_OBJECT_0);
  // A name in use by another kind is refused; a global name is another namespace.
  SetLastError(0);
  EXPECT_EQ(CreateSemaphoreA(nullptr, 0, 1, event_name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  HANDLE global = h.add(CreateSemaphoreA(nullptr, 1, 2, ("Global\\" + event_name).c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE again = h.add(CreateSemaphoreExW(nullptr, 0, 5, (u"Global\\" + wide).c_str(), 0, 0x110002));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(poll(again), WAIT_OBJECT_0);
  EXPECT_EQ(poll(global), WAIT_TIMEOUT);
  // The name goes with the last handle.
  CloseHandle(first);
  CloseHandle(second);
  h.list.erase(h.list.begin(), h.list.begin() + 2);
  HANDLE fresh = h.add(CreateEventA(nullptr, TRUE, TRUE, event_name.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(poll(fresh), WAIT_OBJECT_0);
}

TEST(Names, NamedMutexesInOneProcess) {
  handles h;
  const std::u16string name = u"Local\\zelq-test-" + to_u16(std::to_string(::getpid()));
  SetLastError(0);
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  HANDLE first = h.add(CreateMutexExW(nullptr, name.c_str(), CREATE_MUTEX_INITIAL_OWNER, MUTEX_ALL_ACCESS));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE second = h.add(CreateMutexW(nullptr, TRUE, name.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  HANDLE opened = h.add(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()));
  // One mutex behind three handles, owned once by this thread (the second creation took nothing).
  std::thread([&] { EXPECT_EQ(poll(opened), WAIT_TIMEOUT); }).join();
  EXPECT_TRUE(ReleaseMutex(second));
  EXPECT_FALSE(ReleaseMutex(first));
  std::thread([&] {
    EXPECT_EQ(poll(opened), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(opened));
  }).join();
}

// The other side of the cross-process tests: run as a child of the test binary with the mutex name
// in ZELQ_SYNC_CHILD_MUTEX; it takes the mutex, says so on descriptor 3, then waits for descriptor 4
// to close and releases (or, with ZELQ_SYNC_CHILD_ABANDON, ends while still owning it).
TEST(NamedMutexChild, HoldsTheMutex) {
  const char* name = std::getenv("ZELQ_SYNC_CHILD_MUTEX");
  if (name == nullptr) GTEST_SKIP() << "runs only as the child of a cross-process test";
  HANDLE m = CreateMutexA(nullptr, FALSE, name);
  if (m == nullptr || WaitForSingleObject(m, 10000) != WAIT_OBJECT_0) ::_exit(2);
  [[maybe_unused]] ssize_t n = ::write(3, "r", 1);
  char byte = 0;
  while (::read(4, &byte, 1) > 0) {
  }
  if (std::getenv("ZELQ_SYNC_CHILD_ABANDON") != nullptr) ::_exit(0);
  ReleaseMutex(m);
  CloseHandle(m);
  ::_exit(0);
}

// A child process holding a named mutex until told to let go.
struct mutex_child {
  pid_t pid = -1;
  int ready = -1;
  int release = -1;

  mutex_child(const std::string& name, bool abandon) {
    int ready_pipe[2];
    int release_pipe[2];
    EXPECT_EQ(::pipe2(ready_pipe, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(release_pipe, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready_pipe[1], 3);
    posix_spawn_file_actions_adddup2(&actions, release_pipe[0], 4);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string filter = "--gtest_filter=NamedMutexChild.HoldsTheMutex";
    char* argv[] = {const_cast<char*>("test_waits"), filter.data(), nullptr};
    std::vector<std::string> env_text = {"ZELQ_SYNC_CHILD_MUTEX=" + name, "ZELQ_DEBUG_OUTPUT=off"};
    if (abandon) env_text.push_back("ZELQ_SYNC_CHILD_ABANDON=1");
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) env_text.push_back(std::string("XDG_RUNTIME_DIR=") + runtime);
    if (const char* tmp = std::getenv("TMPDIR")) env_text.push_back(std::string("TMPDIR=") + tmp);
    env_text.push_back("ASAN_OPTIONS=detect_leaks=0");
    std::vector<char*> env;
    for (auto& text : env_text) env.push_back(text.data());
    env.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready_pipe[1]);
    ::close(release_pipe[0]);
    ready = ready_pipe[0];
    release = release_pipe[1];
  }
  // True when the child owns the mutex (bounded: 10 s).
  bool wait_ready() const {
    pollfd entry{ready, POLLIN, 0};
    char byte = 0;
    return ::poll(&entry, 1, 10000) == 1 && ::read(ready, &byte, 1) == 1;
  }
  void let_go() {
    if (release >= 0) ::close(release);
    release = -1;
  }
  ~mutex_child() {
    let_go();
    if (ready >= 0) ::close(ready);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
  }
};

TEST(Names, NamedMutexHeldByAnotherProcess) {
  for (const char* prefix : {"Local\\", "Global\\"}) {
    const std::string name = std::string(prefix) + "zelq-cross-" + std::to_string(::getpid());
    const std::u16string wide = to_u16(name);
    mutex_child child(name, false);
    ASSERT_TRUE(child.wait_ready()) << prefix;
    handles h;
    HANDLE m = h.add(CreateMutexW(nullptr, TRUE, wide.c_str()));
    // Someone holds it open: it exists, and the initial owner was not granted.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS) << prefix;
    EXPECT_EQ(WaitForSingleObject(m, 30), WAIT_TIMEOUT) << prefix;
    HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, wide.c_str());
    EXPECT_NE(opened, nullptr) << prefix;
    if (opened != nullptr) CloseHandle(opened);
    // An event set meanwhile is taken while the mutex stays out of reach; wait-all takes neither.
    HANDLE e = h.event(false, true);
    HANDLE both[] = {e, m};
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 20), WAIT_TIMEOUT) << prefix;
    EXPECT_EQ(poll(e), WAIT_OBJECT_0) << prefix;
    child.let_go();
    EXPECT_EQ(WaitForSingleObject(m, 10000), WAIT_OBJECT_0) << prefix;
    EXPECT_TRUE(ReleaseMutex(m));
  }
}

TEST(Names, NamedMutexAbandonedByAProcessThatEnds) {
  const std::string name = "zelq-abandon-" + std::to_string(::getpid());
  mutex_child child(name, true);
  ASSERT_TRUE(child.wait_ready());
  handles h;
  HANDLE m = h.add(CreateMutexA(nullptr, FALSE, name.c_str()));
  HANDLE any[] = {h.event(false, false), m};
  child.let_go();
  EXPECT_EQ(WaitForMultipleObjects(2, any, FALSE, 10000), WAIT_ABANDONED_0 + 1);
  EXPECT_TRUE(ReleaseMutex(m));
  // Released properly, it is no longer abandoned.
  std::thread([&] {
    EXPECT_EQ(poll(m), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m));
  }).join();
}

TEST(Descriptors, AReadableDescriptorJoinsAWait) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  static std::atomic<int> closed_fd{-1};
  handles h;
  HANDLE readable = h.add(platform::make_fd_waitable(fds[0], [](void*, int fd) {
    closed_fd = fd;
    ::close(fd);
  }));
  EXPECT_EQ(platform::fd_of_waitable(readable), fds[0]);
  HANDLE e = h.event(false, false);
  HANDLE any[] = {e, readable};
  EXPECT_EQ(WaitForMultipleObjects(2, any, FALSE, 0), WAIT_TIMEOUT);
  std::thread writer([&] {
    Sleep(20);
    EXPECT_EQ(::write(fds[1], "x", 1), 1);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, any, FALSE, 10000), WAIT_OBJECT_0 + 1);
  writer.join();
  // Waiting does not read: it stays signalled until its owner reads.
  EXPECT_EQ(WaitForMultipleObjects(2, any, FALSE, 0), WAIT_OBJECT_0 + 1);
  char byte = 0;
  EXPECT_EQ(::read(fds[0], &byte, 1), 1);
  EXPECT_EQ(poll(readable), WAIT_TIMEOUT);
  // An event still wakes a wait that polls descriptors, and keeps its lower index.
  std::thread setter([&] {
    Sleep(20);
    SetEvent(e);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, any, FALSE, 10000), WAIT_OBJECT_0);
  setter.join();
  EXPECT_EQ(::write(fds[1], "y", 1), 1);
  SetEvent(e);
  EXPECT_EQ(WaitForMultipleObjects(2, any, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(poll(e), WAIT_TIMEOUT);  // taken by the wait-all
  // The last handle hands the descriptor to its close hook.
  CloseHandle(readable);
  h.list.erase(h.list.begin());
  EXPECT_EQ(closed_fd.load(), fds[0]);
  ::close(fds[1]);
  EXPECT_EQ(platform::make_fd_waitable(-1), nullptr);
}

TEST(Semaphores, CountsAndMaximum) {
  struct bad {
    LONG initial, maximum;
  };
  for (const bad& b : {bad{0, 0}, bad{-1, 3}, bad{4, 3}, bad{0, -1}}) {
    SetLastError(0);
    EXPECT_EQ(CreateSemaphoreA(nullptr, b.initial, b.maximum, nullptr), nullptr) << b.initial << "/" << b.maximum;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  handles h;
  HANDLE s = h.semaphore(2, 3);
  LONG previous = -1;
  SetLastError(0);
  EXPECT_FALSE(ReleaseSemaphore(s, 2, &previous));  // 2 + 2 passes the maximum 3
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  EXPECT_EQ(previous, -1);
  EXPECT_FALSE(ReleaseSemaphore(s, 0x7FFFFFFF, nullptr));  // no overflow into a small count
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  EXPECT_FALSE(ReleaseSemaphore(s, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(ReleaseSemaphore(s, 1, &previous));
  EXPECT_EQ(previous, 2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(poll(s), WAIT_OBJECT_0) << i;
  EXPECT_EQ(poll(s), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseSemaphore(s, 3, &previous));
  EXPECT_EQ(previous, 0);
}

TEST(Mutexes, RecursiveAndOwnedByOneThread) {
  handles h;
  HANDLE m = h.mutex(true);
  EXPECT_EQ(poll(m), WAIT_OBJECT_0);  // recursion: count 2
  auto from_other_thread = [&] {
    DWORD wait = 0;
    BOOL released = TRUE;
    DWORD error = 0;
    std::thread t([&] {
      released = ReleaseMutex(m);
      error = GetLastError();
      wait = poll(m);
      if (wait == WAIT_OBJECT_0) ReleaseMutex(m);
    });
    t.join();
    EXPECT_FALSE(released);
    EXPECT_EQ(error, ERROR_NOT_OWNER);
    return wait;
  };
  EXPECT_EQ(from_other_thread(), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(from_other_thread(), WAIT_TIMEOUT);  // still held once
  EXPECT_TRUE(ReleaseMutex(m));
  SetLastError(0);
  EXPECT_FALSE(ReleaseMutex(m));  // not held any more
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  // Free now: another thread's poll takes it (and releases it again).
  DWORD other = 0;
  std::thread t([&] {
    other = poll(m);
    ReleaseMutex(m);
  });
  t.join();
  EXPECT_EQ(other, WAIT_OBJECT_0);

  HANDLE flagged = h.add(CreateMutexExW(nullptr, nullptr, CREATE_MUTEX_INITIAL_OWNER, MUTEX_ALL_ACCESS));
  EXPECT_TRUE(ReleaseMutex(flagged));
  EXPECT_FALSE(ReleaseMutex(flagged));
}

TEST(Mutexes, AbandonedWhenTheOwnerEnds) {
  handles h;
  HANDLE m = h.mutex(false);
  std::thread([&] { EXPECT_EQ(poll(m), WAIT_OBJECT_0); }).join();
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_ABANDONED);
  // The abandonment is reported once; the taker owns the mutex.
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(poll(m), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));

  // A waiter blocked on the mutex is woken by its owner's end.
  std::atomic<int> taken{0};
  std::atomic<bool> finish{false};
  std::thread owner([&] {
    EXPECT_EQ(poll(m), WAIT_OBJECT_0);
    EXPECT_EQ(poll(m), WAIT_OBJECT_0);  // held twice: abandonment drops every level
    ++taken;
    while (!finish) Sleep(1);
  });
  await(taken, 1);
  EXPECT_EQ(poll(m), WAIT_TIMEOUT);
  finish = true;
  EXPECT_EQ(WaitForSingleObject(m, 60000), WAIT_ABANDONED);
  owner.join();
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));

  // In a wait on several objects the index of the abandoned mutex is given.
  HANDLE m2 = h.mutex(false);
  std::thread([&] { EXPECT_EQ(poll(m2), WAIT_OBJECT_0); }).join();
  HANDLE e = h.event(true, true);
  HANDLE any[] = {h.event(false, false), m2, e};
  EXPECT_EQ(WaitForMultipleObjects(3, any, FALSE, 0), WAIT_ABANDONED_0 + 1);
  ReleaseMutex(m2);
  std::thread([&] { EXPECT_EQ(poll(m2), WAIT_OBJECT_0); }).join();
  HANDLE all[] = {e, h.semaphore(1, 1), m2};
  EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_ABANDONED_0 + 2);
  EXPECT_EQ(poll(all[1]), WAIT_TIMEOUT);  // taken with the others
  EXPECT_TRUE(ReleaseMutex(m2));
}

TEST(Mutexes, ClosedWhileOwnedByAThreadThatEnds) {
  HANDLE m = CreateMutexA(nullptr, FALSE, nullptr);
  std::thread([&] {
    EXPECT_EQ(poll(m), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(m));
  }).join();
  EXPECT_EQ(poll(m), WAIT_FAILED);
}

}  // namespace
