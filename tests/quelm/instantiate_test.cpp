// Applications made by applications: instantiation through the session's library, the start of
// their threads, and the session's start of the applications that a request names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "filesystem/dir_system.h"
#include "object_model/exception/exception.h"
#include "object_model/module.h"
#include "quelm/application_library.h"
#include "quelm/command_line.h"
#include "quelm/session.h"
#include "values/datetime.h"

namespace {

// Adds nothing but a type of its own, so that a dynamic_cast can prove that the library made the
// application and not some default.
class tool : public quelm::application {};

// "inst-lib/x" makes a tool of that id; "inst-lib/other" makes one that says it is another.
class tool_library : public quelm::library_implementation {
public:
  explicit tool_library(quelm::application* app) : object(app) { m_name = "inst-lib"; }
  // For "x" the app_id is left for the caller to fill in. For "other" it is set to a different id
  // than the one asked for, which is how the tests provoke the mismatch.
  quelm::application* create_application(const char* name) override {
    auto* made = adopt_new(new tool());
    if (std::string(name) == "other") made->app_id = "inst-lib/x";
    return made;
  }
  // The names are listed without the "inst-lib/" prefix, in the form create_application receives
  // them.
  void get_app_list(string_array<>& list) override {
    list.add("x");
    list.add("other");
  }
};

quelm::library_implementation* make_tool_library(quelm::application* app) { return adopt_new(new tool_library(app)); }

struct session_maker : quelm::application {
  quelm::session* create_session() override { return adopt_new(new quelm::session()); }
};

// The system's common data in a folder of the test's own.
struct common_in_folder : ::file::dir::system {
  common_in_folder(quelm::application* app, std::string folder) : object(app), ::file::dir::system(app), m_folder(std::move(folder)) {}
  ::file::path common_data() override { return m_folder.c_str(); }
  std::string m_folder;
};

// Marks the build of an application installed below the common data folder.
void mark_installed(const std::filesystem::path& common, const std::string& build, const std::string& name) {
  // Build "7" of "inst-lib/x" is marked by application/stage/7/x86/inst-lib/x/installed.txt below
  // the common folder.
  const std::filesystem::path folder = common / "application/stage" / build / "x86" / name;
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "installed.txt") << "";
}

struct instantiate : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(module_init());
    // The process id and the test's name keep parallel runs and neighbouring tests out of each
    // other's folder.
    common = std::filesystem::temp_directory_path() /
             ("zelq-instantiate-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(common);
    // "none-such/app" is marked as installed too, so when it cannot be made the reason is that it
    // has no library, not that its mark is absent.
    for (const char* build : {"installed", "7"})
      for (const char* name : {"inst-lib/x", "inst-lib/other", "none-such/app"}) mark_installed(common, build, name);
    system.m_pdir_system = adopt_new(new common_in_folder(&system, common.string()));
    // The factory is looked up by a name derived from the id, with the dash and the slash turned
    // into underscores: "inst-lib/x" gives "inst_lib_x_get_new_library". Both ids lead to the same
    // library.
    quelm::register_library_factory("inst_lib_x_get_new_library", &make_tool_library);
    quelm::register_library_factory("inst_lib_other_get_new_library", &make_tool_library);
    session = adopt_new(new quelm::session());
    session->m_psystem = &system;
    owner.m_psystem = &system;
    owner.m_psession = session.get();
  }
  // The order matters: the started applications run on their own threads, so each is told to quit
  // and waited for, up to 20 seconds, before the session is released. The factories, the folder
  // and finally the module go after them.
  void TearDown() override {
    for (quelm::application* app : session->applications()) {
      app->post_quit();
      app->wait(duration::milliseconds(20000));
    }
    session.release();
    quelm::unregister_library_factory("inst_lib_x_get_new_library");
    quelm::unregister_library_factory("inst_lib_other_get_new_library");
    system.m_pdir_system.release();
    std::filesystem::remove_all(common);
    module_term();
  }
  std::filesystem::path common;
  quelm::system system;
  smart_pointer<quelm::session> session;
  quelm::application owner;
};

TEST_F(instantiate, AnIdIsMadeByItsLibraryAndLinkedToTheOwner) {
  // One property is put on the owner and one on the system, to show that the new application's
  // command thread takes over both.
  owner.command_line_properties()["locale"] = var(string("de"));
  system.command_line_properties()["build_number"] = var(string("7"));
  smart_pointer<quelm::application> made(owner.instantiate_application("inst-lib/x"));
  ASSERT_TRUE(made.is_set());
  EXPECT_NE(dynamic_cast<tool*>(made.get()), nullptr);
  EXPECT_STREQ(made->app_id.c_str(), "inst-lib/x");
  EXPECT_STREQ(made->install_app_id.c_str(), "inst-lib/x");
  EXPECT_EQ(made->get_session(), session.get());
  EXPECT_TRUE(made->get_command_thread()->has_property("locale"));
  EXPECT_TRUE(made->get_command_thread()->has_property("build_number"));
  EXPECT_TRUE(made->defer_create_property_set()["SessionSynchronizedInput"].get_value().is_true());
  // An id without a library gives null, not an exception, unlike the mismatch in the next test.
  EXPECT_EQ(owner.instantiate_application("none-such/app"), nullptr);

  session_maker maker;
  // The name is matched without regard to case; the application made carries the id in lower case.
  smart_pointer<quelm::application> made_session(maker.instantiate_application("SESSION"));
  ASSERT_TRUE(made_session.is_set());
  EXPECT_TRUE(made_session->is_session());
  EXPECT_STREQ(made_session->app_id.c_str(), "session");
}

TEST_F(instantiate, AnotherApplicationThanTheOneAskedForMeansItIsNotInstalled) {
  // The library answers "inst-lib/other" with an application whose app_id is "inst-lib/x", and
  // that difference is what raises the exception.
  EXPECT_THROW(owner.instantiate_application("inst-lib/other"), installing_exception);
  // During an installation the application that came is the answer.
  owner.command_line_properties()["install"] = var(true);
  smart_pointer<quelm::application> made(owner.instantiate_application("inst-lib/other"));
  ASSERT_TRUE(made.is_set());
  EXPECT_STREQ(made->app_id.c_str(), "inst-lib/x");
}

TEST_F(instantiate, AnApplicationTheSystemHasNotInstalledIsNotMade) {
  // Only the build called "installed" is removed; build 7 stays, so the same id can be made again
  // as soon as a build number asks for it.
  std::filesystem::remove_all(common / "application/stage/installed/x86/inst-lib/x");
  try {
    session->get_new_app(&owner, "application", "inst-lib/x");
    ADD_FAILURE() << "made";
  } catch (const not_installed& e) {
    // Without a build number the build is the installed one, reported as such.
    EXPECT_STREQ(e.m_version.c_str(), "stage");
    EXPECT_STREQ(e.m_build.c_str(), "installed");
    EXPECT_STREQ(e.m_type.c_str(), "application");
    EXPECT_STREQ(e.m_idn.c_str(), "inst-lib/x");
  }
  // The build number asks for that build, installed here.
  system.command_line_properties()["build_number"] = var(string("7"));
  smart_pointer<quelm::application> seven(session->get_new_app(&owner, "application", "inst-lib/x"));
  EXPECT_TRUE(seven.is_set());
  system.command_line_properties()["build_number"] = var(string("8"));
  EXPECT_THROW(session->get_new_app(&owner, "application", "inst-lib/x"), not_installed);
  // Installing or uninstalling makes it whatever is installed.
  for (const char* key : {"install", "uninstall"}) {
    system.command_line_properties()[key] = var(true);
    smart_pointer<quelm::application> made(session->get_new_app(&owner, "application", "inst-lib/x"));
    EXPECT_TRUE(made.is_set()) << key;
    // Removed so that "uninstall" is tried on its own. The build number is still 8, which has no
    // mark, so each success in this loop is due to the key alone.
    system.command_line_properties().remove(key);
  }
}

TEST_F(instantiate, TheSessionStartsTheApplicationsARequestNames) {
  smart_pointer<create> pending(adopt_new(new create(session.get())));
  pending->line().parse_arguments(string("tool.exe : app=inst-lib/x theme=dark"));
  session->request(pending);
  quelm::application* started = session->last_started_application;
  ASSERT_NE(started, nullptr);
  EXPECT_STREQ(started->app_id.c_str(), "inst-lib/x");
  // The thread may not have reached its run loop yet, so an existing handle counts as started too.
  EXPECT_TRUE(started->in_run() || started->get_os_handle() != nullptr);
  // The request is carried out on the application's own thread. Its properties may be read only
  // after ready is signalled; the time limit turns a lost request into a failure instead of a
  // hang.
  EXPECT_TRUE(pending->line().ready.wait(duration::milliseconds(20000)).succeeded());
  EXPECT_TRUE(started->get_command_thread()->has_property("theme"));
  EXPECT_EQ(session->applications().size(), 1u);

  // A request that names no application but files goes to the one started last; a second
  // request for the same id starts nothing new.
  smart_pointer<create> follow(adopt_new(new create(session.get())));
  // There is no app= here, so the session falls back to last_started_application, and mode=edit
  // has to turn up on the same application as theme did.
  follow->line().parse_arguments(string("tool.exe notes.txt : mode=edit"));
  session->request(follow);
  EXPECT_TRUE(follow->line().ready.wait(duration::milliseconds(20000)).succeeded());
  EXPECT_TRUE(started->get_command_thread()->has_property("mode"));
  EXPECT_EQ(session->start_application("application", "inst-lib/x", nullptr), started);
  EXPECT_EQ(session->applications().size(), 1u);
}

TEST_F(instantiate, AnInstallRequestStartsTheApplicationWithoutWaiting) {
  smart_pointer<create> pending(adopt_new(new create(session.get())));
  pending->line().parse_arguments(string("tool.exe : install"));
  quelm::application* made = session->start_application("application", "inst-lib/x", pending);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(session->applications().size(), 1u);
  // An id that cannot be made gives null here as well, and the list of applications is left as it
  // was.
  EXPECT_EQ(session->start_application("application", "none-such/app", pending), nullptr);
}

// A session that a start request of type "session" makes: it notes the thread that takes its
// request, or, deaf, never takes one.
struct sub_session : quelm::session {
  // Written on the sub-session's thread and read by the test's, hence atomic. Zero means that no
  // request has been taken.
  std::atomic<DWORD> taken_on{0};
  bool deaf = false;
  int32 application_pre_run() override { return 0; }
  bool process_message(MSG* msg) override {
    if (deaf && msg != nullptr && msg->message == quelm::message_session_request) {
      // The message carries a reference to the request in lParam. Whoever swallows the message has
      // to release it, or the request would never be freed.
      reinterpret_cast<::object*>(msg->lParam)->release();
      return true;
    }
    return quelm::session::process_message(msg);
  }
  // Passes the request to the application's version and skips the session's, which would go on to
  // start the applications the request names.
  void request(create* pending) override {
    taken_on = GetCurrentThreadId();
    quelm::application::request(pending);
  }
};

struct starting_session : quelm::session {
  smart_pointer<sub_session> made;
  std::string asked_type;
  // Makes the sub-session on the first call and returns the same one afterwards, whatever the id.
  // made keeps a reference, so the test can still inspect and end it when the start fails. deaf is
  // copied at creation and must be set before the start.
  quelm::application* get_application(const char* type, const char* id) override {
    asked_type = type;
    if (made.is_null()) {
      made = adopt_new(new sub_session());
      made->app_id = id;
      made->deaf = deaf;
    }
    return made.get();
  }
  bool deaf = false;
};

// Stops the session after the time unless the test ends first, so a request nobody takes cannot
// hold the test for ever.
struct stop_after {
  stop_after(quelm::session& s, int ms)
      : worker([this, &s, ms] {
          std::unique_lock hold(lock);
          // With the predicate, wait_for returns false only if the time ran out while done was
          // still false, so a test that ends in time never stops the session.
          if (!done_cv.wait_for(hold, std::chrono::milliseconds(ms), [this] { return done; })) s.set_run(false);
        }) {}
  // done is set under the lock, so the worker cannot miss it between testing the predicate and
  // going to sleep. The join guarantees that the worker no longer uses the session once the block
  // is left.
  ~stop_after() {
    {
      std::lock_guard hold(lock);
      done = true;
    }
    done_cv.notify_all();
    worker.join();
  }
  std::mutex lock;
  std::condition_variable done_cv;
  bool done = false;
  // Must stay the last member: members are built in the order of declaration, and the thread uses
  // lock, done_cv and done as soon as it starts.
  std::thread worker;
};

// Ends the sub-session's thread before the parent, which holds it, is destroyed. It goes by made
// and not by applications(), because a start that was given up leaves the list empty although the
// sub-session exists.
void end_sub_session(starting_session& parent) {
  if (parent.made.is_set()) {
    parent.made->post_quit();
    parent.made->wait(duration::milliseconds(20000));
  }
}

TEST(session_start, ANewSessionTakesItsRequestOnItsOwnThreadBeforeTheStartReturns) {
  ASSERT_TRUE(module_init());
  {
    starting_session parent;
    smart_pointer<create> pending(adopt_new(new create(&parent)));
    pending->line().parse_arguments(string("tool.exe : theme=dark"));
    quelm::application* started = nullptr;
    {
      // The inner block ends the watchdog right after the start, well before parent is destroyed.
      // The 20 seconds are only a limit for a failing run.
      stop_after watchdog(parent, 20000);
      started = parent.start_application("session", "sub/s", pending);
    }
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(started, parent.made.get());
    EXPECT_EQ(parent.asked_type, "session");
    EXPECT_NE(parent.made->taken_on.load(), 0u);
    EXPECT_NE(parent.made->taken_on.load(), GetCurrentThreadId());
    // No wait on ready is needed here: for a session, the start returns only after the request has
    // been taken on the other thread.
    EXPECT_TRUE(started->get_command_thread()->has_property("theme"));
    EXPECT_EQ(parent.applications().size(), 1u);
    end_sub_session(parent);
  }
  module_term();
}

TEST(session_start, OtherTypesAreNotHandedTheRequestAndAStopEndsTheWait) {
  ASSERT_TRUE(module_init());
  {
    starting_session parent;
    smart_pointer<create> pending(adopt_new(new create(&parent)));
    pending->line().parse_arguments(string("tool.exe : theme=dark"));
    ASSERT_NE(parent.start_application("application", "sub/a", pending), nullptr);
    EXPECT_EQ(parent.made->taken_on.load(), 0u);  // appended at once, no request posted
    // A wait of zero milliseconds only looks at the state: nobody has carried out the request, so
    // ready is not signalled.
    EXPECT_FALSE(pending->line().ready.wait(duration::milliseconds(0)).succeeded());
    EXPECT_EQ(parent.applications().size(), 1u);
    end_sub_session(parent);
  }
  {
    starting_session parent;
    parent.deaf = true;
    smart_pointer<create> pending(adopt_new(new create(&parent)));
    quelm::application* started = nullptr;
    {
      // Here the time limit is part of the test. The deaf session never takes its request, so
      // after 300 ms set_run(false) on the parent has to end the wait, and the start returns null
      // without adding to the list.
      stop_after watchdog(parent, 300);
      started = parent.start_application("session", "sub/deaf", pending);
    }
    EXPECT_EQ(started, nullptr);  // the session stopped before the request was taken
    EXPECT_TRUE(parent.applications().empty());
    end_sub_session(parent);
  }
  module_term();
}

}  // namespace
