// The system's routing: the process command line as the first request, requests handed to their
// session, the finishing of the session's applications and the decision to quit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object_model/module.h"
#include "platform/user/window.h"
#include "filesystem/path.h"
#include "quelm/command_line.h"
#include "quelm/session.h"
#include "text/escape.h"
#include "values/datetime.h"

namespace {

// Feeds command lines to a system and checks what its session receives, then checks when the
// system decides to quit. Requests enter through process_init_main_data or request_command_line
// and go on to the session in m_psession; without one they end the process, unless requests are
// being held. check_quit and finish_applications look at the applications listed in the session
// and end in post_quit, which is only counted here. The message box hook is one setting for the
// whole process, so a test that changes it puts it back.
int routing_quiet_box(HWND, const char*, const char*, UINT) { return IDOK; }

// Applications the session cannot make answer with a box: the test's boxes stay quiet.
struct routing : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(module_init());
    // Installing a hook returns the one it replaces; it is kept so that TearDown can restore it
    // for later tests.
    previous = platform::set_message_box_hook(&routing_quiet_box);
  }
  void TearDown() override {
    platform::set_message_box_hook(previous);
    module_term();
  }
  platform::message_box_hook previous = nullptr;
};

// Counts the quits and process ends without carrying them out, so the test process survives and
// can check how often and with what code they were asked for.
struct quitting_system : quelm::system {
  int quits = 0;
  int ended = 0;
  int32 end_code = 0;
  bool post_quit() override {
    ++quits;
    return true;
  }
  void end_process(int32 code) override {
    ++ended;
    end_code = code;
  }
};

std::string last_text(quelm::application& app) {
  auto* line = app.get_command_thread()->last_command_line.get();
  return line != nullptr ? std::string(line->text.c_str()) : std::string("<none>");
}

TEST_F(routing, TheProcessCommandLineIsPostedUnlessItOnlyNamesKrennet) {
  // Naming krennet alone posts nothing. With show_platform only that key is posted, without the
  // program's name. An install key or a file name makes the whole line go through unchanged.
  const struct {
    const char* line;
    const char* posted;
  } cases[] = {
      {"saver.exe", "saver.exe"},
      {"saver.exe : app=krennet", "<none>"},
      {"saver.exe : app=krennet show_platform=1", " : show_platform=1"},
      {"saver.exe : app=krennet install", "saver.exe : app=krennet install"},
      {"saver.exe notes.txt : app=krennet", "saver.exe notes.txt : app=krennet"},
  };
  for (const auto& c : cases) {
    quitting_system sys;
    quelm::session session;
    sys.m_psession = &session;
    quelm::main_init_data data;
    data.command_line = c.line;
    // The answer is true even for the row that posts nothing.
    EXPECT_TRUE(sys.process_init_main_data(&data)) << c.line;
    // The request joined the system's keys and went on to the session.
    EXPECT_EQ(last_text(session), c.posted) << c.line;
    EXPECT_EQ(last_text(sys), c.posted) << c.line;
  }
  quitting_system sys;
  quelm::session session;
  sys.m_psession = &session;
  quelm::main_init_data data;
  data.command_line = "saver.exe : version=1.2.3 app=app/x";
  EXPECT_TRUE(sys.process_init_main_data(&data));
  EXPECT_STREQ(sys.get_install_version().c_str(), "1.2.3");
  EXPECT_TRUE(session.get_command_thread()->has_property("app"));
  EXPECT_EQ(sys.ended, 0);
}

std::string g_startup_caption;
int record_startup_caption(HWND, const char*, const char* caption, UINT) {
  g_startup_caption = caption;
  return IDOK;
}

TEST_F(routing, ARequestWithoutASessionEndsTheProcessAfterTheStartupErrorBox) {
  quitting_system sys;
  platform::message_box_hook previous = platform::set_message_box_hook(&record_startup_caption);
  // No session is set and requests are not held, so this ends the process at once with code -17.
  sys.request_command_line("saver.exe : app=app/x");
  platform::set_message_box_hook(previous);
  EXPECT_EQ(sys.ended, 1);
  EXPECT_EQ(sys.end_code, -17);
  EXPECT_EQ(g_startup_caption, "Startup Error");
}

struct routing_service_app : quelm::application {
  bool is_service() override { return true; }
};

TEST_F(routing, CheckQuitCountsOnlyApplicationsThatAreNoSessionSystemOrUnaskedService) {
  quitting_system sys;
  quelm::session session;
  sys.m_psession = &session;
  // The system and the session stand in the list themselves. If they were counted, quits could not
  // reach 1 below.
  session.add_application(&sys);
  session.add_application(&session);
  sys.check_quit();
  EXPECT_EQ(sys.quits, 0);  // the system keeps running
  // Nothing else changes between the two calls, so this flag alone held back the first quit.
  sys.keep_running = false;
  sys.check_quit();
  EXPECT_EQ(sys.quits, 1);

  routing_service_app service;
  service.app_id = "app/svc";
  session.add_application(&service);
  sys.check_quit();
  EXPECT_EQ(sys.quits, 2);  // a service nobody asked for does not hold the process
  // Naming the service's id under app makes it a service that was asked for, so it now holds the
  // process and the count stays at 2.
  sys.command_line_properties()["app"] = var(string("app/svc"));
  sys.check_quit();
  EXPECT_EQ(sys.quits, 2);
  quelm::application plain;
  // The service gives way to a plain application, which holds the process without being named by a
  // request.
  session.remove_application(&service);
  session.add_application(&plain);
  sys.check_quit();
  EXPECT_EQ(sys.quits, 2);
}

struct answering_app : quelm::application {
  bool answer = true;
  bool on_request_query() override { return answer; }
};

TEST_F(routing, FinishingAsksEveryApplicationThenTellsEachToQuit) {
  // In the second round first still answers true and only second refuses: one refusal is enough to
  // prevent the quit, and first is then not told to quit either.
  for (const bool answer : {true, false}) {
    quitting_system sys;
    // Polls of 5 ms with a limit of 2000 leave the two threads about ten seconds to answer.
    sys.finish_poll_ms = 5;
    sys.finish_poll_limit = 2000;
    quelm::session session;
    sys.m_psession = &session;
    smart_pointer<answering_app> first(adopt_new(new answering_app()));
    smart_pointer<answering_app> second(adopt_new(new answering_app()));
    first->app_name = "quelm_routing_first";
    second->app_name = "quelm_routing_second";
    // Set before begin_synch, so the answer is in place before the application runs and can be
    // asked.
    second->answer = answer;
    ASSERT_TRUE(first->begin_synch());
    ASSERT_TRUE(second->begin_synch());
    session.add_application(first);
    session.add_application(second);
    first->request_flags[2].store(0);
    sys.finish_applications();
    EXPECT_EQ(sys.quits, answer ? 1 : 0) << answer;
    EXPECT_EQ(first->request_flags[2].load(), answer ? 1 : 0) << answer;
    // After a refusal both applications are still running; without these calls the waits below
    // would run out.
    if (!answer) {
      first->post_quit();
      second->post_quit();
    }
    EXPECT_TRUE(first->wait(duration::milliseconds(20000)).succeeded());
    EXPECT_TRUE(second->wait(duration::milliseconds(20000)).succeeded());
  }

  // An application that never answers: the polls run out and the system does not quit.
  quitting_system sys;
  // No pause and three polls keep this case short. silent is never started, so no answer can
  // arrive.
  sys.finish_poll_ms = 0;
  sys.finish_poll_limit = 3;
  quelm::session session;
  sys.m_psession = &session;
  quelm::application silent;
  session.add_application(&silent);
  sys.finish_applications();
  EXPECT_EQ(sys.quits, 0);
}

}  // namespace

namespace {

TEST_F(routing, SystemQueriesAndItsSession) {
  quelm::system sys;
  EXPECT_STREQ(sys.get_configuration().c_str(), "stage");
  sys.set_configuration("release");
  EXPECT_STREQ(sys.get_configuration().c_str(), "release");
  // A null configuration brings back the default "stage" rather than being kept as a value.
  sys.set_configuration(nullptr);
  EXPECT_STREQ(sys.get_configuration().c_str(), "stage");
  EXPECT_STREQ(sys.get_platform().c_str(), "x86");
  sys.set_platform("amd64");
  EXPECT_STREQ(sys.get_platform().c_str(), "amd64");
  ::mutex* weather = sys.get_weather_city_mutex();
  ASSERT_NE(weather, nullptr);
  // The same pointer comes back, so callers that lock it share one mutex.
  EXPECT_EQ(sys.get_weather_city_mutex(), weather);
  EXPECT_FALSE(sys.get_user_name().is_empty());
  EXPECT_STREQ(sys.get_latest_build_number("stage").c_str(), "offline");
  EXPECT_TRUE(sys.get_default_path(&sys).str().is_empty());
  EXPECT_STREQ(sys.url_encode("a b&c").c_str(), ::url_encode("a b&c").c_str());
  // The list starts with an entry, so an empty result shows that get_applications replaces the
  // contents and does not append.
  std::vector<quelm::application*> listed{&sys};
  sys.get_applications(listed);
  EXPECT_TRUE(listed.empty());

  // The session the system makes is made once and reaches the system.
  EXPECT_TRUE(sys.initialize_session());
  quelm::session* made = sys.get_session(0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->get_system(), &sys);
  // A second call also succeeds but leaves the first session in place: the lookups below return
  // the same pointer, for index 3 as for index 0.
  EXPECT_TRUE(sys.initialize_session());
  EXPECT_EQ(sys.get_session(3), made);
  EXPECT_EQ(sys.get_session(3), made);
}

}  // namespace

namespace {

TEST_F(routing, ARequestOfTheStartUpWaitsForTheSession) {
  quitting_system sys;
  // While this is set, a request that finds no session is kept instead of ending the process.
  sys.m_hold_requests = true;
  sys.request_command_line("saver.exe : app=krennet install");
  EXPECT_EQ(sys.ended, 0);
  quelm::session session;
  // The session has to be in place before the release, which passes the kept request on to it.
  sys.m_psession = &session;
  sys.release_held_requests();
  EXPECT_EQ(last_text(session), "saver.exe : app=krennet install");
  EXPECT_EQ(sys.ended, 0);
}

}  // namespace
