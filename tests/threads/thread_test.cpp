// Framework threads: the start hand-shake, the message loop and its control messages, quitting
// on request, dependents, the module end waiting for threads, exceptions inside threads, exit
// codes, forking threads and simple and go threads.
// First: the thread's bases name the class `signal`, which <csignal> (through the test framework) would
// hide behind the C function of that name.
#include "multithreading/forking_thread.h"
#include "multithreading/go_thread.h"
#include "multithreading/signal_details.h"
#include "multithreading/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "multithreading/event.h"
#include "multithreading/thread_registry.h"
#include "object_model/exception/exception.h"
#include "object_model/module.h"
#include "platform/kernel/kernel_sync.h"
#include "platform/kernel/kernel_thread.h"
#include "platform/user/user.h"
#include "tests/support/waits.h"

namespace {


// A loop thread that records the messages offered to its pre-translation, and can be held in
// its initialisation by a gate.
class recording_thread : public thread {
public:
  // `object` is a virtual base, so the most derived class has to initialise it itself, next to
  // `thread`.
  recording_thread() : object(nullptr), thread(nullptr) {}

  bool initialize_thread() override {
    // The result of the wait is ignored: if the gate is never set, initialisation goes on after
    // the bound and the thread can still end.
    if (gate != nullptr) gate->wait(bound);
    initialized = true;
    return init_result;
  }

  void pre_translate_message(signal_details* details) override {
    {
      // The loop thread appends while the test thread may be reading. The lock is dropped before
      // the base call, so the framework's handling never runs under it.
      std::lock_guard guard(lock);
      seen.push_back(details->message);
    }
    thread::pre_translate_message(details);
  }

  std::vector<uint32> messages() {
    std::lock_guard guard(lock);
    return seen;
  }

  // Not owned. It has to be set before the thread starts and must outlive the initialisation; null
  // means no hold.
  event* gate = nullptr;
  std::atomic<bool> initialized{false};
  // False makes the start fail; begin_synch then reports the exit code set beforehand.
  bool init_result = true;
  std::mutex lock;
  std::vector<uint32> seen;
};

smart_pointer<recording_thread> make_recording() { return smart_pointer<recording_thread>(adopt_new(new recording_thread)); }

// Posts a callable to the thread (control code 84).
template <class F>
bool post_callable(thread* t, F f) {
  auto* holder = adopt_new(new pred_holder<F>(nullptr, std::move(f)));
  // This reference travels with the message and is given up by the thread that processes it. It is
  // taken before the post because the thread may run and release the holder before the post even
  // returns.
  holder->add_ref();
  if (t->post_thread_message(thread_control_message, control_run_callable,
                             reinterpret_cast<intptr_t>(static_cast<object*>(holder))))
    return true;
  // A failed post leaves nobody to consume the message's reference, so it is given back here.
  holder->release();
  return false;
}

TEST(ThreadStart, SynchronousStartReturnsAfterInitialisationAndReportsItsFailure) {
  auto t = make_recording();
  int32 error = 99;
  ASSERT_TRUE(t->begin_synch(&error));
  EXPECT_TRUE(t->initialized.load());
  EXPECT_NE(t->get_os_int(), 0u);
  EXPECT_TRUE(t->post_quit());
  EXPECT_EQ(t->wait(bound).code(), 0);

  auto failing = make_recording();
  failing->init_result = false;
  // Set before the start, since this is the value begin_synch hands out through its error
  // parameter when initialisation fails.
  failing->set_exit_code(42);
  error = 0;
  EXPECT_FALSE(failing->begin_synch(&error));
  EXPECT_EQ(error, 42);
  // The new thread then ends normally.
  EXPECT_EQ(failing->wait(bound).code(), 0);
  EXPECT_TRUE(failing->has_ended());
}

TEST(ThreadStart, AsynchronousStartReturnsBeforeInitialisationAndAThreadStartsOnce) {
  event gate(nullptr, false, true);
  auto t = make_recording();
  t->gate = &gate;
  ASSERT_TRUE(t->begin());
  // Holds whatever the scheduling: the new thread cannot get past the gate before set_event below.
  EXPECT_FALSE(t->initialized.load());
  EXPECT_THROW(t->begin(), invalid_argument_exception);
  gate.set_event();
  // The thread may still be initialising when this quit arrives. It must neither be lost nor cut
  // the initialisation short, which the two checks below confirm.
  t->post_quit();
  EXPECT_EQ(t->wait(bound).code(), 0);
  EXPECT_TRUE(t->initialized.load());
  // Started once, also after its end.
  EXPECT_THROW(t->begin(), invalid_argument_exception);
}

TEST(ThreadStart, NeverStartedThreadHasNothingToWaitForAndQuitOnlyClearsTheFlag) {
  auto t = make_recording();
  // There is no thread to wait on yet, so the wait reports failure.
  EXPECT_TRUE(t->wait(duration::milliseconds(0)).failed());
  EXPECT_TRUE(t->post_quit());
  EXPECT_FALSE(t->get_run());
  ASSERT_TRUE(t->begin());
  // Starting sets the run flag again, so a quit posted before the start does not end the new
  // thread.
  EXPECT_TRUE(t->get_run());
  t->post_quit();
  EXPECT_EQ(t->wait(bound).code(), 0);
}

TEST(ThreadLoop, MessagesArriveInOrderAndThoseBeforeTheQuitAreStillProcessed) {
  event gate(nullptr, false, true);
  auto t = make_recording();
  ASSERT_TRUE(t->begin_synch());
  // Hold the loop so that every post below is queued before it looks again.
  ASSERT_TRUE(post_callable(t.get(), [&gate] { gate.wait(duration::milliseconds(10000)); }));
  for (uint32 m = 0; m < 5; ++m) ASSERT_TRUE(t->post_thread_message(WM_USER + m));
  t->post_quit();
  // Posted behind the quit: never processed.
  t->post_thread_message(WM_USER + 99);
  gate.set_event();
  ASSERT_EQ(t->wait(bound).code(), 0);
  // Only the five posts are recorded: the callable's control message and the quit do not pass
  // through the pre-translation, and WM_USER + 99 came too late.
  EXPECT_EQ(t->messages(), (std::vector<uint32>{WM_USER, WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_USER + 4}));
  EXPECT_EQ(t->get_quit_count(), 1);
  EXPECT_FALSE(t->get_run());
  // The ended thread takes no more posts.
  EXPECT_FALSE(t->post_thread_message(WM_USER));
}

TEST(ThreadLoop, PostQuitFromAnotherThreadEndsTheLoop) {
  auto t = make_recording();
  ASSERT_TRUE(t->begin_synch());
  std::atomic<bool> posted{false};
  // A plain platform thread, so the quit comes from a thread the framework did not create. It
  // borrows the raw pointer, which stays valid because the test waits for it before letting go of
  // `t`.
  HANDLE other = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        return static_cast<recording_thread*>(p)->post_quit() ? 0 : 1;
      },
      t.get(), 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(other, 10000), WAIT_OBJECT_0);
  CloseHandle(other);
  posted = true;
  EXPECT_EQ(t->wait(bound).code(), 0);
  EXPECT_TRUE(posted.load());
}

TEST(ThreadLoop, SendWaitsForTheReceiverAndFailsWhenItCannotBeDone) {
  auto t = make_recording();
  ASSERT_TRUE(t->begin_synch());
  ASSERT_TRUE(t->send_thread_message(WM_USER + 7, 1, 2, bound));
  // Processed before the send returned.
  EXPECT_EQ(t->messages(), std::vector<uint32>{WM_USER + 7});

  event gate(nullptr, false, true);
  // While the callable holds the loop, the send below cannot be answered and must give up after
  // its 50 ms.
  ASSERT_TRUE(post_callable(t.get(), [&gate] { gate.wait(duration::milliseconds(10000)); }));
  EXPECT_FALSE(t->send_thread_message(WM_USER + 8, 0, 0, duration::milliseconds(50)));
  // The callable refers to the local gate, so it is released here and the thread waited for before
  // the gate goes out of scope.
  gate.set_event();

  t->post_quit();
  ASSERT_EQ(t->wait(bound).code(), 0);
  // No receiver any more: the post fails and so does the send.
  EXPECT_FALSE(t->send_thread_message(WM_USER + 9, 0, 0, duration::milliseconds(50)));
}

TEST(ThreadLoop, ControlRecordsAreHonouredOnlyAsThreadMessages) {
  // Never started: process_message is called directly on the test's thread, so the results can be
  // checked without any waiting.
  auto t = make_recording();
  std::atomic<int> ran{0};
  auto* holder = adopt_new(new pred_holder(nullptr, [&ran] { ran.fetch_add(1); }));
  // Keeps the holder alive through the processing, so its reference count can still be read
  // afterwards.
  smart_pointer<pred_holder_base> keep(holder);
  MSG msg{};
  // A window handle makes this a window message. It may carry the same number as a control record,
  // but the lParam must then be neither run nor released.
  msg.hwnd = reinterpret_cast<HWND>(std::intptr_t{0x1234});
  msg.message = thread_control_message;
  msg.wParam = control_run_callable;
  msg.lParam = reinterpret_cast<intptr_t>(static_cast<object*>(holder));
  EXPECT_TRUE(t->process_message(&msg));
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(holder->get_ref_count(), 1);

  // Stands for the reference a posted message carries: the count goes from 1 to 2, and processing
  // the record brings it back to 1.
  holder->add_ref();
  msg.hwnd = nullptr;
  EXPECT_TRUE(t->process_message(&msg));
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(holder->get_ref_count(), 1);
}

TEST(ThreadLoop, MessagesReachTheHandlersOfTheThreadsOwnTable) {
  class routed : public thread {
  public:
    routed() : object(nullptr), thread(nullptr) {}
    void install_message_routing(thread_startup* startup) override {
      // The base call keeps the thread's own routing; the handler is added to it rather than
      // replacing it.
      thread::install_message_routing(startup);
      add_message_handler<routed>(WM_USER + 5, this, &routed::on_user5);
    }
    void on_user5(signal_details* details) {
      std::lock_guard guard(lock);
      got.push_back(details->wparam);
      details->handled = true;
    }
    std::mutex lock;
    std::vector<uintptr_t> got;
  };
  smart_pointer<routed> t(adopt_new(new routed));
  ASSERT_TRUE(t->begin_synch());
  t->post_thread_message(WM_USER + 5, 1);
  // No handler is registered for this message, so its 9 must not appear among the values
  // collected.
  t->post_thread_message(WM_USER + 6, 9);
  t->post_thread_message(WM_USER + 5, 2);
  // Sent behind the posts, so its return also means that they have been handled.
  ASSERT_TRUE(t->send_thread_message(WM_USER + 5, 3, 0, bound));
  t->post_quit();
  ASSERT_EQ(t->wait(bound).code(), 0);
  // Read without the lock, which is fine only because the thread has ended.
  EXPECT_EQ(t->got, (std::vector<uintptr_t>{1, 2, 3}));
}

TEST(ThreadLoop, IdleMessagesAreAllButPaintAndTheirSibling) {
  auto t = make_recording();
  MSG msg{};
  // The cast gives the null a definite pointer type; a null message is answered with false.
  EXPECT_FALSE(t->is_idle_message(static_cast<const MSG*>(nullptr)));
  for (uint32 m : {15u, 0x118u}) {
    msg.message = m;
    EXPECT_FALSE(t->is_idle_message(&msg)) << m;
  }
  msg.message = WM_USER;
  EXPECT_TRUE(t->is_idle_message(&msg));
}

TEST(ThreadDependents, LinksAreKeptOnceAndNeverToNullOrSelf) {
  auto a = make_recording();
  auto b = make_recording();
  // Null and self are ignored quietly, leaving both lists empty; a thread depending on itself
  // would wait for its own end.
  a->register_dependent(nullptr);
  a->register_dependent(a.get());
  EXPECT_TRUE(a->get_dependents().is_empty());
  EXPECT_TRUE(a->get_supporters().is_empty());
  // One call links both sides: `b` becomes a dependent of `a`, and `a` a supporter of `b`.
  // Registering again adds nothing to either list.
  a->register_dependent(b.get());
  a->register_dependent(b.get());
  EXPECT_EQ(a->get_dependents().get_size(), 1);
  EXPECT_EQ(b->get_supporters().get_size(), 1);
  a->unregister_dependent(b.get());
  EXPECT_TRUE(a->get_dependents().is_empty());
  EXPECT_TRUE(b->get_supporters().is_empty());
  // With no dependents left the answer is true even with no time allowed.
  EXPECT_TRUE(a->wait_for_dependents(duration::milliseconds(0)));
}

TEST(ThreadDependents, AnEndingSupporterQuitsItsDependentsAndWaitsForThem) {
  auto supporter = make_recording();
  auto dependent = make_recording();
  ASSERT_TRUE(supporter->begin_synch());
  ASSERT_TRUE(dependent->begin_synch());
  supporter->register_dependent(dependent.get());
  supporter->post_quit();
  ASSERT_EQ(supporter->wait(bound).code(), 0);
  // The supporter ended only after its dependent had been told to quit and had unlinked itself
  // on its way out.
  EXPECT_FALSE(dependent->get_run());
  EXPECT_TRUE(dependent->get_supporters().is_empty());
  EXPECT_TRUE(supporter->get_dependents().is_empty());
  // Waited for separately, because the dependent unlinks itself before its thread has fully ended.
  EXPECT_EQ(dependent->wait(bound).code(), 0);
}

TEST(ThreadDependents, WaitingForADependentThatNeverEndsGivesUpAfterItsLimit) {
  auto supporter = make_recording();
  auto never_started = make_recording();
  // A thread that never runs never unlinks itself, so the wait below can only end by its limit.
  supporter->register_dependent(never_started.get());
  std::vector<std::string> lines;
  // The hook is a plain function pointer, so its lambda cannot capture and reaches the vector
  // through a static. The pointer is set in a separate statement because a static's initialiser
  // runs only once.
  static std::vector<std::string>* g_lines = nullptr;
  g_lines = &lines;
  set_debug_output_hook([](const char* text) { g_lines->emplace_back(text); });
  const uint64 start = get_millis();
  EXPECT_FALSE(supporter->wait_for_dependents(duration::milliseconds(600)));
  const uint64 elapsed = get_millis() - start;
  // Unhooked before `lines` goes out of scope, since the hook writes into it.
  set_debug_output_hook(nullptr);
  EXPECT_GE(elapsed, 600u);
  // One dump about every 284 ms: at 0, 284 and 568 ms within 600 ms (the last may slip past the
  // limit on a loaded machine).
  int dumps = 0;
  for (const std::string& line : lines) {
    // Searching backwards from position 0 can match only at the start of the line, which makes
    // this a prefix test.
    if (line.rfind("dependent : ", 0) == 0) {
      ++dumps;
      EXPECT_NE(line.find("recording_thread ("), std::string::npos) << line;
    }
  }
  // The third dump is due at 568 ms, only 32 ms before the limit, so it may be missed; a fourth
  // would be due at 852 ms.
  EXPECT_GE(dumps, 2);
  EXPECT_LE(dumps, 3);
  // The dependent has no exit path of its own that would remove the link, so it is removed by
  // hand.
  supporter->unregister_dependent(never_started.get());
}

TEST(ThreadLoop, QuitToAllThreadsReachesEveryRegisteredThread) {
  // The broadcasts below go to every registered thread, so threads left by earlier tests are
  // cleared out first.
  ASSERT_TRUE(wait_threads_quit(bound));
  auto a = make_recording();
  auto b = make_recording();
  ASSERT_TRUE(a->begin_synch());
  ASSERT_TRUE(b->begin_synch());
  thread::post_to_all_threads(WM_USER + 3, 0, 0);
  // The broadcast only queues its message. A send behind it returns once that thread has processed
  // both, so the order checked below is fixed before the quit goes out.
  ASSERT_TRUE(a->send_thread_message(WM_USER + 4, 0, 0, bound));
  ASSERT_TRUE(b->send_thread_message(WM_USER + 4, 0, 0, bound));
  thread::post_to_all_threads(WM_QUIT, 0, 0);
  EXPECT_EQ(a->wait(bound).code(), 0);
  EXPECT_EQ(b->wait(bound).code(), 0);
  for (recording_thread* t : {a.get(), b.get()}) {
    EXPECT_EQ(t->messages(), (std::vector<uint32>{WM_USER + 3, WM_USER + 4}));
    EXPECT_EQ(t->get_quit_count(), 1);
  }
}

TEST(ThreadEnd, ExitCodeOfTheHandleAndLaterWaitsAfterTheEnd) {
  class coded : public thread {
  public:
    coded() : object(nullptr), thread(nullptr) {}
    // Replaces the message loop, so the thread ends by itself with 7, without a quit.
    int32 run() override {
      m_exit_code = 7;
      return m_exit_code;
    }
  };
  smart_pointer<coded> t(adopt_new(new coded));
  event finished(nullptr, false, true);
  t->set_finish_event(&finished);
  ASSERT_TRUE(t->begin());
  ASSERT_EQ(t->wait(bound).code(), 0);
  // A wait of zero shows that the finish event was already set by the time the handle was
  // signalled.
  EXPECT_TRUE(finished.wait(duration::milliseconds(0)).succeeded());
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(t->get_os_handle(), &code));
  EXPECT_EQ(code, 7u);
  // The end does not close the handle under those who wait on it.
  EXPECT_EQ(t->wait(bound).code(), 0);
  EXPECT_EQ(t->wait(duration::milliseconds(0)).code(), 0);
  // The thread object is still alive here; it is the end of the thread, not the object's
  // destruction, that takes it out of the registry.
  EXPECT_FALSE(is_thread_registered(t.get()));
  EXPECT_FALSE(is_thread_id_running(t->get_os_int()));
}

TEST(ThreadEnd, AThreadThatThrowsEndsInOrderAndTheProcessGoesOn) {
  // Covers a standard exception, a framework one and the framework's exit_exception. Each must be
  // stopped within its own thread, as an exception leaving a thread's function would end the
  // process.
  auto throws_plain = fork(nullptr, [] { throw std::runtime_error("plain"); });
  auto throws_framework = fork(nullptr, [] { throw invalid_argument_exception(nullptr, "framework"); });
  auto throws_exit = fork(nullptr, [] { throw exit_exception(nullptr); });
  for (thread* t : {static_cast<thread*>(throws_plain.get()), static_cast<thread*>(throws_framework.get()),
                    static_cast<thread*>(throws_exit.get())}) {
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->wait(bound).code(), 0);
    EXPECT_TRUE(t->has_ended());
    EXPECT_FALSE(is_thread_registered(t));
  }
}

TEST(ForkingThread, RunsItsClosureAndStopsWithinAPollWhenAskedToQuit) {
  std::atomic<int> polls{0};
  std::atomic<bool> returned{false};
  // -1 means not answered yet, 0 that the raise was granted, and anything else is the error of the
  // refusal.
  std::atomic<int> raise_answer{-1};
  auto forked = fork(nullptr, [&] {
    // The body raises its own priority; without the privilege that is refused, not faked.
    raise_answer = SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST) ? 0 : static_cast<int>(GetLastError());
    // This body has no message loop, so it has to poll the run flag itself; with the 10 ms sleep a
    // quit is noticed about one pass later.
    while (thread_get_run()) {
      polls.fetch_add(1);
      Sleep(10);
    }
    returned = true;
  });
  ASSERT_TRUE(forked.is_set());
  // post_quit_thread clears the pointer it is given, so a second one is needed to wait for the
  // thread afterwards.
  smart_pointer<thread> waiter(forked.get());
  while (polls.load() == 0) Sleep(1);
  // The body stores its answer before the first poll, so once `polls` has moved the value is
  // final.
  EXPECT_TRUE(raise_answer == 0 || raise_answer == static_cast<int>(ERROR_PRIVILEGE_NOT_HELD)) << raise_answer;
  EXPECT_TRUE(post_quit_thread(forked));
  EXPECT_TRUE(forked.is_null());
  ASSERT_EQ(waiter->wait(bound).code(), 0);
  EXPECT_TRUE(returned.load());
  smart_pointer<thread> empty;
  EXPECT_TRUE(post_quit_thread(empty));
}

TEST(ForkingThread, ThreadGetRunIsTrueOffFrameworkThreads) {
  EXPECT_EQ(get_thread(), nullptr);
  // Code that loops on thread_get_run can thus also run on a thread the framework does not know,
  // where no run flag exists.
  EXPECT_TRUE(thread_get_run());
  std::atomic<bool> framework_slot{false};
  auto forked = fork(nullptr, [&] { framework_slot = get_thread() != nullptr && get_thread_app() == nullptr; });
  ASSERT_EQ(forked->wait(bound).code(), 0);
  EXPECT_TRUE(framework_slot.load());
}

TEST(GoThread, ResumeStartsItOnceAndGoRunsOnItsOwnThread) {
  class counter : public go_thread {
  public:
    // Every base named here but the direct one, go_thread, is virtual, so this class must
    // initialise them all itself.
    counter() : object(nullptr), thread(nullptr), simple_thread(nullptr), go_thread(nullptr) {}
    void go() override { where = GetCurrentThreadId(); }
    std::atomic<uint32> where{0};
  };
  smart_pointer<counter> t(adopt_new(new counter));
  EXPECT_EQ(t->m_simple_value, 0xE880);
  ASSERT_TRUE(t->resume());
  // resume starts the thread, and a second call is refused in the same way as a second begin.
  EXPECT_THROW(t->resume(), invalid_argument_exception);
  ASSERT_EQ(t->wait(bound).code(), 0);
  // The id noted inside go matches the one the framework holds, which proves that go ran on the
  // new thread.
  EXPECT_EQ(t->where.load(), t->get_os_int());
  EXPECT_NE(t->where.load(), GetCurrentThreadId());
}

TEST(ThreadShutdown, WaitsAnswerAtOnceWithoutThreadsAndGiveUpOnThreadsThatIgnoreQuit) {
  // With no framework thread left (earlier tests' tool threads are asked to go here).
  ASSERT_TRUE(wait_threads_quit(duration::milliseconds(10000)));
  ASSERT_EQ(get_thread_count(), 0);
  ASSERT_TRUE(wait_other_threads_end(nullptr, duration::milliseconds(10000)));
  thread* empty = nullptr;
  EXPECT_TRUE(post_quit_thread(empty));
  EXPECT_TRUE(finish_thread_and_wait(empty, bound));

  // Only this event ends the stubborn thread; a quit message is merely counted.
  event release(nullptr, false, true);
  std::atomic<int> quits_seen{0};
  auto stubborn = fork(nullptr, [&] {
    // Ignores its run flag until released.
    while (!release.wait(duration::milliseconds(5)).succeeded()) {
      MSG msg{};
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message == WM_QUIT) quits_seen.fetch_add(1);
    }
  });
  // Keeps the thread object available for the last wait, after the thread has left the registry.
  smart_pointer<thread> keep(stubborn.get());
  EXPECT_EQ(get_thread_count(), 1);
  // With passes at about 0, 100, 200 and 300 ms, this wait alone asks four times, which is the
  // minimum checked below.
  EXPECT_FALSE(wait_threads_quit(duration::milliseconds(350)));
  EXPECT_FALSE(wait_other_threads_end(nullptr, duration::milliseconds(350)));
  // Asked again on every pass, about every 100 ms.
  EXPECT_GE(quits_seen.load(), 4);
  release.set_event();
  // The closure refers to `release` and `quits_seen`, so the thread has to be gone before they go
  // out of scope.
  EXPECT_TRUE(wait_threads_quit(duration::milliseconds(10000)));
  EXPECT_EQ(keep->wait(bound).code(), 0);
  EXPECT_EQ(get_thread_count(), 0);
}

TEST(ThreadShutdown, ModuleEndAsksRunningThreadsToQuitAndWaitsForThem) {
  // Tool threads of earlier tests end on their own; none may be left for the count below.
  ASSERT_TRUE(wait_threads_quit(bound));
  ASSERT_TRUE(module_init());
  auto t = make_recording();
  ASSERT_TRUE(t->begin_synch());
  EXPECT_EQ(get_thread_count(), 1);
  module_term();
  // The module end returned only after the thread had gone.
  EXPECT_TRUE(t->has_ended());
  EXPECT_EQ(get_thread_count(), 0);
  // The test's own reference keeps the thread object and its handle usable after the module end.
  EXPECT_EQ(t->wait(bound).code(), 0);
}

}  // namespace
