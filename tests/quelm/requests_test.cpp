// An application's requests and services: create requests from a command line or a URI reach its
// command thread, commands posted to its thread reach the command thread there, the service
// commands go through the system's operating-system services, and links through the system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "multithreading/service_base.h"
#include "object_model/module.h"
#include "os/os.h"
#include "quelm/command_line.h"
#include "quelm/session.h"
#include "values/datetime.h"

namespace {

// Drives applications, sessions and a system through create requests, service commands and links,
// and reads back what they kept. A request is parsed into a command line whose keys become
// properties, or is posted to a running application and waited for through its ready event. The
// service and link cases give the system an os that only logs calls, then compare the log. The
// module must be up before a test body runs: when module_init fails, gtest skips the body but
// still calls TearDown.
struct requests : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(module_init()); }
  void TearDown() override { module_term(); }
};

// Answers true, so the install request counts as handled: is_install_request is false afterwards,
// while the counter shows that the handler was called.
struct request_app : quelm::application {
  int install_requests = 0;
  bool handle_install_request() override {
    ++install_requests;
    return true;
  }
};

TEST_F(requests, ACommandLineRequestReachesTheCommandThreadOfTheApplication) {
  request_app app;
  // The file comes from before the colon and the keys from after it. The app key also lands in the
  // command line's own app field, and 42 is read back as the text "42".
  app.request_command_line("saver.exe first.txt : app=app/x build_number=42 local_mutex_id=7");
  EXPECT_TRUE(app.get_command_thread()->has_property("build_number"));
  EXPECT_STREQ(app.command_line_properties()["build_number"].get_value().get_string().c_str(), "42");
  EXPECT_STREQ(app.get_local_mutex_id().c_str(), "7");
  EXPECT_STREQ(app.get_command_thread()->file.get_string().c_str(), "first.txt");
  ASSERT_TRUE(app.get_command_thread()->last_command_line.is_set());
  EXPECT_STREQ(app.get_command_thread()->last_command_line->app.c_str(), "app/x");
  EXPECT_EQ(app.get_command_thread()->commands.get_count(), 1);
  EXPECT_FALSE(app.is_install_request());

  // A URI request: its path names the application, its query joins the others.
  app.request_url("zelq://host/app/y?file=second.txt&locale=de");
  // The path of the URI keeps its leading slash, "/app/y", unlike the app key above, which gave
  // "app/x".
  EXPECT_STREQ(app.get_command_thread()->last_command_line->app.c_str(), "/app/y");
  EXPECT_STREQ(app.command_line_properties()["locale"].get_value().get_string().c_str(), "de");
  // build_number came with the first request only, so finding it here shows that the second
  // request adds to the properties and does not replace them.
  EXPECT_TRUE(app.get_command_thread()->has_property("build_number"));
  EXPECT_EQ(app.install_requests, 0);
}

TEST_F(requests, AnInstallRequestIsHandledByAPlainApplicationAndKeptByASession) {
  request_app app;
  // install carries no value; the presence of the key is enough for the handler to be called.
  app.request_command_line("setup.exe : app=app/x install");
  EXPECT_EQ(app.install_requests, 1);
  EXPECT_FALSE(app.is_install_request());

  quelm::session session;
  session.request_command_line("setup.exe : install");
  EXPECT_TRUE(session.is_install_request());
  EXPECT_TRUE(session.is_installing());
}

TEST_F(requests, ARequestPostedToARunningApplicationIsTakenOnItsThread) {
  smart_pointer<request_app> app(adopt_new(new request_app()));
  app->app_name = "quelm_requests_test";
  // The application must be running before anything is posted, because the request is taken on its
  // own thread.
  ASSERT_TRUE(app->begin_synch());
  smart_pointer<create> pending(adopt_new(new create(app)));
  pending->line().parse_arguments(string("tool : app=app/z show=1"));
  app->post_create_request(pending);
  // The property below is filled by another thread, so it is read only after ready. The limit of
  // 20000 ms keeps a lost request from hanging the test.
  EXPECT_TRUE(pending->line().ready.wait(duration::milliseconds(20000)).succeeded());
  EXPECT_TRUE(app->get_command_thread()->has_property("show"));

  // The system's finishing commands: the query records the application's answer, the quit
  // request ends its loop.
  app->request_flags[0].store(0);
  app->request_flags[1].store(0);
  // Command 1 is the query. The flags were cleared first, so the values read below were set after
  // this point.
  ASSERT_TRUE(app->get_command_thread()->post_command(1));
  // Waits for flag 1 before flag 0 is read. 2000 rounds of Sleep(5) give about ten seconds;
  // running out does not stop the test, but the check of flag 1 then fails.
  for (int i = 0; i < 2000 && app->request_flags[1].load() == 0; ++i) Sleep(5);
  EXPECT_EQ(app->request_flags[0].load(), 1);
  EXPECT_EQ(app->request_flags[1].load(), 1);
  app->request_flags[2].store(0);
  // Command 2 ends the loop, so it has to come after the query has been answered.
  ASSERT_TRUE(app->get_command_thread()->post_command(2));
  EXPECT_TRUE(app->wait(duration::milliseconds(20000)).succeeded());
  EXPECT_EQ(app->request_flags[2].load(), 1);
  // Three things were posted above: the create request and commands 1 and 2. The check leaves room
  // for further descriptions.
  EXPECT_GE(app->get_command_thread()->descriptions.get_count(), 3);
}

// Records the service and browser calls instead of running systemctl or a browser.
class request_os : public quelm::os {
public:
  // object is a virtual base, so the most derived class has to initialise it itself.
  request_os() : object(nullptr) {}
  bool create_service_for_app(quelm::application*) override { return record("create"); }
  bool remove_service_for_app(quelm::application*) override { return record("remove"); }
  bool start_service_for_app(quelm::application*) override { return record("start"); }
  bool stop_service_for_app(quelm::application*) override { return record("stop"); }
  // False means that no browser is known, which sends a web page on to open_url_in_new_window.
  bool get_default_browser(string&, string&, string&) override { return false; }
  bool open_url_in_new_window(const char* url) override { return record(std::string("open ") + url); }
  // Answers true so that a caller sees each recorded call as a success; the order of the entries
  // is part of what the tests compare.
  bool record(const std::string& what) {
    calls.push_back(what);
    return true;
  }
  std::vector<std::string> calls;
};

class request_service : public service_base {
public:
  request_service() : object(nullptr), service_base(nullptr) {}
  void start(uint32) override {}
  void stop(uint32) override {}
  void begin_work() override {}
};

// Being serviceable lets the service commands through to the os, and allocate_service supplies the
// object that ensure_service makes available through get_service.
struct request_service_app : quelm::application {
  bool is_serviceable() override { return true; }
  service_base* allocate_service() override { return new request_service(); }
};

TEST_F(requests, TheServiceCommandsOfAnApplicationGoThroughItsSystem) {
  quelm::system sys;
  smart_pointer<request_os> os(adopt_new(new request_os()));
  sys.m_pos = smart_pointer<quelm::os>(os.get());
  request_service_app app;
  app.set_system(&sys);
  EXPECT_TRUE(app.install_step());
  EXPECT_TRUE(app.uninstall_step());
  smart_pointer<create> pending(adopt_new(new create(&app)));
  // The key is set directly in the query, without parsing a text.
  pending->line().query_set()["stop_service"] = 1;
  app.on_service_request(pending);
  // Installing creates and then starts, uninstalling removes, and the stop_service key adds the
  // stop.
  EXPECT_EQ(os->calls, (std::vector<std::string>{"create", "start", "remove", "stop"}));
  EXPECT_TRUE(app.ensure_service());
  EXPECT_NE(dynamic_cast<request_service*>(app.get_service()), nullptr);

  // A plain application is no service: uninstalling touches nothing.
  os->calls.clear();
  quelm::application plain;
  plain.set_system(&sys);
  // Having nothing to remove still counts as success, while ensure_service answers false.
  EXPECT_TRUE(plain.uninstall_step());
  EXPECT_FALSE(plain.ensure_service());
  EXPECT_TRUE(os->calls.empty());
  sys.m_pos.release();
}

// Notes the link and goes no further, so open_link alone leaves no entry with the os.
struct request_system : quelm::system {
  std::vector<std::string> forked;
  void fork_open_link(const char* url, const char* target, const char*) override {
    forked.push_back(std::string(url) + " " + target);
  }
};

TEST_F(requests, AnApplicationsLinkIsOpenedByItsSystem) {
  request_system sys;
  smart_pointer<request_os> os(adopt_new(new request_os()));
  sys.m_pos = smart_pointer<quelm::os>(os.get());
  quelm::application app;
  app.set_system(&sys);
  EXPECT_TRUE(app.open_link("https://example.org", "native", ""));
  EXPECT_EQ(sys.forked, (std::vector<std::string>{"https://example.org native"}));
  // Opened now: without a known browser the desktop takes the web page; nothing else is opened.
  sys.open_link_now("https://example.org", "native", "");
  sys.open_link_now("file:///etc/passwd", "", "");
  EXPECT_EQ(os->calls, (std::vector<std::string>{"open https://example.org"}));
  quelm::application alone;
  // This application was given no system, so there is nothing to hand the link to and the answer
  // is false.
  EXPECT_FALSE(alone.open_link("https://example.org", "", ""));
  sys.m_pos.release();
}

}  // namespace
