// The credential callback: stored credentials in a real Secret Service (run by
// credentials_keyring.sh inside its own D-Bus session with gnome-keyring), and the prompt through
// the application's interaction channel when nothing is stored: the application hands the request
// to its session, whose prompt is a dialog on the display (credentials_xvfb.sh) or the terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "account/interactive.h"
#include "platform/services/credentials.h"
#include "platform/services/secret_store.h"
#include "account/department.h"
#include "quelm/application.h"
#include "quelm/credentials.h"
#include "quelm/session.h"
#include "tests/support/terminal_user.h"

namespace {

// Answers the credential request in the application itself, so no session, dialog or terminal
// takes part. A refused request is counted too, but it leaves both output strings untouched.
class asking_app : public quelm::application {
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

// Owns the texts that credential_callback hands out and gives them back through
// free_credential_text, also when an assertion leaves the test early. The pointers start as null,
// so a test can tell an output that was never written from one that was filled.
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

// Only the address matters: it is the key under which a test registers its application, and the
// callback finds the application again by the same address. The value is not used.
int handle_tag = 0;

// Switches the secret store off, so that the registered application is the only source of an
// answer, and puts the environment back afterwards.
class CredentialPrompt : public ::testing::Test {
protected:
  void SetUp() override {
    const char* old = std::getenv("ZELQ_SECRET_STORE");
    // The text is copied before setenv runs, because changing the variable may invalidate the
    // pointer that getenv returned. The separate flag keeps an unset variable apart from an empty
    // one.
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

// The typed name is split at the slash: "corp/alice" becomes the domain "corp" and the user
// "alice", while the password is passed on unchanged. The realm "intranet" appears at the end of
// the prompt's title.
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
  // A null password output is allowed: the callback skips it and still answers 1. As "bob" has no
  // slash, the domain pointer stays null instead of receiving an empty text.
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
  // This address was never registered, so the callback has no application to ask. The count below
  // therefore stays at the 1 left by the cancelled request.
  int other = 0;
  EXPECT_EQ(quelm::credential_callback(&other, &a.user, &a.password, &a.domain, "r", nullptr), 0);
  EXPECT_EQ(app.asked, 1);
}

TEST(CredentialText, WipeEmptiesAndOverwritesTheText) {
  string text = "hunter2";
  quelm::wipe_text(text);
  EXPECT_TRUE(text.is_empty());
  std::string user;
  // Filled with a visible character, so the zero found in the first byte afterwards must come from
  // the lookup, which empties the buffer even when the store is switched off.
  char password[8] = "xxxxxxx";
  setenv("ZELQ_SECRET_STORE", "none", 1);
  EXPECT_EQ(platform::secret_store_find("any", user, password, sizeof password), ERROR_NOT_SUPPORTED);
  unsetenv("ZELQ_SECRET_STORE");
  EXPECT_EQ(password[0], 0);
}

// ---- with a real Secret Service ----------------------------------------------------------------

bool keyring_session() {
  const char* flag = std::getenv("ZELQ_KEYRING_TEST");
  // Only the exact value "1" counts; any other text skips the tests that need the keyring.
  return flag != nullptr && std::strcmp(flag, "1") == 0;
}

TEST(SecretStore, StoredCredentialsAreFoundAndTheUserIsNotAsked) {
  if (!keyring_session()) GTEST_SKIP() << "needs the Secret Service session that credentials_keyring.sh starts";
  ASSERT_TRUE(quelm::store_credentials("zelq-test-intranet", "corp/alice", "first"));
  // Storing again replaces the realm's item.
  ASSERT_TRUE(quelm::store_credentials("zelq-test-intranet", "corp/alice", "correct horse"));
  // The application's typed fields stay empty, so the name and password below can only come from
  // the store. The stored "corp/alice" is split at the slash just like a typed name.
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
  // The first removal took the item away, so the second finds nothing and answers false.
  EXPECT_FALSE(quelm::remove_stored_credentials("zelq-test-removed"));
  std::string user;
  char password[64];
  EXPECT_EQ(platform::secret_store_find("zelq-test-removed", user, password, sizeof password), ERROR_NOT_FOUND);
  // Too small for the stored password on purpose: the lookup reports the short buffer and leaves
  // an empty text, not the first few characters of the password.
  char small[4];
  ASSERT_TRUE(quelm::store_credentials("zelq-test-long", "erin", "longer than four"));
  EXPECT_EQ(platform::secret_store_find("zelq-test-long", user, small, sizeof small), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(small[0], 0);
  asking_app app;
  app.typed_user = "dave";
  // Differs from the removed password "gone soon", so the final comparison shows which source
  // answered.
  app.typed_password = "typed";
  quelm::register_connection_handle(&handle_tag, &app);
  answers a;
  EXPECT_EQ(quelm::credential_callback(&handle_tag, &a.user, &a.password, &a.domain, "zelq-test-removed", nullptr), 1);
  quelm::unregister_connection_handle(&handle_tag);
  EXPECT_EQ(app.asked, 1);
  EXPECT_STREQ(a.password, "typed");
}

}  // namespace

namespace {

// ---- the production channel: the application's session asks -----------------------------------

class asking_session : public quelm::session {
public:
  bool on_credentials_request(const char* title, const char* prompt, string& user_name, string& password) override {
    ++asked;
    last_title = title;
    (void)prompt;
    // Uses the same form as a typed name, so the callback still has to split it into "erin" and
    // "corp".
    user_name = "corp/erin";
    password = "from the session";
    return true;
  }
  int asked = 0;
  std::string last_title;
};

// Closes every way to an answer: the store is off, the display is headless and the terminal path
// does not exist. Each test then opens just the channel it is about, and a developer's own desktop
// or terminal cannot influence the result.
class CredentialChannel : public ::testing::Test {
protected:
  void SetUp() override {
    const char* old = std::getenv("ZELQ_SECRET_STORE");
    had_store = old != nullptr;
    saved_store = had_store ? old : "";
    setenv("ZELQ_SECRET_STORE", "none", 1);
    const char* display = std::getenv("ZELQ_DISPLAY");
    had_display = display != nullptr;
    saved_display = had_display ? display : "";
    setenv("ZELQ_DISPLAY", "headless", 1);
    // Nobody at a terminal unless a test gives one.
    platform::set_prompt_terminal("/nonexistent/terminal");
  }
  void TearDown() override {
    // The terminal path is set for the whole process, so it has to be reset here; otherwise it
    // would still point at a pseudo-terminal whose test is over.
    platform::set_prompt_terminal(nullptr);
    if (had_store) setenv("ZELQ_SECRET_STORE", saved_store.c_str(), 1); else unsetenv("ZELQ_SECRET_STORE");
    if (had_display) setenv("ZELQ_DISPLAY", saved_display.c_str(), 1); else unsetenv("ZELQ_DISPLAY");
  }
  std::string saved_store, saved_display;
  bool had_store = false, had_display = false;
};

TEST_F(CredentialChannel, ThePlainApplicationHandsTheRequestToItsSession) {
  // Declared before the application, which is given only the raw pointer: locals are destroyed in
  // reverse order, so the session outlives the application that refers to it.
  smart_pointer<asking_session> session(adopt_new(new asking_session()));
  quelm::application app;
  app.set_session(session.get());
  quelm::register_connection_handle(&handle_tag, &app);
  answers a;
  EXPECT_EQ(quelm::credential_callback(&handle_tag, &a.user, &a.password, &a.domain, "mail", nullptr), 1);
  quelm::unregister_connection_handle(&handle_tag);
  EXPECT_EQ(session->asked, 1);
  EXPECT_EQ(session->last_title, "Enter Credentials for : mail");
  EXPECT_STREQ(a.user, "erin");
  EXPECT_STREQ(a.domain, "corp");
  EXPECT_STREQ(a.password, "from the session");
  // Without a display or a terminal nobody answers for the session itself.
  quelm::application alone;
  quelm::register_connection_handle(&handle_tag, &alone);
  answers none;
  EXPECT_EQ(quelm::credential_callback(&handle_tag, &none.user, &none.password, &none.domain, "mail", nullptr), 0);
  quelm::unregister_connection_handle(&handle_tag);
  EXPECT_EQ(none.password, nullptr);
}

// The far end of a pseudo-terminal; a wait for a question gives up after about five seconds.
using test_support::terminal_user;
constexpr int question_wait_rounds = 500;

TEST_F(CredentialChannel, WithoutADisplayTheSessionAsksOnTheTerminalWithoutEchoingThePassword) {
  smart_pointer<quelm::session> session(adopt_new(new quelm::session()));
  quelm::application app;
  app.set_session(session.get());
  terminal_user user(question_wait_rounds);
  ASSERT_TRUE(user.ok);
  platform::set_prompt_terminal(user.path.c_str());
  bool typed = false;
  // The typing needs its own thread, because credential_callback blocks this one until both
  // questions are answered. Each step depends on the one before, so a question that never appears
  // stops the typing and leaves typed false.
  std::thread at_the_keyboard([&user, &typed] {
    typed = user.wait_for("User name: ");
    if (typed) user.type("corp/alice\n");
    typed = typed && user.wait_for("Password: ");
    if (typed) user.type("s3cret\n");
  });
  quelm::register_connection_handle(&handle_tag, &app);
  answers a;
  const int answered = quelm::credential_callback(&handle_tag, &a.user, &a.password, &a.domain, "intranet", nullptr);
  quelm::unregister_connection_handle(&handle_tag);
  // Joining comes before any assertion that can leave the test: destroying a thread that is still
  // joinable terminates the process. It also makes the plain bool typed readable here without a
  // race.
  at_the_keyboard.join();
  ASSERT_TRUE(typed) << user.transcript();
  EXPECT_EQ(answered, 1);
  EXPECT_STREQ(a.user, "alice");
  EXPECT_STREQ(a.domain, "corp");
  EXPECT_STREQ(a.password, "s3cret");
  EXPECT_NE(user.transcript().find("Enter Credentials for : intranet"), std::string::npos) << user.transcript();
  // Gives output that follows the password time to arrive before the transcript is searched for an
  // echo. The result is not checked, since a missing line end is no failure here.
  user.wait_for("\n");
  EXPECT_EQ(user.transcript().find("s3cret"), std::string::npos) << "the password was echoed";
}

TEST_F(CredentialChannel, InputEndingAtTheTerminalCancels) {
  smart_pointer<quelm::session> session(adopt_new(new quelm::session()));
  quelm::application app;
  app.set_session(session.get());
  terminal_user user(question_wait_rounds);
  ASSERT_TRUE(user.ok);
  platform::set_prompt_terminal(user.path.c_str());
  std::thread at_the_keyboard([&user] {
    if (user.wait_for("User name: ")) user.type("bob\n");
    // Character 4 is the terminal's end-of-input key; on an empty line the reader gets zero bytes.
    // Although "bob" was already entered, the whole request counts as cancelled and no user name
    // is handed out.
    if (user.wait_for("Password: ")) user.type("\x04");  // end of input, no line
  });
  quelm::register_connection_handle(&handle_tag, &app);
  answers a;
  EXPECT_EQ(quelm::credential_callback(&handle_tag, &a.user, &a.password, &a.domain, "r", nullptr), 0);
  quelm::unregister_connection_handle(&handle_tag);
  at_the_keyboard.join();
  EXPECT_EQ(a.user, nullptr);
  EXPECT_EQ(a.password, nullptr);
}

// ---- the dialog on a display (credentials_xvfb.sh) ---------------------------------------------

bool answer_bob(std::string& user, char* password, std::size_t size) {
  EXPECT_EQ(user, "") << "nothing was offered";
  user = "corp/bob";
  std::strncpy(password, "typed in the dialog", size - 1);
  return true;
}
// Acts as a user who dismisses the dialog: it answers false and leaves the name and password
// alone.
bool cancel_dialog(std::string&, char*, std::size_t) { return false; }

TEST(CredentialDialog, OnTheDisplayTheSessionsDialogAsks) {
  if (std::getenv("ZELQ_CREDENTIALS_XVFB") == nullptr) GTEST_SKIP() << "runs in credentials_xvfb.sh, on its own X server";
  setenv("ZELQ_SECRET_STORE", "none", 1);
  smart_pointer<quelm::session> session(adopt_new(new quelm::session()));
  quelm::application app;
  app.set_session(session.get());
  quelm::register_connection_handle(&handle_tag, &app);
  // The hook answers in place of a person at the dialog. It holds for the whole process, so it is
  // swapped for the cancelling one below and reset to null at the end.
  platform::set_credential_prompt_answer(answer_bob);
  answers a;
  EXPECT_EQ(quelm::credential_callback(&handle_tag, &a.user, &a.password, &a.domain, "intranet", nullptr), 1);
  EXPECT_STREQ(a.user, "bob");
  EXPECT_STREQ(a.domain, "corp");
  EXPECT_STREQ(a.password, "typed in the dialog");
  platform::set_credential_prompt_answer(cancel_dialog);
  answers none;
  EXPECT_EQ(quelm::credential_callback(&handle_tag, &none.user, &none.password, &none.domain, "intranet", nullptr), 0);
  EXPECT_EQ(none.password, nullptr);
  platform::set_credential_prompt_answer(nullptr);
  quelm::unregister_connection_handle(&handle_tag);
  unsetenv("ZELQ_SECRET_STORE");
}

// ---- the unasked request reads the sign-in service's store -------------------------------------

TEST(SecretStore, TheUnaskedRequestReadsTheStoredSignIn) {
  if (!keyring_session()) GTEST_SKIP() << "needs the Secret Service session that credentials_keyring.sh starts";
  quelm::application app;
  ASSERT_TRUE(vantorp::set_cred(&app, "frank", "stored pass", "zelq-test-unasked"));
  string user_name, password;
  // The last argument forbids asking, so only the stored item can answer. set_cred takes the realm
  // last, whereas store_credentials takes it first.
  EXPECT_TRUE(app.request_credentials("zelq-test-unasked", "", user_name, password, false));
  EXPECT_STREQ(user_name.c_str(), "frank");
  EXPECT_STREQ(password.c_str(), "stored pass");
  EXPECT_FALSE(app.request_credentials("zelq-test-never-stored", "", user_name, password, false));
  // The string still held "stored pass" from the successful request, so this shows that a failed
  // request empties it rather than leaving the old password behind.
  EXPECT_TRUE(password.is_empty());
}

}  // namespace
