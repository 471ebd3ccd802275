// TLS over our TCP socket beside a plain blocking OpenSSL client written here, both against the
// same OpenSSL server threads on loopback: full handshakes (no session reuse) and a bulk
// transfer of 16 MB (written a megabyte at a time as the queue empties) followed by a one-byte
// acknowledgement. The ratio is printed after the table (the program's main, with the paired
// ratios, is net_bench.cpp's).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "net/address.h"
#include "net/sockets/socket_handler.h"
#include "net/sockets/tcp_socket.h"
#include "net/tls/tls_state.h"
#include "tests/support/loopback_ports.h"

namespace {

constexpr std::size_t bulk_size = 16u << 20;

::net::address loopback(int port) {
  unsigned char bytes[16] = {};
  bytes[0] = 2;
  bytes[2] = static_cast<unsigned char>(port >> 8);
  bytes[3] = static_cast<unsigned char>(port);
  bytes[4] = 127;
  bytes[7] = 1;
  return ::net::address(bytes, 16);
}

// A self-signed certificate and key made once with the openssl command line.
struct credentials {
  credentials() {
    char folder[] = "/tmp/tls_bench_XXXXXX";
    dir = mkdtemp(folder);
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir + "/key.pem -out " + dir +
                                "/cert.pem -days 2 -subj /CN=localhost >/dev/null 2>&1";
    ok = std::system(command.c_str()) == 0;
  }
  ~credentials() { std::system(("rm -rf " + dir).c_str()); }
  std::string dir;
  bool ok = false;
};

credentials& creds() {
  static credentials c;
  return c;
}

// A blocking OpenSSL server on its own thread: handshake, then (bulk) read bulk_size bytes and
// answer "k", then read until the client closes.
class server {
public:
  explicit server(bool bulk) : m_bulk(bulk) {
    m_context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(m_context, (creds().dir + "/cert.pem").c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(m_context, (creds().dir + "/key.pem").c_str(), SSL_FILETYPE_PEM);
    // Every handshake is a full one: the clients are compared on the same work.
    SSL_CTX_set_session_cache_mode(m_context, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(m_context, SSL_OP_NO_TICKET);
    SSL_CTX_set_num_tickets(m_context, 0);
    m_listener = test_support::listen_loopback(128, &port, SOCK_STREAM, true);
    std::thread([this] { serve(); }).detach();
  }
  int port = 0;

private:
  void serve() {
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const int c = ::accept(m_listener, nullptr, nullptr);
      if (c < 0) continue;
      SSL* ssl = SSL_new(m_context);
      SSL_set_fd(ssl, c);
      if (SSL_accept(ssl) == 1) {
        if (m_bulk) {
          std::size_t got = 0;
          while (got < bulk_size) {
            const int n = SSL_read(ssl, buffer.data(), static_cast<int>(buffer.size()));
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
          }
          SSL_write(ssl, "k", 1);
        }
        while (SSL_read(ssl, buffer.data(), static_cast<int>(buffer.size())) > 0) {
        }
      }
      SSL_free(ssl);
      ::close(c);
    }
  }
  bool m_bulk;
  SSL_CTX* m_context = nullptr;
  int m_listener = -1;
};

server& handshake_server() {
  static server s(false);
  return s;
}
server& bulk_server() {
  static server s(true);
  return s;
}

// Our client: a full handshake (no reused context), then for the bulk run the data and the wait
// for the acknowledgement.
class client : public sockets::tcp_socket {
public:
  client(sockets::base_socket_handler& h, bool bulk)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h), m_bulk(bulk) {
    EnableSSL();
    SetCertificateCheck(false);
    tls().reuse_client_context = false;
  }
  void OnConnect() override {
    if (!m_bulk) {
      done = true;
      SetCloseAndDelete(true);
      return;
    }
    feed();
  }
  // A streaming writer: the next megabyte goes when the queue is empty, as a download would.
  void OnAllSent() override { feed(); }
  void feed() {
    static const std::string block(1 << 20, 'b');
    while (m_sent < bulk_size && GetOutputLength() == 0 && !CloseAndDelete()) {
      write(block.data(), block.size());
      m_sent += block.size();
    }
  }
  void OnRawData(const char*, std::size_t) override {
    done = true;
    SetCloseAndDelete(true);
  }
  void OnSSLConnectFailed() override { failed = true; }
  bool done = false, failed = false;

private:
  bool m_bulk;
  std::size_t m_sent = 0;
};

bool ours_once(sockets::socket_handler& h, int port, bool bulk) {
  smart_pointer<client> c(adopt_new(new client(h, bulk)));
  if (!c->open(loopback(port))) return false;
  h.add(c.get());
  for (int i = 0; i < 100000 && !c->done && !c->failed; ++i) h.select(0, 10000);
  for (int i = 0; i < 1000 && h.valid(c.get()); ++i) h.select(0, 10000);
  return c->done && !c->failed;
}

bool plain_once(SSL_CTX* context, int port, bool bulk) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, s);
  ok = ok && SSL_connect(ssl) == 1;
  if (ok && bulk) {
    static const std::string block(1 << 20, 'b');
    for (std::size_t sent = 0; ok && sent < bulk_size; sent += block.size())
      ok = SSL_write(ssl, block.data(), static_cast<int>(block.size())) == static_cast<int>(block.size());
    char k = 0;
    ok = ok && SSL_read(ssl, &k, 1) == 1 && k == 'k';
  }
  if (ok) SSL_shutdown(ssl);
  SSL_free(ssl);
  ::close(s);
  return ok;
}

void run_ours(benchmark::State& state, bool bulk) {
  if (!creds().ok) {
    state.SkipWithError("no certificate");
    return;
  }
  const int port = bulk ? bulk_server().port : handshake_server().port;
  sockets::socket_handler h(nullptr);
  for (auto _ : state)
    if (!ours_once(h, port, bulk)) {
      state.SkipWithError("our connection failed");
      return;
    }
  if (bulk) state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bulk_size));
}

void run_plain(benchmark::State& state, bool bulk) {
  if (!creds().ok) {
    state.SkipWithError("no certificate");
    return;
  }
  const int port = bulk ? bulk_server().port : handshake_server().port;
  // As ours does per connection without a reused context: a context with the trust store loaded.
  for (auto _ : state) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_default_verify_paths(context);
    const bool ok = plain_once(context, port, bulk);
    SSL_CTX_free(context);
    if (!ok) {
      state.SkipWithError("plain connection failed");
      return;
    }
  }
  if (bulk) state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bulk_size));
}

void ours_handshake(benchmark::State& s) { run_ours(s, false); }
void plain_handshake(benchmark::State& s) { run_plain(s, false); }
void ours_bulk(benchmark::State& s) { run_ours(s, true); }
void plain_bulk(benchmark::State& s) { run_plain(s, true); }

const bool sigpipe_ignored = [] {
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

}  // namespace

BENCHMARK(ours_handshake)->Name("ours/tls_full_handshake")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(plain_handshake)->Name("openssl/tls_full_handshake")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ours_bulk)->Name("ours/tls_bulk_16MB")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(plain_bulk)->Name("openssl/tls_bulk_16MB")->Unit(benchmark::kMillisecond)->UseRealTime();
