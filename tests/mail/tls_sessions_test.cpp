// TLS sessions of the mail clients: mails sent one after the other through aiosmtpd's STARTTLS
// and POP3 runs against dovecot (over TLS and with STLS) resume the session of the last
// connection; servers that speak no TLS after the upgrade end the run with an error.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "mail_peers.h"
#include "net/mail/email.h"
#include "net/mail/email_department.h"
#include "net/mail/pop3.h"
#include "tests/net/no_delay_watch.h"

namespace {

using mail_test::dovecot_peer;
using mail_test::smtp_peer;
using tls_fixture::debug_capture;

class plain_department : public net::email_department {
public:
  explicit plain_department(const std::string& mail_host) : host(mail_host.c_str()) {}
  string get_mail_host() override { return host; }
  string get_hello_name() override { return string("client.test"); }
  string host;
};

net::email small_mail() {
  net::email mail;
  mail.sender = net::email_address("jo@a.example");
  mail.recipient = net::email_address("bo@b.example");
  mail.subject = "tls";
  mail.body = "Hello.\n";
  return mail;
}

class stat_run : public mail::simple_pop3 {
public:
  stat_run(const std::string& host, int port, bool implicit_tls) : object(nullptr), pop3(nullptr), simple_pop3(nullptr) {
    m_user = dovecot_peer::user;
    m_pass = dovecot_peer::password;
    m_host = host.c_str();
    m_command = "STAT";
    m_port = static_cast<std::uint16_t>(port);
    m_implicit_tls = implicit_tls;
    m_synch = true;
  }
};

TEST(MailTls, MailsSentOneAfterTheOtherResumeTheStartTlsSession) {
  smtp_peer peer({"--tls", tls_fixture::keys().path("server.pem"), tls_fixture::keys().path("server.key")});
  ASSERT_GT(peer.port(), 0);
  plain_department department("localhost:" + std::to_string(peer.port()));
  debug_capture debug;
  for (int i = 1; i <= 3; ++i) {
    string failure;
    EXPECT_TRUE(department.send(small_mail(), failure)) << failure.c_str();
    EXPECT_TRUE(peer.has_message(i));
  }
  EXPECT_EQ(debug.count("NEW SESSION\n"), 1) << debug.text();
  EXPECT_EQ(debug.count("REUSED SESSION\n"), 2) << debug.text();
}

TEST(MailTls, Pop3RunsResumeTheSessionOfTheLastOne) {
  // dovecot resumes no session at all; stunnel4 in front of its clear port (a connection from
  // this machine may log in there) keeps a session cache.
  dovecot_peer peer({"Subject: one\r\n\r\nbody\r\n"});
  ASSERT_TRUE(peer.started) << peer.log();
  const int port = tls_fixture::free_port();
  const std::string conf = tls_fixture::keys().path("pop3_stunnel.conf");
  std::ofstream(conf) << "foreground = yes\npid =\n[pop3s]\naccept = 127.0.0.1:" << port
                      << "\nconnect = 127.0.0.1:" << peer.plain_port << "\ncert = " << tls_fixture::keys().path("server.pem")
                      << "\nkey = " << tls_fixture::keys().path("server.key") << "\n";
  tls_fixture::child tunnel({"stunnel4", conf}, tls_fixture::keys().path("pop3_stunnel.log"));
  ASSERT_TRUE(tls_fixture::wait_for_port(port)) << tls_fixture::read_file(tls_fixture::keys().path("pop3_stunnel.log"));
  for (const int server : {port, peer.tls_port}) {
    debug_capture debug;
    for (int i = 0; i < 3; ++i) {
      stat_run run("localhost", server, true);
      run.start();
      EXPECT_FALSE(run.failed()) << run.m_error.c_str() << peer.log();
      EXPECT_EQ(run.m_stat_count, 1);
    }
    const bool resumes = server == port;
    EXPECT_EQ(debug.count("NEW SESSION\n"), resumes ? 1 : 3) << debug.text();
    EXPECT_EQ(debug.count("REUSED SESSION\n"), resumes ? 2 : 0) << debug.text();
  }
}

// After STARTTLS, STLS or a handshake from the first byte the client speaks first, a resumed
// session's Finished being its own last record: it must not wait for the server's delayed
// acknowledgement of it.
TEST(MailTls, TlsConnectionsSendWithoutWaitingForTheServersAcknowledgement) {
  smtp_peer smtp({"--tls", tls_fixture::keys().path("server.pem"), tls_fixture::keys().path("server.key")});
  ASSERT_GT(smtp.port(), 0);
  dovecot_peer pop3({"Subject: one\r\n\r\nbody\r\n"});
  ASSERT_TRUE(pop3.started) << pop3.log();
  for (const int port : {smtp.port(), pop3.plain_port, pop3.tls_port}) {
    net_test::no_delay_watch watch;
    if (port == smtp.port()) {
      plain_department department("localhost:" + std::to_string(port));
      string failure;
      EXPECT_TRUE(department.send(small_mail(), failure)) << failure.c_str();
    } else {
      stat_run run("localhost", port, port == pop3.tls_port);
      run.start();
      EXPECT_FALSE(run.failed()) << run.m_error.c_str() << pop3.log();
      EXPECT_EQ(run.m_stat_count, 1);
    }
    watch.stop();
    const std::map<int, bool> seen = watch.seen();
    ASSERT_EQ(seen.count(port), 1u) << port;
    EXPECT_TRUE(seen.at(port)) << port;
  }
}

TEST(MailTls, ServersThatSpeakNoTlsEndTheRunWithAnError) {
  for (const char* mode : {"garbage", "stall", "reset"}) {
    // SMTP: the clear dialogue up to STARTTLS, then no TLS.
    net_test::python_peer smtp(tls_fixture::hostile_tls_script(
        mode, {"220 hostile ESMTP\r\n", "250-hostile\r\n250 STARTTLS\r\n", "220 go ahead\r\n"}));
    ASSERT_GT(smtp.port(), 0);
    plain_department department("localhost:" + std::to_string(smtp.port()));
    department.m_deadline_ms = 3000;
    department.m_select_seconds = 1;
    string failure;
    EXPECT_FALSE(department.send(small_mail(), failure)) << mode;
    EXPECT_TRUE(failure.has_char()) << mode;

    // POP3 over TLS from the start.
    net_test::python_peer pop3(tls_fixture::hostile_tls_script(mode));
    ASSERT_GT(pop3.port(), 0);
    stat_run run("localhost", pop3.port(), true);
    run.m_answer_seconds = 2;
    run.start();
    EXPECT_TRUE(run.failed()) << mode;
    EXPECT_TRUE(run.m_error.has_char()) << mode;
  }
}

}  // namespace
