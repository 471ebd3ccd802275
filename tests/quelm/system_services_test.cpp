// The system's parser factory and its plain thread start.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "multithreading/thread.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_sync.h"
#include "quelm/application.h"
#include "quelm/hilite_parser.h"
#include "quelm/thread_utilities.h"

namespace {

// A type of its own, so that a dynamic_cast can prove the parser came from the registered
// function.
class counted_parser : public hilite::Parser {
public:
  explicit counted_parser(quelm::application* app) : object(app), hilite::Parser(app) {}
};

hilite::Parser* make_counted_parser(quelm::application* app) { return adopt_new(new counted_parser(app)); }

TEST(SystemServices, TheParserFactoryIsMadeOnceAndAnswersOnlyRegisteredLanguages) {
  quelm::system system;
  hilite::ParserFactory* factory = system.get_parser_factory();
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(system.get_parser_factory(), factory);
  EXPECT_EQ(factory->get_parser("cpp"), nullptr);
  EXPECT_EQ(factory->get_parser(nullptr), nullptr);
  factory->register_parser("cpp", &make_counted_parser);
  EXPECT_TRUE(factory->has_parser("cpp"));
  // Language names are matched with their case.
  EXPECT_FALSE(factory->has_parser("CPP"));
  smart_pointer<hilite::Parser> parser(factory->get_parser("cpp"));
  EXPECT_NE(dynamic_cast<counted_parser*>(parser.get()), nullptr);
  // One parser per language and system: a second request shares the first.
  EXPECT_EQ(factory->get_parser("cpp"), parser.get());
  // Registering null withdraws the language, even though a parser for it was already made and is
  // still held here.
  factory->register_parser("cpp", nullptr);
  EXPECT_EQ(factory->get_parser("cpp"), nullptr);
}

class flag_thread : public ::thread {
public:
  int32 main() override {
    ran.store(true);
    return 0;
  }
  // Written on the started thread and read on the test thread, hence atomic.
  std::atomic<bool> ran{false};
};

TEST(SystemServices, BeginThreadRunsTheThreadsMainOnASystemThread) {
  quelm::system system;
  flag_thread work;
  EXPECT_EQ(system.begin_thread(nullptr), nullptr);
  HANDLE handle = system.begin_thread(&work);
  ASSERT_NE(handle, nullptr);
  // The wait must end before work leaves scope, since the thread runs on that local object. The
  // caller then closes the handle it was given.
  EXPECT_EQ(WaitForSingleObject(handle, 20000), WAIT_OBJECT_0);
  CloseHandle(handle);
  EXPECT_TRUE(work.ran.load());
}

}  // namespace

namespace {

// A main thread's start: the hook with 0, the value kept, the thread registered as main, then
// pre-run and main; a failed pre-run answers the exit code.
struct starting_app : quelm::application {
  std::vector<std::string> steps;
  bool pre_run_answer = true;
  void on_main_thread_start(int64 argument) override { steps.push_back("hook " + std::to_string(argument)); }
  bool pre_run() override {
    // Recording the main thread value here shows that it was already stored when pre_run is
    // called.
    steps.push_back("pre_run " + std::to_string(get_main_thread_value()));
    if (!pre_run_answer) set_exit_code(-9);
    return pre_run_answer;
  }
  int32 main() override {
    steps.push_back("main");
    return 7;
  }
};

TEST(MainThreadStart, HookValueRegistrationThenPreRunAndMain) {
  // main_thread_start registers the runner as the process's main thread, so the earlier
  // registration is saved here and put back at the end for the tests that follow.
  void* const previous = quelm::get_main_thread();
  const uint32 previous_id = quelm::get_main_thread_id();
  for (const bool pre_run_answer : {true, false}) {
    starting_app app;
    app.pre_run_answer = pre_run_answer;
    int32 answer = 0;
    uint32 thread_id = 0;
    std::thread runner([&] {
      thread_id = GetCurrentThreadId();
      answer = quelm::main_thread_start(&app, 42);
    });
    runner.join();
    // The registration outlasts the thread: the runner has already been joined, and its id is
    // still the one answered.
    EXPECT_EQ(quelm::get_main_thread_id(), thread_id);
    if (pre_run_answer) {
      EXPECT_EQ(answer, 7);
      // The 42 passed in reaches pre_run as the stored value, while the hook is given 0.
      EXPECT_EQ(app.steps, (std::vector<std::string>{"hook 0", "pre_run 42", "main"}));
    } else {
      EXPECT_EQ(answer, -9);
      // A refused pre_run skips main, and the answer is the -9 that pre_run set as the exit code.
      EXPECT_EQ(app.steps, (std::vector<std::string>{"hook 0", "pre_run 42"}));
    }
  }
  // Without an application nothing can run, and the answer is -1.
  EXPECT_EQ(quelm::main_thread_start(nullptr, 1), -1);
  quelm::set_main_thread(previous, previous_id);
}

}  // namespace
