// The credential callback: stored credentials in a real Secret Service (run by
// credentials_keyring.sh inside its own D-Bus session with gnome-keyring), and the prompt through
// the application's interaction channel when nothing is stored.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "object_model/interactive.h"
#include "platform/services/secret_store.h"
#include "quelm/application.h"
#include "quelm/credentials.h"

namespace {

class asking_app : public quelm::application, public user::interactive {
public:
  bool on_credentials_request(const char* title, const char*, string& user_name, string& password) override {
    ++asked;
    last_title = title;
    if (!confirm) return false;
    user_name = typed_user.c_str();
    password = typed_password.c_str();
    return true;
  }
  int asked = 0;
  bool confirm = true;
  std::string last_title, typed_user, typed_password;
};

struct answers {
  char* user = nullptr;
  char* password = nullptr;
  char* domain = nullptr;
  ~answers() {
    quelm::free_credential_text(user);
    quelm::free_credential_text(password);
    quelm::free_credential_text(domain);
  }
};

int handle_tag = 0;

class CredentialPrompt : public ::testing::Test {
protected:
  void SetUp() override {
    const char* old = std::getenv("ZELQ_SECRET_STORE");
    saved = old != nullptr ? old : "";
    had = old != nullptr;
    setenv("ZELQ_SECRET_STORE", "none", 1);
    quelm::register_connection_handle(&handle_tag, &app);
  }
  void TearDown() override {
    quelm::unregister_connection_handle(&handle_tag);
    if (had) setenv("ZELQ_SECRET_STORE", saved.c_str(), 1); else unsetenv("ZELQ_SECRET_STORE");
  }
  asking_app app;
  std::string saved;
  bool had = false;
};

TEST_F(CredentialPrompt, NothingStoredAsksTheUserAndSplitsTheDomain) {
  app.typed_user = "corp/alice";
  app.typed_password = "s3cret";
  answers a;
  EXPECT_EQ(quelm::credential_callback(&handle_tag, &a.user, &a.password, &a.domain, "intranet", nullptr), 1);
  EXPECT_EQ(app.asked, 1);
  EXPECT_EQ(app.last_title, "Enter Credentials for : intranet");
  EXPECT_STREQ(a.user, "alice");
  EXPECT_STREQ(a.domain, "corp");
  EXPECT_STREQ(a.password, "s3cret");
}

TEST_F(CredentialPrompt, NoDomainWithoutSlashAndNullOutputsSkipped) {
  app.typed_user = "bob";
  app.typed_password = "pw";
  answers a;
  EXPECT_EQ(quelm::credential_callback(&handle_tag, &a.user, nullptr, &a.domain, "r", nullptr), 1);
  EXPECT_STREQ(a.user, "bob");
  EXPECT_EQ(a.domain, nullptr);
}

TEST_F(CredentialPrompt, CancelledOrUnknownHandleHandsOutNothing) {
  app.confirm = false;
  answers a;
  EXPECT_EQ(quelm::credential_callback(&handle_tag, &a.user, &a.password, &a.domain, "r", nullptr), 0);
  EXPECT_EQ(a.user, nullptr);
  EXPECT_EQ(a.password, nullptr);
  int other = 0;
  EXPECT_EQ(quelm::credential_callback(&other, &a.user, &a.password, &a.domain, "r", nullptr), 0);
  EXPECT_EQ(app.asked, 1);
}

TEST(CredentialText, WipeEmptiesAndOverwritesTheText) {
  string text = "hunter2";
  quelm::wipe_text(text);
  EXPECT_TRUE(text.is_empty());
  std::string user;
  char password[8] = "xxxxxxx";
  setenv("ZELQ_SECRET_STORE", "none", 1);
  EXPECT_EQ(platform::secret_store_find("any", user, password, sizeof password), ERROR_NOT_SUPPORTED);
  unsetenv("ZELQ_SECRET_STORE");
  EXPECT_EQ(password[0], 0);
}

// ---- with a real Secret Service ----------------------------------------------------------------

bool keyring_session() {
  const char* flag = std::getenv("ZELQ_KEYRING_TEST");
  return flag != nullptr && std::strcmp(flag, "1") == 0;
}

TEST(SecretStore, StoredCredentialsAreFoundAndTheUserIsNotAsked) {
  if (!keyring_session()) GTEST_SKIP() << "needs the Secret Service session that credentials_keyring.sh starts";
  ASSERT_TRUE(quelm::store_credentials("zelq-test-intranet", "corp/alice", "first"));
  // Storing again replaces the realm's item.
  ASSERT_TRUE(quelm::store_credentials("zelq-test-intranet", "corp/alice", "correct horse"));
  asking_app app;
  quelm::register_connection_handle(&handle_tag, &app);
  answers a;
  EXPECT_EQ(quelm::credential_callback(&handle_tag, &a.user, &a.password, &a.domain, "zelq-test-intranet", nullptr), 1);
  quelm::unregister_connection_handle(&handle_tag);
  EXPECT_EQ(app.asked, 0);
  EXPECT_STREQ(a.user, "alice");
  EXPECT_STREQ(a.domain, "corp");
  EXPECT_STREQ(a.password, "correct horse");
  // Left for the script to read back with secret-tool.
  ASSERT_TRUE(quelm::store_credentials("zelq-test-check", "carol", "checked by secret-tool"));
}

TEST(SecretStore, RemovedCredentialsAreAskedForAgain) {
  if (!keyring_session()) GTEST_SKIP() << "needs the Secret Service session that credentials_keyring.sh starts";
  ASSERT_TRUE(quelm::store_credentials("zelq-test-removed", "dave", "gone soon"));
  EXPECT_TRUE(quelm::remove_stored_credentials("zelq-test-removed"));
  EXPECT_FALSE(quelm::remove_stored_credentials("zelq-test-removed"));
  std::string user;
  char password[64];
  EXPECT_EQ(platform::secret_store_find("zelq-test-removed", user, password, sizeof password), ERROR_NOT_FOUND);
  char small[4];
  ASSERT_TRUE(quelm::store_credentials("zelq-test-long", "erin", "longer than four"));
  EXPECT_EQ(platform::secret_store_find("zelq-test-long", user, small, sizeof small), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(small[0], 0);
  asking_app app;
  app.typed_user = "dave";
  app.typed_password = "typed";
  quelm::register_connection_handle(&handle_tag, &app);
  answers a;
  EXPECT_EQ(quelm::credential_callback(&handle_tag, &a.user, &a.password, &a.domain, "zelq-test-removed", nullptr), 1);
  quelm::unregister_connection_handle(&handle_tag);
  EXPECT_EQ(app.asked, 1);
  EXPECT_STREQ(a.password, "typed");
}

}  // namespace
