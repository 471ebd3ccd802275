// The account service end to end, against the fake service over HTTPS with the test CA: a user
// signs in at the credential prompt (a terminal the test types at), requests carry the session,
// a wrong password is refused and marked, a busy server is asked again, the presence pulse
// reaches the service every 10 s of the clock and stops at the finish, follow-up requests leave
// no file behind, and no password or session id lands in a file or the debug output.
// account_service.sh runs these inside a private network namespace (the service's hosts are
// this machine's loopback there) and a private keyring session.
#include <gtest/gtest.h>

#include <algorithm>

#include "account/login_thread.h"
#include "account/presence.h"
#include "account/validate.h"
#include "account_peers.h"
#include "filesystem/dir_locations.h"
#include "net/http/http_application.h"
#include "platform/services/credentials.h"

namespace {

using namespace account_fixture;

fake_service* g_service = nullptr;

class AccountService : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (in_service_namespace()) g_service = new fake_service();
  }
  static void TearDownTestSuite() {
    delete g_service;
    g_service = nullptr;
  }
  void SetUp() override {
    if (!in_service_namespace()) GTEST_SKIP() << "needs the namespace account_service.sh makes";
    ASSERT_NE(g_service, nullptr);
    ASSERT_TRUE(g_service->up) << read_all(g_service->state + "/server.out");
    world = std::make_unique<account_world>(false, "account-service");
    // Each test keeps its credentials apart in the keyring.
    world->account->m_sign_in_realm = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    g_service->forget_requests();
    g_service->control(R"({
      "pages": {"api.vantorp.test": {"server": "signin.vantorp.test",
                                     "brothers": "api.vantorp.test;files.vantorp.test"},
                "files.vantorp.test": {"server": "signin.vantorp.test"},
                "shop.example.test": {"server": "evil.example.test"}},
      "accounts": {"dave@vantorp.test": {"password": "s3cret-Pass!", "passhash": "PH-dave-77"}}
    })");
    ASSERT_TRUE(terminal.ok);
    platform::set_prompt_terminal(terminal.path.c_str());
  }
  void TearDown() override {
    terminal.stop_answering();
    platform::set_prompt_terminal(nullptr);
    world.reset();
  }
  // An application request to the API, on a framework thread as an application makes it: the
  // department signs the user in first.
  std::string whoami() {
    std::string answer;
    EXPECT_TRUE(on_framework_thread(world->session.get(), [&] {
      property_set set;
      answer = text(world->session->http_application()->get(string("https://api.vantorp.test/whoami"), set));
    }));
    return answer;
  }
  // The texts that must never be written anywhere: the password and every session id the
  // service handed out or was sent.
  std::vector<std::string> secrets() {
    std::vector<std::string> found = {"s3cret-Pass!", "PH-dave-77"};
    for (const std::string& line : g_service->requests()) {
      const std::size_t at = line.find("\"sessid\": \"");
      if (at == std::string::npos) continue;
      const std::size_t start = at + 11;
      const std::string id = line.substr(start, line.find('"', start) - start);
      if (id.size() >= 8) found.push_back(id);
    }
    return found;
  }
  // Every file the run wrote (its scratch home) and the debug output, searched for the secrets.
  void expect_no_secret_written() {
    std::vector<stdfs::path> files;
    // The scratch home and the private temporary folder, where the log's day files go.
    for (const stdfs::path& root : {world->home.root(), stdfs::path(dir::temp_folder().c_str())}) {
      std::error_code ignored;
      for (const auto& entry : stdfs::recursive_directory_iterator(root, ignored))
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    if (const char* debug = std::getenv("ZELQ_DEBUG_OUTPUT"); debug != nullptr && stdfs::exists(debug))
      files.emplace_back(debug);
    ASSERT_FALSE(files.empty());
    const std::vector<std::string> hidden = secrets();
    ASSERT_GT(hidden.size(), 2u);
    for (const stdfs::path& f : files) {
      const std::string bytes = read_all(f);
      for (const std::string& secret : hidden) EXPECT_EQ(bytes.find(secret), std::string::npos) << secret << " in " << f;
    }
  }

  std::unique_ptr<account_world> world;
  terminal_user terminal;
};

TEST_F(AccountService, AUserSignsInAtThePromptAndRequestsCarryTheSessionOfTheirHost) {
  terminal.answer_prompts("dave@vantorp.test", "s3cret-Pass!");
  const std::string answer = whoami();
  EXPECT_NE(answer.find("login=\"dave@vantorp.test\""), std::string::npos) << answer << terminal.transcript();
  EXPECT_EQ(terminal.prompts.load(), 1);
  // The prompt never echoed the password.
  EXPECT_EQ(terminal.transcript().find("s3cret-Pass!"), std::string::npos);

  smart_pointer<vantorp::user> dave = world->account->current_user();
  ASSERT_TRUE(dave.is_set());
  EXPECT_EQ(text(dave->m_login), "dave@vantorp.test");
  EXPECT_EQ(text(dave->m_session_server), "api.vantorp.test");
  EXPECT_EQ(text(dave->m_secure_user_id), "SU-dave");
  const std::string sessid = text(dave->m_sessid);
  ASSERT_GE(sessid.size(), 8u);
  // Kept for the sign-in host and for the host it was asked for.
  for (const char* host : {signin_host, api_host}) {
    string kept;
    ASSERT_TRUE(dave->m_sessids.lookup(host, kept)) << host;
    EXPECT_EQ(text(kept), sessid) << host;
  }
  // The sign-in went to the sign-in server in the pre-login session the server's page gave, and
  // the request it was for then carried the session.
  const auto posts = g_service->requests_with({"\"path\": \"/api/account/auth3\"", "\"host\": \"signin.vantorp.test\"",
                                               "\"entered_login\": \"dave@vantorp.test\"",
                                               "\"sessid\": \"" + sessid + "\"", "\"scheme\": \"https\""});
  EXPECT_EQ(posts.size(), 1u);
  EXPECT_EQ(g_service->requests_with({"\"path\": \"/whoami\"", "\"sessid\": \"" + sessid + "\""}).size(), 1u);
  // Another host served by the same server is found through the page and shares the session.
  EXPECT_EQ(text(dave->get_sessid("https://files.vantorp.test/x", false)), sessid);
  // The credentials that worked went to the protected store, marked as working.
  if (keyring_session()) {
    string login;
    string password;
    EXPECT_EQ(text(vantorp::get_cred(world->session.get(), world->account->m_sign_in_realm, login, password)), "ok");
    EXPECT_EQ(text(login), "dave@vantorp.test");
    EXPECT_EQ(text(password), "s3cret-Pass!");
  }
  // An outside host's page, asked in plain text, cannot name a server outside the service.
  EXPECT_TRUE(world->account->get_login_server("shop.example.test", 0).is_empty());
  EXPECT_EQ(g_service->requests_with({"\"host\": \"shop.example.test\"", "\"scheme\": \"http\""}).size(), 1u);
  expect_no_secret_written();
}

TEST_F(AccountService, AWrongPasswordIsRefusedAndMarkedAndTheRightOneThenSignsIn) {
  terminal.answer_prompts("dave@vantorp.test", "not the password");
  EXPECT_FALSE(world->account->login(nullptr));
  EXPECT_TRUE(world->account->current_user().is_null());
  // Three attempts, each asked and refused at the account host.
  EXPECT_EQ(terminal.prompts.load(), 3);
  EXPECT_EQ(g_service->requests_with({"/api/account/auth3", "\"host\": \"account.vantorp.test\"",
                                      "\"entered_passhash\": \"not the password\""})
                .size(),
            3u);
  if (keyring_session()) {
    string login;
    string password;
    EXPECT_EQ(text(vantorp::get_cred(world->session.get(), world->account->m_sign_in_realm, login, password)), "failed");
    EXPECT_TRUE(password.is_empty());  // nothing that failed was stored
  }
  terminal.stop_answering();
  terminal.answer_prompts("dave@vantorp.test", "s3cret-Pass!");
  EXPECT_TRUE(world->account->login(nullptr));
  EXPECT_EQ(text(world->account->current_user()->m_login), "dave@vantorp.test");
  // The sign-in through the configured candidate made it the last good server.
  EXPECT_EQ(read_all(world->last_good_file()), account_host);
}

TEST_F(AccountService, AServerThatAnswers500IsAskedAgainUntilItAnswers) {
  g_service->control(R"({
    "accounts": {"dave@vantorp.test": {"password": "s3cret-Pass!"}},
    "fail": {"/get_vantorp_login": 1, "/api/account/auth3": 1}
  })");
  terminal.answer_prompts("dave@vantorp.test", "s3cret-Pass!");
  EXPECT_TRUE(world->account->login(nullptr));
  // The page that met the busy server was asked again at once.
  EXPECT_GE(g_service->requests_with({"/get_vantorp_login", "account.vantorp.test"}).size(), 2u);
  // The sign-in that met the busy server was no answer; the next attempt signed in.
  EXPECT_EQ(g_service->requests_with({"/api/account/auth3"}).size(), 2u);
  EXPECT_EQ(terminal.prompts.load(), 2);
  ASSERT_TRUE(world->account->current_user().is_set());
}

TEST_F(AccountService, ThePulseReachesTheServiceEveryTenSecondsOfTheClockAndStopsAtTheFinish) {
  terminal.answer_prompts("dave@vantorp.test", "s3cret-Pass!");
  ASSERT_TRUE(world->account->login(nullptr));
  const std::string sessid = text(world->account->current_user()->m_sessid);
  test_clock clock;
  clock_scope scope(&clock);
  // The session's start makes the presence department and starts its timers ...
  ASSERT_TRUE(world->session->initialize1());
  smart_pointer<userpresence::userpresence> presence(world->session->user_presence);
  ASSERT_TRUE(presence.is_set());
  ASSERT_TRUE(presence->is_initialized());
  // ... which tick faster here than a second.
  presence->m_attach_period_ms = 10;
  presence->m_check_period_ms = 10;
  ASSERT_TRUE(presence->initialize1());
  const auto pulses = [] { return g_service->requests_with({"/trelk/pulse_user_presence"}).size(); };
  const auto wait_for_pulses = [&](std::size_t n) {
    for (int i = 0; i < 1000 && pulses() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pulses();
  };
  ASSERT_EQ(wait_for_pulses(1), 1u);
  for (std::size_t n = 1; n <= 3; ++n) {
    // The timer keeps ticking; the clock stands: no pulse.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(pulses(), n);
    clock.advance(10000);
    EXPECT_EQ(wait_for_pulses(n + 1), n + 1);
  }
  // The pulses went to the API host in the user's session; after 20 s without activity, idle.
  const auto sent = g_service->requests_with({"/trelk/pulse_user_presence", "\"host\": \"api.vantorp.test\""});
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_NE(sent[0].find("\"short_status\": \"1000000006\""), std::string::npos) << sent[0];
  EXPECT_NE(sent[3].find("\"short_status\": \"1000000025\""), std::string::npos) << sent[3];
  EXPECT_NE(sent[3].find("\"sessid\": \"" + sessid + "\""), std::string::npos) << sent[3];
  // The session's finish ends the pulse.
  EXPECT_TRUE(world->session->finalize());
  const std::size_t final_count = pulses();
  clock.advance(10000);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(pulses(), final_count);
  EXPECT_TRUE(world->session->user_presence.is_null());
}

TEST_F(AccountService, AServiceHostTheIgnitionFileNamesStandsForTheServerAtTheSameAddress) {
  // Every test host is at 127.0.0.1 here: the configured host stands for the one the page named.
  write_all(world->ignition_file(), "account.vantorp.test\n");
  EXPECT_EQ(text(world->account->get_login_server("files.vantorp.test", 0)), account_host);
  write_all(world->ignition_file(), "elsewhere.example.test\n");
  EXPECT_EQ(text(world->account->get_login_server("api.vantorp.test", 0)), signin_host);
}

TEST_F(AccountService, FollowUpsRunInTheNewSessionAndLeaveNoFileBehind) {
  struct noting : vantorp::login_callback {
    explicit noting(quelm::application* app) : object(app), vantorp::login_callback(app) {}
    void on_login_result(int code, const string&) override { result = code; }
    int result = -1;
  };
  smart_pointer<noting> callback(adopt_new(new noting(world->session.get())));
  smart_pointer<vantorp::login_thread> signer(adopt_new(new vantorp::login_thread(world->session.get())));
  signer->m_pcallback = callback.get();
  signer->m_puser = world->account->new_user();
  signer->m_host = account_host;
  signer->m_login = "dave@vantorp.test";
  signer->m_password = "s3cret-Pass!";
  smart_pointer<vantorp::http_execute> follow(adopt_new(new vantorp::http_execute(world->session.get())));
  follow->m_url = "https://api.vantorp.test/follow-up";
  signer->m_follow_ups.add(follow);
  const stdfs::path temporary_folder = dir::temp_folder().c_str();
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(temporary_folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = listing();
  EXPECT_EQ(signer->run(), 0);
  ASSERT_EQ(callback->result, 0);
  EXPECT_EQ(text(follow->m_response), "follow-up answer for dave@vantorp.test");
  EXPECT_EQ(listing(), before);
}

}  // namespace
