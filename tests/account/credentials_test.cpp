// Stored sign-in credentials: kept in the protected credential store under the escaped realm,
// written only when they change, with the status of the last sign-in; never in a plain file.
// The keyring cases run inside the private D-Bus session account_service.sh starts.
#include <gtest/gtest.h>


#include "account_peers.h"
#include "filesystem/fs/data.h"
#include "account/interactive.h"
#include "tests/support/shell_output.h"

namespace {

using namespace account_fixture;

// Checks how sign-in credentials are stored, read back and asked for, both through the vantorp
// functions and through an application's get_cred, set_cred and set_cred_ok. A scoped environment
// setting turns the store off for the first cases, and an application that answers its own prompt
// takes the user's place. The keyring cases skip themselves outside the keyring session; they set
// a status after the credentials, because the status decides whether a stored pair is used. Where
// a case calls init_dorv itself, an inner block destroys the application before term_dorv runs.
class store_off {
public:
  store_off() : m_had(std::getenv("ZELQ_SECRET_STORE") != nullptr) {
    // The value is copied before setenv runs, since the pointer getenv gives may not survive a
    // change to the environment.
    if (m_had) m_saved = std::getenv("ZELQ_SECRET_STORE");
    setenv("ZELQ_SECRET_STORE", "none", 1);
  }
  ~store_off() {
    if (m_had) setenv("ZELQ_SECRET_STORE", m_saved.c_str(), 1);
    else unsetenv("ZELQ_SECRET_STORE");
  }

private:
  // Tells an unset variable from one set to an empty text: m_saved is empty for both, and only
  // this flag lets the destructor unset the first.
  bool m_had;
  std::string m_saved;
};

TEST(account_credentials, WithoutAStoreNothingIsStoredAndTheRequestFails) {
  store_off off;
  // Both strings start with text so that the empty checks below prove get_cred clears its outputs
  // when it finds nothing.
  string login("left");
  string password("left");
  EXPECT_TRUE(vantorp::get_cred(nullptr, "ftp.example.test", login, password).is_empty());
  EXPECT_TRUE(login.is_empty());
  EXPECT_TRUE(password.is_empty());
  EXPECT_FALSE(vantorp::set_cred(nullptr, "dave", "secret", "ftp.example.test"));
  // Empty values store nothing and ask nothing of the store.
  EXPECT_TRUE(vantorp::set_cred(nullptr, "", "secret", "ftp.example.test"));
  EXPECT_TRUE(vantorp::set_cred(nullptr, "dave", "", "ftp.example.test"));
  EXPECT_FALSE(vantorp::set_cred_status(nullptr, true, "ftp.example.test"));
  EXPECT_STREQ(vantorp::credential_request(nullptr, "ftp.example.test", login, password).c_str(), "failed");
}

// An application that answers the credential prompt itself and counts how often it was asked.
class asking_app : virtual public zorth::simple_app, virtual public user::interactive {
public:
  // The title is recorded before the answer is decided, so a cancelled prompt is counted too. A
  // refusal returns false without touching the two output strings, which leaves clearing them to
  // the caller.
  bool on_credentials_request(const char* title, const char*, string& user_name, string& password) override {
    titles.emplace_back(title);
    if (!answers) return false;
    user_name = "typed user";
    password = "typed secret";
    return true;
  }
  std::vector<std::string> titles;
  bool answers = true;
};

TEST(account_credentials, WithNothingStoredTheApplicationAsksTheUserTitledWithTheKey) {
  store_off off;
  ASSERT_TRUE(dorv::init_dorv());
  {
    smart_pointer<asking_app> app(adopt_new(new asking_app()));
    string login;
    string password;
    // The first argument is the name the prompt shows and the second is the key for the store; the
    // title checked below is built from the first.
    EXPECT_TRUE(app->get_cred("ftp://files.example.test/", "ftp-__files.example.test_", login, password));
    EXPECT_STREQ(login.c_str(), "typed user");
    EXPECT_STREQ(password.c_str(), "typed secret");
    ASSERT_EQ(app->titles.size(), 1u);
    EXPECT_EQ(app->titles[0], "Enter Credentials for : ftp://files.example.test/");
    // A user who cancels gives no credentials, and no password is left behind.
    app->answers = false;
    EXPECT_FALSE(app->get_cred("ftp://files.example.test/", "ftp-__files.example.test_", login, password));
    // password still held "typed secret" from the first call, so an empty value here shows that
    // the cancelled request cleared it.
    EXPECT_TRUE(password.is_empty());
    EXPECT_EQ(app->titles.size(), 2u);
  }
  dorv::term_dorv();
}

TEST(account_credentials, TheUserTakesTheSessionsWebFileSystemWhileItHasNone) {
  account_world world(true);
  ASSERT_TRUE(world.account->create_user("carol@vantorp.test"));
  vantorp::user* carol = world.account->get_user();
  ASSERT_NE(carol, nullptr);
  EXPECT_EQ(carol->get_ifs(), nullptr);  // the session has none yet
  smart_pointer<fs::data> web(adopt_new(new fs::data(world.session.get())));
  // One reference is added by hand before the session gets the raw pointer and given back below,
  // after the session's pointer has been reset. web holds its own reference throughout.
  web->add_ref();
  world.session->m_pifs = web.get();
  EXPECT_EQ(world.account->get_user()->get_ifs(), web.get());
  // Once it has one it keeps it.
  world.session->m_pifs = nullptr;
  web->release();
  EXPECT_EQ(carol->get_ifs(), web.get());
}

// ---- in the keyring ---------------------------------------------------------------------------

std::string keyring_lookup(const std::string& item) {
  // The item is read with secret-tool rather than through vantorp, so the result doesn't depend on
  // the code being tested. It stands between single quotes in a shell command and must not contain
  // one itself.
  const std::string command = "secret-tool lookup realm '" + item + "' 2>/dev/null";
  return test_support::shell_output(command);
}

TEST(AccountKeyringApp, StoredCredentialsAnswerUntilTheyFailAndThenTheUserIsAsked) {
  if (!keyring_session()) GTEST_SKIP() << "needs the Secret Service session that account_service.sh starts";
  ASSERT_TRUE(dorv::init_dorv());
  {
    smart_pointer<asking_app> app(adopt_new(new asking_app()));
    const string key("ftp-__app.example.test_");
    ASSERT_TRUE(app->set_cred(key, "erin", "stored secret"));
    // Storing the pair is not enough for it to be used without a prompt; it also needs a good
    // status.
    ASSERT_TRUE(app->set_cred_ok(key, true));
    string login;
    string password;
    EXPECT_TRUE(app->get_cred("ftp://app.example.test/", key, login, password));
    EXPECT_STREQ(login.c_str(), "erin");
    EXPECT_STREQ(password.c_str(), "stored secret");
    EXPECT_TRUE(app->titles.empty());
    // After a failed status the same key no longer answers from the store: get_cred prompts once
    // and returns the typed password.
    ASSERT_TRUE(app->set_cred_ok(key, false));
    EXPECT_TRUE(app->get_cred("ftp://app.example.test/", key, login, password));
    EXPECT_STREQ(password.c_str(), "typed secret");
    EXPECT_EQ(app->titles.size(), 1u);
  }
  dorv::term_dorv();
}

TEST(AccountKeyring, StoredCredentialsReadBackWithTheirStatusAndLiveInTheKeyringOnly) {
  if (!keyring_session()) GTEST_SKIP() << "needs the Secret Service session that account_service.sh starts";
  // Made before the first store call, so that the search at the end covers what those calls write
  // to the home.
  test_support::scratch_home home("account-keyring");
  const char* realm = "ftp-_files.example.test_";
  string login;
  string password;
  EXPECT_TRUE(vantorp::get_cred(nullptr, realm, login, password).is_empty());
  EXPECT_TRUE(login.is_empty());
  ASSERT_TRUE(vantorp::set_cred(nullptr, "dave", "first secret", realm));
  EXPECT_TRUE(vantorp::get_cred(nullptr, realm, login, password).is_empty());  // no status yet
  EXPECT_STREQ(login.c_str(), "dave");
  EXPECT_STREQ(password.c_str(), "first secret");
  // credential_request answers "failed" for a pair without a status, although get_cred has just
  // returned its login and password with an empty status.
  EXPECT_STREQ(vantorp::credential_request(nullptr, realm, login, password).c_str(), "failed");
  ASSERT_TRUE(vantorp::set_cred_status(nullptr, true, realm));
  EXPECT_STREQ(vantorp::credential_request(nullptr, realm, login, password).c_str(), "ok");
  EXPECT_STREQ(password.c_str(), "first secret");
  ASSERT_TRUE(vantorp::set_cred_status(nullptr, false, realm));
  EXPECT_STREQ(vantorp::get_cred(nullptr, realm, login, password).c_str(), "failed");
  // A changed password replaces the stored one; the status stays until it is set again.
  ASSERT_TRUE(vantorp::set_cred(nullptr, "dave", "second secret", realm));
  EXPECT_STREQ(vantorp::get_cred(nullptr, realm, login, password).c_str(), "failed");
  EXPECT_STREQ(password.c_str(), "second secret");
  // Realms are kept apart, "." and ":" escaped.
  EXPECT_TRUE(vantorp::get_cred(nullptr, "ftp-_files.example.test_:x", login, password).is_empty());
  // The realm differs from the stored one only by ":x", and password held "second secret" until
  // this lookup, so a partial match or an uncleared output would show here.
  EXPECT_TRUE(password.is_empty());
  // The item name is "zelq-vantorp/" and the realm with each "." written as "_dot_", so
  // files.example becomes files_dot_example.
  EXPECT_EQ(keyring_lookup("zelq-vantorp/ftp-_files_dot_example_dot_test_"), "second secret");
  // In the keyring, never in a file of the home.
  for (const auto& entry : stdfs::recursive_directory_iterator(home.root())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(read_all(entry.path()).find("second secret"), std::string::npos) << entry.path();
    }
  }
}

TEST(AccountKeyring, AnAnswerWithoutAPasswordStoresNeitherCredentialsNorAStatus) {
  if (!keyring_session()) GTEST_SKIP() << "needs the Secret Service session that account_service.sh starts";
  account_world world(true);
  // Returns true with a user name and an empty password, which makes this an accepted prompt and
  // not a cancelled one; the sign-in must fail because of the missing password.
  struct empty_password_session : zorth::session {
    explicit empty_password_session(quelm::application* app) : object(app), zorth::session(app) {}
    bool on_credentials_request(const char*, const char*, string& user_name, string& password) override {
      user_name = "gina@vantorp.test";
      password = "";
      return true;
    }
  };
  smart_pointer<empty_password_session> s(adopt_new(new empty_password_session(world.system.get())));
  smart_pointer<scripted_account> account(adopt_new(new scripted_account(s.get())));
  // A realm of its own lets the lookup below ask for exactly what this sign-in would have stored.
  account->m_sign_in_realm = "empty-password-realm";
  s->m_paccount = smart_pointer<vantorp::vantorp>(account.get());
  EXPECT_FALSE(account->login(nullptr));
  string login;
  string password;
  EXPECT_TRUE(vantorp::get_cred(s.get(), "empty-password-realm", login, password).is_empty());
  EXPECT_TRUE(login.is_empty());
  // The session's link to the account is dropped while both objects are still alive, as
  // account_world does in its destructor.
  s->m_paccount.release();
}

}  // namespace
