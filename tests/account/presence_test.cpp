// User presence: when a reporter calls a user active or idle and when it pulses, where the pulse
// goes, and the presence department's timers, which only ever look at the user already signed in.
#include <gtest/gtest.h>

#include "account/presence.h"
#include "account_peers.h"
#include "platform/user/user_messages.h"
#include "zorth/keyboard.h"

namespace {

using namespace account_fixture;

// Tests presence reporting from one reporter's timing rule up to the department's timers, with a
// clock that the tests move by hand. One reporter class replaces the network pulse with a record
// of the statuses sent, so the decisions of check can be read directly. The fixture signs a user
// in and lets a scripted account collect the URLs that real pulses ask for. Cases with running
// timers wait in real time, and finalize the department before they look at what is left.
class counting_presence : public userpresence::presence {
public:
  explicit counting_presence(quelm::application* app) : object(app), userpresence::presence(app) {}
  void pulse() override {
    // The override has to take the time itself, because check measures the ten seconds from
    // m_last_pulse.
    m_last_pulse = sockets::clock().milliseconds();
    // check updates m_short_status before it pulses, so the status recorded here is already the
    // new one.
    sent.push_back(m_short_status.load());
  }
  std::vector<int64> sent;
};

TEST(account_presence, ActiveForTwentySecondsAfterActivityAndAPulseOnEachChangeOrEveryTenSeconds) {
  test_clock clock;
  // Installed before the reporter is made, so that its start and its checks use the same clock;
  // declared after the clock, so that it ends first.
  clock_scope scope(&clock);
  smart_pointer<counting_presence> p(adopt_new(new counting_presence(nullptr)));
  EXPECT_EQ(p->m_short_status.load(), userpresence::status_active);
  p->check();  // never pulsed: the first check pulses
  ASSERT_EQ(p->sent.size(), 1u);
  // The interval is inclusive: nothing is sent 9,999 ms after the first pulse, and the second goes
  // 1 ms later, at 10,000.
  clock.advance(9999);
  p->check();
  EXPECT_EQ(p->sent.size(), 1u);
  clock.advance(1);
  p->check();
  ASSERT_EQ(p->sent.size(), 2u);
  EXPECT_EQ(p->sent[1], userpresence::status_active);
  // Activity 19,999 ms ago is active; 20,000 ms ago idle, which is a change: a pulse at once.
  p->on_activity();
  clock.advance(19999);
  p->check();
  EXPECT_EQ(p->sent.back(), userpresence::status_active);
  // Counted only now because the check at 19,999 ms pulsed as well, its ten seconds being over.
  // The pulse 1 ms later can then come only from the change to idle.
  const std::size_t before = p->sent.size();
  clock.advance(1);
  p->check();
  ASSERT_EQ(p->sent.size(), before + 1);
  EXPECT_EQ(p->sent.back(), userpresence::status_idle);
  // Back to active: a change again.
  p->on_activity();
  p->check();
  EXPECT_EQ(p->sent.back(), userpresence::status_active);
  // The clock has not moved since the idle pulse, so this second one is due to the change alone.
  EXPECT_EQ(p->sent.size(), before + 2);
}

class pulses : public ::testing::Test {
protected:
  void SetUp() override {
    // An answer with text makes scripted_account set get_status to 1; an empty one would set 5.
    world.script->answer_with = [](const std::string&, property_set&) { return std::string("<response/>"); };
    ASSERT_TRUE(world.account->create_user("erin@vantorp.test"));
  }
  std::vector<std::string> pulse_urls() {
    // Matches the path and not the host, because the host is what the tests vary, and leaves out
    // other requests the account makes.
    std::vector<std::string> found;
    for (const std::string& url : world.script->asked_urls())
      if (url.find("/trelk/pulse_user_presence") != std::string::npos) found.push_back(url);
    return found;
  }
  // Members are destroyed in reverse order: the scope ends before the clock it points to, and the
  // world is built and torn down outside the test clock.
  account_world world{true};
  test_clock clock;
  clock_scope scope{&clock};
};

TEST_F(pulses, APulseGoesToTheApiHostOrTheRegionalOneTheLastGoodFileNames) {
  smart_pointer<vantorp::user> erin = world.account->current_user();
  smart_pointer<userpresence::presence> p(adopt_new(new userpresence::presence(world.session.get(), erin.get())));
  p->m_long_status = "in a meeting";
  p->pulse();
  // The file is rewritten between pulses of the same reporter, so each pulse has to take the host
  // from its current content.
  write_all(world.last_good_file(), "EU-api.vantorp.test");
  p->pulse();
  // This name is under the service's domain but is no API host, so the pulse falls back to the
  // configured one.
  write_all(world.last_good_file(), "signin.vantorp.test");
  p->pulse();
  const auto urls = pulse_urls();
  ASSERT_EQ(urls.size(), 3u);
  EXPECT_EQ(urls[0], "https://api.vantorp.test/trelk/pulse_user_presence?short_status=1000000006&long_status=in+a+meeting");
  EXPECT_EQ(urls[1].rfind("https://EU-api.vantorp.test/trelk/pulse_user_presence?", 0), 0u) << urls[1];
  EXPECT_EQ(urls[2].rfind("https://api.vantorp.test/", 0), 0u) << urls[2];
  // The framework's own servers send nothing, though the time is taken.
  world.session->app_name = "pandrel";
  // Without this step the new m_last_pulse would equal that of the third pulse, and the check
  // below could not tell whether the time was taken.
  clock.advance(5);
  p->pulse();
  EXPECT_EQ(p->m_last_pulse.load(), clock.milliseconds());
  EXPECT_EQ(pulse_urls().size(), 3u);
}

TEST_F(pulses, TheDepartmentsTimersGiveTheSignedInUserAReporterThatPulsesUntilTheFinish) {
  smart_pointer<userpresence::userpresence> department(adopt_new(new userpresence::userpresence(world.session.get())));
  // The periods are set before initialize1 starts the timers, and kept short so that both fire
  // soon.
  department->m_attach_period_ms = 10;
  department->m_check_period_ms = 10;
  ASSERT_TRUE(department->initialize1());
  ASSERT_TRUE(department->is_initialized());
  smart_pointer<vantorp::user> erin = world.account->current_user();
  // Waits at most 5 seconds, 500 rounds of 10 ms, and stops at the first pulse.
  for (int i = 0; i < 500 && pulse_urls().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(pulse_urls().empty());
  ASSERT_TRUE(erin->m_ppresence.is_set());
  ASSERT_TRUE(department->finalize());
  EXPECT_FALSE(department->is_initialized());
  EXPECT_TRUE(erin->m_ppresence.is_null());
  EXPECT_FALSE(department->has_timer(userpresence::userpresence::check_timer_id));
  EXPECT_FALSE(department->has_timer(userpresence::userpresence::attach_timer_id));
}

// A key in one of the framework's windows reaches the session, whose presence department
// tells the signed-in user's reporter: without it every pulse says idle 20 s after the start.
TEST_F(pulses, AKeyInAFrameworkWindowKeepsTheSignedInUserActive) {
  // initialize1 is not called, so no timers run and the reporter is checked only where the test
  // does it.
  smart_pointer<userpresence::userpresence> department(adopt_new(new userpresence::userpresence(world.session.get())));
  world.session->user_presence = department;
  // Key codes as they are: no layout description is needed here.
  world.session->keyboard_object = adopt_new(new user::keyboard(world.session.get()));
  smart_pointer<vantorp::user> erin = world.account->current_user();
  smart_pointer<counting_presence> reporter(adopt_new(new counting_presence(world.session.get())));
  erin->m_ppresence = smart_pointer<userpresence::presence>(reporter.get());
  // 25,000 ms is past the 20,000 ms limit, so the reporter is idle before the key arrives.
  clock.advance(25000);
  reporter->check();
  ASSERT_EQ(reporter->sent.back(), userpresence::status_idle);
  user::key_message key;
  EXPECT_TRUE(world.session->on_key_message(WM_KEYDOWN, 'A', 0x001E0001, key));
  reporter->check();
  EXPECT_EQ(reporter->sent.back(), userpresence::status_active);
  clock.advance(15000);
  EXPECT_TRUE(world.session->on_key_message(WM_KEYUP, 'A', static_cast<intptr_t>(0xC01E0001), key));
  // Now 30,000 ms have passed since the key went down but only 15,000 since it came up, so an
  // active status proves that the release counted too.
  clock.advance(15000);
  reporter->check();
  EXPECT_EQ(reporter->sent.back(), userpresence::status_active);
  EXPECT_EQ(department->m_activity_count, 2);
  // Other messages are no activity.
  EXPECT_FALSE(world.session->on_key_message(WM_TIMER, 0, 0, key));
  EXPECT_EQ(department->m_activity_count, 2);
  erin->m_ppresence.release();
  world.session->user_presence.release();
  world.session->keyboard_object.release();
  // The department is gone by now; the call shows that a session without one accepts activity.
  world.session->on_user_activity();
}

// Counts the credential prompts: a sign-in started anywhere shows one.
class counting_session : public zorth::session {
public:
  explicit counting_session(quelm::application* app) : object(app), zorth::session(app) {}
  bool on_credentials_request(const char*, const char*, string&, string&) override {
    ++asked;
    return false;
  }
  // Atomic because a sign-in begun by a timer could ask from another thread.
  std::atomic<int> asked{0};
};

TEST_F(pulses, WithoutASignedInUserTheTimersStartNoSignInAndTheSettingKeepsThemOff) {
  // A session of its own is needed, since the fixture has already signed a user in on the world's
  // session.
  smart_pointer<counting_session> counting(adopt_new(new counting_session(world.system.get())));
  smart_pointer<scripted_account> account(adopt_new(new scripted_account(counting.get())));
  account->m_account_server_host = account_host;
  counting->m_paccount = smart_pointer<vantorp::vantorp>(account.get());
  smart_pointer<userpresence::userpresence> department(adopt_new(new userpresence::userpresence(counting.get())));
  department->m_attach_period_ms = 5;
  department->m_check_period_ms = 5;
  ASSERT_TRUE(department->initialize1());
  ASSERT_TRUE(department->is_initialized());
  // With periods of 5 ms, 150 ms leaves time for about 30 firings of each timer.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  department->finalize();
  EXPECT_EQ(counting->asked.load(), 0);
  EXPECT_TRUE(account->asked_urls().empty());
  EXPECT_TRUE(account->current_user().is_null());
  // Set before the second department's initialize1, which still succeeds but leaves it
  // uninitialized and without timers.
  counting->command_line_properties()["do_not_initialize_user_presence"] = "1";
  smart_pointer<userpresence::userpresence> off(adopt_new(new userpresence::userpresence(counting.get())));
  EXPECT_TRUE(off->initialize1());
  EXPECT_FALSE(off->is_initialized());
  EXPECT_EQ(off->get_count(), 0);
  counting->m_paccount.release();
}

}  // namespace
