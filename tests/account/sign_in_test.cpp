// The sign-in thread: the request it sends, the result codes of the answers, what a success gives
// the user, the answers it reuses (only briefly, and only for the credentials that earned them),
// the password hash it sends next, and the last good server it records.
#include <gtest/gtest.h>

#include "account/login_thread.h"
#include "account/sign_in_answer.h"
#include "account_peers.h"

namespace {

using namespace account_fixture;

class recording_callback : public vantorp::login_callback {
public:
  explicit recording_callback(quelm::application* app) : object(app), vantorp::login_callback(app) {}
  void on_login_result(int code, const string& answer) override {
    codes.push_back(code);
    answers.push_back(text(answer));
  }
  std::vector<int> codes;
  std::vector<std::string> answers;
};

class sign_in : public ::testing::Test {
protected:
  void SetUp() override {
    world.script->answer_with = [this](const std::string& url, property_set& options) -> std::string {
      if (url.find("/get_vantorp_login") != std::string::npos)
        return login_page("sessid=\"PRE-1\" rsa_modulus=\"" + modulus32 + "\"");
      if (url.find("/api/account/auth3") != std::string::npos) {
        posts.push_back(url);
        property* post = options.find("post");
        sent.push_back(post != nullptr ? text(post->propset()["entered_passhash"].get_string()) : std::string());
        options["get_status"] = static_cast<::int64>(status);
        return answer;
      }
      return "";
    };
    callback = adopt_new(new recording_callback(world.session.get()));
    thread = adopt_new(new vantorp::login_thread(world.session.get()));
    thread->m_pcallback = callback.get();
  }
  void TearDown() override { thread.release(); }
  // One run for a fresh user.
  int run(const char* login = "erin@vantorp.test", const char* password = "right") {
    thread->m_puser = world.account->new_user();
    user = thread->m_puser;
    thread->m_host = account_host;
    thread->m_login = login;
    thread->m_password = password;
    EXPECT_EQ(thread->run(), 0);
    return callback->codes.empty() ? -1 : callback->codes.back();
  }

  account_world world{true};
  test_clock clock;
  clock_scope scope{&clock};
  smart_pointer<recording_callback> callback;
  smart_pointer<vantorp::login_thread> thread;
  smart_pointer<vantorp::user> user;
  std::string answer;
  int status = 1;
  std::vector<std::string> posts;
  std::vector<std::string> sent;
};

TEST_F(sign_in, EachAnswerGivesItsCodeAndOnlyASuccessKeepsTheUser) {
  const struct {
    std::string answer;
    int status;
    int code;
  } cases[] = {
      {"<response id=\"auth\" sessid=\"S-OK\"/>", 1, 0},
      {"<response id=\"registration_deferred\"/>", 1, 1},
      {"<response id=\"not_auth\" detail=\"please_finish_registration\"/>", 1, 2},
      {"<response id=\"not_auth\" detail=\"no_login\"/>", 1, 3},
      {"<response id=\"not_auth\" detail=\"no_password\"/>", 1, 4},
      {"<response id=\"not_auth\" detail=\"wrong_password_or_login\"/>", 1, 5},
      {"", 2, 6},
      {"<html>down</html>", 2, 6},
      {"<html>down</html>", 4, 7},
      {"<response id=\"not_auth\"/>", 1, 7},
      {"<response id=\"not_auth\" detail=\"other\"/>", 1, 7},
      {"<response id=\"strange\"/>", 1, 7},
  };
  for (const auto& c : cases) {
    answer = c.answer;
    status = c.status;
    // A success is reused for a while: each case after the time it stands.
    clock.advance(10000);
    thread = adopt_new(new vantorp::login_thread(world.session.get()));
    thread->m_pcallback = callback.get();
    EXPECT_EQ(run(), c.code) << c.answer << " " << c.status;
    EXPECT_EQ(thread->m_puser.is_set(), c.code == 0) << c.answer;
    EXPECT_EQ(thread->m_without_answer, c.answer.rfind("<response", 0) != 0) << c.answer;
  }
  // Without a callback the answer is not looked at.
  thread = adopt_new(new vantorp::login_thread(world.session.get()));
  thread->m_host = account_host;
  thread->m_login = "erin@vantorp.test";
  thread->m_password = "right";
  EXPECT_EQ(thread->run(), 2);
}

TEST_F(sign_in, TheRequestCarriesThePreLoginSessionAndTheCallbacksPageAndASuccessFillsTheUser) {
  callback->defer_create_property_set()["defer_registration"] = "defer_registration";
  callback->defer_create_property_set()["ruri"] = "https://files.vantorp.test/a b";
  answer = "<response id=\"auth\" sessid=\"S-NEW\" secureuserid=\"SU-9\" stats=\"visits=3\"/>";
  ASSERT_EQ(run(), 0);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0], "https://account.vantorp.test/api/account/auth3?defer_registration&ruri="
                      "https%3A%2F%2Ffiles.vantorp.test%2Fa+b");
  EXPECT_EQ(sent[0], "right");
  EXPECT_EQ(text(user->m_login), "erin@vantorp.test");
  EXPECT_EQ(text(user->m_sessid), "S-NEW");
  EXPECT_EQ(text(user->m_session_server), account_host);
  EXPECT_EQ(text(user->m_secure_user_id), "SU-9");
  EXPECT_EQ(text(user->m_stats), "visits=3");
  string kept;
  ASSERT_TRUE(user->m_sessids.lookup(account_host, kept));
  EXPECT_EQ(text(kept), "S-NEW");
  // The default server is the first one signed in at.
  EXPECT_EQ(text(world.account->default_server()), account_host);
}

TEST_F(sign_in, AKeptAnswerIsReusedOnlyForTheSameCredentialsForTenSecondsAndWhenLongEnough) {
  const std::string long_answer = "<response id=\"auth\" sessid=\"12\"/>";  // 33 characters
  ASSERT_EQ(long_answer.size(), 33u);
  answer = long_answer;
  ASSERT_EQ(run(), 0);
  ASSERT_EQ(posts.size(), 1u);
  // The same login and password within 10 s: the kept answer, no request.
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(posts.size(), 1u);
  // Another password is checked by the service, which refuses it.
  answer = "<response id=\"not_auth\" detail=\"wrong_password_or_login\"/>";
  EXPECT_EQ(run("erin@vantorp.test", "wrong"), 5);
  EXPECT_EQ(posts.size(), 2u);
  EXPECT_EQ(sent.back(), "wrong");
  // Once 10 s have passed, the service is asked again.
  answer = long_answer;
  clock.advance(9999);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(posts.size(), 2u);
  // Each success stores the answer anew, the reused one too.
  clock.advance(10000);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(posts.size(), 3u);
  // An answer of exactly 32 characters is never reused.
  answer = "<response id=\"auth\" sessid=\"1\"/>";
  ASSERT_EQ(answer.size(), 32u);
  ASSERT_EQ(run("frank@vantorp.test", "right"), 0);
  ASSERT_EQ(run("frank@vantorp.test", "right"), 0);
  EXPECT_EQ(posts.size(), 5u) << answer;
}

TEST_F(sign_in, ThePasswordHashOfASuccessIsSentNextAndAnAnswerWithoutOneBringsThePasswordBack) {
  answer = "<response id=\"auth\" sessid=\"S-1\" passhash=\"PH-1\"/>";
  ASSERT_EQ(run(), 0);
  clock.advance(10000);
  answer = "<response id=\"auth\" sessid=\"S-2\"/>";
  thread->m_puser = world.account->new_user();
  thread->run();
  clock.advance(10000);
  thread->m_puser = world.account->new_user();
  thread->run();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], "right");
  EXPECT_EQ(sent[1], "PH-1");
  EXPECT_EQ(sent[2], "right");
}

TEST_F(sign_in, ASuccessThroughAListedCandidateRecordsTheLastGoodServer) {
  answer = "<response id=\"auth\" sessid=\"S-1\"/>";
  // A host unlike the candidate only in letter case counts as listed.
  thread->m_puser = world.account->new_user();
  thread->m_host = "ACCOUNT.vantorp.test";
  thread->m_login = "erin@vantorp.test";
  thread->m_password = "right";
  thread->run();
  ASSERT_EQ(callback->codes.back(), 0);
  EXPECT_EQ(thread->m_listed, 1);
  EXPECT_EQ(read_all(world.last_good_file()), account_host);
  EXPECT_EQ(text(vantorp::read_last_good_server(world.session.get())), account_host);
}

}  // namespace
