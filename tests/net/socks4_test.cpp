// The TCP socket through a SOCKS4 server started by the test: granted, refused, an unknown
// answer, a reply split across reads with data right behind it, and the request's limits.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/address.h"
#include "net/sockets/socket_handler.h"
#include "net/sockets/socket_log.h"
#include "net/sockets/socks4.h"
#include "net/sockets/tcp_socket.h"
#include "peer.h"
#include "tls_peers.h"
#include "tests/support/loopback_ports.h"

namespace {

using namespace sockets;

// Keeps the lines and counts the callbacks, so a test can tell three ends apart: a grant gives
// connects 1, a refusal gives failures 1, and an unrecognised answer leaves both at 0.
class proxied_client : public tcp_socket {
public:
  explicit proxied_client(base_socket_handler& h) : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {
    SetLineProtocol(true);
  }
  void OnConnect() override { ++connects; }
  void OnConnectFailed() override { ++failures; }
  void OnLine(const string& line) override { lines.emplace_back(line.c_str()); }
  std::vector<std::string> lines;
  int connects = 0, failures = 0;
};

// The handler is declared last and so destroyed first, while the two peers its sockets talk to are
// still there. A client returned by connect() refers to the handler, so it must be released before
// this object goes.
struct proxied {
  net_test::python_peer echo{net_test::echo_server_script()};
  net_test::python_peer proxy{net_test::socks4_server_script()};
  socket_handler handler{nullptr};

  // Points the handler at the test's proxy and starts a connection to the echo server. The user id
  // also tells the proxy script how to behave. Nothing is granted yet on return: the caller has to
  // drive the handler with run().
  smart_pointer<proxied_client> connect(const char* userid) {
    // The text form converts through the resolver; a text that does not convert changes nothing.
    EXPECT_TRUE(handler.set_socks4_host(string("127.0.0.1")));
    EXPECT_FALSE(handler.set_socks4_host(string("")));
    // The number is what a little-endian host reads from the bytes 7F 00 00 01. Coming after the
    // failed call, it also shows that the earlier address was kept.
    EXPECT_EQ(handler.get_socks4_host(), 0x0100007Fu);  // 127.0.0.1 in network order
    handler.set_socks4_port(static_cast<std::uint16_t>(proxy.port()));
    handler.set_socks4_userid(userid);
    smart_pointer<proxied_client> c(adopt_new(new proxied_client(handler)));
    if (c->open(net_test::loopback(echo.port()))) handler.add(c.get());
    return c;
  }
  // Cycles the handler until done() holds, at most 400 times 20 ms, about 8 seconds. Running out
  // of cycles is not reported here, so the caller must check the result itself.
  template <class Done>
  void run(Done done) {
    for (int i = 0; i < 400 && !done(); ++i) handler.select(0, 20000);
  }
};

TEST(Socks4, AGrantedConnectionCarriesWhatWasWrittenBeforeTheGrant) {
  proxied p;
  ASSERT_GT(p.echo.port(), 0);
  ASSERT_GT(p.proxy.port(), 0);
  smart_pointer<proxied_client> c = p.connect("tester");
  // No handler cycle has run yet, so the grant cannot have been read. These bytes have to be held
  // back until it has, or the proxy would receive them in the middle of the SOCKS4 exchange.
  c->write("first\n", 6);
  p.run([&] { return !c->lines.empty(); });
  // Written only after the first line has come back, so this one takes the ordinary path of an
  // established connection.
  c->write("second\n", 7);
  p.run([&] { return c->lines.size() >= 2; });
  EXPECT_EQ(c->lines, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(c->connects, 1);
  EXPECT_FALSE(c->IsSocks4());
}

TEST(Socks4, RefusedAndUnknownAnswersCloseTheSocket) {
  struct row {
    const char* userid;
    int failures;
  };
  // Both answers end the connection, but only the refusal is reported through OnConnectFailed.
  // Each row gets its own servers and handler.
  for (const row r : {row{"refuse", 1}, row{"junk", 0}}) {
    proxied p;
    smart_pointer<proxied_client> c = p.connect(r.userid);
    // The handler drops the socket once it is closed. The smart pointer keeps the object alive, so
    // its counters can still be read afterwards.
    p.run([&] { return p.handler.get_count() == 0; });
    EXPECT_EQ(p.handler.get_count(), 0) << r.userid;
    EXPECT_EQ(c->connects, 0) << r.userid;
    EXPECT_EQ(c->failures, r.failures) << r.userid;
  }
}

TEST(Socks4, ASplitReplyIsTakenOffBeforeTheLinesBehindIt) {
  proxied p;
  smart_pointer<proxied_client> c = p.connect("split");
  p.run([&] { return !c->lines.empty(); });
  // The client writes nothing, so this line can only be the data the proxy put behind its reply. A
  // reply byte left in the input would appear at the front of it.
  EXPECT_EQ(c->lines, (std::vector<std::string>{"via proxy"}));
  EXPECT_EQ(c->connects, 1);
}

TEST(Socks4, TheRequestNamesTheDestinationAndRefusesWhatItCannotCarry) {
  // 0x1F90 is port 8080. Its two bytes differ, so a port written in the wrong byte order would
  // show.
  const std::string request = socks4_connect_request(net_test::loopback(0x1F90), "me");
  // Eleven bytes: version 4, command 1, two of port, four of address, the two letters of the user
  // id and its closing NUL. The length is given because the text holds NULs of its own.
  EXPECT_EQ(request, std::string("\x04\x01\x1F\x90\x7F\x00\x00\x01me\x00", 11));
  // Nine bytes surround the user id: eight before it and the NUL after it. The longest id
  // accepted, 991 characters, therefore makes a request of exactly 1000 bytes.
  EXPECT_EQ(socks4_connect_request(net_test::loopback(80), std::string(991, 'u')).size(), 9u + 991u);
  // One character more gives an empty request, not one with a shortened user id.
  EXPECT_TRUE(socks4_connect_request(net_test::loopback(80), std::string(992, 'u')).empty());
  // The server reads the user id up to the first NUL, so it would take "a" and leave "b" and the
  // closing NUL as stray bytes in the stream.
  EXPECT_TRUE(socks4_connect_request(net_test::loopback(80), std::string("a\0b", 3)).empty());
  // A SOCKS4 request has room for four address bytes only, so an IPv6 destination cannot be
  // expressed and yields an empty request.
  unsigned char v6[28] = {23};
  EXPECT_TRUE(socks4_connect_request(::net::address(v6, 28), "me").empty());
}

using test_support::free_port;

// Dante's SOCKS server on 127.0.0.1 under the current user, with a private configuration that
// lets connections to loopback through except to one port, which it refuses.
class dante {
public:
  // Any failure leaves port() at 0, which callers must check before using the server.
  explicit dante(int blocked_port) {
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char folder[] = "/tmp/dante_test_XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    m_dir = folder;
    const passwd* me = getpwuid(getuid());
    const std::string user = me != nullptr ? me->pw_name : "nobody";
    // Another process may take the free port before danted binds it, so a failed start is tried
    // again with a new port, up to five times.
    for (int attempt = 0; attempt < 5 && m_port == 0; ++attempt) {
      const int port = free_port();
      // The stream is a temporary: it is flushed and closed at the end of this statement, before
      // danted reads the file. Dante applies the first rule that matches, so the block rule has to
      // stand before the wider pass rule.
      std::ofstream(m_dir + "/danted.conf")
          << "logoutput: " << m_dir << "/danted.log\n"
          << "internal: 127.0.0.1 port = " << port << "\n"
          << "external: 127.0.0.1\n"
          << "clientmethod: none\nsocksmethod: none\n"
          << "user.privileged: " << user << "\nuser.unprivileged: " << user << "\n"
          << "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
          << "socks block { from: 0.0.0.0/0 to: 127.0.0.1/32 port = " << blocked_port << " }\n"
          << "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 command: connect }\n";
      // With -D danted detaches and the shell command returns. The pid file is then the only
      // handle the destructor has on the daemon.
      const std::string command = "danted -D -f " + m_dir + "/danted.conf -p " + m_dir + "/danted.pid >/dev/null 2>&1";
      if (std::system(command.c_str()) != 0) continue;
      // The command's success does not prove that the daemon is listening yet, so the port is
      // recorded only once it accepts connections.
      if (test_support::wait_for_port(port, 3000)) m_port = port;
    }
  }
  ~dante() {
    std::ifstream pid_file(m_dir + "/danted.pid");
    int pid = 0;
    // kill() with 0 or a negative number would signal whole process groups, so only a positive pid
    // that was really read is used. This must come before the folder holding the pid file is
    // removed.
    if (pid_file >> pid && pid > 0) kill(pid, SIGTERM);
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
  }
  int port() const { return m_port; }
  // Reads the file afresh at each call and gives an empty string when there is none. The log
  // disappears with the folder, so it must be read while this object lives.
  std::string log() const {
    std::ifstream in(m_dir + "/danted.log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

private:
  std::string m_dir;
  int m_port = 0;
};

TEST(Socks4, DanteGrantsAConnectionAndRefusesABlockedOneWith91) {
  if (std::system("command -v danted >/dev/null 2>&1") != 0) GTEST_SKIP() << "dante-server is not installed";
  net_test::python_peer echo(net_test::echo_server_script());
  ASSERT_GT(echo.port(), 0);
  // Chosen before the server starts, because the rule that blocks it is written into the
  // configuration.
  const int blocked = free_port();
  dante server(blocked);
  ASSERT_GT(server.port(), 0) << server.log();
  net_test::recording_sink sink;
  // The sink is a local declared before the handler, so it outlives it; the test also holds a
  // reference of its own.
  sink.add_ref();
  socket_handler h(nullptr, &sink);
  // This overload takes the address as a number in network byte order, unlike the text form used
  // in proxied::connect.
  h.set_socks4_host(htonl(INADDR_LOOPBACK));
  h.set_socks4_port(static_cast<std::uint16_t>(server.port()));
  h.set_socks4_userid("tester");
  auto run = [&](auto done) {
    for (int i = 0; i < 400 && !done(); ++i) h.select(0, 20000);
  };

  smart_pointer<proxied_client> granted(adopt_new(new proxied_client(h)));
  ASSERT_TRUE(granted->open(net_test::loopback(echo.port())));
  h.add(granted.get());
  granted->write("through dante\n", 14);
  run([&] { return !granted->lines.empty(); });
  EXPECT_EQ(granted->lines, (std::vector<std::string>{"through dante"})) << server.log();
  EXPECT_EQ(granted->connects, 1);
  EXPECT_TRUE(sink.has("Connection established"));

  // The first connection is still open in the same handler while this one is refused.
  smart_pointer<proxied_client> refused(adopt_new(new proxied_client(h)));
  ASSERT_TRUE(refused->open(net_test::loopback(blocked)));
  h.add(refused.get());
  run([&] { return refused->failures > 0; });
  EXPECT_EQ(refused->failures, 1) << server.log();
  EXPECT_EQ(refused->connects, 0);
  EXPECT_TRUE(sink.has("OnSocks4Read: 91 socks4 server reports connect failed (fatal)"));
  // The granted connection would stay open by itself, so it is told to close; otherwise the count
  // below could not reach 0.
  granted->SetCloseAndDelete(true);
  run([&] { return h.get_count() == 0; });
  EXPECT_EQ(h.get_count(), 0);
}

// A socket awaiting the server's reply, fed as the descriptor would deliver it.
class awaiting_reply : public tcp_socket {
public:
  explicit awaiting_reply(base_socket_handler& h) : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {
    // Puts the socket straight into the state of waiting for a reply, without a connection or a
    // server.
    SetSocks4(true);
  }
  void feed(const std::string& bytes) {
    std::string chunk = bytes;
    // The NUL lies just past the counted bytes: feeding one byte builds a chunk of two and passes
    // a count of 1.
    chunk.push_back('\0');
    OnReceive(chunk.data(), bytes.size());
  }
  void OnConnect() override { ++connects; }
  void OnConnectFailed() override { ++failures; }
  void OnRawData(const char* b, std::size_t n) override { data.append(b, n); }
  int state() const { return socks4_state; }
  std::uint16_t reply_port() const { return socks4_reply_port; }
  std::uint32_t reply_address() const { return socks4_reply_address; }
  std::string data;
  int connects = 0, failures = 0;
};

TEST(Socks4, TheReplyIsReadFieldByFieldFromTheInputBufferInPiecesOfAnySize) {
  socket_handler h(nullptr);
  smart_pointer<awaiting_reply> c(adopt_new(new awaiting_reply(h)));
  // Version 0, code 0x5A for granted, port bytes 00 50 and address bytes 01 02 03 04. The length
  // is needed because the text starts with a NUL.
  const std::string reply("\x00\x5A\x00\x50\x01\x02\x03\x04", 8);
  c->feed(reply.substr(0, 1));
  EXPECT_EQ(c->state(), 1);
  c->feed(reply.substr(1, 2));
  // The version and the code are read; one of the two port bytes waits.
  EXPECT_EQ(c->state(), 2);
  EXPECT_EQ(c->GetInputLength(), 1u);
  // Byte 50 completes the port and moves the state to 3; byte 01, the first of four address bytes,
  // waits in the buffer.
  c->feed(reply.substr(3, 2));
  EXPECT_EQ(c->state(), 3);
  EXPECT_EQ(c->GetInputLength(), 1u);
  EXPECT_TRUE(c->IsSocks4());
  EXPECT_EQ(c->connects, 0);
  // The rest of the reply and the destination's first bytes in one read.
  c->feed(reply.substr(5) + "hello");
  EXPECT_FALSE(c->IsSocks4());
  EXPECT_EQ(c->connects, 1);
  EXPECT_EQ(c->GetInputLength(), 0u);
  EXPECT_EQ(c->data, "hello") << "the protocol sees what follows the reply, not the reply";
  // Port and address as received.
  const std::uint16_t port = c->reply_port();
  const std::uint32_t address = c->reply_address();
  // Comparing memory, not numbers, checks the order of the bytes as received, whatever the host's
  // own byte order.
  EXPECT_EQ(std::memcmp(&port, "\x00\x50", 2), 0);
  EXPECT_EQ(std::memcmp(&address, "\x01\x02\x03\x04", 4), 0);
}

TEST(Socks4, ReplyCodesGrantRefuseOrAreUnrecognised) {
  struct row {
    unsigned char code;
    int connects, failures;
    const char* line;
  };
  // The codes 0x5A to 0x5D are 90 to 93 in decimal. 0xFF is logged as -1 because the code is
  // printed as a signed char: 255 - 256 = -1.
  for (const row r : {row{0x5A, 1, 0, "Connection established"}, row{0x5B, 0, 1, "OnSocks4Read: 91 socks4 server reports connect failed"},
                      row{0x5C, 0, 1, "OnSocks4Read: 92 socks4"}, row{0x5D, 0, 1, "OnSocks4Read: 93 socks4"},
                      row{0x00, 0, 0, "OnSocks4Read: 0 socks4 server unrecognized response"},
                      row{0xFF, 0, 0, "OnSocks4Read: -1 socks4 server unrecognized response"}}) {
    net_test::recording_sink sink;
    sink.add_ref();
    socket_handler h(nullptr, &sink);
    smart_pointer<awaiting_reply> c(adopt_new(new awaiting_reply(h)));
    // A full reply of eight bytes: the version, the code under test and six zeros for port and
    // address.
    c->feed(std::string("\x00", 1) + static_cast<char>(r.code) + std::string(6, '\0'));
    EXPECT_EQ(c->connects, r.connects) << int(r.code);
    EXPECT_EQ(c->failures, r.failures) << int(r.code);
    // Everything but a grant marks the socket for closing, including the unrecognised codes that
    // report no failure.
    EXPECT_EQ(c->CloseAndDelete(), r.connects == 0) << int(r.code);
    EXPECT_TRUE(sink.has(r.line)) << int(r.code) << (sink.lines.empty() ? "" : sink.lines.back());
  }
}

// A SOCKS4 server that misbehaves after reading the request, by user id: "bad" answers text,
// "reset" resets the connection, "close" closes it, "short" sends three reply bytes and closes,
// "silent" never answers.
const char* const hostile_socks4_script =
    "import socket,struct,sys,threading,time\n"
    "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(16)\n"
    "print(s.getsockname()[1]); sys.stdout.close()\n"
    "def serve(c):\n"
    "  head=b''\n"
    "  while len(head)<9 or head[8:].find(b'\\0')<0:\n"
    "    d=c.recv(1)\n"
    "    if not d: return\n"
    "    head+=d\n"
    "  user=head[8:head.index(b'\\0',8)].decode()\n"
    "  if user=='bad': c.sendall(b'HTTP/1.0 400 Bad\\r\\n\\r\\n'); time.sleep(1)\n"
    "  elif user=='reset': c.setsockopt(socket.SOL_SOCKET,socket.SO_LINGER,struct.pack('ii',1,0))\n"
    "  elif user=='short': c.sendall(bytes([0,90,0]))\n"
    "  elif user=='silent': time.sleep(60)\n"
    "  c.close()\n"
    "while True:\n"
    "  c,_=s.accept(); threading.Thread(target=serve,args=(c,),daemon=True).start()\n";

TEST(Socks4, AHostileServerFailsTheConnectInBoundedTime) {
  struct row {
    const char* userid;
    const char* line;
    int failures;
  };
  net_test::python_peer echo(net_test::echo_server_script());
  net_test::python_peer proxy(hostile_socks4_script);
  ASSERT_GT(echo.port(), 0);
  ASSERT_GT(proxy.port(), 0);
  // In "HTTP/1.0" the second byte, 'T', stands where the code belongs, hence 84. "short" sends
  // version, the granted code 90 and one port byte: a grant must not be reported until the whole
  // reply has arrived.
  for (const row r : {row{"bad", "OnSocks4Read: 84 socks4 server unrecognized response", 0},
                      row{"reset", "socks4 server closed the connection before its reply", 1},
                      row{"close", "socks4 server closed the connection before its reply", 1},
                      row{"short", "socks4 server closed the connection before its reply", 1},
                      row{"silent", "socks4 server did not answer in time", 1}}) {
    net_test::recording_sink sink;
    sink.add_ref();
    socket_handler h(nullptr, &sink);
    h.set_socks4_host(htonl(INADDR_LOOPBACK));
    h.set_socks4_port(static_cast<std::uint16_t>(proxy.port()));
    h.set_socks4_userid(r.userid);
    smart_pointer<proxied_client> c(adopt_new(new proxied_client(h)));
    // The TCP connection to the proxy itself succeeds, so for "silent" this limit has to cover the
    // wait for the reply as well.
    c->SetConnectTimeout(1);
    ASSERT_TRUE(c->open(net_test::loopback(echo.port())));
    h.add(c.get());
    // At most 300 times 50 ms, 15 seconds. That is far below the 60 seconds the silent server
    // sleeps, so only the client's own timeout can end that row in time.
    for (int i = 0; i < 300 && h.get_count() > 0; ++i) h.select(0, 50000);
    EXPECT_EQ(h.get_count(), 0) << r.userid;
    EXPECT_EQ(c->connects, 0) << r.userid;
    EXPECT_EQ(c->failures, r.failures) << r.userid;
    EXPECT_TRUE(sink.has(r.line)) << r.userid << ": " << (sink.lines.empty() ? "" : sink.lines.back());
  }
}

// TLS is spoken with the destination once the SOCKS4 server has granted the connection: openssl's
// server behind dante answers the line reversed.
TEST(Socks4, TlsGoesThroughDanteToTheDestination) {
  if (std::system("command -v danted >/dev/null 2>&1") != 0) GTEST_SKIP() << "dante-server is not installed";
  tls_fixture::s_server target;
  ASSERT_GT(target.port, 0) << tls_fixture::read_file(target.out);
  // The constructor needs some port to block; this unused one plays no part in the test.
  dante server(free_port());
  ASSERT_GT(server.port(), 0) << server.log();
  net_test::recording_sink sink;
  sink.add_ref();
  socket_handler h(nullptr, &sink);
  h.set_socks4_host(htonl(INADDR_LOOPBACK));
  h.set_socks4_port(static_cast<std::uint16_t>(server.port()));
  h.set_socks4_userid("tester");
  smart_pointer<tls_fixture::tls_client> c(adopt_new(new tls_fixture::tls_client(h)));
  c->tls().certificate_host = "localhost";
  c->tls().server_name = "localhost";
  ASSERT_TRUE(c->open(net_test::loopback(target.port)));
  h.add(c.get());
  // Until this cycle has run, valid() would not know the socket and the wait below could end at
  // once.
  h.select(0, 1000);  // taken in
  tls_fixture::run_until(h, [&] { return !c->lines.empty() || c->failures > 0 || !h.valid(c.get()); });
  EXPECT_EQ(c->lines, (std::vector<std::string>{"slt olleh"})) << server.log() << testing::PrintToString(sink.lines);
  EXPECT_EQ(c->connects, 1);
  EXPECT_EQ(c->failures, 0);
  EXPECT_TRUE(sink.has("OnSocks4Read: 0 Connection established"));
  // Together with the line before, this shows both stages succeeded: the proxy's grant, then the
  // TLS handshake made through it.
  EXPECT_TRUE(sink.has("SSLNegotiate/SSL_connect: 0 Connection established"));
}

}  // namespace
