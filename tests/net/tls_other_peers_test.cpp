// TLS of the TCP socket against other implementations on loopback: curl and gnutls-cli fetch from
// our server, our client talks to gnutls-serv (with session resumption) and to a plain echo
// server wrapped by stunnel4.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "net/sockets/listen_socket.h"
#include "tls_peers.h"

namespace tls_other_peers {

using namespace sockets;
using tls_fixture::child;
using tls_fixture::keys;
using tls_fixture::read_file;
using tls_fixture::run_until;

// A minimal HTTPS responder: reads the request head, answers one body and closes.
class https_responder : public tcp_socket {
public:
  explicit https_responder(base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {
    SetLineProtocol(true);
  }
  void InitSSLServer() override {
    // Has to come first: it creates the context into which the private key is loaded next.
    InitializeContext("responder", keys().path("server.pem").c_str(), "", TLS_server_method());
    // The key lives beside the certificate.
    SSL_CTX_use_PrivateKey_file(tls().context, keys().path("server.key").c_str(), SSL_FILETYPE_PEM);
  }
  // Called once per line. The first non-empty line is kept as the request, later header lines are
  // dropped, and the empty line that ends the head triggers the answer.
  void OnLine(const string& line) override {
    if (line.get_length() > 0) {
      if (request.empty()) request = line.c_str();
      return;
    }
    const std::string body = "served over tls: " + request + "\n";
    // The length counts the body alone. For "GET /hello?x=1 HTTP/1.1" that is 17 + 23 + 1 = 41
    // bytes, the last being the newline.
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    write(reply.data(), reply.size());
    // Asked for right after the write; the curl test checks that the whole body still arrives
    // before the connection ends.
    SetCloseAndDelete(true);
  }
  std::string request;
};

// Answers every line with "got " and the line.
class line_server : public tcp_socket {
public:
  explicit line_server(base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {
    SetLineProtocol(true);
  }
  void InitSSLServer() override {
    // Certificate and key sit in one file here, so no separate key is loaded. The test has to
    // write the file before the first client connects.
    const std::string setting = keys().path("pair.pem");
    InitializeContext("line-server", setting.c_str(), "", TLS_server_method());
  }
  void OnLine(const string& line) override {
    // The line arrives without its line end, so a newline is added for the peer to see a complete
    // line.
    const std::string reply = "got " + std::string(line.c_str()) + "\n";
    write(reply.data(), reply.size());
  }
};

// Binds to port 0, so the system picks a free one; callers ask GetBoundPort() for it. The handler
// must outlive the returned listener.
template <class T>
smart_pointer<listen_socket<T>> tls_listener(socket_handler& h) {
  smart_pointer<listen_socket<T>> l(adopt_new(new listen_socket<T>(h)));
  l->SetSslEnabled();
  // EXPECT is used because the ASSERT macros return without a value, which a function returning a
  // pointer does not allow.
  EXPECT_EQ(l->Bind(net_test::loopback(0), 20), 0);
  h.add(l.get());
  return l;
}

// Runs the handler until the child ends; its exit code, or -1 when it did not end in time.
int serve_until_exit(socket_handler& h, child& c) {
  int code = -1;
  run_until(h, [&] { return c.exited(&code); }, 750);
  return code;
}

TEST(TlsPeers, CurlFetchesFromOurServer) {
  socket_handler h(nullptr);
  auto l = tls_listener<https_responder>(h);
  const std::string out = keys().path("curl.out"), log = keys().path("curl.log");
  child curl({"curl", "-sS", "--max-time", "10", "--cacert", keys().path("ca.pem"), "--resolve",
              "localhost:" + std::to_string(l->GetBoundPort()) + ":127.0.0.1", "-o", out,
              "https://localhost:" + std::to_string(l->GetBoundPort()) + "/hello?x=1"},
             log);
  EXPECT_EQ(serve_until_exit(h, curl), 0) << read_file(log);
  EXPECT_EQ(read_file(out), "served over tls: GET /hello?x=1 HTTP/1.1\n") << read_file(log);
}

TEST(TlsPeers, GnutlsCliTalksToOurServerFromACertificateAndKeyFile) {
  std::ofstream(keys().path("pair.pem")) << read_file(keys().path("server.pem")) << read_file(keys().path("server.key"));
  socket_handler h(nullptr);
  auto l = tls_listener<line_server>(h);
  const std::string out = keys().path("gnutls-cli.log");
  // Connects by address but checks the certificate against the name localhost.
  child cli({"gnutls-cli", "--x509cafile=" + keys().path("ca.pem"), "--verify-hostname=localhost",
             "-p", std::to_string(l->GetBoundPort()), "127.0.0.1"},
            out);
  cli.send("from gnutls\n");
  // The client need not exit after the answer, so the wait watches its output file instead of its
  // exit code.
  run_until(h, [&] { return read_file(out).find("got from gnutls") != std::string::npos; }, 750);
  const std::string text = read_file(out);
  EXPECT_NE(text.find("got from gnutls"), std::string::npos) << text;
  EXPECT_EQ(text.find("Verification failed"), std::string::npos) << text;
}

TEST(TlsPeers, OurClientResumesWithGnutlsServ) {
  // gnutls-serv takes its port on the command line, so the test has to find a free one beforehand.
  const int port = tls_fixture::free_port();
  ASSERT_GT(port, 0);
  child server({"gnutls-serv", "--echo", "-p", std::to_string(port), "--x509certfile=" + keys().path("server.pem"),
                "--x509keyfile=" + keys().path("server.key")},
               keys().path("gnutls-serv.log"));
  ASSERT_TRUE(tls_fixture::wait_for_port(port)) << read_file(keys().path("gnutls-serv.log"));
  socket_handler h(nullptr);
  const auto first = tls_fixture::connect_once(h, port, "localhost", true, "gnutls");
  EXPECT_EQ(first.lines, std::vector<std::string>{"hello tls"}) << read_file(keys().path("gnutls-serv.log"));
  EXPECT_FALSE(first.reused);
  // The same id as in the first call is what lets this connection find the session stored there;
  // the first one had nothing to resume.
  const auto second = tls_fixture::connect_once(h, port, "localhost", true, "gnutls");
  EXPECT_EQ(second.lines, std::vector<std::string>{"hello tls"});
  EXPECT_TRUE(second.reused);
}

// Writes three megabytes of a counting pattern at once and checks what comes back.
class bulk_client : public tcp_socket {
public:
  static constexpr std::size_t total = 3000000;
  explicit bulk_client(base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {
    SetSslEnabled();
    tls().certificate_host = "localhost";
  }
  void OnConnect() override {
    std::string data(total, '\0');
    // The values run from 0 to 250 and repeat only every 251 bytes; position 36 gives 252 % 251 =
    // 1. Blocks lost or swapped at power-of-two sizes therefore do not line up with the pattern
    // again.
    for (std::size_t i = 0; i < total; ++i) data[i] = static_cast<char>(i * 7 % 251);
    write(data.data(), data.size());
  }
  // Data comes in pieces of any size, so the expected byte is worked out from the running total,
  // not from the position within the piece.
  void OnRawData(const char* bytes, std::size_t count) override {
    for (std::size_t i = 0; i < count; ++i, ++received)
      if (bytes[i] != static_cast<char>(received * 7 % 251)) ++wrong;
    if (received >= total) SetCloseAndDelete(true);
  }
  std::size_t received = 0, wrong = 0;
};

TEST(TlsPeers, OurClientThroughStunnelToAPlainEchoServer) {
  net_test::python_peer echo(net_test::echo_server_script());
  ASSERT_GT(echo.port(), 0);
  const int port = tls_fixture::free_port();
  const std::string conf = keys().path("stunnel.conf");
  // In the foreground stunnel stays the child process the test started, and the empty pid setting
  // keeps it from writing a pid file.
  std::ofstream(conf) << "foreground = yes\npid =\n[echo]\naccept = 127.0.0.1:" << port
                      << "\nconnect = 127.0.0.1:" << echo.port() << "\ncert = " << keys().path("server.pem")
                      << "\nkey = " << keys().path("server.key") << "\n";
  child tunnel({"stunnel4", conf}, keys().path("stunnel.log"));
  ASSERT_TRUE(tls_fixture::wait_for_port(port)) << read_file(keys().path("stunnel.log"));
  socket_handler h(nullptr);
  const auto run = tls_fixture::connect_once(h, port, "localhost");
  EXPECT_EQ(run.lines, std::vector<std::string>{"hello tls"}) << read_file(keys().path("stunnel.log"));

  // A large write leaves in many records and partial writes, and comes back whole and in order.
  smart_pointer<bulk_client> bulk(adopt_new(new bulk_client(h)));
  ASSERT_TRUE(bulk->open(net_test::loopback(port)));
  h.add(bulk.get());
  // Also ends when the socket is marked for closing, so a broken connection does not use up all
  // 1500 cycles.
  run_until(h, [&] { return bulk->received >= bulk_client::total || bulk->CloseAndDelete(); }, 1500);
  EXPECT_EQ(bulk->received, bulk_client::total);
  // Means something only together with the count above: with nothing received, no byte would be
  // wrong either.
  EXPECT_EQ(bulk->wrong, 0u);
}

}  // namespace tls_other_peers
