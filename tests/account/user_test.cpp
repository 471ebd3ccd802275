// Users: the client code, user-id escaping, the set of signed-in users, and how a user's session
// id for a host is found (pre-login sessions, stored ids, a sign-in when none is known, and what
// a failed sign-in leaves behind), with the department answering the service's pages itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <vector>

#include "account/user_authentication.h"
#include "account_peers.h"
#include "platform/kernel/kernel.h"
#include "platform/services/credentials.h"
#include "values/math.h"

namespace {

using namespace account_fixture;

TEST(account_users, TheClientCodeIsSixtyFourUpperCaseHexDigitsTwoPerRandomByte) {
  account_world world(true);
  smart_pointer<vantorp::user> u = world.account->new_user();
  const std::string code = text(u->get_client_code());
  ASSERT_EQ(code.size(), 64u);
  EXPECT_EQ(code.find_first_not_of("0123456789ABCDEF"), std::string::npos) << code;
  EXPECT_NE(text(world.account->new_user()->get_client_code()), code);
  // Every draw 10: each byte "0A", the leading zero kept.
  world.system->math().set_random_source([](void* buffer, std::size_t length) {
    std::memset(buffer, 10, length);
    return true;
  });
  std::string tens;
  for (int i = 0; i < 32; ++i) tens += "0A";
  EXPECT_EQ(text(world.account->new_user()->get_client_code()), tens);
  world.system->math().set_random_source(nullptr);
}

// The key of the credential digests is made once per process: without random bytes there is no
// key (a known one would let one login's cached answer serve another) and no digest, so nothing
// cached is reused; once bytes come, digests are made and tell logins apart. A fresh process,
// since the key of this one may be made already.
TEST(account_users, WithoutRandomBytesNoCredentialDigestIsMade) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        platform::set_failing_random_source(true);
        const bool none = vantorp::credential_digest("dave", "secret").empty();
        platform::set_failing_random_source(false);
        const std::string made = vantorp::credential_digest("dave", "secret");
        const bool apart = !made.empty() && made != vantorp::credential_digest("eve", "secret") &&
                           made == vantorp::credential_digest("dave", "secret");
        std::_Exit(none ? (apart ? 0 : 2) : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The code is the hexadecimal text of 32 bytes asked of the random source at once, in their order.
std::vector<std::size_t> g_draws;

TEST(account_users, TheClientCodeIsOneDrawOfThirtyTwoBytesInOrder) {
  account_world world(true);
  g_draws.clear();
  world.system->math().set_random_source([](void* buffer, std::size_t length) {
    g_draws.push_back(length);
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>(0xF0 - i);
    return true;
  });
  const std::string code = text(world.account->new_user()->get_client_code());
  world.system->math().set_random_source(nullptr);
  std::string expected;
  for (int i = 0; i < 32; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", 0xF0 - i);
    expected += pair;
  }
  EXPECT_EQ(code, expected);
  EXPECT_EQ(g_draws, std::vector<std::size_t>{32});
}

TEST(account_users, EscapingMakesOneFileNameComponent) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"a.b:c/d e<f>", "a_dot_b_cl_c_d_e_lt_f_gt_"}, {"", ""}, {"a.b", "a_dot_b"}, {"../x", "_dot__dot__x"}};
  for (const auto& c : cases) {
    string t(c.in);
    vantorp::escape_user_id(t);
    EXPECT_STREQ(t.c_str(), c.out) << c.in;
  }
}

TEST(account_users, OnlyPlainHostNamesPass) {
  for (const char* good : {"api.example.test", "a", "a-b.c", "xn--80ak6aa92e.example"})
    EXPECT_TRUE(vantorp::is_host_name(good)) << good;
  for (const char* bad : {"", "evil.test/path", "a..b", ".a", "a.", "-a.b", "a-.b", "a b", "user@host", "host:80",
                          "a.b?x=1", "a\\b"})
    EXPECT_FALSE(vantorp::is_host_name(bad)) << bad;
}

TEST(account_users, TheSetOfSignedInUsersKeepsEachUserItListsAlive) {
  account_world world(true);
  vantorp::user_set* set = vantorp::user_set_of(world.session.get());
  ASSERT_NE(set, nullptr);
  vantorp::user* listed = nullptr;
  {
    smart_pointer<vantorp::user> u = world.account->new_user();
    u->m_login = "kept@vantorp.test";
    EXPECT_TRUE(set->add_user(u.get()));
    EXPECT_FALSE(set->add_user(u.get()));
    listed = u.get();
  }
  // The set's reference keeps the user after every other holder let go.
  ASSERT_TRUE(set->has_user(listed));
  EXPECT_EQ(text(set->get_data()[0]->m_login), "kept@vantorp.test");
  EXPECT_TRUE(set->remove_user(listed));
  EXPECT_EQ(set->get_size(), 0);
}

TEST(account_users, SignedInUsersGetTheirFoldersAndSystemUsersDoNotInitialize) {
  account_world world(true);
  ASSERT_TRUE(world.account->create_user("carol@vantorp.test"));
  smart_pointer<vantorp::user> carol = world.account->current_user();
  ASSERT_TRUE(carol.is_set());
  EXPECT_FALSE(carol->m_id.is_empty());  // the operating-system user's name
  EXPECT_NE(carol->m_session_link, 0u);
  for (const string* folder : {&carol->m_folder, &carol->m_data_folder, &carol->m_appdata_folder})
    EXPECT_TRUE(stdfs::is_directory(text(*folder))) << text(*folder);
  EXPECT_NE(text(carol->m_folder).find("carol@vantorp_dot_test"), std::string::npos) << text(carol->m_folder);
  EXPECT_EQ(text(carol->m_data_folder), text(carol->m_folder) + "/data");
  EXPECT_FALSE(world.account->create_user("system_user_1"));
  EXPECT_FALSE(world.account->create_user("system_user_2"));
}

TEST(account_users, SessionIdsAndTheCurrentUserStandUpToRequestsOfManyThreads) {
  account_world world(true);
  ASSERT_TRUE(world.account->create_user("dave@vantorp.test"));
  smart_pointer<vantorp::user> dave = world.account->current_user();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3000; ++i) {
        const std::string host = "h" + std::to_string((t * 13 + i) % 40) + ".vantorp.test";
        dave->set_sessid(("S-" + host).c_str(), ("https://" + host + "/").c_str());
        string got;
        if (dave->m_sessids.lookup(host, got) && text(got) != "S-" + host) ++wrong;
        if (i % 3 == t % 3) dave->m_sessids.erase(host);
        // One thread replaces the current user while the others read it.
        if (t == 0 && i % 50 == 0) world.account->set_user(i % 100 == 0 ? nullptr : dave.get());
        smart_pointer<vantorp::user> current = world.account->current_user();
        if (current.is_set() && current.get() != dave.get()) ++wrong;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(dave->m_sessids.size(), 40u);
}

// get_user hands out a plain pointer: it must stay good after another thread makes someone else
// (or nobody) the current user, since its caller holds no reference of its own.
TEST(account_users, AUserHandedOutStaysValidWhenTheCurrentUserIsReplaced) {
  account_world world(true);
  ASSERT_TRUE(world.account->create_user("erin@vantorp.test"));
  vantorp::user* handed = world.account->get_user(false);
  ASSERT_NE(handed, nullptr);
  world.account->set_user(static_cast<vantorp::user*>(nullptr));
  ASSERT_TRUE(world.account->create_user("frank@vantorp.test"));
  EXPECT_EQ(text(handed->m_login), "erin@vantorp.test");
  EXPECT_EQ(text(world.account->get_user(false)->m_login), "frank@vantorp.test");
}

// ---- session ids -------------------------------------------------------------------------------

class session_ids : public ::testing::Test {
protected:
  void SetUp() override {
    world.script->answer_with = [this](const std::string& url, property_set& options) -> std::string {
      if (url.find("/get_vantorp_login") != std::string::npos) return login_pages(url);
      if (url.find("/api/account/auth3") != std::string::npos) {
        ++sign_ins;
        if (service_down) return "";
        options["get_status"] = static_cast<::int64>(1);
        return auth_answer;
      }
      return "";
    };
  }
  std::string login_pages(const std::string& url) {
    if (service_down) return "";
    if (url.rfind("https://account.vantorp.test/", 0) == 0)
      return login_page("sessid=\"PRE-A\" rsa_modulus=\"" + modulus32 + "\"");
    return "";
  }
  account_world world{true};
  std::string auth_answer = "<response id=\"not_auth\" detail=\"wrong_password_or_login\"/>";
  bool service_down = false;
  int sign_ins = 0;
};

TEST_F(session_ids, StoredIdsAnswerForTheirHostAndEmptyOnesAreSkipped) {
  ASSERT_TRUE(world.account->create_user("carol@vantorp.test"));
  smart_pointer<vantorp::user> carol = world.account->current_user();
  carol->set_sessid("S-1", "https://files.vantorp.test:8443/a/b?c=d");
  carol->set_sessid(nullptr, "https://other.vantorp.test/");
  carol->set_sessid("S-2", nullptr);  // the account service's base address
  const struct {
    const char* url;
    const char* expected;
  } cases[] = {
      {"https://files.vantorp.test/", "S-1"},
      {"http://user@files.vantorp.test:80/x", "S-1"},
      {"files.vantorp.test", "S-1"},
      {"https://account.vantorp.test/any", "S-2"},
      {"", "S-2"},
      {nullptr, "S-2"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text(carol->get_sessid(c.url, false)), c.expected) << (c.url ? c.url : "null");
  EXPECT_TRUE(world.script->asked_urls().empty());
  EXPECT_EQ(text(world.session->get_url_session_id("https://files.vantorp.test/z")), "S-1");
}

TEST_F(session_ids, TheApiHostTakesTheDefaultServersPreLoginSessionWithoutTouchingTheUser) {
  smart_pointer<vantorp::user> u = world.account->new_user();
  world.account->m_default_server = signin_host;
  world.account->m_prelogin_sessions[signin_host] = "PRE-DEFAULT";
  EXPECT_EQ(text(u->get_sessid("https://api.vantorp.test/x", false)), "PRE-DEFAULT");
  EXPECT_EQ(u->m_sessids.size(), 0u);
  // A host whose sign-in server is known takes that server's pre-login session.
  world.account->m_servers_by_host["files.vantorp.test"] = signin_host;
  EXPECT_EQ(text(u->get_sessid("https://files.vantorp.test/", false)), "PRE-DEFAULT");
  EXPECT_TRUE(world.script->asked_urls().empty());
}

TEST_F(session_ids, ARefusedSignInIsRememberedAsNotAuthAndNotAskedAgain) {
  // Stored credentials that worked last time answer the non-interactive sign-in.
  setenv("ZELQ_SECRET_STORE", "none", 1);
  smart_pointer<vantorp::user> u = world.account->new_user();
  // An empty stored id is none: the lookup goes on to a sign-in, which has no credentials here.
  u->set_sessid(nullptr, "https://files.vantorp.test/");
  EXPECT_EQ(text(u->get_sessid("https://files.vantorp.test/", false)), vantorp::not_auth);
  string kept;
  ASSERT_TRUE(u->m_sessids.lookup("files.vantorp.test", kept));
  EXPECT_EQ(text(kept), vantorp::not_auth);
  const std::size_t asked = world.script->asked_urls().size();
  EXPECT_EQ(text(u->get_sessid("https://files.vantorp.test/other", true)), vantorp::not_auth);
  EXPECT_EQ(world.script->asked_urls().size(), asked);
  unsetenv("ZELQ_SECRET_STORE");
}

// A prompt that always answers, as the user at the keyboard would.
class answering_session : public zorth::session {
public:
  explicit answering_session(quelm::application* app) : object(app), zorth::session(app) {}
  bool on_credentials_request(const char*, const char*, string& user_name, string& password) override {
    ++asked;
    user_name = "dave@vantorp.test";
    password = "typed secret";
    return true;
  }
  int asked = 0;
};

TEST(account_session_ids, ASignInTheServiceNeverAnsweredLeavesNothingBehindAndTheHostIsAskedAgain) {
  setenv("ZELQ_SECRET_STORE", "none", 1);
  account_world world(true);
  smart_pointer<answering_session> asking(adopt_new(new answering_session(world.system.get())));
  asking->m_paccount = world.account;
  world.system->m_psession = asking.get();
  smart_pointer<scripted_account> account(adopt_new(new scripted_account(asking.get())));
  account->m_account_server_host = account_host;
  account->m_service_domain_suffix = suffix;
  asking->m_paccount = smart_pointer<vantorp::vantorp>(account.get());
  bool down = true;
  account->answer_with = [&down](const std::string& url, property_set& options) -> std::string {
    if (down) return "";
    if (url.find("/get_vantorp_login") != std::string::npos)
      return login_page("sessid=\"PRE-A\" vantorp_server=\"signin.vantorp.test\" rsa_modulus=\"" + modulus32 + "\"");
    options["get_status"] = static_cast<::int64>(1);
    return "<response id=\"not_auth\" detail=\"wrong_password_or_login\"/>";
  };
  smart_pointer<vantorp::user> u = account->new_user();
  // Unreachable: empty, and not kept.
  EXPECT_TRUE(u->get_sessid("https://files.vantorp.test/", true).is_empty());
  string kept;
  EXPECT_FALSE(u->m_sessids.lookup("files.vantorp.test", kept));
  EXPECT_EQ(asking->asked, 1);
  // Once the service answers, the host's server and its session are found.
  down = false;
  EXPECT_EQ(text(u->get_sessid("https://files.vantorp.test/", true)), "PRE-A");
  EXPECT_EQ(asking->asked, 1);
  world.system->m_psession = world.session.get();
  asking->m_paccount.release();
  unsetenv("ZELQ_SECRET_STORE");
}

TEST(account_session_ids, TheApiHostChosenIsTheFirstRegionalOneTheUserHasASessionFor) {
  setenv("ZELQ_SECRET_STORE", "none", 1);
  // Nobody at a terminal: a sign-in that would ask is declined at once.
  platform::set_prompt_terminal("/nonexistent/terminal");
  account_world world(true);
  ASSERT_TRUE(world.account->create_user("erin@vantorp.test"));
  smart_pointer<vantorp::user> erin = world.account->current_user();
  erin->set_sessid("S-ASIA", "https://asia-api.vantorp.test/");
  EXPECT_EQ(text(erin->choose_api_host("api")), "asia-api.vantorp.test");
  // "api" and "eu-api" were refused once and are not asked again; with no session anywhere the
  // first candidate stands.
  string kept;
  EXPECT_TRUE(erin->m_sessids.lookup("eu-api.vantorp.test", kept));
  EXPECT_EQ(text(kept), vantorp::not_auth);
  erin->m_sessids.set("asia-api.vantorp.test", string(vantorp::not_auth));
  EXPECT_EQ(text(erin->choose_api_host("api")), "api.vantorp.test");
  platform::set_prompt_terminal(nullptr);
  unsetenv("ZELQ_SECRET_STORE");
}

TEST(account_servers_files, CandidatesComeFromTheIgnitionFileOnlyForTheServicesHosts) {
  account_world world(true);
  EXPECT_EQ(text(vantorp::server_candidates(world.session.get())[0]), account_host);
  write_all(world.ignition_file(), "eu-account.VANTORP.test\n");
  auto listed = vantorp::server_candidates(world.session.get());
  ASSERT_EQ(listed.get_count(), 1);
  EXPECT_EQ(text(listed[0]), "eu-account.VANTORP.test");
  write_all(world.ignition_file(), "account.elsewhere.test");
  EXPECT_EQ(text(vantorp::server_candidates(world.session.get())[0]), account_host);
}

}  // namespace
