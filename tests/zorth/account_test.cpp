// The session's account service: its current user, session ids, the sign-in servers it learns
// from login pages, and the stored sign-in credentials (in the protected store; the keyring
// cases run inside the private D-Bus session that account_keyring.sh starts).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "filesystem/fs/data.h"
#include "object_model/interactive.h"
#include "quelm/account.h"
#include "values/datetime_department.h"
#include "values/property_set.h"
#include "zorth/dorv.h"
#include "zorth/session.h"
#include "zorth/simple_app.h"

namespace {

class account_app : virtual public zorth::simple_app {};

// What the page hook serves and what it was asked for. Requests that get no page are recorded too,
// so the size of asked is the number of fetches tried.
struct login_pages {
  std::map<std::string, std::string> pages;  // host + path -> body
  std::vector<std::string> asked;
};
// The hook is a plain function without a context argument, so it reaches the running test's pages
// through this pointer, set in SetUp and cleared in TearDown.
login_pages* g_pages = nullptr;

bool serve_page(quelm::application*, string& answer, const string& host, const string& path, property_set& options) {
  std::string url = std::string(host.c_str()) + path.c_str();
  // Recorded with its query and before any check, so a refused request still counts as a fetch.
  g_pages->asked.push_back(url);
  if (!options["raw_http"].get_bool()) return false;
  // The query (the session's locale and schema) is not part of the key.
  if (const std::size_t query = url.find('?'); query != std::string::npos) url.resize(query);
  const auto found = g_pages->pages.find(url);
  if (found == g_pages->pages.end()) return false;
  answer = found->second.c_str();
  return true;
}

class account_fixture : public ::testing::Test {
protected:
  // Each object is built from the one before: the session from the application, the account from
  // the session. The session is then given the account, which closes the ring that TearDown has to
  // open.
  void SetUp() override {
    ASSERT_TRUE(dorv::init_dorv());
    g_pages = &pages;
    ::datetime::set_http_get_hook(&serve_page);
    app = adopt_new(new account_app());
    session = adopt_new(new zorth::session(app.get()));
    account = adopt_new(new vantorp::vantorp(session.get()));
    session->m_paccount = account;
  }
  void TearDown() override {
    ::datetime::set_http_get_hook(nullptr);
    // Cleared only after the hook is gone, because serve_page uses the pointer without checking
    // it.
    g_pages = nullptr;
    // The session's hold on the account goes first; the objects are then released in the reverse
    // of the order they were made in.
    session->m_paccount.release();
    account.release();
    session.release();
    app.release();
    dorv::term_dorv();
  }

  login_pages pages;
  smart_pointer<account_app> app;
  smart_pointer<zorth::session> session;
  smart_pointer<vantorp::vantorp> account;
};

TEST_F(account_fixture, NobodyIsSignedInUntilSetUserMakesAUserAndAskingNeverWaits) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(account->get_user(true, nullptr), nullptr);
  EXPECT_EQ(account->get_user(false, "https://account.example.test/"), nullptr);
  // Two seconds leave room for a slow machine but not for a call that waits for somebody to sign
  // in.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(account->get_sessid("https://files.example.test/x").is_empty());
  EXPECT_TRUE(session->get_url_session_id("https://files.example.test/x").is_empty());

  ASSERT_TRUE(account->set_user("carol@example.test"));
  vantorp::user* carol = account->get_user(true, nullptr);
  ASSERT_NE(carol, nullptr);
  EXPECT_EQ(std::string(carol->m_login.c_str()), "carol@example.test");
  EXPECT_FALSE(carol->m_id.is_empty());  // the operating-system user's name
  // The built-in system users cannot be made current through set-user.
  EXPECT_FALSE(account->set_user("system_user_1"));
  EXPECT_FALSE(account->set_user("system_user_2"));
  // The cast picks the overload that takes a user, since a bare nullptr could also stand for a
  // text. A null user leaves nobody signed in.
  account->set_user(static_cast<vantorp::user*>(nullptr));
  EXPECT_EQ(account->get_user(), nullptr);
}

TEST_F(account_fixture, TheUserTakesTheSessionsWebFileSystemWhileItHasNone) {
  ASSERT_TRUE(account->set_user("carol@example.test"));
  vantorp::user* carol = account->get_user();
  ASSERT_NE(carol, nullptr);
  EXPECT_EQ(carol->get_ifs(), nullptr);  // the session has none yet
  smart_pointer<fs::data> web(adopt_new(new fs::data(session.get())));
  // Counts for the raw pointer put into m_pifs; it is given back by hand once that member has been
  // cleared.
  web->add_ref();
  session->m_pifs = web.get();
  EXPECT_EQ(account->get_user()->get_ifs(), web.get());
  // Once it has one it keeps it.
  session->m_pifs = nullptr;
  web->release();
  // The session has no file system any more, so this pointer can only be the one the user kept.
  // The smart pointer web still holds the object.
  EXPECT_EQ(carol->get_ifs(), web.get());
}

TEST_F(account_fixture, SessionIdsAreThoseStoredForTheAddresssHostAndEmptyOtherwise) {
  ASSERT_TRUE(account->set_user("carol@example.test"));
  vantorp::user* carol = account->get_user();
  // Only the host counts as the key. The port 8443, the path and the query are dropped, so the
  // cases below find S-1 with another port, another scheme or none.
  carol->set_sessid("S-1", "https://files.example.test:8443/a/b?c=d");
  carol->set_sessid(nullptr, "https://other.example.test/");
  const struct {
    const char* url;
    const char* expected;
  } cases[] = {
      {"https://files.example.test/", "S-1"},
      {"http://user@files.example.test:80/x", "S-1"},
      {"files.example.test", "S-1"},
      {"https://other.example.test/", ""},  // an empty one stored is none
      {"https://unknown.example.test/", ""},
      {"", ""},  // no account host is known, so no base address either
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::string(carol->get_sessid(c.url, true).c_str()), c.expected) << (c.url ? c.url : "null");
  }
  EXPECT_EQ(std::string(session->get_url_session_id("https://files.example.test/z").c_str()), "S-1");
  // All these lookups are answered from what is stored, without fetching a login page.
  EXPECT_TRUE(pages.asked.empty());
  // With an account host, the empty address is its base address.
  account->m_account_server_host = "account.example.test";
  // A null address means the account host here, so this id is found both under that host and under
  // the empty address.
  carol->set_sessid("S-2", nullptr);
  EXPECT_EQ(std::string(carol->get_sessid("https://account.example.test/any", false).c_str()), "S-2");
  EXPECT_EQ(std::string(carol->get_sessid("", false).c_str()), "S-2");
}

TEST(account_user_ids, EscapingMakesOneFileNameComponent) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"a.b:c/d e<f>", "a_dot_b_cl_c_d_e_lt_f_gt_"}, {"", ""}, {"a.b", "a_dot_b"}, {"../x", "_dot__dot__x"}};
  for (const auto& c : cases) {
    string text(c.in);
    // The text is changed in place. A dot becomes _dot_, a colon _cl_, the angle brackets _lt_ and
    // _gt_, and a slash or a blank a single underscore. So "../x" turns into _dot__dot__x, which
    // can no longer climb out of a folder.
    vantorp::escape_user_id(text);
    EXPECT_STREQ(text.c_str(), c.out) << c.in;
  }
}

TEST(account_host_names, OnlyPlainHostNamesPass) {
  for (const char* good : {"api.example.test", "a", "a-b.c", "xn--80ak6aa92e.example"})
    EXPECT_TRUE(vantorp::is_host_name(good)) << good;
  // The bad names are empty, have an empty label at the start, middle or end, have a hyphen at a
  // label's edge, or hold a character that belongs to a path, port, user part or query.
  for (const char* bad : {"", "evil.test/path", "a..b", ".a", "a.", "-a.b", "a-.b", "a b", "user@host", "host:80",
                          "a.b?x=1", "a\\b"})
    EXPECT_FALSE(vantorp::is_host_name(bad)) << bad;
}

std::string page(const char* attributes) { return std::string("<login ") + attributes + "/>"; }
// 32 characters long; a case below drops the first one and expects the page to be refused for it.
const char* const modulus32 = "0123456789ABCDEF0123456789ABCDEF";

TEST_F(account_fixture, ALoginPageNamesTheServerAndItsSiblingsAndIsAskedOnlyOnce) {
  pages.pages["http://mail.example.test/get_vantorp_login"] =
      std::string("<login sessid=\"pre-1\" vantorp_server=\"signin.example.test\" rsa_modulus=\"") + modulus32 +
      "\" some_brothers_and_sisters=\"a.example.test;bad/host;b.example.test\">"
      "<form email=\"e\" senha=\"p\" abrir=\"go\"/></login>";
  // The address is cut down to its host before the page is asked for, so /inbox plays no part. The
  // 8 is the number of further tries.
  EXPECT_EQ(std::string(account->get_login_server("https://mail.example.test/inbox", 8).c_str()), "signin.example.test");
  EXPECT_EQ(pages.asked.size(), 1u);
  // The server is remembered for the host that was asked and for each usable name in the page's
  // list. The name bad/host is no host name and is left out without spoiling its neighbours.
  EXPECT_EQ(account->m_servers_by_host["mail.example.test"], "signin.example.test");
  EXPECT_EQ(account->m_servers_by_host["a.example.test"], "signin.example.test");
  EXPECT_EQ(account->m_servers_by_host["b.example.test"], "signin.example.test");
  EXPECT_EQ(account->m_servers_by_host.count("bad/host"), 0u);
  // The session id and the form's field names are kept under the server the page names, not under
  // the host that was asked.
  EXPECT_EQ(account->m_prelogin_sessions["signin.example.test"], "pre-1");
  EXPECT_EQ(account->m_login_field_names["signin.example.test"], "e");
  EXPECT_EQ(account->m_submit_field_names["signin.example.test"], "go");
  // Learned: no second request, for the host itself or for a sibling.
  EXPECT_EQ(std::string(account->get_login_server("mail.example.test", 8).c_str()), "signin.example.test");
  EXPECT_EQ(std::string(account->get_login_server("http://b.example.test/", 8).c_str()), "signin.example.test");
  EXPECT_EQ(pages.asked.size(), 1u);
}

TEST_F(account_fixture, UnusableLoginPagesEachTakeATryAndTheLastTryEndsIt) {
  // With 8 tries and nothing usable, 9 fetches are made.
  EXPECT_TRUE(account->get_login_server("none.example.test", 8).is_empty());
  EXPECT_EQ(pages.asked.size(), 9u);
  // A usable page has the root element login, a session id, a server that is a plain host name and
  // a modulus of full length. Each well-formed row marked false breaks one of these, and the last
  // row shows that blanks around the element do no harm.
  const struct {
    std::string body;
    bool usable;
  } cases[] = {
      {"", false},
      {"not xml at all", false},
      {"<other sessid=\"s\" vantorp_server=\"x.test\" rsa_modulus=\"" + std::string(modulus32) + "\"/>", false},
      {"<login vantorp_server=\"x.test\" rsa_modulus=\"" + std::string(modulus32) + "\"/>", false},
      {"<login sessid=\"s\" rsa_modulus=\"" + std::string(modulus32) + "\"/>", false},
      {"<login sessid=\"s\" vantorp_server=\"x.test\" rsa_modulus=\"" + std::string(modulus32).substr(1) + "\"/>", false},
      // A server the page names must be a host name: no paths, ports or user parts.
      {"<login sessid=\"s\" vantorp_server=\"x.test/evil?\" rsa_modulus=\"" + std::string(modulus32) + "\"/>", false},
      {"<login sessid=\"s\" vantorp_server=\"x.test:81\" rsa_modulus=\"" + std::string(modulus32) + "\"/>", false},
      {"  <login sessid=\"s\" vantorp_server=\"x.test\" rsa_modulus=\"" + std::string(modulus32) + "\"/>\n", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new host for each case, because a server learned for an earlier one would be answered
    // without a fetch.
    const std::string host = "case" + std::to_string(n++) + ".example.test";
    pages.pages["http://" + host + "/get_vantorp_login"] = c.body;
    pages.asked.clear();
    const string got = account->get_login_server(host.c_str(), 1);
    EXPECT_EQ(got.has_char(), c.usable) << c.body;
    // One further try means two fetches for a bad page, while a usable one ends the search at the
    // first.
    EXPECT_EQ(pages.asked.size(), c.usable ? 1u : 2u) << c.body;
  }
  // Negative tries: no fetch at all.
  pages.asked.clear();
  EXPECT_TRUE(account->get_login_server("other.example.test", -1).is_empty());
  EXPECT_TRUE(pages.asked.empty());
}

TEST_F(account_fixture, ServiceDomainHostsAreAskedOverHttpsAndTheAccountHostAnswersForItself) {
  // The suffix starts with a dot and covers each host that ends in it, such as x.example.test.
  account->m_service_domain_suffix = ".example.test";
  account->m_account_server_host = "account.example.test";
  pages.pages["https://account.example.test/get_vantorp_login"] =
      page((std::string("sessid=\"s\" vantorp_server=\"elsewhere.test\" rsa_modulus=\"") + modulus32 + "\"").c_str());
  // The account host's own server is the account host, whatever the page names.
  EXPECT_EQ(std::string(account->get_login_server("account.example.test", 0).c_str()), "account.example.test");
  ASSERT_EQ(pages.asked.size(), 1u);
  // rfind with position 0 tests only the start of the address, which leaves room for the query
  // behind the path.
  EXPECT_EQ(pages.asked[0].rfind("https://account.example.test/get_vantorp_login", 0), 0u);
  // A default account host short-cuts every host of the service's domain.
  account->m_default_account_host = "default.example.test";
  pages.asked.clear();
  // No page exists for this host, so the answer can only come from the default account host.
  EXPECT_EQ(std::string(account->get_login_server("x.example.test", 8).c_str()), "default.example.test");
  EXPECT_TRUE(pages.asked.empty());
}

// ---- stored credentials -------------------------------------------------------------------------

bool keyring_session() {
  // Only the exact value 1 turns the keyring cases on; otherwise they are skipped.
  const char* flag = std::getenv("ZELQ_KEYRING_TEST");
  return flag != nullptr && std::string(flag) == "1";
}

TEST(account_credentials, WithoutAStoreNothingIsStoredAndTheRequestFails) {
  const char* old = std::getenv("ZELQ_SECRET_STORE");
  // A copy is needed because the pointer from getenv may no longer be good after setenv.
  // Afterwards old serves only to tell a variable that was unset from one that was empty.
  const std::string saved = old != nullptr ? old : "";
  setenv("ZELQ_SECRET_STORE", "none", 1);
  // Both start with text in them, so finding them empty afterwards proves that get_cred cleared
  // them.
  string login("left");
  string password("left");
  EXPECT_TRUE(vantorp::get_cred(nullptr, "ftp.example.test", login, password).is_empty());
  EXPECT_TRUE(login.is_empty());
  EXPECT_TRUE(password.is_empty());
  EXPECT_FALSE(vantorp::set_cred(nullptr, "dave", "secret", "ftp.example.test"));
  // Empty values store nothing and ask nothing of the store.
  EXPECT_TRUE(vantorp::set_cred(nullptr, "", "secret", "ftp.example.test"));
  EXPECT_TRUE(vantorp::set_cred(nullptr, "dave", "", "ftp.example.test"));
  EXPECT_FALSE(vantorp::set_cred_ok(nullptr, true, "ftp.example.test"));
  EXPECT_STREQ(vantorp::credential_request(nullptr, "ftp.example.test", login, password).c_str(), "failed");
  if (old != nullptr) setenv("ZELQ_SECRET_STORE", saved.c_str(), 1); else unsetenv("ZELQ_SECRET_STORE");
}

// An application that answers the credential prompt itself and counts how often it was asked.
class asking_app : virtual public zorth::simple_app, virtual public user::interactive {
public:
  bool on_credentials_request(const char* title, const char*, string& user_name, string& password) override {
    // Noted before the answer is chosen, so a prompt that the user cancels is counted as well.
    titles.emplace_back(title);
    // Cancelling leaves both output strings untouched, so clearing them is up to the caller.
    if (!answers) return false;
    user_name = "typed user";
    password = "typed secret";
    return true;
  }
  std::vector<std::string> titles;
  bool answers = true;
};

TEST(account_credentials, WithNothingStoredTheApplicationAsksTheUserTitledWithTheKey) {
  const char* old = std::getenv("ZELQ_SECRET_STORE");
  const std::string saved = old != nullptr ? old : "";
  setenv("ZELQ_SECRET_STORE", "none", 1);
  ASSERT_TRUE(dorv::init_dorv());
  {
    // The inner block ends the application's life before term_dorv runs.
    smart_pointer<asking_app> app(adopt_new(new asking_app()));
    string login;
    string password;
    // The first argument is the address shown in the prompt's title; the second is the key for the
    // store.
    EXPECT_TRUE(app->get_cred("ftp://files.example.test/", "ftp-__files.example.test_", login, password));
    EXPECT_STREQ(login.c_str(), "typed user");
    EXPECT_STREQ(password.c_str(), "typed secret");
    ASSERT_EQ(app->titles.size(), 1u);
    EXPECT_EQ(app->titles[0], "Enter Credentials for : ftp://files.example.test/");
    // A user who cancels gives no credentials, and no password is left behind.
    app->answers = false;
    EXPECT_FALSE(app->get_cred("ftp://files.example.test/", "ftp-__files.example.test_", login, password));
    // The first call left "typed secret" in this string, so get_cred itself must have emptied it.
    EXPECT_TRUE(password.is_empty());
    EXPECT_EQ(app->titles.size(), 2u);
  }
  dorv::term_dorv();
  if (old != nullptr) setenv("ZELQ_SECRET_STORE", saved.c_str(), 1); else unsetenv("ZELQ_SECRET_STORE");
}

TEST(AccountKeyringApp, StoredCredentialsAnswerUntilTheyFailAndThenTheUserIsAsked) {
  if (!keyring_session()) GTEST_SKIP() << "needs the Secret Service session that account_keyring.sh starts";
  ASSERT_TRUE(dorv::init_dorv());
  {
    smart_pointer<asking_app> app(adopt_new(new asking_app()));
    const string key("ftp-__app.example.test_");
    ASSERT_TRUE(app->set_cred(key, "erin", "stored secret"));
    // Stored credentials answer without a prompt only once they are marked as good, so storing
    // them alone would not be enough here.
    ASSERT_TRUE(app->set_cred_ok(key, true));
    string login;
    string password;
    EXPECT_TRUE(app->get_cred("ftp://app.example.test/", key, login, password));
    EXPECT_STREQ(login.c_str(), "erin");
    EXPECT_STREQ(password.c_str(), "stored secret");
    EXPECT_TRUE(app->titles.empty());
    // The name and password stay stored, but the failed mark alone makes the next request go to
    // the user.
    ASSERT_TRUE(app->set_cred_ok(key, false));
    EXPECT_TRUE(app->get_cred("ftp://app.example.test/", key, login, password));
    EXPECT_STREQ(password.c_str(), "typed secret");
    EXPECT_EQ(app->titles.size(), 1u);
  }
  dorv::term_dorv();
}

TEST(AccountKeyring, StoredCredentialsReadBackWithTheirStatus) {
  if (!keyring_session()) GTEST_SKIP() << "needs the Secret Service session that account_keyring.sh starts";
  const char* realm = "ftp-_files.example.test_";
  string login;
  string password;
  // This needs a keyring that holds nothing for the realm yet, as the private session provides.
  EXPECT_TRUE(vantorp::get_cred(nullptr, realm, login, password).is_empty());
  EXPECT_TRUE(login.is_empty());
  ASSERT_TRUE(vantorp::set_cred(nullptr, "dave", "first secret", realm));
  // The return value is the status, while the name and password come back through the arguments,
  // so an empty answer does not mean that nothing was found.
  EXPECT_TRUE(vantorp::get_cred(nullptr, realm, login, password).is_empty());  // no status yet
  EXPECT_STREQ(login.c_str(), "dave");
  EXPECT_STREQ(password.c_str(), "first secret");
  // Credentials that were never marked count as failed here, although the store holds both values.
  EXPECT_STREQ(vantorp::credential_request(nullptr, realm, login, password).c_str(), "failed");
  ASSERT_TRUE(vantorp::set_cred_ok(nullptr, true, realm));
  EXPECT_STREQ(vantorp::credential_request(nullptr, realm, login, password).c_str(), "ok");
  EXPECT_STREQ(password.c_str(), "first secret");
  ASSERT_TRUE(vantorp::set_cred_ok(nullptr, false, realm));
  EXPECT_STREQ(vantorp::get_cred(nullptr, realm, login, password).c_str(), "failed");
  // A changed password replaces the stored one; the status stays until it is set again.
  ASSERT_TRUE(vantorp::set_cred(nullptr, "dave", "second secret", realm));
  EXPECT_STREQ(vantorp::get_cred(nullptr, realm, login, password).c_str(), "failed");
  EXPECT_STREQ(password.c_str(), "second secret");
  // Realms are kept apart, "." and ":" included.
  EXPECT_TRUE(vantorp::get_cred(nullptr, "ftp-_files.example.test_:x", login, password).is_empty());
  // The longer realm begins with the stored one, so a match by prefix would show here. The
  // password of the earlier call has to be cleared as well.
  EXPECT_TRUE(password.is_empty());
}

}  // namespace
