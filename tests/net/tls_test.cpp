// TLS on the TCP socket against openssl s_server and s_client on loopback, with a CA and
// certificates the test makes in a temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "net/sockets/listen_socket.h"
#include "net/sockets/socket_handler.h"
#include "net/sockets/tcp_socket.h"
#include "net/tls/https_server_setup.h"
#include "net/tls/ssl_initializer.h"
#include "net/tls/tls_state.h"
#include "peer.h"
#include "tls_peers.h"

namespace tls_fixture {

using namespace sockets;
using net_test::loopback;
using net_test::recording_sink;

// Exercises the TCP socket's TLS in both roles on loopback: client tests connect to an openssl
// s_server or a scripted Python peer, server tests bind a listen socket to port 0 and start
// s_client or Python against it. Sockets in these tests move only while the handler's select runs,
// directly or inside run_until, so expectations about a connection follow such a loop. Child
// processes write logs into the keys() folder, which the tests poll or read afterwards. Accepted
// sockets are created by the listen socket, so their classes report through static members. The
// last two tests need no peer at all.
TEST(TlsClient, TalksToSServerAndChecksTheCertificateName) {
  s_server server;
  ASSERT_GT(server.port, 0) << read_file(server.out);
  recording_sink sink;
  // The sink lives on the stack, so the test holds a reference of its own: counting by its users
  // must not bring it to zero and delete it.
  sink.add_ref();
  socket_handler h(nullptr, &sink);

  const client_run good = connect_once(h, server.port, "localhost");
  // The lambda joins the sink's lines into the failure message; gtest evaluates it only when the
  // expectation fails.
  EXPECT_EQ(good.connects, 1) << [&] { std::string all; for (auto& l : sink.lines) all += l; return all; }();
  ASSERT_EQ(good.lines.size(), 1u);
  // The server sends each line back reversed: this is "hello tls" read from the end.
  EXPECT_EQ(good.lines[0], "slt olleh");

  // The IP address is in the certificate too.
  EXPECT_EQ(connect_once(h, server.port, "127.0.0.1").connects, 1);

  // One connection attempt: the name expected in the certificate, whether it is checked, and
  // whether the handshake may succeed.
  struct row {
    const char* host;
    bool check;
    bool connects;
  };
  // The first and last rows differ only in the check flag, so they show that the name alone caused
  // the refusal and that the certificate chain itself is accepted.
  const row rows[] = {
      {"wrong.example", true, false},
      {"LOCALHOST", true, true},   // names compare without case
      {"", true, false},           // no name to check never matches
      {"wrong.example", false, true},
  };
  for (const row& r : rows) {
    // All rows use the same server and handler, so a refused handshake must also leave both fit
    // for the next connection.
    const client_run run = connect_once(h, server.port, r.host, r.check);
    // Exactly one of the two counters is 1 in each row: a refusal is reported once, and never
    // together with a connect.
    EXPECT_EQ(run.connects, r.connects ? 1 : 0) << r.host;
    EXPECT_EQ(run.failures, r.connects ? 0 : 1) << r.host;
  }
  // The sink has gathered the lines of every connection above, so this one comes from a refused
  // row and the next from a successful handshake.
  EXPECT_TRUE(sink.has("cert_common_name_check failed (error=")) << sink.lines.size();
  EXPECT_TRUE(sink.has("SSLNegotiate/SSL_connect: 0 Connection established (info)"));
}

// Two ways for a handshake to fail: a certificate with an unknown issuer, and a peer that closes
// without a byte of TLS. Each must give one failure callback.
TEST(TlsClient, AnUntrustedServerFailsAndAPeerThatHangsUpEndsTheHandshake) {
  recording_sink sink;
  sink.add_ref();
  socket_handler h(nullptr, &sink);
  {
    // Signed by nobody the trust store knows.
    pki::run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + keys().path("self.key") + " -out " +
             keys().path("self.pem") + " -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost"
             " >/dev/null 2>&1");
    const std::string out = keys().path("self_server.log");
    // Port 0 lets the system choose a free port; the server's log is the only place where the test
    // can learn which one.
    child server({"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", keys().path("self.pem"), "-key",
                  keys().path("self.key"), "-rev"},
                 out);
    int port = 0;
    for (int i = 0; i < 200 && port == 0; ++i) {
      usleep(20000);
      const std::string text = read_file(out);
      const auto at = text.find("ACCEPT 127.0.0.1:");
      if (at != std::string::npos) port = std::atoi(text.c_str() + at + 17);
    }
    ASSERT_GT(port, 0);
    const client_run run = connect_once(h, port, "localhost");
    // The certificate does name localhost, so the unknown issuer is the only reason left for the
    // refusal.
    EXPECT_EQ(run.connects, 0);
    EXPECT_EQ(run.failures, 1);
  }
  // A plain TCP peer that closes at once: the negotiation ends as a failure.
  net_test::python_peer closer("import socket,sys\n"
                               "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(8)\n"
                               "print(s.getsockname()[1]); sys.stdout.close()\n"
                               "while True:\n"
                               "  c,_=s.accept(); c.close()\n");
  ASSERT_GT(closer.port(), 0);
  const client_run run = connect_once(h, closer.port(), "localhost");
  EXPECT_EQ(run.failures, 1);
}

// Each hostile peer breaks the handshake in a different layer, and the client must turn each into
// one failure with a reason in the debug output.
TEST(TlsClient, APeerThatAnswersWithNoTlsOrResetsFailsTheHandshakeAtOnce) {
  recording_sink sink;
  sink.add_ref();
  socket_handler h(nullptr, &sink);
  struct row {
    const char* mode;
    // Text expected in the debug output. The first two are OpenSSL's reasons for a bad record
    // header; the reset leaves no protocol error, only code 5, SSL_ERROR_SYSCALL, for a broken
    // transport.
    const char* why;
  } rows[] = {{"garbage", "wrong version number"}, {"oversized", "packet length too long"}, {"reset", "SSL_get_error 5"}};
  for (const row& r : rows) {
    net_test::python_peer peer(hostile_tls_script(r.mode));
    ASSERT_GT(peer.port(), 0);
    // Made anew for each row, so the text of an earlier failure cannot satisfy the searches below.
    debug_capture debug;
    const client_run run = connect_once(h, peer.port(), "localhost");
    EXPECT_EQ(run.failures, 1) << r.mode;
    EXPECT_EQ(run.connects, 0) << r.mode;
    // The debug output says why.
    EXPECT_NE(debug.text().find("could not SSL_connect: "), std::string::npos) << r.mode;
    EXPECT_NE(debug.text().find(r.why), std::string::npos) << r.mode << ": " << debug.text();
  }
  // The sink outlives the loop, unlike the debug capture, so it holds one such line for each of
  // the three rows.
  EXPECT_EQ(sink.count("SSLNegotiate/SSL_connect: -1 Connection failed"), 3) << sink.lines.size();
}

// Sessions are kept under a key made of the context id and the host name. The three connections
// differ only in host, so reuse depends on that key.
TEST(TlsClient, PooledContextsResumeTheSessionPerHost) {
  s_server server;
  ASSERT_GT(server.port, 0);
  socket_handler h(nullptr);
  const std::string id = "resume-test";
  const client_run first = connect_once(h, server.port, "localhost", true, id);
  EXPECT_EQ(first.connects, 1);
  EXPECT_FALSE(first.reused);
  // Once the first connection is over, its context lies idle in the process-wide map, where the
  // second connection can pick it up.
  EXPECT_EQ(ssl_client_context_map::process_map().idle_count(pool_key(id, "localhost")), 1u);
  const client_run second = connect_once(h, server.port, "localhost", true, id);
  EXPECT_EQ(second.connects, 1);
  EXPECT_TRUE(second.reused);
  // Another host name never gets that session.
  const client_run other = connect_once(h, server.port, "127.0.0.1", true, id);
  // The certificate covers the IP address too, so this handshake succeeds; the missing reuse is
  // due to the key and not to a failure.
  EXPECT_EQ(other.connects, 1);
  EXPECT_FALSE(other.reused);
}

// A handshake has to advance in steps from the handler's cycles. If it blocked inside one,
// connect_once on the same handler could not finish while the silent peer sleeps.
TEST(TlsClient, AStalledPeerDoesNotHoldTheHandlersOtherSockets) {
  s_server server;
  ASSERT_GT(server.port, 0);
  // Accepts and never answers the client's first flight.
  net_test::python_peer silent("import socket,sys,time\n"
                               "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(8)\n"
                               "print(s.getsockname()[1]); sys.stdout.close()\n"
                               "c,_=s.accept(); time.sleep(60)\n");
  ASSERT_GT(silent.port(), 0);
  socket_handler h(nullptr);
  smart_pointer<tls_client> stalled(adopt_new(new tls_client(h)));
  stalled->tls().certificate_host = "localhost";
  stalled->open(loopback(silent.port()));
  h.add(stalled.get());
  // Goes on until the TCP connection is up and the handshake has begun; before that the test would
  // show nothing about a stalled negotiation.
  run_until(h, [&] { return stalled->IsSslNegotiating(); }, 100);
  EXPECT_TRUE(stalled->IsSslNegotiating());
  const client_run other = connect_once(h, server.port, "localhost");
  EXPECT_EQ(other.lines, std::vector<std::string>{"slt olleh"});
  // Still negotiating after the other connection came and went: it was neither finished nor
  // dropped in the meantime.
  EXPECT_TRUE(stalled->IsSslNegotiating());
  EXPECT_EQ(stalled->connects, 0);
}

// A handshake refused for its certificate while the client's first words wait in the output: a
// failed session has nothing to send, so the socket goes at once instead of lingering in the close
// stage with a writable descriptor (which made every cycle of the handler return at once).
TEST(TlsClient, AFailedHandshakeWithOutputQueuedEndsAtOnce) {
  // Writes the linger_self certificate and key used by the second row. Its name is right, so that
  // row is refused for its issuer, the first for its name.
  make_self_signed("linger_self", "localhost");
  struct row {
    const char* name;
    std::vector<std::string> certificate;
  } rows[] = {
      {"other name", {"-cert", keys().path("other.pem"), "-key", keys().path("other.key")}},
      {"self-signed", {"-cert", keys().path("linger_self.pem"), "-key", keys().path("linger_self.key")}},
  };
  for (const row& r : rows) {
    s_server server(r.certificate);
    ASSERT_GT(server.port, 0) << r.name;
    recording_sink sink;
    sink.add_ref();
    socket_handler h(nullptr, &sink);
    smart_pointer<tls_client> c(adopt_new(new tls_client(h)));
    c->tls().certificate_host = "localhost";
    c->tls().server_name = "localhost";
    c->open(loopback(server.port));
    const std::string early = "queued before the handshake\n";
    // Written before the socket has a connection, so the bytes can only wait in the output; the
    // assertion below makes sure that they do.
    c->write(early.data(), early.size());
    ASSERT_GT(c->GetOutputLength(), 0u) << r.name;
    h.add(c.get());
    int cycles = 0;
    // The loop below ends as soon as the handler no longer counts the socket as valid, so the
    // socket must have entered the handler first.
    h.select(0, 1000);  // taken in
    const auto start = std::chrono::steady_clock::now();
    // The 8 s limit only keeps a lingering socket from hanging the test; the expectations below
    // are stricter.
    while (h.valid(c.get()) && std::chrono::steady_clock::now() - start < std::chrono::seconds(8)) {
      h.select(0, 20000);
      ++cycles;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(h.valid(c.get())) << r.name;
    EXPECT_EQ(c->failures, 1) << r.name;
    EXPECT_EQ(c->connects, 0) << r.name;
    // Idle cycles last 20 ms, so the 3 s allowed below hold about 150 of them. A higher count
    // means select returned early again and again.
    EXPECT_LT(cycles, 200) << r.name;
    EXPECT_LT(seconds, 3.0) << r.name;
    EXPECT_LE(sink.count("Sending all data before closing"), 1) << r.name;
    // Both refusals go through the same log line, and it may appear only once: the handshake must
    // not be tried or reported again while the socket closes.
    EXPECT_EQ(sink.count("cert_common_name_check failed"), 1) << r.name;
  }
}

// Serves one greeting per connection from a certificate held in memory.
class tls_server_socket : public tcp_socket {
public:
  // The bases above tcp_socket are virtual, so the most derived class has to construct them
  // itself; the initializers inside tcp_socket are ignored for them.
  explicit tls_server_socket(base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {
    // Input is split into lines, which is what makes OnLine run.
    SetLineProtocol(true);
  }
  void InitSSLServer() override {
    const std::string pem = read_file(keys().path("server.pem")) + read_file(keys().path("server.key"));
    InitializeContext("test-server", ("CAT://" + pem).c_str(), "", TLS_server_method());
  }
  void OnAccept() override { ++accepted; }
  void OnLine(const string& line) override {
    const std::string reply = "got " + std::string(line.c_str()) + "\n";
    write(reply.data(), reply.size());
  }
  void OnSSLAcceptFailed() override { ++accept_failures; }
  // Counts over all instances, never reset: the test has no pointer to the sockets that the
  // listener creates.
  static inline int accepted = 0;
  static inline int accept_failures = 0;
};

TEST(TlsServer, AnswersSClientWithACertificateFromMemory) {
  socket_handler h(nullptr);
  smart_pointer<listen_socket<tls_server_socket>> l(adopt_new(new listen_socket<tls_server_socket>(h)));
  // Switched on before the socket listens, so the first accepted connection already starts with
  // TLS.
  l->SetSslEnabled();
  ASSERT_EQ(l->Bind(loopback(0), 20), 0);
  const int port = l->GetBoundPort();
  h.add(l.get());
  // The first pass saves the client's session to a file and the second offers it again, so the
  // order of the two values matters.
  for (const bool resume : {false, true}) {
    const std::string out = keys().path(resume ? "s_client2.log" : "s_client1.log");
    std::vector<std::string> argv = {"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(port),
                                     "-CAfile", keys().path("ca.pem"), "-verify_return_error",
                                     "-servername", "localhost", "-ign_eof"};
    const std::string sess = keys().path("client.sess");
    if (resume) argv.insert(argv.end(), {"-sess_in", sess});
    else argv.insert(argv.end(), {"-sess_out", sess});
    child client(argv, out);
    // Sent before the handler has run a cycle; the line reaches the server only after run_until
    // has driven the accept and the handshake.
    client.send("ping\n");
    run_until(h, [&] { return read_file(out).find("got ping") != std::string::npos; });
    // The ticket arrives after the handshake: give the client time to store it.
    run_until(h, [] { return false; }, 10);
    const std::string text = read_file(out);
    EXPECT_NE(text.find("got ping"), std::string::npos) << text;
    EXPECT_NE(text.find("Verify return code: 0 (ok)"), std::string::npos) << text;
    if (resume) {
      // s_client prints "Reused" instead of "New" when the server accepted the offered session.
      EXPECT_NE(text.find("Reused, TLS"), std::string::npos) << text;
    }
  }
  // One accept for each pass: a resumed session still counts as an accepted connection.
  EXPECT_EQ(tls_server_socket::accepted, 2);
  EXPECT_EQ(tls_server_socket::accept_failures, 0);
}

// The HTTPS set-up from a certificate file, with DH parameters found beside it (4096 bits, which
// OpenSSL would not choose by itself for this certificate).
class https_socket : public tcp_socket {
public:
  explicit https_socket(base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {
    SetLineProtocol(true);
  }
  void InitSSLServer() override {
    // The setting names a DHE and an ECDHE suite, so the set-up must provide parameters for both
    // kinds of key exchange.
    https_server_setup(*this, keys().path("site.pem").c_str(), "DHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256");
  }
  void OnLine(const string& line) override {
    const std::string reply = "https " + std::string(line.c_str()) + "\n";
    write(reply.data(), reply.size());
  }
};

TEST(TlsServer, HttpsSetUpReadsTheCertificateFileAndItsDhParametersAndUsesP256ForEcdh) {
  // The size goes before the extension: site.pem with 2048 gives site.dh2048.pem. In the next case
  // the only dot belongs to the folder, so it is not taken for an extension.
  EXPECT_STREQ(dh_parameter_file("certs/site.pem", 2048).c_str(), "certs/site.dh2048.pem");
  EXPECT_STREQ(dh_parameter_file("a.b/site", 4096).c_str(), "a.b/site.dh4096.pem");
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // server reads it.
  std::ofstream(keys().path("site.pem")) << read_file(keys().path("server.pem")) << read_file(keys().path("server.key"));
  // The file name must be the one dh_parameter_file gives for 4096 bits, or the set-up would not
  // find it.
  pki::run("openssl genpkey -genparam -algorithm DH -pkeyopt group:ffdhe4096 -out " + keys().path("site.dh4096.pem") +
           " >/dev/null 2>&1");
  socket_handler h(nullptr);
  smart_pointer<listen_socket<https_socket>> l(adopt_new(new listen_socket<https_socket>(h)));
  l->SetSslEnabled();
  ASSERT_EQ(l->Bind(loopback(0), 20), 0);
  h.add(l.get());
  const std::string out = keys().path("s_client_dh.log");
  // Held to TLS 1.2 because TLS 1.3 suites do not name the key exchange; only there does the
  // cipher option force DHE.
  child client({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(l->GetBoundPort()), "-CAfile",
                keys().path("ca.pem"), "-verify_return_error", "-tls1_2", "-cipher", "DHE-RSA-AES128-GCM-SHA256",
                "-ign_eof"},
               out);
  client.send("dh\n");
  run_until(h, [&] { return read_file(out).find("https dh") != std::string::npos; });
  const std::string text = read_file(out);
  EXPECT_NE(text.find("https dh"), std::string::npos) << text;
  EXPECT_NE(text.find("Server Temp Key: DH, 4096 bits"), std::string::npos) << text;

  // The setting names ECDH too: the key exchange runs on P-256, not the client's first choice.
  const std::string ec_out = keys().path("s_client_ecdh.log");
  // No version or cipher is given, so the client offers its own defaults and the server's choice
  // of curve shows.
  child ec_client({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(l->GetBoundPort()), "-CAfile",
                   keys().path("ca.pem"), "-verify_return_error", "-ign_eof"},
                  ec_out);
  ec_client.send("ec\n");
  run_until(h, [&] { return read_file(ec_out).find("https ec") != std::string::npos; });
  const std::string ec_text = read_file(ec_out);
  EXPECT_NE(ec_text.find("https ec"), std::string::npos) << ec_text;
  // prime256v1 is OpenSSL's name for P-256.
  EXPECT_NE(ec_text.find("Server Temp Key: ECDH, prime256v1, 256 bits"), std::string::npos) << ec_text;
}

// Answers its first line with three million bytes and asks to be closed at once.
class tls_bulk_server : public tcp_socket {
public:
  explicit tls_bulk_server(base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {
    SetLineProtocol(true);
  }
  void InitSSLServer() override {
    const std::string pem = read_file(keys().path("server.pem")) + read_file(keys().path("server.key"));
    InitializeContext("bulk-server", ("cat://" + pem).c_str(), "", TLS_server_method());
  }
  void OnLine(const string&) override {
    // A small kernel buffer makes the write below leave most of the answer in the socket's own
    // output, which is the state both tests need.
    SetSendBufferSize(4096);
    std::string data(3000000, 'x');
    // The newline replaces the last byte, so the client should count 2,999,999 letters.
    data.back() = '\n';
    write(data.data(), data.size());
    // Taken after the write: this is what the kernel did not accept, and it must outlive the close
    // asked for in the next line.
    queued = GetOutputLength();
    SetCloseAndDelete(true);
  }
  static inline std::size_t queued = 0;
};

TEST(TlsServer, AConnectionClosedWithOutputQueuedSendsAllOfItThenItsCloseNotice) {
  socket_handler h(nullptr);
  smart_pointer<listen_socket<tls_bulk_server>> l(adopt_new(new listen_socket<tls_bulk_server>(h)));
  l->SetSslEnabled();
  ASSERT_EQ(l->Bind(loopback(0), 20), 0);
  h.add(l.get());
  const std::string out = keys().path("bulk.log");
  // The client's input stays open: it ends when the server ends the TLS stream.
  child client({"openssl", "s_client", "-quiet", "-connect", "127.0.0.1:" + std::to_string(l->GetBoundPort())}, out);
  client.send("go\n");
  // Holds -1 until the child has exited, so a client that never ends fails the check below.
  int code = -1;
  // With its input open, the client leaves only when the TLS stream ends, so its exit shows that
  // the end arrived as well as the data.
  run_until(h, [&] { return client.exited(&code); }, 1000);
  EXPECT_EQ(code, 0);
  EXPECT_GT(tls_bulk_server::queued, 1000000u) << "the output had to wait";
  const std::string got = read_file(out);
  EXPECT_EQ(std::count(got.begin(), got.end(), 'x'), 2999999) << "every byte of the reply";
  // Only the listener is left once the finished connection has gone from the handler.
  run_until(h, [&] { return h.get_count() == 1; });
  EXPECT_EQ(h.get_count(), 1);
}

// While the answer waits for a peer that does not read, the peer sends more: the closing
// connection reads and drops it, so the linger waits for the descriptor instead of waking every
// cycle for records nobody takes; the answer still arrives whole.
TEST(TlsServer, ALingeringConnectionWhosePeerSendsMoreWaitsWithoutSpinning) {
  socket_handler h(nullptr);
  smart_pointer<listen_socket<tls_bulk_server>> l(adopt_new(new listen_socket<tls_bulk_server>(h)));
  l->SetSslEnabled();
  ASSERT_EQ(l->Bind(loopback(0), 20), 0);
  h.add(l.get());
  // The static value remains from the test before; without the reset the wait below would end
  // before this connection had been served.
  tls_bulk_server::queued = 0;
  const std::string out = keys().path("linger_peer.log");
  // The receive buffer is made small before connecting, so that little of the answer fits on the
  // peer's side. The peer then sends 50 more lines while the server is already closing, and only
  // later starts to read.
  const std::string script =
      "import socket,ssl,sys,time\n"
      "ctx=ssl.create_default_context(cafile=sys.argv[2]); ctx.check_hostname=False\n"
      "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET,socket.SO_RCVBUF,4096)\n"
      "s.connect(('127.0.0.1',int(sys.argv[1]))); t=ctx.wrap_socket(s,server_hostname='localhost')\n"
      "t.sendall(b'go\\n'); time.sleep(0.3); t.sendall(b'more after the answer was asked for\\n'*50)\n"
      "time.sleep(1.2); n=0\n"
      "while True:\n"
      "  d=t.recv(65536)\n"
      "  if not d: break\n"
      "  n+=d.count(b'x')\n"
      "print(n)\n";
  // With -c, Python's argv[0] is "-c", so the script finds the port in argv[1] and the CA file in
  // argv[2].
  child client({"python3", "-c", script, std::to_string(l->GetBoundPort()), keys().path("ca.pem")}, out);
  run_until(h, [] { return tls_bulk_server::queued > 0; }, 500);
  ASSERT_GT(tls_bulk_server::queued, 0u);
  // The peer reads nothing for 1.5 s from here; 20 ms waits give some 75 cycles in that time.
  int cycles = 0;
  const auto start = std::chrono::steady_clock::now();
  // Measures for 1 s, which lies inside the peer's silence of 0.3 + 1.2 s, so no progress in
  // sending can add to the count.
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1000)) {
    h.select(0, 20000);
    ++cycles;
  }
  // Waits of 20 ms give about 50 cycles in this second; 400 leaves room for some early wake-ups
  // but not for a select that returns at once each time.
  EXPECT_LT(cycles, 400);
  int code = -1;
  run_until(h, [&] { return client.exited(&code); }, 1000);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(read_file(out), "2999999\n");
}

// A line that switches the connection to TLS; the session comes into being before the line's
// handler returns, as when the handshake is done at once.
class starttls_lines : public tcp_socket {
public:
  explicit starttls_lines(base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {
    SetLineProtocol(true);
    // As the clients that switch at a reply: the line end is known before the switch.
    SetExactLineEnds(true);
  }
  void OnLine(const string& line) override {
    lines.emplace_back(line.c_str());
    if (lines.back() != "220 go ahead") return;
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    // Only the session object is made and no handshake runs. Its presence is what tells the
    // receiving code, once OnLine returns, that the rest of the chunk came in clear.
    tls().ssl = SSL_new(context);
    // SSL_new took its own reference, so the context lives as long as the session.
    SSL_CTX_free(context);
  }
  // Hands bytes straight to the receive path, so each test row decides exactly where one read ends
  // and the next begins.
  void feed(std::string chunk) { OnReceive(chunk.data(), chunk.size()); }
  std::vector<std::string> lines;
};

// Text behind the switching line arrived before encryption, so anyone on the path could have put
// it there. It must not reach OnLine as if it came over TLS, and the connection has to end.
TEST(TlsStartedByALine, WhatCameInClearBehindItIsNeverHandedOnAndEndsTheConnection) {
  struct row {
    std::vector<std::string> reads;
    bool closed;
  };
  // The first three rows carry something behind the switch, even an unfinished "554"; the last two
  // end with its line end. In the split rows the "\n" of the second read still belongs to the
  // switching line and does not count as extra input.
  const row rows[] = {
      {{"250 STARTTLS\r\n220 go ahead\r\n554 no\r\n250 ok\r\n"}, true},
      {{"220 go ahead\r", "\n554 no\r\n"}, true},  // the switch's line end split across reads
      {{"220 go ahead\r\n554"}, true},
      {{"250 STARTTLS\r\n220 go ahead\r\n"}, false},
      {{"220 go ahead\r", "\n"}, false},
  };
  socket_handler h(nullptr);
  for (const row& r : rows) {
    smart_pointer<starttls_lines> s(adopt_new(new starttls_lines(h)));
    for (const auto& read : r.reads) s->feed(read);
    // The switching line is the last one delivered, so neither "554 no" nor "250 ok" got through.
    EXPECT_EQ(s->lines.back(), "220 go ahead") << r.reads[0];
    EXPECT_EQ(s->CloseAndDelete(), r.closed) << r.reads[0];
  }
}

TEST(SSLInitializer, TracesItsStartAndDoesNoTlsWork) {
  SSLInitializer initializer(nullptr);
  EXPECT_EQ(initializer.m_value, 1024);
  EXPECT_TRUE(initializer.m_text.is_empty());
}

}  // namespace tls_fixture

