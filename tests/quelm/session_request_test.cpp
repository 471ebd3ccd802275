// The session's handling of a create request: which of the applications it names start, and
// who receives it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object_model/module.h"
#include "quelm/command_line.h"
#include "quelm/session.h"

namespace {

// Records the starts asked of it; ids in `refused` start nothing.
struct recording_session : quelm::session {
  std::vector<std::string> started;
  std::vector<std::string> refused;
  std::vector<smart_pointer<quelm::application>> made;
  quelm::application* start_application(const char* app_type, const char* app_id, create*) override {
    const std::string id = app_id;
    started.push_back(std::string(app_type) + ":" + id);
    for (const std::string& r : refused)
      if (r == id) return nullptr;
    made.emplace_back(adopt_new(new quelm::application()));
    made.back()->app_id = app_id;
    return made.back().get();
  }
};

struct session_request : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(module_init());
    session = adopt_new(new recording_session());
  }
  void TearDown() override {
    session.release();
    module_term();
  }
  smart_pointer<create> request(const char* arguments) {
    smart_pointer<create> made(adopt_new(new create(session.get())));
    made->line().parse_arguments(string(arguments));
    session->request(made);
    return made;
  }
  smart_pointer<recording_session> session;
};

TEST_F(session_request, TheApplicationsARequestNamesStartInOrder) {
  const struct {
    const char* arguments;
    const char* application;  // the request's own application id, when set apart from "app"
    std::vector<std::string> started;
  } cases[] = {
      {"tool : app=app/a", nullptr, {"application:app/a"}},
      {"tool : app=app/a app_type=service", nullptr, {"service:app/a"}},
      // A list of several starts its first alone.
      {"tool : app=app/a app=app/b", nullptr, {"application:app/a"}},
      {"tool : app=app/orvane/pelbrook", nullptr, {"application:app/orvane/pelbrook"}},
      // The request's own application joins the list behind the ones named.
      {"tool : app=app/a", "app/d", {"application:app/a", "application:app/d"}},
      // "krennet" stands for the session's start application, else for nothing; named in the
      // list it ends the starts.
      {"tool : session_start=app/c app_type=simple", "krennet", {"simple:app/c"}},
      {"tool : app=krennet session_start=app/c", nullptr, {}},
      {"tool : app=krennet", nullptr, {}},
      // "session" is passed over.
      {"tool : app=session", "app/e", {"application:app/e"}},
  };
  for (const auto& c : cases) {
    session->started.clear();
    smart_pointer<create> made(adopt_new(new create(session.get())));
    made->line().parse_arguments(string(c.arguments));
    if (c.application != nullptr) made->line().app = c.application;
    session->request(made);
    EXPECT_EQ(session->started, c.started) << c.arguments;
  }
}

TEST_F(session_request, EachStartedApplicationReceivesTheRequestAndIsTheLastStarted) {
  smart_pointer<create> pending = request("tool : app=app/a theme=dark");
  ASSERT_EQ(session->made.size(), 1u);
  EXPECT_EQ(session->last_started_application, session->made[0].get());
  EXPECT_TRUE(session->made[0]->get_command_thread()->has_property("theme"));
  EXPECT_TRUE(pending->line().ready.wait(duration::milliseconds(0)).succeeded());
  // A refused start ends the loop and changes nothing more.
  session->refused = {"app/b"};
  request("tool : app=app/b");
  EXPECT_EQ(session->last_started_application, session->made[0].get());
}

TEST_F(session_request, ARequestWithoutApplicationOrFilesOnlyKeepsItsFilesAndPlatformChoice) {
  request("tool : app=app/a");
  quelm::application* first = session->last_started_application;
  session->started.clear();
  request("tool : mode=edit");
  EXPECT_TRUE(session->started.empty());
  EXPECT_EQ(session->last_started_application, first);
  EXPECT_FALSE(first->get_command_thread()->has_property("mode"));
  EXPECT_EQ(session->not_client_only, 0);
  // Files with nobody to open them go to the application started last.
  request("tool notes.txt : mode=view");
  EXPECT_TRUE(session->started.empty());
  EXPECT_TRUE(first->get_command_thread()->has_property("mode"));
  EXPECT_STREQ(session->request_files.get_string().c_str(), "notes.txt");
}

TEST_F(session_request, APlatformRequestThatIsNotForAClientOnlyIsNoted) {
  request("tool : show_platform=2");
  EXPECT_EQ(session->not_client_only, 0);
  request("tool : show_platform=1");
  EXPECT_EQ(session->not_client_only, 1);
  // Without show_platform the mark stays.
  request("tool : app=app/a");
  EXPECT_EQ(session->not_client_only, 1);
  session->not_client_only = 0;
  request("tool : show_platform=1 client_only=1");
  EXPECT_EQ(session->not_client_only, 0);
  // The session's own keys count too: it has seen "client_only" now.
  request("tool : show_platform=1");
  EXPECT_EQ(session->not_client_only, 0);
}

}  // namespace
