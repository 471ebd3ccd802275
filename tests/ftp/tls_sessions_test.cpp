// TLS sessions of the FTP control connection against vsftpd: logons one after the other resume
// the session of the last one (AUTH TLS and TLS from the first byte), a session made while
// self-signed certificates were allowed never lets a stricter logon in, a server that speaks no
// TLS after AUTH TLS ends the logon with an error, and replies put in clear around the answer to
// AUTH TLS by a man in the middle end it before anything is sent.
#include <gtest/gtest.h>

#include "ftp_peers.h"
#include "net/tls/tls_state.h"
#include "tests/net/peer.h"
#include "tests/net/tls_peers.h"

namespace {

using namespace ftp_test;

TEST(FtpTlsSessions, LogonsResumeTheControlConnectionsSession) {
  keys();
  scratch root("tls-sessions");
  for (const bool implicit : {false, true}) {
    vsftpd server(root.dir(), vsftpd_tls(implicit));
    ASSERT_NE(server.port(), 0);
    std::vector<bool> reused;
    for (int i = 0; i < 3; ++i) {
      client_fixture f;
      f.client->tls_mode = implicit ? ftp::client_socket::tls_implicit : ftp::client_socket::tls_explicit;
      ASSERT_TRUE(f.logon(server.port())) << implicit << f.log.all() << f.engine->text;
      reused.push_back(f.client->tls().session_reused);
      f.client->logout();
    }
    EXPECT_EQ(reused, (std::vector<bool>{false, true, true})) << implicit;
  }
}

TEST(FtpTlsSessions, ASessionMadeWithSelfSignedCertificatesAllowedIsNotOfferedToAStricterLogon) {
  keys();
  scratch root("tls-self-sessions");
  vsftpd server(root.dir(), vsftpd_tls(false, "self"));
  ASSERT_NE(server.port(), 0);
  for (int i = 0; i < 2; ++i) {
    client_fixture lenient;
    lenient.client->tls_mode = ftp::client_socket::tls_explicit;
    lenient.client->accept_self_signed = true;
    ASSERT_TRUE(lenient.logon(server.port())) << lenient.log.all();
    EXPECT_EQ(lenient.client->tls().session_reused, i == 1);
    lenient.client->logout();
  }
  client_fixture strict;
  strict.client->tls_mode = ftp::client_socket::tls_explicit;
  EXPECT_FALSE(strict.logon(server.port()));
  EXPECT_FALSE(strict.log.has("> USER"));
}

TEST(FtpTlsSessions, AServerThatSpeaksNoTlsAfterAuthTlsEndsTheLogon) {
  keys();
  for (const char* mode : {"garbage", "stall", "reset"}) {
    net_test::python_peer peer(tls_fixture::hostile_tls_script(mode, {"220 hostile\r\n", "234 go ahead\r\n"}));
    ASSERT_GT(peer.port(), 0);
    client_fixture f;
    f.client->tls_mode = ftp::client_socket::tls_explicit;
    f.client->reply_timeout_ms = 3000;
    EXPECT_FALSE(f.logon(static_cast<std::uint16_t>(peer.port()))) << mode;
    EXPECT_FALSE(f.log.has("> USER")) << mode;
    EXPECT_FALSE(f.log.errors.empty()) << mode;
  }
}

// The man in the middle lets the real handshake through: what he put in clear (a logon's
// "230" and "250") would otherwise answer USER and CWD, a logon without the password.
TEST(FtpTlsSessions, RepliesPutInClearAroundTheAnswerToAuthTlsEndTheLogonUnsent) {
  keys();
  const struct {
    const char* answer;
    bool logs_on;
    const char* error;
  } rows[] = {
      {"inject", false, "clear text behind it"},
      // Left in the line buffer, the start of a reply would take the first line over TLS as its end.
      {"partial", false, "clear text behind it"},
      {"early", false, "nobody asked for"},
      // Honest servers: a line end in two packets, an answer in two lines.
      {"split", true, ""},
      {"several", true, ""},
  };
  for (const auto& row : rows) {
    hostile server("x", row.answer);
    ASSERT_NE(server.plain_port(), 0) << row.answer;
    client_fixture f;
    f.client->tls_mode = ftp::client_socket::tls_explicit;
    f.client->reply_timeout_ms = 3000;
    EXPECT_EQ(f.logon(server.plain_port()), row.logs_on) << row.answer << "\n" << f.log.all() << f.engine->text;
    EXPECT_EQ(f.log.has("> USER"), row.logs_on) << row.answer;
    EXPECT_EQ(f.log.has("< PASS"), row.logs_on) << row.answer;
    EXPECT_FALSE(f.log.has("230 logged in")) << row.answer;
    if (row.logs_on) {
      EXPECT_TRUE(f.log.errors.empty()) << row.answer;
    } else {
      ASSERT_FALSE(f.log.errors.empty()) << row.answer << "\n" << f.log.all() << f.engine->text;
      EXPECT_NE(f.log.errors.front().find(row.error), std::string::npos) << row.answer << ": " << f.log.errors.front();
      EXPECT_FALSE(f.client->is_connected() && !f.client->CloseAndDelete()) << row.answer;
    }
  }
}

}  // namespace
