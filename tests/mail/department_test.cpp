// The second-layer system's e-mail department with the user's settings: the mail host and the
// EHLO name from the per-user configuration files, the credentials from the protected store
// (those cases run inside the private D-Bus session that mail_keyring.sh starts).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../support/scratch_home.h"
#include "filesystem/dir_locations.h"
#include "mail_peers.h"
#include "net/mail/email.h"
#include "net/mail/email_department.h"
#include "account/department.h"
#include "zorth/application.h"
#include "zorth/dorv.h"

namespace {

// Sends mail through an e-mail department to a local SMTP peer and then reads the peer's record of
// commands, message and envelope. The first test takes the host and the EHLO name from setting
// files, which this helper creates or overwrites; the second overrides the host lookup and stores
// credentials instead. The peer has to start before the host is set, because its port is part of
// the host text.
void write_setting(const char* name, const std::string& text) {
  const std::filesystem::path folder = std::filesystem::path(dir::zelq_roaming_system().c_str()) / "config/system";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / name) << text;
}

net::email department_mail() {
  net::email mail;
  mail.sender = net::email_address("app@a.example");
  mail.recipient = net::email_address("user@b.example");
  mail.subject = "settings";
  mail.body = "from the department\n";
  return mail;
}

TEST(EmailDepartment, TheSystemsDepartmentSendsToTheConfiguredHostWithTheConfiguredName) {
  test_support::scratch_home home("mail_department", {"ZELQ_SECRET_STORE"});
  setenv("ZELQ_SECRET_STORE", "none", 1);
  mail_test::smtp_peer peer;
  ASSERT_GT(peer.port(), 0);
  write_setting("mail_host.txt", "127.0.0.1:" + std::to_string(peer.port()) + "\n");
  // The setting ends in a line break, yet the name in the EHLO command must come out without it.
  write_setting("mail_hello.txt", "hello.test\n");
  ASSERT_TRUE(dorv::init_dorv());
  {
    // The inner block ends this pointer's life before term_dorv is called.
    smart_pointer<zorth::system> system(adopt_new(new zorth::system()));
    net::email_department& department = system->m_email_department;
    EXPECT_EQ(department.get_app(), system.get());
    string failure;
    EXPECT_TRUE(department.send(department_mail(), failure)) << failure.c_str();
    // A name that would end the command line early gives way to this machine's name.
    write_setting("mail_hello.txt", "two\r\nRSET");
    EXPECT_TRUE(department.send(department_mail(), failure)) << failure.c_str();
  }
  dorv::term_dorv();
  const std::string commands = peer.commands();
  EXPECT_NE(commands.find("EHLO hello.test\n"), std::string::npos) << commands;
  // Pasted in unchanged, "two\r\nRSET" would become the two commands EHLO two and RSET, so neither
  // may show up in the record.
  EXPECT_EQ(commands.find("RSET"), std::string::npos) << commands;
  EXPECT_EQ(commands.find("EHLO two"), std::string::npos) << commands;
  // The blank line closes the headers, and the body's single LF has become CR LF on the wire.
  EXPECT_NE(peer.message().find("\r\n\r\nfrom the department\r\n"), std::string::npos);
}

bool keyring_session() {
  const char* flag = std::getenv("ZELQ_KEYRING_TEST");
  // getenv returns null for an unset variable, which must be ruled out before a std::string is
  // made from it.
  return flag != nullptr && std::string(flag) == "1";
}

class configured_department : public net::email_department {
public:
  explicit configured_department(const std::string& mail_host) : host(mail_host.c_str()) {}
  // Replaces the host lookup, so this test writes no setting file.
  string get_mail_host() override { return host; }
  string host;
};

TEST(MailKeyring, TheStoredCredentialsOfTheHostAnswerTheServersAuthLogin) {
  if (!keyring_session()) GTEST_SKIP() << "needs the Secret Service session that mail_keyring.sh starts";
  mail_test::smtp_peer peer({"--tls", tls_fixture::keys().path("server.pem"), tls_fixture::keys().path("server.key"),
                             "--auth", "keyring user", "keyring secret"});
  ASSERT_GT(peer.port(), 0);
  // The credentials are filed under the host name alone, while the department's host text also
  // carries the port.
  ASSERT_TRUE(vantorp::set_cred(nullptr, "keyring user", "keyring secret", "smtp:localhost"));
  configured_department department("localhost:" + std::to_string(peer.port()));
  string failure;
  EXPECT_TRUE(department.send(department_mail(), failure)) << failure.c_str();
  // The whole envelope is compared, so the auth line proves that the log-in took place with the
  // stored user.
  EXPECT_EQ(peer.envelope(), "from app@a.example\nto user@b.example\nauth keyring user\n");
}

}  // namespace
