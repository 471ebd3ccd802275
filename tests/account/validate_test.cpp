// The get-user flow and the department around it: service applications run as the system users,
// a session handed over on the command line is adopted once the service names its login, other
// users are asked; the department's get_user, login and sign-in request.
#include <gtest/gtest.h>

#include "account/validate.h"
#include "account_peers.h"
#include "object_model/exception/exception.h"
#include "platform/services/credentials.h"
#include "quelm/command_line.h"

namespace {

using namespace account_fixture;

// The user at the prompt: answers with the set login and password, or cancels.
class prompting_session : public zorth::session {
public:
  explicit prompting_session(quelm::application* app) : object(app), zorth::session(app) {}
  bool on_credentials_request(const char*, const char*, string& user_name, string& password) override {
    ++asked;
    if (during_prompt) during_prompt();
    if (cancel) {
      SetLastError(ERROR_CANCELLED);
      return false;
    }
    user_name = login.c_str();
    password = typed.c_str();
    return true;
  }
  std::atomic<int> asked{0};
  bool cancel = false;
  std::string login = "dave@vantorp.test";
  std::string typed = "secret";
  std::function<void()> during_prompt;
};

// A world whose session prompts as the test says and whose department answers the service's
// pages itself: every login page names the account host's pre-login session, every sign-in
// succeeds.
class flow : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("ZELQ_SECRET_STORE", "none", 1);
    prompting = adopt_new(new prompting_session(world.system.get()));
    world.system->m_psession = prompting.get();
    account = adopt_new(new scripted_account(prompting.get()));
    account->m_account_server_host = account_host;
    account->m_service_domain_suffix = suffix;
    prompting->m_paccount = smart_pointer<vantorp::vantorp>(account.get());
    account->answer_with = [this](const std::string& url, property_set& options) -> std::string {
      options["get_status"] = static_cast<::int64>(1);
      if (url.find("/get_vantorp_login") != std::string::npos)
        return login_page("sessid=\"PRE-A\" vantorp_server=\"signin.vantorp.test\" rsa_modulus=\"" + modulus32 + "\"");
      if (url.find("/api/account/auth3") != std::string::npos) return "<response id=\"auth\" sessid=\"S-SIGNED\"/>";
      if (url.find("/api/account/get_basic_info") != std::string::npos) return basic_info;
      return "";
    };
  }
  void TearDown() override {
    world.system->m_psession = world.session.get();
    prompting->m_paccount.release();
    account.release();
    prompting.release();
    unsetenv("ZELQ_SECRET_STORE");
  }
  smart_pointer<vantorp::user> run_flow(bool interactive = true) {
    vantorp::validate f(prompting.get(), "system\\user\\authenticate.xhtml", true, interactive, account.get());
    return f.get_user(nullptr, nullptr);
  }
  std::size_t requests_to(const std::string& path) {
    std::size_t n = 0;
    for (const std::string& url : account->asked_urls()) n += url.find(path) != std::string::npos ? 1 : 0;
    return n;
  }

  account_world world{true};
  smart_pointer<prompting_session> prompting;
  smart_pointer<scripted_account> account;
  std::string basic_info;
};

TEST_F(flow, ServiceApplicationsRunAsTheSystemUsersWithoutAskingAnyone) {
  const struct {
    const char* app;
    const char* login;  // null: a person, asked
  } cases[] = {
      {"APP-DORV/PANDREL", "system_user_1"},  // this id is compared without letter case
      {"doziruzerav", "system_user_1"},
      {"DOZIRUZERAV", nullptr},
      {"tolviserver", "system_user_1"},
      {"backup", "system_user_2"},
      {"app/notes", nullptr},
  };
  for (const auto& c : cases) {
    prompting->command_line_properties()["app"] = c.app;
    const int asked = prompting->asked;
    smart_pointer<vantorp::user> u = run_flow();
    ASSERT_TRUE(u.is_set()) << c.app;
    EXPECT_EQ(text(u->m_login), c.login != nullptr ? c.login : "dave@vantorp.test") << c.app;
    EXPECT_EQ(prompting->asked - asked, c.login != nullptr ? 0 : 1) << c.app;
    if (c.login != nullptr) {
      EXPECT_EQ(text(u->m_id), "system") << c.app;
    }
  }
  prompting->command_line_properties()["app"] = "backup";
  prompting->command_line_properties()["systemid"] = "7";
  EXPECT_EQ(text(run_flow()->m_id), "system-7");
  // An install request runs as system user 1 whatever the application.
  prompting->command_line_properties()["app"] = "app/notes";
  prompting->command_line_properties()["install"] = "1";
  EXPECT_EQ(text(run_flow()->m_login), "system_user_1");
}

TEST_F(flow, ASessionHandedOverIsAdoptedOnlyWhenLongEnoughAndTheServiceNamesAProperLogin) {
  prompting->command_line_properties()["vantorp"] = account_host;
  const struct {
    std::string sessid;
    std::string login;
    bool adopted;
  } cases[] = {
      {std::string(16, 'h'), "erin@vantorp.test", false},
      {std::string(17, 'h'), "erin@vantorp.test", true},
      {std::string(17, 'h'), "@vantorp.test", false},
      {std::string(17, 'h'), "", false},
  };
  for (const auto& c : cases) {
    prompting->command_line_properties()["sessid"] = c.sessid.c_str();
    basic_info = "<response login=\"" + c.login + "\"/>";
    const std::size_t checks = requests_to("/api/account/get_basic_info");
    smart_pointer<vantorp::user> u = run_flow();
    ASSERT_TRUE(u.is_set());
    EXPECT_EQ(text(u->m_login), c.adopted ? c.login : std::string("dave@vantorp.test")) << c.sessid << c.login;
    EXPECT_EQ(requests_to("/api/account/get_basic_info") - checks, c.sessid.size() >= 17 ? 1u : 0u);
    if (c.adopted) {
      EXPECT_EQ(text(u->m_sessid), c.sessid);
      string kept;
      EXPECT_TRUE(u->m_sessids.lookup(account_host, kept));
      EXPECT_EQ(text(kept), c.sessid);
    }
  }
}

TEST_F(flow, AnAnswerWithoutAPasswordSignsNobodyInAndACancelEndsTheSignIn) {
  prompting->typed = "";
  EXPECT_TRUE(run_flow().is_null());
  EXPECT_EQ(requests_to("/api/account/auth3"), 0u);
  prompting->cancel = true;
  EXPECT_THROW(run_flow(), cancel_exception);
  // The department's sign-in ends at the first cancel.
  const int asked = prompting->asked;
  EXPECT_FALSE(account->login(nullptr));
  EXPECT_EQ(prompting->asked - asked, 1);
  // Without interaction nobody is asked.
  prompting->cancel = false;
  prompting->typed = "secret";
  EXPECT_TRUE(run_flow(false).is_null());
  EXPECT_EQ(prompting->asked - asked, 1);
}

TEST_F(flow, LoginMakesTheFirstUserCurrentAndListsItAndAUserAlreadyThereAsksNothing) {
  ASSERT_TRUE(account->login("https://files.vantorp.test/start"));
  smart_pointer<vantorp::user> signed_in = account->current_user();
  ASSERT_TRUE(signed_in.is_set());
  EXPECT_EQ(text(signed_in->m_sessid), "S-SIGNED");
  EXPECT_TRUE(vantorp::user_set_of(prompting.get())->has_user(signed_in.get()));
  const std::size_t asked = account->asked_urls().size();
  EXPECT_TRUE(account->login(nullptr));
  EXPECT_EQ(account->asked_urls().size(), asked);
  EXPECT_EQ(prompting->asked, 1);
}

TEST_F(flow, GetUserSignsInOnItsOwnThreadAndNeverFromTheCallersWrongPlace) {
  // Off the framework's threads, with nobody signing in: null at once, and nothing starts.
  EXPECT_EQ(account->get_user(true, nullptr), nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(prompting->asked, 0);
  // From inside the sign-in (the prompt runs on the sign-in thread) the department answers null
  // at once instead of waiting for itself.
  std::atomic<bool> inner_null{false};
  prompting->during_prompt = [&] { inner_null = account->get_user(true, nullptr) == nullptr; };
  vantorp::user* got = nullptr;
  ASSERT_TRUE(on_framework_thread(prompting.get(), [&] { got = account->get_user(true, nullptr); }));
  ASSERT_NE(got, nullptr);
  EXPECT_TRUE(inner_null);
  EXPECT_EQ(text(got->m_login), "dave@vantorp.test");
  EXPECT_EQ(prompting->asked, 1);
  // A current user answers at once.
  EXPECT_EQ(account->get_user(false, nullptr), got);
}

TEST_F(flow, GetUserWithoutWaitingStartsTheSignInAndAnswersAtOnce) {
  std::atomic<bool> release{false};
  prompting->during_prompt = [&] {
    for (int i = 0; i < 1000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  vantorp::user* first = reinterpret_cast<vantorp::user*>(1);
  ASSERT_TRUE(on_framework_thread(prompting.get(), [&] { first = account->get_user(false, nullptr); }));
  EXPECT_EQ(first, nullptr);
  release = true;
  for (int i = 0; i < 1000 && account->current_user().is_null(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(account->current_user().is_set());
  EXPECT_EQ(prompting->asked, 1);
}

TEST_F(flow, TheSignInRequestSignsInAndOpensThePageWithTheSessionOnlyForTheServicesPages) {
  struct opening_app : test_app {
    bool open_link(const char* url, const char*, const char*) override {
      opened.push_back(url);
      return true;
    }
    std::vector<std::string> opened;
  };
  // The system that opens links is the session's.
  smart_pointer<opening_app> opener(adopt_new(new opening_app()));
  prompting->m_psystem = opener.get();
  const auto ask = [&](const char* command, const char* ruri) {
    smart_pointer<create> request(adopt_new(new create(prompting.get())));
    request->line().query_set()["command"] = command;
    if (ruri != nullptr) request->line().query_set()["ruri"] = ruri;
    account->on_request(request.get());
  };
  ask("other", "https://files.vantorp.test/page");
  EXPECT_EQ(prompting->asked, 0);
  EXPECT_TRUE(opener->opened.empty());
  ask("zelqlogin", "https://files.vantorp.test/page");
  ask("zelqlogin", "https://elsewhere.example.test/page");
  ASSERT_EQ(opener->opened.size(), 2u);
  EXPECT_EQ(opener->opened[0], "https://files.vantorp.test/page?sessid=S-SIGNED");
  EXPECT_EQ(opener->opened[1], "https://elsewhere.example.test/page");
  // A user who keeps failing ends the request after three attempts.
  prompting->typed = "";
  const int asked = prompting->asked;
  ask("zelqlogin", "https://files.vantorp.test/page");
  EXPECT_EQ(prompting->asked - asked, 3);
  prompting->m_psystem = world.system.get();
}

}  // namespace
