// What a session does when making an application fails: the system's handler is asked first
// (its installation gate for an application that is not installed), then the session's, and
// the requester ends when neither takes the failure.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "filesystem/dir_system.h"
#include "object_model/exception/exception.h"
#include "object_model/module.h"
#include "quelm/session.h"

namespace {

// A system whose handler and installation gate are watched: the handler answers `takes` when
// set, else the framework's own answer; the gate is the framework's, its launch only noted.
struct watched_system : quelm::system {
  bool on_run_exception(::exception::exception& e) override {
    calls.push_back("system");
    return takes >= 0 ? takes != 0 : quelm::system::on_run_exception(e);
  }
  bool check_install(not_installed& request) override {
    gate_ids.emplace_back(request.m_idn.c_str());
    return quelm::system::check_install(request);
  }
  int32 desktop_launch(quelm::application*, const char* command, int32, int32) override {
    launches.emplace_back(command != nullptr ? command : "");
    return 0;
  }
  int takes = -1;
  std::vector<std::string>& calls;
  std::vector<std::string> gate_ids;
  std::vector<std::string> launches;
  explicit watched_system(std::vector<std::string>& log) : calls(log) {}
};

enum class making { framework_failure, exit, foreign_failure, real };

// A session whose making of applications fails as told, with a handler watched like the system's.
struct failing_session : quelm::session {
  quelm::application* get_new_app(quelm::application* caller, const char* app_type, const char* app_id) override {
    switch (how) {
      case making::framework_failure: throw simple_exception(this, "cannot make it");
      case making::exit: throw exit_exception(this);
      case making::foreign_failure: throw std::runtime_error("not a framework exception");
      case making::real: break;
    }
    return quelm::session::get_new_app(caller, app_type, app_id);
  }
  bool on_run_exception(::exception::exception& e) override {
    calls->push_back("session");
    return takes >= 0 ? takes != 0 : quelm::session::on_run_exception(e);
  }
  making how = making::real;
  int takes = -1;
  std::vector<std::string>* calls = nullptr;
};

// The system's common data in a folder of the test's own, with nothing installed there.
struct empty_common_data : ::file::dir::system {
  empty_common_data(quelm::application* app, std::string folder)
      : object(app), ::file::dir::system(app), m_folder(std::move(folder)) {}
  ::file::path common_data() override { return m_folder.c_str(); }
  std::string m_folder;
};

struct session_failure : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(module_init());
    common = std::filesystem::temp_directory_path() / ("zelq-session-failure-" + std::to_string(::getpid()));
    std::filesystem::create_directories(common);
    system.m_pdir_system = adopt_new(new empty_common_data(&system, common.string()));
    session = adopt_new(new failing_session());
    session->m_psystem = &system;
    session->calls = &calls;
  }
  void TearDown() override {
    session.release();
    system.m_pdir_system.release();
    std::filesystem::remove_all(common);
    module_term();
  }
  std::vector<std::string> calls;
  std::filesystem::path common;
  watched_system system{calls};
  smart_pointer<failing_session> session;
};

TEST_F(session_failure, AFrameworkFailureGoesToTheSystemThenToTheSession) {
  struct row {
    int system_takes;
    int session_takes;
    std::vector<std::string> asked;
    bool ends;
  };
  const row rows[] = {
      {1, 1, {"system"}, false},              // the system takes it: the session is not asked
      {0, 1, {"system", "session"}, false},   // the session takes what the system left
      {0, 0, {"system", "session"}, true},    // neither: the requester ends
  };
  for (const row& r : rows) {
    calls.clear();
    system.takes = r.system_takes;
    session->takes = r.session_takes;
    session->how = making::framework_failure;
    if (r.ends) {
      EXPECT_THROW(session->get_application("application", "sf-lib/x"), exit_exception);
    } else {
      EXPECT_EQ(session->get_application("application", "sf-lib/x"), nullptr);
    }
    EXPECT_EQ(calls, r.asked) << r.system_takes << r.session_takes;
    // A failure stores nothing: the next request tries again.
    EXPECT_TRUE(session->m_running.empty());
  }
}

TEST_F(session_failure, AnExitTravelsOnAndAForeignFailureGivesNothing) {
  session->how = making::exit;
  EXPECT_THROW(session->get_application("application", "sf-lib/x"), exit_exception);
  session->how = making::foreign_failure;
  EXPECT_EQ(session->get_application("application", "sf-lib/x"), nullptr);
  // Neither is offered to a handler.
  EXPECT_TRUE(calls.empty());
}

TEST_F(session_failure, AnApplicationThatIsNotInstalledIsTakenToTheSystemsInstallationGate) {
  // The framework's handlers: the system's gate marks the request handled (and hands the install
  // command on); the session sees it handled, so neither takes it and the requester ends.
  EXPECT_THROW(session->get_application("application", "sf-lib/x"), exit_exception);
  EXPECT_EQ(calls, (std::vector<std::string>{"system", "session"}));
  EXPECT_EQ(system.gate_ids, (std::vector<std::string>{"sf-lib/x"}));
  ASSERT_EQ(system.launches.size(), 1u);
  EXPECT_NE(system.launches[0].find(": app=sf-lib/x app_type=application install"), std::string::npos)
      << system.launches[0];
  EXPECT_TRUE(session->m_running.empty());
}

}  // namespace
