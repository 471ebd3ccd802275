// The POP3 session against dovecot over TLS on loopback (STAT, LIST n, TOP, RETR and UIDL, with
// python's poplib as the reference for what a message holds), STLS on a clear port, refusals
// and a certificate for another host ending the run, the session's own thread; and the
// dialogue's edge cases fed line by line.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "mail_peers.h"
#include "net/mail/pop3.h"
#include "net/mail/pop3_socket.h"
#include "values/datetime.h"

namespace {

using mail_test::dovecot_peer;

// Tests POP3 sessions in two ways. The first group runs whole sessions against a real server,
// where recording_pop3 copies out each message as it is reported and the results are read from the
// session once start returns. The second group has no connection: reply lines are handed straight
// to a socket whose write collects the commands it would send, so each step of the dialogue can be
// checked. In both, the session object holds the settings and results, while the socket holds the
// state of the dialogue.
std::string str_of(const string& s) { return std::string(s.c_str(), static_cast<std::size_t>(s.get_length())); }

// The body holds lines that begin with a dot, one of them a lone dot, which on the wire would end
// the answer if the server did not double it. The headers include a folded one and an empty one.
const std::string first_message =
    "Subject: first\r\n folded part\r\nFrom: a@b.example\r\nX-Empty:\r\n\r\n"
    ".starts with a dot\r\nline two\r\n..\r\n.\r\nUmlaut \xc3\xa4\r\n";
const std::string second_message = "Subject: second\r\n\r\nbody two\r\n";

struct fetched {
  std::string id, header_text, body_text, subject;
};

class recording_pop3 : public mail::simple_pop3 {
public:
  // The most derived class has to initialise virtual bases itself, hence the entries for object
  // and pop3. With tls false the session starts in clear on the plain port.
  explicit recording_pop3(const dovecot_peer& peer, const char* command, bool tls = true)
      : object(nullptr), pop3(nullptr), simple_pop3(nullptr) {
    m_user = dovecot_peer::user;
    m_pass = dovecot_peer::password;
    m_host = "localhost";
    m_command = command;
    m_port = static_cast<std::uint16_t>(tls ? peer.tls_port : peer.plain_port);
    m_implicit_tls = tls;
    // Makes start return only when the run is over, so the tests can read the results on the next
    // line.
    m_synch = true;
  }
  void on_message() override {
    // find gives null for a header that is not there; "(none)" keeps that case apart from a header
    // with an empty value.
    property* subject = m_headers.find(id("Subject"));
    // The session's fields are filled anew for each message of a UIDL run, so their contents are
    // copied here.
    messages.push_back({str_of(m_id), str_of(m_header_text), str_of(m_body_text),
                        subject != nullptr ? str_of(subject->get_string()) : std::string("(none)")});
  }
  void on_uidl_list() override { ++listings; }
  void on_idle() override { ++idles; }
  std::vector<fetched> messages;
  int listings = 0;
  int idles = 0;
};

// What poplib reads from the same server: "<uidl listing>\n--\n<message 1 lines joined by \n>".
std::string poplib_reference(const dovecot_peer& peer) {
  mail_test::scratch_folder out("poplib");
  const std::string script =
      "import poplib,ssl,sys\n"
      "c=poplib.POP3_SSL('127.0.0.1',int(sys.argv[1]),context=ssl._create_unverified_context())\n"
      "c.user(sys.argv[2]); c.pass_(sys.argv[3])\n"
      "lines=c.uidl()[1]\n"
      "body=c.retr(1)[1]\n"
      "sys.stdout.buffer.write(b'\\n'.join(lines)+b'\\n--\\n'+b'\\n'.join(body))\n"
      "c.quit()\n";
  tls_fixture::child client({"/usr/bin/python3", "-c", script, std::to_string(peer.tls_port), dovecot_peer::user,
                             dovecot_peer::password},
                            out.file("out"));
  int code = -1;
  // Waits at most 500 times 20 ms, about 10 seconds. If the client fails, the text lacks its
  // separator and the caller's search for it reports that.
  for (int i = 0; i < 500 && !client.exited(&code); ++i) usleep(20000);
  return mail_test::read_all(out.file("out"));
}

TEST(Pop3, StatListTopRetrAndUidlReadTheMailboxOverTls) {
  dovecot_peer peer({first_message, second_message});
  ASSERT_TRUE(peer.started) << peer.log();

  recording_pop3 stat(peer, "STAT");
  stat.start();
  EXPECT_FALSE(stat.failed()) << stat.m_error.c_str() << peer.log();
  EXPECT_EQ(stat.m_stat_count, 2);
  // The messages are stored with CR LF line ends, so the sizes the server counts equal the lengths
  // of these strings.
  EXPECT_EQ(stat.m_stat_size, static_cast<int>(first_message.size() + second_message.size()));

  recording_pop3 list(peer, "LIST 2");
  list.start();
  EXPECT_EQ(list.m_list_size, static_cast<int>(second_message.size()));

  recording_pop3 top(peer, "TOP 1 0");
  top.start();
  ASSERT_EQ(top.messages.size(), 1u) << top.m_error.c_str();
  // Unfolding drops the line break and keeps the space that followed it. No line break follows the
  // last header.
  EXPECT_EQ(top.messages[0].header_text, "Subject: first folded part\r\nFrom: a@b.example\r\nX-Empty:");
  EXPECT_EQ(top.messages[0].subject, "first folded part");
  EXPECT_EQ(top.messages[0].body_text, "");
  EXPECT_STREQ(top.m_headers[id("From")].get_string(), "a@b.example");
  // A header without a value must still be present in the set, not be left out.
  EXPECT_TRUE(top.m_headers.find(id("X-Empty")) != nullptr);

  recording_pop3 retr(peer, "RETR 1");
  retr.start();
  ASSERT_EQ(retr.messages.size(), 1u) << retr.m_error.c_str();
  const std::string reference = poplib_reference(peer);
  const std::size_t split = reference.find("\n--\n");
  ASSERT_NE(split, std::string::npos) << reference;
  // The separator is four characters long. What follows is the whole message, so the next step
  // also cuts the headers off at the first blank line.
  std::string body_reference = reference.substr(split + 4);
  body_reference = body_reference.substr(body_reference.find("\n\n") + 2);
  std::string ours = retr.messages[0].body_text;
  for (std::size_t at; (at = ours.find("\r\n")) != std::string::npos;) ours.replace(at, 2, "\n");
  // poplib's lines were joined with LF between them, so the reference lacks the line end that
  // closes the last line.
  EXPECT_EQ(ours, body_reference + "\n");
  // As stored: the server's dot-stuffing is gone again.
  EXPECT_EQ(retr.messages[0].body_text, ".starts with a dot\r\nline two\r\n..\r\n.\r\nUmlaut \xc3\xa4\r\n");

  recording_pop3 uidl(peer, "UIDL");
  uidl.start();
  EXPECT_FALSE(uidl.failed()) << uidl.m_error.c_str();
  EXPECT_EQ(uidl.listings, 1);
  // One UIDL command yields both the listing and every message in it, with no RETR asked for by
  // the caller.
  ASSERT_EQ(uidl.messages.size(), 2u);
  const std::string listing = reference.substr(0, split);
  // The listing has one "number id" line per message, so it can be rebuilt from the ids the
  // session recorded.
  EXPECT_EQ(listing, "1 " + uidl.messages[0].id + "\n2 " + uidl.messages[1].id);
  EXPECT_EQ(uidl.messages[1].header_text, "Subject: second");
  EXPECT_EQ(uidl.messages[1].body_text, "body two\r\n");
  EXPECT_EQ(uidl.messages[0].body_text, retr.messages[0].body_text);
}

TEST(Pop3, StlsOnAClearPortComesBeforeTheLogIn) {
  dovecot_peer peer({second_message});
  ASSERT_TRUE(peer.started) << peer.log();
  // The configuration forbids a plaintext log-in before TLS, so a STAT result on this port means
  // that STLS came first.
  recording_pop3 stat(peer, "STAT", false);
  stat.start();
  EXPECT_FALSE(stat.failed()) << stat.m_error.c_str() << peer.log();
  EXPECT_EQ(stat.m_stat_count, 1);
  EXPECT_NE(peer.log().find("TLS"), std::string::npos) << peer.log();
}

TEST(Pop3, ARefusedLogInOrCommandEndsTheRunAtOnceAsAFailure) {
  dovecot_peer peer({second_message});
  ASSERT_TRUE(peer.started) << peer.log();
  recording_pop3 missing(peer, "RETR 7");
  missing.start();
  EXPECT_TRUE(missing.failed());
  EXPECT_TRUE(missing.messages.empty());
  // rfind with position 0 tests whether the text starts with -ERR, which shows that the server's
  // own reply was kept as the error.
  EXPECT_EQ(str_of(missing.m_error).rfind("-ERR", 0), 0u) << missing.m_error.c_str();

  // Last: the server slows down log-ins from an address after a failed one.
  recording_pop3 wrong(peer, "STAT");
  wrong.m_pass = "not the password";
  const auto start = std::chrono::steady_clock::now();
  wrong.start();
  // A refusal has to end the run by itself, without waiting for a time-out; the bound leaves room
  // for the server's own delay.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
  EXPECT_TRUE(wrong.failed());
  EXPECT_EQ(str_of(wrong.m_error).rfind("-ERR", 0), 0u) << wrong.m_error.c_str();
  EXPECT_FALSE(wrong.m_running);
}

TEST(Pop3, ACertificateForAnotherHostEndsTheRunBeforeTheUserNameIsSent) {
  dovecot_peer peer({second_message}, "other");
  ASSERT_TRUE(peer.started) << peer.log();
  recording_pop3 stat(peer, "STAT");
  stat.start();
  EXPECT_TRUE(stat.failed());
  EXPECT_EQ(peer.log().find("Login"), std::string::npos) << peer.log();
  // Only a caller's explicit choice lets it through.
  recording_pop3 unchecked(peer, "STAT");
  // The same server and certificate as above, so this flag alone makes the difference between
  // failure and success.
  unchecked.m_check_certificate = false;
  unchecked.start();
  EXPECT_FALSE(unchecked.failed()) << unchecked.m_error.c_str();
  EXPECT_EQ(unchecked.m_stat_count, 1);
}

// One header line every 0.2 s is never the silence the answer time-out waits for: the whole
// answer's time bounds the run instead.
TEST(Pop3, AnAnswerTrickledLineByLineEndsTheRunWhenItsWholeTimeIsUp) {
  auto trickle = mail_test::python_file_peer(mail_test::data_path("pop3_trickle.py"),
                                             {tls_fixture::keys().path("server.pem"),
                                              tls_fixture::keys().path("server.key"), "0.2", "12"});
  ASSERT_GT(trickle->port(), 0);
  mail::simple_pop3 session(nullptr);
  session.m_user = "u";
  session.m_pass = "p";
  session.m_host = "localhost";
  session.m_port = static_cast<std::uint16_t>(trickle->port());
  session.m_command = "RETR 1";
  session.m_synch = true;
  session.m_answer_seconds = 3;
  session.m_max_time_ms = 1500;
  const auto start = std::chrono::steady_clock::now();
  session.start();
  // The server would go on for 12 s.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 7.0);
  EXPECT_TRUE(session.failed());
  EXPECT_STREQ(session.m_error, "the mail server did not finish its answer in time");
  // Several header lines must have arrived, which rules out a run that failed while connecting or
  // logging in.
  EXPECT_GT(session.m_header_lines, 2);
  EXPECT_FALSE(session.m_running);
}

TEST(Pop3, AnAsynchronousSessionRunsOnItsOwnThreadAndStaysIdleUntilStopped) {
  dovecot_peer peer({first_message, second_message});
  ASSERT_TRUE(peer.started) << peer.log();
  smart_pointer<recording_pop3> session(adopt_new(new recording_pop3(peer, "UIDL")));
  session->m_synch = false;
  session->start();
  // Polls for up to 10 seconds, and gives up early if the session stops running before it becomes
  // idle.
  for (int i = 0; i < 500 && session->idles == 0 && session->m_running; ++i) usleep(20000);
  EXPECT_EQ(session->idles, 1) << session->m_error.c_str();
  EXPECT_TRUE(session->m_running);
  session->start();  // running: nothing more starts
  session->stop();
  // The thread's end is awaited before the final state is checked; stop by itself is not taken as
  // proof that the run is over.
  EXPECT_TRUE(session->m_done.lock(duration::milliseconds(10000)));
  EXPECT_FALSE(session->m_running);
  EXPECT_FALSE(session->failed()) << session->m_error.c_str();
  // Two messages, not four: the second start did not fetch the mailbox again.
  EXPECT_EQ(session->messages.size(), 2u);
}

// ---- the dialogue line by line ----------------------------------------------------------------

class scripted_pop3_socket : public mail::pop3_socket {
public:
  explicit scripted_pop3_socket(sockets::base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h), pop3_socket(h) {}
  // Catches the outgoing bytes before they reach a connection, so the dialogue runs without one.
  void write(const void* bytes, memsize count) override { sent.append(static_cast<const char*>(bytes), count); }
  // Feeds the lines in order, without their line ends, and returns what the socket wrote in answer
  // to this batch alone.
  std::string say(const std::vector<const char*>& lines) {
    sent.clear();
    for (const char* l : lines) OnLine(string(l));
    return sent;
  }
  std::string sent;
};

struct pop3_script : ::testing::Test {
  // The session settings are set before any line is fed, and the socket reaches them through
  // m_ppop3.
  pop3_script() : handler(nullptr), socket(adopt_new(new scripted_pop3_socket(handler))) {
    session.m_user = "u";
    session.m_pass = "p";
    session.m_synch = true;
    socket->m_ppop3 = &session;
  }
  struct session_type : mail::simple_pop3 {
    session_type() : object(nullptr), pop3(nullptr), simple_pop3(nullptr) {}
    void on_message() override {
      ids.push_back(str_of(m_id));
      // The bar marks where the headers end and the body begins, so one string checks both.
      texts.push_back(str_of(m_header_text) + "|" + str_of(m_body_text));
    }
    std::vector<std::string> ids;
    std::vector<std::string> texts;
  } session;
  // Declared before the socket, which is built on it, so the socket pointer is also released
  // first.
  sockets::socket_handler handler;
  smart_pointer<scripted_pop3_socket> socket;
};

TEST_F(pop3_script, TheDefaultSessionLogsInRunsStatAndQuits) {
  session.m_command = "STAT";
  // Each reply releases one command: the greeting brings USER, the next reply PASS, and the third
  // the session's own command.
  EXPECT_EQ(socket->say({"+OK ready", "+OK", "+OK"}), "USER u\r\nPASS p\r\nSTAT\r\n");
  EXPECT_EQ(socket->say({"+OK 3 4500"}), "QUIT\r\n");
  EXPECT_EQ(session.m_stat_count, 3);
  EXPECT_EQ(session.m_stat_size, 4500);
  // The reply to QUIT is what moves the socket to its finished state.
  socket->say({"+OK bye"});
  EXPECT_EQ(socket->m_state, mail::pop3_socket::state_finished);
}

TEST_F(pop3_script, AUidlListingFetchesEveryListedMessageWithItsId) {
  session.m_command = "UIDL";
  socket->say({"+OK", "+OK", "+OK"});
  // The lone dot ends the listing, and only then is the first message fetched.
  EXPECT_EQ(socket->say({"+OK", "1 abc", "2 def", "."}), "RETR 1\r\n");
  // The tab line continues Subject, the empty line ends the headers, "..body" loses its extra dot,
  // and the lone dot completes the message and brings the next RETR.
  EXPECT_EQ(socket->say({"+OK", "Subject: a", "\tb", "To: c", "", "..body", "."}), "RETR 2\r\n");
  EXPECT_EQ(session.texts, std::vector<std::string>{"Subject: a\tb\r\nTo: c|.body\r\n"});
  // A message the server cannot give is skipped; after the last one the transaction ends.
  EXPECT_EQ(socket->say({"-ERR no such message"}), "QUIT\r\n");
  // The skipped message is not reported at all, so the id def never appears.
  EXPECT_EQ(session.ids, std::vector<std::string>{"abc"});
}

TEST_F(pop3_script, CommandsChooseTheirStateByPrefixAndOthersEndAtOneReply) {
  session.m_command = "LIST 2";
  socket->say({"+OK", "+OK", "+OK"});
  EXPECT_EQ(socket->m_state, mail::pop3_socket::state_list);
  // The first number repeats the message number and the second is its size.
  socket->say({"+OK 2 320"});
  EXPECT_EQ(session.m_list_size, 320);
  session.m_command = "LIST";
  // The first socket is already past its command, so a new one starts the dialogue afresh with the
  // same session.
  smart_pointer<scripted_pop3_socket> other(adopt_new(new scripted_pop3_socket(handler)));
  other->m_ppop3 = &session;
  other->say({"+OK", "+OK", "+OK"});
  // Without an argument LIST does not enter state_list, and a single reply is enough to end it
  // with QUIT.
  EXPECT_EQ(other->m_state, mail::pop3_socket::state_other);
  EXPECT_EQ(other->say({"+OK"}), "QUIT\r\n");
}

TEST_F(pop3_script, AMessageEndingInsideItsHeaderBlockKeepsItsLastHeader) {
  session.m_command = "TOP 1 0";
  socket->say({"+OK", "+OK", "+OK", "+OK", "Subject: s", "X-Last: l", " more"});
  // When the dot arrives there has been no blank line and X-Last could still be continued, so the
  // end of the message has to complete that header.
  EXPECT_EQ(socket->say({"."}), "QUIT\r\n");
  EXPECT_STREQ(session.m_headers[id("Subject")].get_string(), "s");
  EXPECT_STREQ(session.m_headers[id("X-Last")].get_string(), "l more");
  EXPECT_EQ(session.texts, std::vector<std::string>{"Subject: s\r\nX-Last: l more|"});
}

TEST_F(pop3_script, ARefusedGreetingOrAMessagePastTheLimitEndsTheRun) {
  // After a refused greeting no user name is sent; QUIT follows directly.
  EXPECT_EQ(socket->say({"-ERR go away"}), "QUIT\r\n");
  EXPECT_TRUE(session.failed());
  EXPECT_STREQ(session.m_error, "-ERR go away");

  // The session is used again, so the failure left by the refused greeting must be cleared or the
  // later check would prove nothing.
  session.m_failed = false;
  session.m_max_message_bytes = 64;
  session.m_command = "RETR 1";
  smart_pointer<scripted_pop3_socket> big(adopt_new(new scripted_pop3_socket(handler)));
  big->m_ppop3 = &session;
  big->say({"+OK", "+OK", "+OK", "+OK", "Subject: x", ""});
  // Each line has 31 characters, 33 with CR LF, so two of them make 66 bytes and pass the limit of
  // 64. Ten rounds are ample, and the loop stops once the socket is marked for closing.
  for (int i = 0; i < 10 && !big->CloseAndDelete(); ++i) big->say({"a line of the body that goes on"});
  EXPECT_TRUE(big->CloseAndDelete());
  EXPECT_TRUE(session.failed());
  EXPECT_EQ(big->m_state, mail::pop3_socket::state_finished);
  // The limit bounds what is stored as well: the body never holds more than 64 bytes when the run
  // is cut off.
  EXPECT_LE(session.m_body_text.get_length(), 64);
}

}  // namespace
