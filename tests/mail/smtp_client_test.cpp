// The e-mail department sending through its SMTP dialogue, against aiosmtpd on loopback: the
// mail arrives byte for byte (dot-stuffing, an 8-bit body), STARTTLS before AUTH LOGIN, the
// certificate checked, refusals ending the dialogue at once, HELO for a server without EHLO,
// a server that never answers; and the dialogue's edge cases fed line by line.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "mail_peers.h"
#include "net/mail/email.h"
#include "net/mail/email_department.h"
#include "net/mail/smtp_socket.h"
#include "net/sockets/socket_handler.h"

namespace {

using mail_test::smtp_peer;

class test_department : public net::email_department {
public:
  explicit test_department(const std::string& mail_host) : host(mail_host.c_str()) {}
  string get_mail_host() override { return host; }
  string get_hello_name() override { return string("client.test"); }
  bool get_credentials(const string& for_host, string& user_name, string& secret) override {
    asked_for = for_host.c_str();
    ++credential_asks;
    user_name = user;
    secret = password;
    return user.has_char();
  }
  string host;
  string user;
  string password;
  std::string asked_for;
  int credential_asks = 0;
};

net::email make_mail(const char* body = "Hello.\n") {
  net::email mail;
  mail.sender_name = "Jo Sender";
  mail.sender = net::email_address("Jo <jo@a.example>");
  mail.recipient_name = "Bo Empfänger";
  mail.recipient = net::email_address("bo@b.example");
  mail.subject = "Grüße";
  mail.body = body;
  return mail;
}

std::string local(int port, const char* host = "127.0.0.1") { return std::string(host) + ":" + std::to_string(port); }

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(SmtpClient, TheMailArrivesByteForByteDotStuffedWithItsEightBitText) {
  smtp_peer peer;
  ASSERT_GT(peer.port(), 0);
  test_department department(local(peer.port()));
  net::email mail = make_mail(".\n.x\n..two\nUmlaute: äöü — 日本\r\nlast line without end");
  mail.header_text = "X-Mailer-Test: yes\n";
  string failure;
  ASSERT_TRUE(department.send(mail, failure)) << failure.c_str();
  EXPECT_EQ(peer.message(),
            "Subject:  =?utf-8?B?R3LDvMOfZQ==?=\r\n"
            "X-Mailer-Test: yes\r\n"
            "From: =?utf-8?B?Sm8gU2VuZGVy?= <jo@a.example>\r\n"
            "To: =?utf-8?B?Qm8gRW1wZsOkbmdlcg==?= <bo@b.example>\r\n"
            "Content-Type: text/plain; charset=\"utf-8\"\r\n"
            "\r\n"
            ".\r\n.x\r\n..two\r\nUmlaute: äöü — 日本\r\nlast line without end\r\n");
  EXPECT_EQ(peer.envelope(), "from jo@a.example\nto bo@b.example\nauth -\n");
  const std::string commands = peer.commands();
  EXPECT_NE(commands.find("EHLO client.test\n"), std::string::npos) << commands;
  EXPECT_NE(commands.find("MAIL FROM:<jo@a.example>\n"), std::string::npos) << commands;
  EXPECT_NE(commands.find("RCPT TO:<bo@b.example>\n"), std::string::npos) << commands;
  EXPECT_NE(commands.find("QUIT\n"), std::string::npos) << commands;
  // A server without STARTTLS is never asked for AUTH, nor the credentials read.
  EXPECT_EQ(commands.find("AUTH"), std::string::npos);
  EXPECT_EQ(department.credential_asks, 0);
}

TEST(SmtpClient, StartTlsComesBeforeAuthLoginAndTheCredentialsOnlyCrossOverTls) {
  tls_fixture::keys();
  smtp_peer peer({"--tls", tls_fixture::keys().path("server.pem"), tls_fixture::keys().path("server.key"), "--auth",
                  "mailer", "pa55 word"});
  ASSERT_GT(peer.port(), 0);
  test_department department(local(peer.port(), "localhost"));
  department.user = "mailer";
  department.password = "pa55 word";
  string failure;
  ASSERT_TRUE(department.send(make_mail(), failure)) << failure.c_str();
  EXPECT_EQ(peer.envelope(), "from jo@a.example\nto bo@b.example\nauth mailer\n");
  EXPECT_EQ(department.asked_for, "localhost");
  const std::string commands = peer.commands();
  const std::size_t tls = commands.find("tls\n");
  ASSERT_NE(tls, std::string::npos) << commands;
  EXPECT_LT(commands.find("STARTTLS\n"), tls);
  EXPECT_GT(commands.find("AUTH LOGIN\n"), tls) << commands;
  EXPECT_GT(commands.rfind("EHLO client.test\n"), tls) << commands;
  EXPECT_EQ(commands.find("AUTH"), commands.find("AUTH LOGIN\n"));
  EXPECT_NE(peer.message().find("Hello.\r\n"), std::string::npos);
}

TEST(SmtpClient, WrongCredentialsAreRefusedAtOnceWithTheServersReply) {
  smtp_peer peer({"--tls", tls_fixture::keys().path("server.pem"), tls_fixture::keys().path("server.key"), "--auth",
                  "mailer", "right"});
  ASSERT_GT(peer.port(), 0);
  test_department department(local(peer.port(), "localhost"));
  department.user = "mailer";
  department.password = "wrong";
  string failure;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(department.send(make_mail(), failure));
  EXPECT_LT(seconds_since(start), 10.0);
  EXPECT_EQ(std::string(failure.c_str()).rfind("535", 0), 0u) << failure.c_str();
  EXPECT_FALSE(peer.has_message());
}

TEST(SmtpClient, AServerWhoseCertificateNamesAnotherHostGetsNoCommandAfterStartTls) {
  smtp_peer peer({"--tls", tls_fixture::keys().path("other.pem"), tls_fixture::keys().path("other.key"), "--auth",
                  "mailer", "secret"});
  ASSERT_GT(peer.port(), 0);
  test_department department(local(peer.port(), "localhost"));
  department.user = "mailer";
  department.password = "secret";
  string failure;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(department.send(make_mail(), failure));
  EXPECT_LT(seconds_since(start), 10.0);
  EXPECT_FALSE(peer.has_message());
  const std::string commands = peer.commands();
  EXPECT_EQ(commands.substr(commands.find("STARTTLS\n") + 9), "") << commands;
  EXPECT_EQ(department.credential_asks, 0);
  // A caller that turns the check off explicitly sends anyway.
  department.m_check_certificate = false;
  EXPECT_TRUE(department.send(make_mail(), failure)) << failure.c_str();
  EXPECT_EQ(peer.envelope(), "from jo@a.example\nto bo@b.example\nauth mailer\n");
}

TEST(SmtpClient, ARefusedRecipientOrMailEndsTheDialogueAtOnce) {
  for (const char* step : {"RCPT", "DATA"}) {
    smtp_peer peer({"--refuse", step});
    ASSERT_GT(peer.port(), 0);
    test_department department(local(peer.port()));
    string failure;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(department.send(make_mail(), failure)) << step;
    EXPECT_LT(seconds_since(start), 10.0) << step;
    EXPECT_STREQ(failure, std::string(step) == "RCPT" ? "550 5.1.1 no such user here" : "554 5.6.0 not today");
    EXPECT_FALSE(peer.has_message());
  }
}

TEST(SmtpClient, AServerThatRefusesEhloIsGreetedWithHelo) {
  smtp_peer peer({"--no-ehlo"});
  ASSERT_GT(peer.port(), 0);
  test_department department(local(peer.port()));
  string failure;
  ASSERT_TRUE(department.send(make_mail(), failure)) << failure.c_str();
  EXPECT_NE(peer.commands().find("EHLO client.test\nHELO client.test\nMAIL FROM:<jo@a.example>\n"), std::string::npos)
      << peer.commands();
}

TEST(SmtpClient, AServerThatNeverAnswersFailsWhenTheTimeLimitPasses) {
  net_test::python_peer silent(
      "import socket,sys,time\n"
      "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(4)\n"
      "print(s.getsockname()[1]); sys.stdout.close()\n"
      "held=[]\n"
      "while True:\n"
      "  c,_=s.accept(); held.append(c)\n");
  ASSERT_GT(silent.port(), 0);
  test_department department(local(silent.port()));
  department.m_deadline_ms = 1500;
  department.m_select_seconds = 1;
  string failure;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(department.send(make_mail(), failure));
  const double took = seconds_since(start);
  EXPECT_GE(took, 1.4);
  EXPECT_LT(took, 6.0);
  EXPECT_STREQ(failure, "the mail host did not accept the mail in time");
}

// A reply may come in several lines ("250-" up to "250 ", RFC 5321 4.2.1): the next command
// waits for its last line. Both peers note "early" when a command came before that line.
TEST(SmtpClient, RepliesInSeveralLinesAreAnsweredOnlyAtTheirLastLine) {
  smtp_peer aiosmtpd({"--multiline"});
  ASSERT_GT(aiosmtpd.port(), 0);
  test_department to_aiosmtpd(local(aiosmtpd.port()));
  string failure;
  ASSERT_TRUE(to_aiosmtpd.send(make_mail(), failure)) << failure.c_str();
  EXPECT_TRUE(aiosmtpd.has_message());
  EXPECT_EQ(aiosmtpd.commands().find("early"), std::string::npos) << aiosmtpd.commands();

  mail_test::scratch_folder folder("multiline");
  auto scripted = mail_test::python_file_peer(mail_test::data_path("smtp_multiline.py"), {folder.path()});
  ASSERT_GT(scripted->port(), 0);
  test_department to_scripted(local(scripted->port()));
  ASSERT_TRUE(to_scripted.send(make_mail(), failure)) << failure.c_str();
  const std::string log = mail_test::read_all(folder.file("log"));
  EXPECT_EQ(log.find("early"), std::string::npos) << log;
  EXPECT_NE(log.find("RCPT TO:<bo@b.example>\nDATA\ndata "), std::string::npos) << log;
  EXPECT_NE(log.find("QUIT"), std::string::npos) << log;
}

TEST(SmtpClient, AReplyThatNeverEndsFailsWhenTheTimeLimitPasses) {
  mail_test::scratch_folder folder("endless");
  auto endless = mail_test::python_file_peer(mail_test::data_path("smtp_multiline.py"), {folder.path(), "--endless"});
  ASSERT_GT(endless->port(), 0);
  test_department department(local(endless->port()));
  department.m_deadline_ms = 2000;
  department.m_select_seconds = 1;
  string failure;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(department.send(make_mail(), failure));
  EXPECT_LT(seconds_since(start), 30.0);
  EXPECT_STREQ(failure, "the mail host did not accept the mail in time");
}

// A man in the middle answers STARTTLS with "220" and, in the same packet, replies of its own:
// a refusal (then the handshake goes on) or a whole accepted mail (then it closes). Nothing
// behind the 220 may move the dialogue on, and no mail counts as sent without its TLS session.
TEST(SmtpClient, RepliesPutInClearBehindTheStartTlsAnswerEndTheDialogueUnsent) {
  for (const char* mode : {"refusal", "dialogue"}) {
    mail_test::scratch_folder folder("inject");
    auto mitm = mail_test::python_file_peer(
        mail_test::data_path("smtp_starttls_inject.py"),
        {folder.path(), tls_fixture::keys().path("server.pem"), tls_fixture::keys().path("server.key"), mode});
    ASSERT_GT(mitm->port(), 0) << mode;
    test_department department(local(mitm->port(), "localhost"));
    string failure;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(department.send(make_mail(), failure)) << mode;
    EXPECT_LT(seconds_since(start), 10.0) << mode;
    // The client ends the connection as soon as it reads the clear text; a handshake it had
    // finished by then brought at most its EHLO.
    const std::string why(failure.c_str());
    EXPECT_TRUE(why == "the connection to the mail host ended before its TLS session began" ||
                why == "the connection to the mail host ended before the mail was accepted")
        << mode << ": " << why;
    const std::string log = mail_test::read_all(folder.file("log"));
    const std::size_t starttls = log.find("STARTTLS\n");
    ASSERT_NE(starttls, std::string::npos) << mode << log;
    const std::string after = log.substr(starttls + 9);
    EXPECT_TRUE(after.empty() || after == "tls\n" || after == "tls\ntls: EHLO client.test\n") << mode << log;
  }
}

// An honest server whose "220" to STARTTLS ends in two packets, CR then LF: the client waits for
// the LF in clear before its hello, so the handshake is not spoilt by it and the mail goes out.
TEST(SmtpClient, AStartTlsAnswerWhoseLineEndComesInTwoPacketsStillStartsTls) {
  mail_test::scratch_folder folder("split");
  auto server = mail_test::python_file_peer(
      mail_test::data_path("smtp_starttls_inject.py"),
      {folder.path(), tls_fixture::keys().path("server.pem"), tls_fixture::keys().path("server.key"), "split"});
  ASSERT_GT(server->port(), 0);
  test_department department(local(server->port(), "localhost"));
  string failure;
  EXPECT_TRUE(department.send(make_mail(), failure)) << failure;
  const std::string log = mail_test::read_all(folder.file("log"));
  EXPECT_NE(log.find("STARTTLS\ntls\ntls: EHLO"), std::string::npos) << log;
}

TEST(SmtpClient, NothingIsSentWithoutAHostOrWithAddressesOrHeadersThatCouldSplitTheDialogue) {
  string failure;
  test_department nowhere("");
  EXPECT_FALSE(nowhere.send(make_mail(), failure));
  EXPECT_STREQ(failure, "no mail host is configured");
  test_department closed(local(tls_fixture::free_port()));
  EXPECT_FALSE(closed.send(make_mail(), failure));
  test_department unknown("no-such-host.invalid");
  EXPECT_FALSE(unknown.send(make_mail(), failure));
  EXPECT_STREQ(failure, "the connection to the mail host could not be opened");

  smtp_peer peer;
  ASSERT_GT(peer.port(), 0);
  test_department department(local(peer.port()));
  net::email injected = make_mail();
  injected.recipient.domain = "b.example>\r\nRCPT TO:<evil@c.example";
  EXPECT_FALSE(department.send(injected, failure));
  EXPECT_STREQ(failure, "the recipient's address cannot be sent");
  net::email headers = make_mail();
  headers.header_text = "X-A: 1\r\n\r\nInjected body";
  EXPECT_FALSE(department.send(headers, failure));
  EXPECT_STREQ(failure, "the mail's header text is not a block of header lines");
  EXPECT_EQ(peer.commands(), "");
}

// ---- the dialogue line by line ----------------------------------------------------------------

class scripted_smtp : public sockets::smtp_socket {
public:
  explicit scripted_smtp(sockets::base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h), smtp_socket(h) {}
  void write(const void* bytes, memsize count) override { sent.append(static_cast<const char*>(bytes), count); }
  string get_hello_name() override { return string("me.test"); }
  string get_user() override { return string("u"); }
  string get_password() override { return string("p"); }
  // The handshake is never made here: the connection stays where STARTTLS left it.
  void OnSSLConnect() override {}
  void feed(const std::vector<const char*>& lines) {
    for (const char* l : lines) OnLine(string(l));
  }
  std::string take() {
    std::string out;
    out.swap(sent);
    return out;
  }
  std::string sent;
};

TEST(SmtpDialogue, AGreetingInSeveralLinesIsAnsweredOnceAtItsLastLine) {
  sockets::socket_handler h(nullptr);
  smart_pointer<scripted_smtp> s(adopt_new(new scripted_smtp(h)));
  s->m_email = make_mail();
  s->feed({"220-first line", "220-second"});
  EXPECT_EQ(s->take(), "");
  s->feed({"220 ready"});
  EXPECT_EQ(s->take(), "EHLO me.test\r\n");
  EXPECT_EQ(s->m_state, sockets::smtp_socket::state_ehlo);
  // Capability lines wait for the reply's last line; AUTH over a connection without TLS is
  // not taken up.
  s->feed({"250-peer says hello", "250-AUTH LOGIN PLAIN", "250-8BITMIME"});
  EXPECT_EQ(s->take(), "");
  s->feed({"250 HELP"});
  EXPECT_EQ(s->take(), "MAIL FROM:<jo@a.example>\r\n");
  s->feed({"250-sender", "250-is"});
  EXPECT_EQ(s->take(), "");
  s->feed({"250 fine", "250-recipient"});
  EXPECT_EQ(s->take(), "RCPT TO:<bo@b.example>\r\n");
  s->feed({"250 ok"});
  EXPECT_EQ(s->take(), "DATA\r\n");
  s->feed({"354 go ahead"});
  EXPECT_EQ(s->m_state, sockets::smtp_socket::state_sent);
  EXPECT_NE(s->take().find("\r\nHello.\r\n.\r\n"), std::string::npos);
  s->feed({"250 queued", "221 bye"});
  EXPECT_EQ(s->take(), "QUIT\r\n");
  EXPECT_EQ(s->m_state, sockets::smtp_socket::state_done);
}

TEST(SmtpDialogue, StartTlsIsAskedForWhereverTheReplyListsItAndARefusedGreetingEndsAtOnce) {
  sockets::socket_handler h(nullptr);
  smart_pointer<scripted_smtp> s(adopt_new(new scripted_smtp(h)));
  s->m_email = make_mail();
  s->feed({"220 x", "250-x", "250-AUTH=LOGIN", "250 STARTTLS"});
  EXPECT_EQ(s->take(), "EHLO me.test\r\nSTARTTLS\r\n");
  EXPECT_EQ(s->m_state, sockets::smtp_socket::state_starttls);
  // A server that cannot start TLS after all gets the mail unauthenticated.
  s->feed({"454 TLS not available"});
  EXPECT_EQ(s->take(), "MAIL FROM:<jo@a.example>\r\n");

  smart_pointer<scripted_smtp> refused(adopt_new(new scripted_smtp(h)));
  refused->feed({"554 no service for you"});
  EXPECT_EQ(refused->take(), "QUIT\r\n");
  EXPECT_EQ(refused->m_state, sockets::smtp_socket::state_refused);
  EXPECT_STREQ(refused->m_failure, "554 no service for you");

  // A refusal in several lines is told by its first line, once its last one is in.
  smart_pointer<scripted_smtp> recipient(adopt_new(new scripted_smtp(h)));
  recipient->m_email = make_mail();
  recipient->feed({"220 x", "250 x", "250 ok"});
  EXPECT_EQ(recipient->take(), "EHLO me.test\r\nMAIL FROM:<jo@a.example>\r\nRCPT TO:<bo@b.example>\r\n");
  recipient->feed({"550-no such user", "550-here"});
  EXPECT_EQ(recipient->take(), "");
  recipient->feed({"550 try elsewhere"});
  EXPECT_EQ(recipient->take(), "QUIT\r\n");
  EXPECT_STREQ(recipient->m_failure, "550-no such user");
}

TEST(SmtpDialogue, NothingBetweenTheStartTlsAnswerAndTheTlsSessionMovesTheDialogueOn) {
  sockets::socket_handler h(nullptr);
  smart_pointer<scripted_smtp> s(adopt_new(new scripted_smtp(h)));
  s->m_email = make_mail();
  s->feed({"220 x", "250-x", "250 STARTTLS"});
  EXPECT_EQ(s->take(), "EHLO me.test\r\nSTARTTLS\r\n");
  s->feed({"220 go ahead", "554 no service", "250 ok"});
  EXPECT_EQ(s->take(), "");
  EXPECT_EQ(s->m_state, sockets::smtp_socket::state_refused);
  EXPECT_STREQ(s->m_failure, "the mail host sent clear text after agreeing to STARTTLS");
}

}  // namespace
