// The application's interface beyond its life steps: the defaults of the upper layers' hooks,
// string references, the calling thread's settings record, the interface to other instances, the
// clock, the not-installed failure, and the events and steps of a started application.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "multithreading/ipc_instances.h"
#include "multithreading/manual_reset_event.h"
#include "object_model/exception/exception.h"
#include "object_model/module.h"
#include "quelm/application.h"
#include "quelm/session.h"
#include "text/string_table.h"
#include "values/property_set.h"
#include "values/var.h"

namespace {

// Runs the body and answers true only for an exception of type EXCEPTION or one derived from it. A
// normal return and an exception of another type both give false, so a failed expectation does not
// tell those two cases apart, and nothing the body throws gets past this helper.
template <class EXCEPTION>
bool interface_throws(const std::function<void()>& body) {
  try {
    body();
  } catch (const EXCEPTION&) {
    return true;
  } catch (...) {
  }
  return false;
}

// The application is built but not started, so each hook is called directly on the test's thread
// and shows its default alone. A changed default reaches every subclass that does not override the
// hook.
TEST(QuelmInterface, TheHooksAnswerThisLayersDefaults) {
  quelm::application app;
  var value(string("x"));
  var out;
  EXPECT_FALSE(app.data_hook_1("k", out));
  EXPECT_FALSE(app.data_hook_2("k", out));
  EXPECT_FALSE(app.data_hook_3("k", out));
  EXPECT_FALSE(app.data_hook_4("k", out));
  EXPECT_FALSE(app.layer_hook_b(value, value, value, value, value));
  EXPECT_FALSE(app.layer_hook_c(value));
  EXPECT_EQ(app.layer_hook_d(value, value, value, value), 0);
  EXPECT_EQ(app.layer_hook_f(value), 0);
  EXPECT_FALSE(app.layer_hook_g(value, value));
  EXPECT_FALSE(app.layer_hook_h(value, value));
  EXPECT_TRUE(app.layer_hook_i());
  EXPECT_TRUE(app.layer_hook_j());
  EXPECT_TRUE(app.layer_hook_m());
  EXPECT_TRUE(app.layer_hook_n());
  EXPECT_TRUE(app.layer_hook_o());
  EXPECT_FALSE(app.layer_hook_u("a", "b", "c"));
  EXPECT_FALSE(app.layer_hook_w());
  EXPECT_EQ(app.layer_hook_y(value, value), nullptr);
  EXPECT_FALSE(app.layer_hook_z(nullptr, nullptr));
  EXPECT_FALSE(app.layer_hook_aa(nullptr, value, value));
  EXPECT_TRUE(app.layer_hook_ae(value, value).is_empty());
  // The && chain stops at the first false, so a failure here does not say which hook gave it, and
  // the hooks after it are not called.
  EXPECT_TRUE(app.initialize1_hook() && app.initialize2_hook() && app.initialize3_hook() && app.initialize4_hook());
  EXPECT_TRUE(app.initialize() && app.finalize() && app.finalize_hook());
  EXPECT_EQ(app.desktop_launch(nullptr, "x", 0, 0), -1);
  EXPECT_TRUE(app.object_check());
  EXPECT_EQ(app.release_thread_handle(), 0);
  EXPECT_EQ(app.get_os_handle(), nullptr);
  // The ones only an upper layer can answer.
  EXPECT_TRUE(interface_throws<todo>([&] { app.layer_hook_k(); }));
  EXPECT_TRUE(interface_throws<not_implemented>([&] { app.layer_hook_p(); }));
  EXPECT_TRUE(interface_throws<not_implemented>([&] { app.layer_operation_default(value, value, value); }));
  // The braced list deduces one pointer-to-member type for all its entries, so only hooks with the
  // same signature can join it.
  for (auto hook : {&quelm::application::layer_hook_q, &quelm::application::layer_hook_r,
                    &quelm::application::layer_hook_t, &quelm::application::layer_hook_x,
                    &quelm::application::layer_hook_ab}) {
    EXPECT_TRUE(interface_throws<interface_only_exception>([&] { (app.*hook)(); }));
  }
}

// A table is filled with set_string(table, id, text). A reference such as "menu:open" splits at
// the colon into table "menu" and id "open", while a bare id such as "hello" is found in the table
// with the empty name.
TEST(QuelmInterface, StringReferencesResolveThroughTheCachedTables) {
  quelm::application app;
  app.set_string("", "hello", "Hello");
  app.set_string("menu", "open", "Open");
  string out;
  EXPECT_TRUE(app.load_string(out, var(string("menu:open"))));
  EXPECT_STREQ(out.c_str(), "Open");
  EXPECT_TRUE(app.load_string(out, var(::id("hello"))));
  EXPECT_STREQ(out.c_str(), "Hello");
  // A value of kind "string": its id, in its table.
  var described;
  described.propset()["id"] = var(string("open"));
  described.propset()["table"] = var(string("menu"));
  EXPECT_TRUE(app.load_string_from_value(out, described, false));
  EXPECT_STREQ(out.c_str(), "Open");
  // A table alone names no string, so the load answers false. What is left in out is not checked.
  var without_id;
  without_id.propset()["table"] = var(string("menu"));
  EXPECT_FALSE(app.load_string_from_value(out, without_id, false));
  // When nothing is found the reference comes back as written, table prefix included.
  EXPECT_STREQ(app.load_string_or_id(var(string("menu:missing"))).c_str(), "menu:missing");
  EXPECT_STREQ(app.load_string_or_id(var(string("menu:open"))).c_str(), "Open");
  // What an object of the application asks for a text.
  quelm::localised_text known(&app);
  known = "hello";
  EXPECT_STREQ(known.text().c_str(), "Hello");
  // No table holds "nowhere", so the text falls back to the id itself.
  quelm::localised_text unknown(&app);
  unknown = "nowhere";
  EXPECT_STREQ(unknown.text().c_str(), "nowhere");
}

TEST(QuelmInterface, TheThreadStateIsACopyOfAFrameworkThreadsRecord) {
  quelm::application app;
  // The test's own thread was not started by the framework.
  EXPECT_EQ(app.get_thread_state(), nullptr);
  // get_thread_state answers for the calling thread, so it has to be called inside main, which
  // runs on the thread the framework started. The results are kept in members for the test to
  // examine later.
  struct state_probe : quelm::application {
    smart_pointer<::object> first, second, none;
    int32 main() override {
      thread_file_info_set(duration::milliseconds(1234));
      first = smart_pointer<::object>(get_thread_state());
      second = smart_pointer<::object>(get_thread_state());
      // Passing true gives null even on this thread, which does have a record.
      none = smart_pointer<::object>(get_thread_state(true));
      return 0;
    }
  };
  smart_pointer<state_probe> probe(adopt_new(new state_probe()));
  ASSERT_TRUE(probe->begin_synch());
  // The wait must succeed before the members are read, because main fills them on another thread.
  // The 20 seconds are only an upper bound.
  ASSERT_TRUE(probe->wait(duration::milliseconds(20000)).succeeded());
  auto* first = dynamic_cast<::thread::file_info*>(probe->first.get());
  auto* second = dynamic_cast<::thread::file_info*>(probe->second.get());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Different addresses show that two calls do not share one object; the 1234 ms set in main shows
  // that the record's content is carried over.
  EXPECT_NE(first, second);
  EXPECT_EQ(first->m_retry.total_milliseconds(), 1234u);
  EXPECT_EQ(probe->none.get(), nullptr);
}

TEST(QuelmInterface, TheClockIsTheWallClockSince1970) {
  quelm::application app;
  quelm::time_of_day now;
  app.get_time_of_day(now);
  const auto expected = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // Going through uint32 reads the seconds as unsigned, so a count with its top bit set does not
  // turn negative when widened. The two clocks are read one after the other and may fall on either
  // side of a second, hence the tolerance of 2.
  EXPECT_LE(std::abs(static_cast<int64>(static_cast<uint32>(now.seconds)) - expected.count()), 2);
  EXPECT_GE(now.microseconds, 0);
  EXPECT_LT(now.microseconds, 1000000);
}

TEST(QuelmInterface, NotInstalledCarriesTheSystemsVersionAndBuildAndTheSessionsLocale) {
  quelm::system sys;
  smart_pointer<quelm::session> session(adopt_new(new quelm::session()));
  session->locale = "de";
  session->schema = "dark";
  // Declared after the system and the session, the application is destroyed before them, so the
  // plain pointers set below stay valid for its whole life.
  quelm::application app;
  app.m_psystem = &sys;
  app.m_psession = session.get();
  app.app_name = "tool";
  // The order of the rows matters: the build number set for the second row stays in sys, so the
  // row that expects the fallback "installed" has to come first.
  const struct {
    const char* build;
    const char* expected;
  } cases[] = {{nullptr, "installed"}, {"42", "42"}};
  for (const auto& c : cases) {
    if (c.build != nullptr) sys.command_line_properties()["build_number"] = var(string(c.build));
    try {
      app.raise_not_installed();
      // Reached only when the call returns normally; without it the test would pass with none of
      // its checks run.
      ADD_FAILURE() << "no not_installed";
    } catch (const not_installed& e) {
      EXPECT_STREQ(e.m_version.c_str(), "stage");
      EXPECT_STREQ(e.m_build.c_str(), c.expected);
      EXPECT_STREQ(e.m_type.c_str(), "application");
      EXPECT_STREQ(e.m_idn.c_str(), "tool");
      EXPECT_STREQ(e.m_locale.c_str(), "de");
      EXPECT_STREQ(e.m_schema.c_str(), "dark");
    }
  }
}

// A started application: its ready event, its instance interface and its last steps.
struct interface_started_app : quelm::application {
  // Atomic because the exit raises it on the application's thread while the test's thread reads
  // it.
  std::atomic<int> finalizes{0};
  bool finalize() override {
    ++finalizes;
    return true;
  }
};

TEST(QuelmInterface, AStartThatIsWaitedForSignalsItsReadyEventAndTheExitRunsTheLayersFinalize) {
  ASSERT_TRUE(module_init());
  {
    // The inner scope drops the test's reference before module_term, so the test does not hold the
    // application past the module's end.
    smart_pointer<interface_started_app> app(adopt_new(new interface_started_app()));
    app->app_name = "quelm_interface_started";
    ASSERT_TRUE(app->start_application(true));
    // This asks whether the event object exists; whether it has been signalled is what the wait on
    // the next line shows.
    ASSERT_TRUE(app->ready_event.is_set());
    EXPECT_TRUE(app->ready_event->wait(duration::milliseconds(20000)).succeeded());
    // The start made the interface to the other instances of the module, named for the application.
    ASSERT_TRUE(app->ipi.is_set());
    EXPECT_STREQ(app->ipi->m_app_id.c_str(), "quelm_interface_started");
    app->post_quit();
    EXPECT_TRUE(app->wait(duration::milliseconds(20000)).succeeded());
    EXPECT_EQ(app->finalizes.load(), 1);
    // The exit let go of it on the application's own thread.
    EXPECT_TRUE(app->ipi.is_null());
  }
  module_term();
}

// A session made by an application that asks for "session" hears its id first.
struct interface_hearing_session : quelm::session {
  std::string heard;
  // A std::string must not be built from a null pointer, so null is recorded as empty text.
  void layer_hook_l(const char* value) override { heard = value != nullptr ? value : ""; }
};
// Keeps a plain pointer to the session it creates, so the test can reach the derived type. That
// pointer keeps nothing alive; the test's smart pointer does.
struct interface_session_maker : quelm::application {
  interface_hearing_session* made = nullptr;
  quelm::session* create_session() override {
    made = adopt_new(new interface_hearing_session());
    return made;
  }
};

// The id is asked for in capitals, yet both the hook and app_id receive "session", so it is
// lowered before either sees it.
TEST(QuelmInterface, ASessionAskedForByIdHearsItsIdThroughItsLayerHook) {
  interface_session_maker maker;
  smart_pointer<quelm::application> made(maker.instantiate_application("SESSION"));
  // Null here means create_session was not reached, and the checks below would dereference it.
  ASSERT_NE(maker.made, nullptr);
  EXPECT_EQ(made.get(), static_cast<quelm::application*>(maker.made));
  EXPECT_EQ(maker.made->heard, "session");
  EXPECT_STREQ(made->app_id.c_str(), "session");
}

}  // namespace
