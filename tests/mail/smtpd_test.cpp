// The SMTP server socket under real clients (python's smtplib and swaks) on loopback, and its
// dialogue's edge cases fed line by line: what reaches the hooks and what the client is told.
#include <gtest/gtest.h>

#include <netinet/in.h>

#include <string>
#include <vector>

#include "mail_peers.h"
#include "net/mail/smtpd_socket.h"
#include "net/sockets/listen_socket.h"
#include "net/sockets/socket_handler.h"

namespace {

// What the hooks saw, one line each, for the connection of the test.
std::vector<std::string>& events() {
  static std::vector<std::string> list;
  return list;
}

std::string text(const string& s) { return std::string(s.c_str(), static_cast<std::size_t>(s.get_length())); }

class recording_server : public sockets::smtpd_socket {
public:
  explicit recording_server(sockets::base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h), smtpd_socket(h) {
    m_host_name = "server.test";
  }
  bool on_hello(const string& domain) override {
    events().push_back("hello " + text(domain));
    return text(domain) != "refused.test";
  }
  bool on_mail_from(const ::net::email_address& a) override {
    events().push_back("mail " + text(a.name) + "@" + text(a.domain));
    return true;
  }
  bool on_rcpt_to(const ::net::email_address& a) override {
    events().push_back("rcpt " + text(a.name) + "@" + text(a.domain));
    return text(a.name) != "nobody";
  }
  void on_header(const id& key, const string& value) override {
    events().push_back("header " + std::string(key.c_str()) + "=" + text(value));
  }
  void on_header_complete() override { events().push_back("headers end"); }
  void on_body_line(const string& line) override { events().push_back("body " + text(line)); }
  bool on_mail_complete() override {
    events().push_back("complete");
    return true;
  }
  void on_reset() override { events().push_back("reset"); }
  void on_session_end(reason why) override { events().push_back("end " + std::to_string(static_cast<int>(why))); }
  bool on_other_command(const string& command, const string& arguments) override {
    events().push_back("other " + text(command) + " " + text(arguments));
    if (text(command) != "XHELLO") return false;
    write("250 hello yourself\r\n", 20);
    return true;
  }
};

struct serving {
  serving() : handler(nullptr), listener(adopt_new(new sockets::listen_socket<recording_server>(handler))) {
    events().clear();
    listener->Bind(htonl(INADDR_LOOPBACK), 0, 5);
    handler.add(listener.get());
    port = listener->GetBoundPort();
  }
  sockets::socket_handler handler;
  smart_pointer<sockets::listen_socket<recording_server>> listener;
  int port = 0;
};

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST(SmtpServer, SmtplibsMailReachesTheHooksFoldedUnstuffedAndWithTheLocalPartsCase) {
  serving s;
  ASSERT_GT(s.port, 0);
  mail_test::scratch_folder out("smtplib");
  const std::string script =
      "import smtplib,sys\n"
      "c=smtplib.SMTP('127.0.0.1',int(sys.argv[1]),local_hostname='client.test')\n"
      "msg=b'Subject: a\\r\\n\\tb\\r\\nX-K: v: w\\r\\n\\r\\n.line\\r\\n..two\\r\\n\\r\\n\\xc3\\xa4 8-bit\\r\\n'\n"
      "try:\n"
      "  c.sendmail('Jo@B.Example',['bo@c.example','nobody@c.example'],msg)\n"
      "except smtplib.SMTPException as e: print('error',e)\n"
      "print(c.noop()[0])\n"
      "c.quit()\n";
  int code = -1;
  ASSERT_TRUE(mail_test::run_client_while_serving(
      s.handler, {"/usr/bin/python3", "-c", script, std::to_string(s.port)}, out.file("out"), &code));
  EXPECT_EQ(code, 0) << mail_test::read_all(out.file("out"));
  // A refused recipient of two is no failure for smtplib: it answers with the refusals.
  EXPECT_EQ(mail_test::read_all(out.file("out")), "250\n");
  EXPECT_EQ(joined(events()),
            "hello client.test\n"
            "mail Jo@b.example\n"
            "rcpt bo@c.example\n"
            "rcpt nobody@c.example\n"
            "header subject=a\tb\n"
            "header x-k=v: w\n"
            "headers end\n"
            "body .line\n"
            "body ..two\n"
            "body \n"
            "body \xc3\xa4 8-bit\n"
            "complete\n"
            "end 3\n");
}

TEST(SmtpServer, SwaksIsAnsweredAndALocalPartOfSixtyFiveBytesIsTooLong) {
  serving s;
  ASSERT_GT(s.port, 0);
  mail_test::scratch_folder out("swaks");
  const std::string name64(64, 'n');
  int code = -1;
  ASSERT_TRUE(mail_test::run_client_while_serving(
      s.handler,
      {"swaks", "--server", "127.0.0.1:" + std::to_string(s.port), "--ehlo", "swaks.test", "--from",
       name64 + "@a.example", "--to", "to@b.example", "--data", "Subject: hi\\n\tthere\\n\\n.\\n..dots\\nend"},
      out.file("ok"), &code));
  EXPECT_EQ(code, 0) << mail_test::read_all(out.file("ok"));
  const std::string accepted = joined(events());
  EXPECT_NE(accepted.find("mail " + name64 + "@a.example\n"), std::string::npos) << accepted;
  EXPECT_NE(accepted.find("header subject=hi\tthere\nheaders end\nbody .\nbody ..dots\nbody end\ncomplete\n"),
            std::string::npos)
      << accepted;
  EXPECT_NE(mail_test::read_all(out.file("ok")).find("<-  250 server.test"), std::string::npos);

  events().clear();
  ASSERT_TRUE(mail_test::run_client_while_serving(
      s.handler,
      {"swaks", "--server", "127.0.0.1:" + std::to_string(s.port), "--from", name64 + "n@a.example", "--to",
       "to@b.example"},
      out.file("long"), &code));
  EXPECT_NE(code, 0);
  EXPECT_NE(mail_test::read_all(out.file("long")).find("<** 500 Name too long."), std::string::npos)
      << mail_test::read_all(out.file("long"));
  EXPECT_NE(joined(events()).find("end 1\n"), std::string::npos);
  EXPECT_EQ(joined(events()).find("mail "), std::string::npos);
}

// A raw client: the dialogue up to DATA, then the payload as given, then QUIT; it prints every
// reply line after the 354. With "trickle" every byte goes out in a write of its own.
const char* raw_client =
    "import socket,sys,time\n"
    "port,payload,trickle=int(sys.argv[1]),bytes.fromhex(sys.argv[2]),sys.argv[3]=='1'\n"
    "c=socket.create_connection(('127.0.0.1',port)); c.setsockopt(socket.IPPROTO_TCP,socket.TCP_NODELAY,1)\n"
    "f=c.makefile('rb')\n"
    "def send(b):\n"
    "  if not trickle: c.sendall(b); return\n"
    "  for i in range(len(b)): c.send(b[i:i+1])\n"
    "f.readline()\n"
    "for cmd in [b'EHLO raw.test',b'MAIL FROM:<jo@a.example>',b'RCPT TO:<bo@b.example>',b'DATA']:\n"
    "  send(cmd+b'\\r\\n'); f.readline()\n"
    "send(payload+b'QUIT\\r\\n')\n"
    "c.settimeout(5)\n"
    "try:\n"
    "  for line in f: print(line.decode().rstrip())\n"
    "except OSError: pass\n";

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char b : bytes) out += {digits[b >> 4], digits[b & 15]};
  return out;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// One DATA that hides a second mail behind a dot between bare line ends must stay one mail: a
// relay that passes bare LF or CR would otherwise let its sender forge the second one.
TEST(SmtpServer, ADotBetweenBareLineEndsEndsNoMailAndSmuggledCommandsStayText) {
  const std::string smuggled = "MAIL FROM:<evil@x.example>\r\nRCPT TO:<victim@e.example>\r\nDATA\r\nforged\r\n";
  const struct {
    const char* what;
    std::string payload;
  } cases[] = {
      {"bare LF dot", "\r\nbody\n.\n" + smuggled + ".\r\n"},
      {"bare CR dot", "\r\nbody\r.\r" + smuggled + ".\r\n"},
      {"CR LF dot LF", "\r\nbody\r\n.\n" + smuggled + ".\r\n"},
      {"LF dot CR LF", "\r\nbody\n.\r\n" + smuggled + ".\r\n"},
  };
  for (const bool trickle : {false, true}) {
    for (const auto& c : cases) {
      serving s;
      ASSERT_GT(s.port, 0);
      mail_test::scratch_folder out("smuggle");
      ASSERT_TRUE(mail_test::run_client_while_serving(
          s.handler, {"/usr/bin/python3", "-c", raw_client, std::to_string(s.port), hex(c.payload), trickle ? "1" : "0"},
          out.file("out")));
      const std::string replies = mail_test::read_all(out.file("out"));
      const std::string seen = joined(events());
      EXPECT_EQ(count_of(seen, "complete\n"), 1u) << c.what << "\n" << seen;
      EXPECT_EQ(count_of(seen, "mail "), 1u) << c.what << "\n" << seen;
      EXPECT_NE(seen.find("body MAIL FROM:<evil@x.example>\nbody RCPT TO:<victim@e.example>\nbody DATA\nbody forged\n"),
                std::string::npos)
          << c.what << "\n" << seen;
      EXPECT_EQ(replies, "250 OK\n221 Bye Bye\n") << c.what;
    }
  }
}

// The same dialogue in single bytes, and a line past the engine's bound, which ends that
// connection only: the next client is served.
TEST(SmtpServer, ATricklingClientIsServedWholeAndAnOverlongLineEndsOnlyItsConnection) {
  serving s;
  ASSERT_GT(s.port, 0);
  mail_test::scratch_folder out("hostile");
  ASSERT_TRUE(mail_test::run_client_while_serving(
      s.handler, {"/usr/bin/python3", "-c", raw_client, std::to_string(s.port), hex("Subject: s\r\n\r\n..dot\r\n.\r\n"), "1"},
      out.file("trickle")));
  EXPECT_EQ(mail_test::read_all(out.file("trickle")), "250 OK\n221 Bye Bye\n");
  EXPECT_NE(joined(events()).find("header subject=s\nheaders end\nbody .dot\ncomplete\n"), std::string::npos)
      << joined(events());

  events().clear();
  ASSERT_TRUE(mail_test::run_client_while_serving(
      s.handler,
      {"/usr/bin/python3", "-c", raw_client, std::to_string(s.port), hex("\r\n" + std::string(200000, 'x') + "\r\n.\r\n"), "0"},
      out.file("long")));
  EXPECT_EQ(mail_test::read_all(out.file("long")).find("250 OK"), std::string::npos);
  EXPECT_EQ(joined(events()).find("complete"), std::string::npos);

  events().clear();
  ASSERT_TRUE(mail_test::run_client_while_serving(
      s.handler, {"/usr/bin/python3", "-c", raw_client, std::to_string(s.port), hex("\r\nafter\r\n.\r\n"), "0"},
      out.file("next")));
  EXPECT_EQ(mail_test::read_all(out.file("next")), "250 OK\n221 Bye Bye\n");
}

// Writes each piece 0.3 s after the one before, then prints every reply line until the server
// closes: what the server says when its input arrives in separate packets. A piece is parts
// joined by "+", each hex bytes, or hex bytes "*" a count to repeat them.
const char* pieces_client =
    "import socket,sys,time\n"
    "def unpack(p):\n"
    "  out=b''\n"
    "  for part in p.split('+'):\n"
    "    h,_,n=part.partition('*'); out+=bytes.fromhex(h)*(int(n) if n else 1)\n"
    "  return out\n"
    "c=socket.create_connection(('127.0.0.1',int(sys.argv[1])))\n"
    "for piece in sys.argv[2:]:\n"
    "  try: c.sendall(unpack(piece))\n"
    "  except OSError: break\n"
    "  time.sleep(0.3)\n"
    "c.settimeout(5); f=c.makefile('rb')\n"
    "try:\n"
    "  for line in f: print(line.decode().rstrip())\n"
    "except OSError: pass\n";

// A line past the bound is answered 500 and ends the connection; nothing the client sends after
// it reaches the dialogue, neither the rest of that line nor a later dot that would end the mail
// without the line (a sender that retries would deliver it twice).
TEST(SmtpServer, ALinePastTheBoundIsAnswered500AndNothingAfterItReachesTheDialogue) {
  const std::string opening = "EHLO raw.test\r\nMAIL FROM:<jo@a.example>\r\nRCPT TO:<bo@b.example>\r\nDATA\r\n";
  const struct {
    const char* what;
    std::vector<std::string> pieces;
    const char* replies;
  } cases[] = {
      {"a 70 000-byte body line, the dot in a later packet",
       {hex(opening + "Subject: s\r\n\r\n") + "+" + hex("y") + "*70000+" + hex("\r\n"), hex(".\r\nQUIT\r\n")},
       "220 ESMTP;\n250 server.test\n250 OK\n250 OK\n354 Enter mail, end with \".\" on a line by itself\n"
       "500 Line too long\n"},
      {"a 1 MB command line, then a command",
       {hex("EHLO raw.test\r\n"), hex("NOOP ") + "+" + hex("a") + "*1048576+" + hex("\r\n"), hex("NOOP\r\n")},
       "220 ESMTP;\n250 server.test\n500 Line too long\n"},
  };
  for (const auto& c : cases) {
    serving s;
    ASSERT_GT(s.port, 0);
    mail_test::scratch_folder out("longline");
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", pieces_client, std::to_string(s.port)};
    argv.insert(argv.end(), c.pieces.begin(), c.pieces.end());
    ASSERT_TRUE(mail_test::run_client_while_serving(s.handler, argv, out.file("out")));
    EXPECT_EQ(mail_test::read_all(out.file("out")), c.replies) << c.what;
    const std::string seen = joined(events());
    const std::string shown = seen.substr(0, 400);
    EXPECT_EQ(seen.find("complete"), std::string::npos) << c.what << "\n" << shown;
    EXPECT_EQ(seen.find("other"), std::string::npos) << c.what << "\n" << shown;
    EXPECT_EQ(seen.find("body y"), std::string::npos) << c.what << "\n" << shown;
    EXPECT_NE(seen.find("end 5\n"), std::string::npos) << c.what << "\n" << shown;
  }
}

// ---- the dialogue line by line ----------------------------------------------------------------

class scripted_server : public recording_server {
public:
  explicit scripted_server(sockets::base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h), recording_server(h) {}
  void write(const void* bytes, memsize count) override { sent.append(static_cast<const char*>(bytes), count); }
  std::string say(const std::string& line) {
    sent.clear();
    OnLine(string(line.c_str(), static_cast<strsize>(line.size())));
    return sent;
  }
  std::string sent;
};

struct scripted : ::testing::Test {
  scripted() : handler(nullptr), server(adopt_new(new scripted_server(handler))) { events().clear(); }
  sockets::socket_handler handler;
  smart_pointer<scripted_server> server;
};

TEST_F(scripted, ACommandBeforeTheGreetingEndsTheSessionWithoutAReply) {
  EXPECT_EQ(server->say("NOOP"), "");
  EXPECT_TRUE(server->CloseAndDelete());
  EXPECT_EQ(joined(events()), "end 0\n");
}

TEST_F(scripted, LowerCaseCommandsUnknownOnesAndOutOfOrderOnesAreAnswered) {
  EXPECT_EQ(server->say("helo refused.test"), "550 Failed\r\n");
  EXPECT_EQ(server->say("ehlo me.test"), "250 server.test\r\n");
  EXPECT_EQ(server->say("noop"), "250 OK\r\n");
  EXPECT_EQ(server->say("vrfy someone"), "502 Command not implemented\r\n");
  EXPECT_EQ(server->say("XHELLO there"), "250 hello yourself\r\n");
  EXPECT_EQ(server->say("RCPT TO:<a@b>"), "503 Bad sequence of commands\r\n");
  EXPECT_EQ(server->say("DATA"), "503 Bad sequence of commands\r\n");
  EXPECT_EQ(server->say("MAIL FROM:<a@b>"), "250 OK\r\n");
  EXPECT_EQ(server->say("MAIL FROM:<c@d>"), "503 Bad sequence of commands\r\n");
  EXPECT_EQ(server->say("DATA"), "503 Bad sequence of commands\r\n");
  EXPECT_EQ(server->say("RCPT TO:<nobody@b>"), "553 Failed\r\n");
  EXPECT_EQ(server->say("DATA"), "503 Bad sequence of commands\r\n");
  EXPECT_EQ(server->say("rset"), "250 OK\r\n");
  EXPECT_EQ(server->say("RCPT TO:<x@b>"), "503 Bad sequence of commands\r\n");
  EXPECT_EQ(joined(events()),
            "hello refused.test\nhello me.test\nother VRFY someone\nother XHELLO there\nmail a@b\nrcpt nobody@b\n"
            "reset\n");
}

TEST_F(scripted, AddressLimitsAreSixtyFourBytesForTheNameAndTwoHundredFiftyFiveForTheDomain) {
  server->say("EHLO x");
  const std::string label(63, 'd');
  const std::string domain255 = label + "." + label + "." + label + "." + label;  // 255 bytes
  ASSERT_EQ(domain255.size(), 255u);
  EXPECT_EQ(server->say("MAIL FROM:<" + std::string(64, 'n') + "@" + domain255 + ">"), "250 OK\r\n");
  server->say("RSET");
  EXPECT_EQ(server->say("MAIL FROM:<a@" + domain255 + "x>"), "500 Domain too long.\r\n");
  EXPECT_EQ(server->say("RCPT TO:<" + std::string(65, 'n') + "@b>"), "503 Bad sequence of commands\r\n");
  server->say("MAIL FROM: <Jo@B.C>");
  EXPECT_EQ(server->say("RCPT TO:<" + std::string(65, 'n') + "@b>"), "500 Name too long.\r\n");
  const std::string seen = joined(events());
  EXPECT_NE(seen.find("end 2\n"), std::string::npos);
  EXPECT_NE(seen.find("mail Jo@b.c\nend 1\n"), std::string::npos) << seen;
}

TEST_F(scripted, AMailWithoutABlankLineEndsAtItsDotAndTheNextMailStartsClean) {
  server->say("EHLO x");
  server->say("MAIL FROM:<a@b>");
  server->say("RCPT TO:<c@d>");
  EXPECT_EQ(server->say("DATA"), "354 Enter mail, end with \".\" on a line by itself\r\n");
  server->say("Subject: only headers");
  server->say("\tfolded");
  EXPECT_EQ(server->say("."), "250 OK\r\n");
  // The second mail reports no header of the first.
  server->say("MAIL FROM:<a@b>");
  server->say("RCPT TO:<c@d>");
  server->say("DATA");
  server->say("");
  server->say("body");
  EXPECT_EQ(server->say("."), "250 OK\r\n");
  EXPECT_EQ(joined(events()),
            "hello x\nmail a@b\nrcpt c@d\nheader subject=only headers\tfolded\nheaders end\ncomplete\n"
            "mail a@b\nrcpt c@d\nheaders end\nbody body\ncomplete\n");
}

TEST_F(scripted, AMailOrAHeaderPastItsLimitIsRefusedAtItsEndAndNothingMoreReachesTheHooks) {
  server->m_max_header_bytes = 100;
  server->m_max_mail_bytes = 300;
  server->say("EHLO x");
  server->say("MAIL FROM:<a@b>");
  server->say("RCPT TO:<c@d>");
  server->say("DATA");
  server->say("X-Long: start");
  for (int i = 0; i < 10; ++i) server->say(" " + std::string(20, 'c'));
  server->say("");
  server->say("body that is not seen");
  EXPECT_EQ(server->say("."), "552 Mail too large\r\n");
  EXPECT_EQ(joined(events()), "hello x\nmail a@b\nrcpt c@d\nend 4\nreset\n");
  events().clear();
  server->say("MAIL FROM:<a@b>");
  server->say("RCPT TO:<c@d>");
  server->say("DATA");
  server->say("");
  for (int i = 0; i < 20; ++i) server->say(std::string(20, 'b'));
  EXPECT_EQ(server->say("."), "552 Mail too large\r\n");
  const std::string seen = joined(events());
  EXPECT_NE(seen.find("end 4\nreset\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("complete"), std::string::npos);
}

}  // namespace
