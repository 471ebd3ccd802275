// An application's life: pre-run with its once-guarded steps and trace lines, the run loop with
// its exception policy and bounded restarts, and an exit that runs once.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "multithreading/signal.h"
#include "multithreading/signalizable.h"
#include "object_model/exception/exception.h"
#include "object_model/module.h"
#include "quelm/application.h"
#include "quelm/session.h"
#include "quelm/session_sockets.h"
#include "streams/plain_text_stream_log_line.h"
#include "text/string_table.h"
#include "values/datetime.h"

namespace {

// Guards g_lines, which capture fills from whichever thread writes debug output, while saw and
// position search it from the test. std::mutex is not recursive, so a thread holding it must not
// write debug output: capture would try to lock it again. That is why the tests hold it only in
// short scopes.
std::mutex g_lines_lock;
std::vector<std::string> g_lines;
void capture(const char* text) {
  std::lock_guard hold(g_lines_lock);
  g_lines.emplace_back(text);
}

// Debug output captured for the test, the module started around it.
struct life : ::testing::Test {
  // The hook is installed after module_init, so the lines of the module's own start are not
  // captured. Clearing the list drops what an earlier test left.
  void SetUp() override {
    ASSERT_TRUE(module_init());
    previous = get_debug_output_hook();
    set_debug_output_hook(&capture);
    std::lock_guard hold(g_lines_lock);
    g_lines.clear();
  }
  // Undoes SetUp in reverse: the earlier hook is back before the module ends, so the lines of that
  // end go there.
  void TearDown() override {
    set_debug_output_hook(previous);
    module_term();
  }
  static bool saw(const std::string& part) {
    std::lock_guard hold(g_lines_lock);
    for (const std::string& line : g_lines) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
  // Gives the index of the first line containing the part, so two indices can be compared for
  // order. A missing line gives npos, the largest size_t, which would pass as "later than
  // everything"; tests must rule it out before they trust a comparison.
  static std::size_t position(const std::string& part) {
    std::lock_guard hold(g_lines_lock);
    for (std::size_t i = 0; i < g_lines.size(); ++i) {
      if (g_lines[i].find(part) != std::string::npos) return i;
    }
    return std::string::npos;
  }
  debug_output_function previous = nullptr;
};

TEST_F(life, ATraceLineIsHandedToTheTraceOutputOnceWhenItsStreamEnds) {
  {
    plain_text_stream_log_line line(2, "app::run", "worker", 7);
    line.write(string("app::run starting"));
    EXPECT_FALSE(saw("starting"));  // nothing before the end of the statement
  }
  std::lock_guard hold(g_lines_lock);
  std::vector<std::string> ours;
  // Other debug output may be in the list too, so the test picks its own line by "worker(7)", made
  // from the name and number given to the stream.
  for (const std::string& line : g_lines) {
    if (line.find("worker(7)") != std::string::npos) ours.push_back(line);
  }
  ASSERT_EQ(ours.size(), 1u);
  // The error level's letter, then the line: the function's name taken off the text.
  EXPECT_EQ(ours[0].substr(0, 4), "-E- ");
  // "app::run starting" loses the function name "app::run", which leaves " starting" with its
  // leading space; the quoted name and number and a newline follow.
  EXPECT_TRUE(ours[0].ends_with(" starting, \"worker(7)\"\n")) << ours[0];
}

// Setting hook_answer to false makes the process initialisation fail, and hooks tells how often
// that step really ran.
struct counting_app : quelm::application {
  int hooks = 0;
  int quits = 0;
  bool hook_answer = true;
  bool initialize1_hook() override {
    ++hooks;
    return hook_answer;
  }
  // The base must still be called, since counting alone would not end the run.
  bool post_quit() override {
    ++quits;
    return quelm::application::post_quit();
  }
};

TEST_F(life, AStartedApplicationRunsItsStepsInOrderAndEndsOnQuit) {
  smart_pointer<counting_app> app(adopt_new(new counting_app()));
  app->app_id = "app/test.life::x:y";
  app->app_name = "quelm_life_test";
  ASSERT_TRUE(app->begin_synch());
  app->post_quit();
  app->wait(duration::milliseconds(20000));
  EXPECT_TRUE(app->exit_done);
  EXPECT_EQ(app->hooks, 1);
  // "::" becomes "-", a lone ":" and "." become "_", and "/" stays. The double colon has to be
  // taken before the single one, or "life::x" would give two underscores.
  EXPECT_STREQ(app->flat_name.c_str(), "app/test_life-x_y");
  const std::size_t pre = position("quelm::application::pre_run; start ");
  const std::size_t start = position("quelm::application::application_pre_run; start ");
  const std::size_t init = position("quelm::application::process_initialize; end ");
  const std::size_t run = position("quelm::application::on_run; start 0");
  // Each position is checked against npos first, because a missing line would otherwise satisfy
  // some of the comparisons below.
  ASSERT_NE(pre, std::string::npos);
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(init, std::string::npos);
  ASSERT_NE(run, std::string::npos);
  EXPECT_LT(pre, start);
  EXPECT_LT(start, init);
  EXPECT_LT(init, run);
  EXPECT_TRUE(saw("quelm::application::application_pre_run; end 0"));
  EXPECT_FALSE(saw("application::main on_run termination failure"));
}

class kind_listener : virtual public signalizable {
public:
  std::mutex lock;
  std::vector<int> kinds;
  // Details of another type cast to null and are skipped. The lock is needed because the signal
  // can arrive on the application's thread while the list belongs to the test.
  void on_signal(signal_details* details) {
    auto* life_details = dynamic_cast<quelm::application_life_details*>(details);
    if (life_details == nullptr) return;
    std::lock_guard hold(lock);
    kinds.push_back(life_details->kind);
  }
};

TEST_F(life, TheApplicationSignalTellsEveryStepOfTheLifeInOrder) {
  kind_listener listener;
  smart_pointer<counting_app> app(adopt_new(new counting_app()));
  app->app_id = "app/test.kinds";
  app->app_name = "quelm_life_kinds_test";
  // Connected before the start, or the first kinds would be missed. The listener is declared ahead
  // of the application's pointer and so is destroyed after it.
  app->m_psignal->connect(&listener, &kind_listener::on_signal);
  ASSERT_TRUE(app->begin_synch());
  app->post_quit();
  app->wait(duration::milliseconds(20000));
  ASSERT_TRUE(app->exit_done);
  std::lock_guard hold(listener.lock);
  // process_initialize, initialize1, initialize2, initialize3, the run, the exit.
  EXPECT_EQ(listener.kinds, (std::vector<int>{5, 0, 1, 2, 4, 7}));
}

TEST_F(life, AFailedProcessInitialisationIsRememberedAndNotRetried) {
  counting_app app;
  app.hook_answer = false;
  EXPECT_LT(app.application_pre_run(), 0);
  EXPECT_EQ(app.get_exit_code(), -1);
  EXPECT_TRUE(saw("quelm::application::process_initialize; failure 2"));
  EXPECT_TRUE(saw("quelm::application::application_pre_run; end failure -1"));
  {
    // Emptied so that the last check sees only the second call's lines. The scope frees the lock
    // before that call, whose output would need it.
    std::lock_guard hold(g_lines_lock);
    g_lines.clear();
  }
  // The second call answers from the remembered failure: the hook count stays at 1 and no trace
  // line is written.
  EXPECT_FALSE(app.process_initialize());
  EXPECT_EQ(app.hooks, 1);
  EXPECT_FALSE(saw("process_initialize"));
}

// Every run throws. With marked set, the exception also carries both flags, which have to be set
// before the throw because throwing copies the local object.
struct failing_run : quelm::application {
  int runs = 0;
  bool marked = false;
  int32 run() override {
    ++runs;
    simple_exception e(this, "run failed");
    if (marked) {
      e.explicitly_handled = true;
      e.should_continue = true;
    }
    throw e;
  }
};

TEST_F(life, ARunThatKeepsFailingIsRestartedABoundedNumberOfTimes) {
  failing_run app;
  app.run_restart_limit = 5;
  EXPECT_EQ(app.on_run(), 0);
  // One first run plus the 5 restarts allowed by the limit makes 6. Even then on_run answers 0.
  EXPECT_EQ(app.runs, 6);
  // The exit step ended it.
  EXPECT_TRUE(app.exit_done);
}

TEST_F(life, AFailureMarkedHandledWithContinueEndsTheRunAtOnce) {
  failing_run app;
  app.marked = true;
  app.on_run();
  EXPECT_EQ(app.runs, 1);
}

// True lets on_run start another run and false ends it. Only handled together with continue gives
// false for a simple_exception; handled without continue still restarts, as an unmarked one does.
TEST_F(life, TheRunExceptionPolicy) {
  quelm::application app;
  simple_exception plain(&app, "plain");
  EXPECT_TRUE(app.on_run_exception(plain));
  simple_exception handled(&app, "handled");
  handled.explicitly_handled = true;
  handled.should_continue = false;
  EXPECT_TRUE(app.on_run_exception(handled));
  handled.should_continue = true;
  EXPECT_FALSE(app.on_run_exception(handled));
  // A not_installed ends the run without any flag set.
  not_installed missing(&app, "stage", "installed", "application", "x", "en", "_std");
  EXPECT_FALSE(app.on_run_exception(missing));
}

class exit_listener : virtual public signalizable {
public:
  int exits = 0;
  void on_signal(signal_details* details) {
    auto* life_details = dynamic_cast<quelm::application_life_details*>(details);
    if (life_details != nullptr && life_details->kind == quelm::application_signal_exit) ++exits;
  }
};

// Counts the request without passing it to the base, so no real quit is posted.
struct counting_system : quelm::system {
  int quits = 0;
  bool post_quit() override {
    ++quits;
    return true;
  }
};

TEST_F(life, TheSystemsExitRunsItsApplicationPartOnce) {
  counting_system system;
  // With both waits at zero the exit does not hold up the test for threads or sessions.
  system.exit_thread_wait_ms = 0;
  system.exit_session_wait_ms = 0;
  exit_listener listener;
  system.m_psignal->connect(&listener, &exit_listener::on_signal);
  EXPECT_EQ(system.exit_application(), 0);
  // The second call also answers 0, but the counts below stay at 1: it sends no further exit
  // signal and posts no further quit.
  EXPECT_EQ(system.exit_application(), 0);
  EXPECT_EQ(listener.exits, 1);
  EXPECT_EQ(system.quits, 1);
  EXPECT_EQ(system.datetime(), nullptr);
  EXPECT_EQ(system.log(), nullptr);
}

// A session whose socket department fails one of its start-up steps.
struct failing_sockets : ::sockets::sockets {
  explicit failing_sockets(int step) : failing_step(step) {}
  // The && skips the base step when this is the one chosen to fail, so the failure comes before
  // any real work of that step.
  bool initialize1() override { return failing_step != 1 && ::sockets::sockets::initialize1(); }
  bool initialize() override { return failing_step != 2 && ::sockets::sockets::initialize(); }
  int failing_step;
};
// failing_step picks the department: 0 gives the real one, 1 and 2 give one that fails in
// initialize1 or initialize, and 3 gives none at all. made counts the requests, including those
// answered with null.
struct socket_session : quelm::session {
  int failing_step = 0;
  int made = 0;
  ::sockets::sockets* create_sockets_department() override {
    ++made;
    if (failing_step == 3) return nullptr;
    return failing_step == 0 ? quelm::session::create_sockets_department()
                             : adopt_new(new failing_sockets(failing_step));
  }
};

TEST_F(life, ASessionStartsWithATextContextAndItsSocketDepartment) {
  smart_pointer<socket_session> session(adopt_new(new socket_session()));
  ASSERT_TRUE(session->process_initialize());
  const std::size_t start = position("quelm::session::process_initialize; start ");
  const std::size_t own = position("quelm::application::process_initialize; end ");
  const std::size_t context = position("quelm::session::process_initialize; ok 2");
  // "ok 4" is also part of "ok 4.1", so this finds whichever comes first. If the plain "ok 4" line
  // were missing, first and second would be equal and the strict comparison below would fail.
  const std::size_t first = position("quelm::session::process_initialize; ok 4");
  const std::size_t second = position("quelm::session::process_initialize; ok 4.1");
  const std::size_t end = position("quelm::session::process_initialize; end ");
  // Checking the last line is enough: each earlier position must be smaller than the next, so none
  // of them can be npos.
  ASSERT_NE(end, std::string::npos);
  EXPECT_LT(start, own);
  EXPECT_LT(own, context);
  EXPECT_LT(context, first);
  EXPECT_LT(first, second);
  EXPECT_LT(second, end);
  ASSERT_NE(session->get_text_context(), nullptr);
  ASSERT_NE(session->get_sockets(), nullptr);
  EXPECT_TRUE(session->get_sockets()->is_ready());
  // The low byte is the major version and the high byte the minor one, so 0x0101 is Winsock 1.1.
  EXPECT_EQ(session->get_sockets()->winsock_data().wVersion, 0x0101);
  EXPECT_EQ(session->get_sockets()->get_app(), session.get());
  // Another start makes a new text context and keeps the department.
  ::sockets::sockets* department = session->get_sockets();
  ASSERT_TRUE(session->process_initialize());
  EXPECT_EQ(session->get_sockets(), department);
  EXPECT_EQ(session->made, 1);
}

TEST_F(life, ASessionWhoseSocketsCannotStartSaysWhichStepFailed) {
  const struct {
    int failing_step;
    const char* line;
  } cases[] = {{1, "quelm::session::process_initialize; failure 4"},
               {2, "quelm::session::process_initialize; failure 4.1"},
               {3, "quelm::session::process_initialize; failure 4"}};
  for (const auto& c : cases) {
    {
      // Emptied for each case, since the first and third expect the same line and an old one would
      // satisfy the later case.
      std::lock_guard hold(g_lines_lock);
      g_lines.clear();
    }
    smart_pointer<socket_session> session(adopt_new(new socket_session()));
    session->failing_step = c.failing_step;
    EXPECT_FALSE(session->process_initialize()) << c.failing_step;
    EXPECT_TRUE(saw(c.line)) << c.failing_step;
    EXPECT_FALSE(saw("quelm::session::process_initialize; end ")) << c.failing_step;
    EXPECT_NE(session->get_text_context(), nullptr);  // made before the failing step
  }
}

}  // namespace
