// TLS over our TCP socket beside OpenSSL used the careful way (one SSL_CTX made once, the trust
// store loaded once when anything is checked).
// Client side, against the same blocking OpenSSL server thread on loopback that issues no tickets
// and keeps no sessions, so every handshake is a full one: handshakes with the certificate check
// off (system trust store in place), on (the bench authority named by SSL_CERT_FILE) and failing
// (the system store does not know the authority), our connection with its pooled context and
// without; and a bulk transfer of 16 MB followed by a one-byte acknowledgement. The ratios of
// these rows are the client thread's CPU time (net_bench.cpp's main prints them).
// Server side: full handshakes from `openssl s_time -new` against our HTTPS server set-up and
// against nginx with the same certificate, in interleaved rounds; the server's CPU per handshake.
// Run pinned, e.g. `taskset -c 2-4 bench_net --benchmark_filter=tls`: servers take the first core.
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
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "../tls_bench_support.h"
#include "net/address.h"
#include "net/sockets/listen_socket.h"
#include "net/sockets/socket_handler.h"
#include "net/sockets/tcp_socket.h"
#include "net/tls/https_server_setup.h"
#include "net/tls/tls_state.h"
#include "tests/http/run_command.h"
#include "tests/support/loopback_ports.h"

namespace {

using tls_bench::creds;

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

// How a row checks the server: not at all, against the bench authority, or against the system's
// authorities, which do not know it (every handshake fails).
enum class check { off, on, failing };

void trust_for(check c) {
  if (c == check::on) setenv("SSL_CERT_FILE", creds().path("ca.pem").c_str(), 1);
  else unsetenv("SSL_CERT_FILE");
}

// A blocking OpenSSL server on its own thread: handshake, then (bulk) read bulk_size bytes and
// answer "k", then read until the client closes.
class server {
public:
  explicit server(bool bulk) : m_bulk(bulk) {
    m_context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(m_context, creds().path("cert.pem").c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(m_context, creds().path("key.pem").c_str(), SSL_FILETYPE_PEM);
    // Every handshake is a full one: the clients are compared on the same work.
    SSL_CTX_set_session_cache_mode(m_context, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(m_context, SSL_OP_NO_TICKET);
    SSL_CTX_set_num_tickets(m_context, 0);
    m_listener = test_support::listen_loopback(128, &port, SOCK_STREAM, true);
    std::thread([this] {
      tls_bench::pin_this_thread(tls_bench::server_core());
      serve();
    }).detach();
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
      ERR_clear_error();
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

// Our client: a handshake, then for the bulk run the data and the wait for the acknowledgement.
class client : public sockets::tcp_socket {
public:
  client(sockets::base_socket_handler& h, bool bulk, check c, bool pooled)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h), m_bulk(bulk) {
    EnableSSL();
    SetCertificateCheck(c != check::off);
    // What a client of ours does: a context named for the service; the server resumes nothing.
    // The failing row has a name of its own: a context pooled by the checking row would carry
    // the authority that row trusted.
    if (pooled) sockets::name_client_context(tls(), c == check::failing ? "bench-failing" : "bench", 443);
    else tls().reuse_client_context = false;
    tls().certificate_host = "localhost";
    tls().server_name = "localhost";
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

// Whether the connection ended as the row expects (failing rows expect the failure).
bool ours_once(sockets::socket_handler& h, int port, bool bulk, check c, bool pooled) {
  smart_pointer<client> s(adopt_new(new client(h, bulk, c, pooled)));
  if (!s->open(loopback(port))) return false;
  h.add(s.get());
  for (int i = 0; i < 100000 && !s->done && !s->failed; ++i) h.select(0, 10000);
  for (int i = 0; i < 1000 && h.valid(s.get()); ++i) h.select(0, 10000);
  return c == check::failing ? s->failed && !s->done : s->done && !s->failed;
}

bool plain_once(SSL_CTX* context, int port, bool bulk, check c) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, s);
  SSL_set_tlsext_host_name(ssl, "localhost");
  if (c != check::off) SSL_set1_host(ssl, "localhost");
  const bool connected = ok && SSL_connect(ssl) == 1;
  if (c == check::failing) {
    ERR_clear_error();
    SSL_free(ssl);
    ::close(s);
    return ok && !connected;
  }
  ok = connected;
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

void run_ours(benchmark::State& state, bool bulk, check c, bool pooled) {
  if (!creds().ok) {
    state.SkipWithError("no certificate");
    return;
  }
  trust_for(c);
  const int port = bulk ? bulk_server().port : handshake_server().port;
  tls_bench::pin_this_thread(tls_bench::allowed_cores().back());
  sockets::socket_handler h(nullptr);
  for (auto _ : state)
    if (!ours_once(h, port, bulk, c, pooled)) {
      state.SkipWithError("our connection did not end as expected");
      return;
    }
  if (bulk) state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bulk_size));
}

void run_plain(benchmark::State& state, bool bulk, check c) {
  if (!creds().ok) {
    state.SkipWithError("no certificate");
    return;
  }
  trust_for(c);
  const int port = bulk ? bulk_server().port : handshake_server().port;
  tls_bench::pin_this_thread(tls_bench::allowed_cores().back());
  // One context for every connection; the trust store is loaded once, and only when it is used.
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (c != check::off) {
    SSL_CTX_set_default_verify_paths(context);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  }
  for (auto _ : state)
    if (!plain_once(context, port, bulk, c)) {
      state.SkipWithError("plain connection did not end as expected");
      break;
    }
  SSL_CTX_free(context);
  if (bulk) state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bulk_size));
}

// Our server: the HTTPS server set-up from one PEM file, as our web server makes it.
class https_server_socket : public sockets::tcp_socket {
public:
  explicit https_server_socket(sockets::base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h) {}
  void InitSSLServer() override { sockets::https_server_setup(*this, creds().path("site.pem").c_str(), ""); }
  void OnAccept() override { ++handshakes; }
  static inline std::atomic<long> handshakes{0};
};

// Handshakes that s_time made in its run ("N connections in T real seconds").
long s_time_run(int port, int seconds) {
  const std::string out = http_fixture::run_command({"taskset", "-c", tls_bench::client_cores(), "openssl", "s_time",
                                                     "-connect", "127.0.0.1:" + std::to_string(port), "-new",
                                                     "-time", std::to_string(seconds)});
  std::smatch m;
  static const std::regex line("([0-9]+) connections in [0-9.]+ real seconds");
  return std::regex_search(out, m, line) ? std::stol(m[1]) : 0;
}

void ServerHandshakesBesideNginx(benchmark::State& state) {
  if (!creds().ok) {
    state.SkipWithError("no certificate");
    return;
  }
  std::atomic<int> port{0};
  std::atomic<pid_t> tid{0};
  std::atomic<bool> stop{false};
  std::thread ours([&] {
    tls_bench::pin_this_thread(tls_bench::server_core());
    tid = tls_bench::this_thread_id();
    sockets::socket_handler h(nullptr);
    smart_pointer<sockets::listen_socket<https_server_socket>> l(
        adopt_new(new sockets::listen_socket<https_server_socket>(h)));
    l->SetSslEnabled();
    if (l->Bind(loopback(0), 128) != 0) return;
    h.add(l.get());
    port = l->GetBoundPort();
    while (!stop) h.select(0, 10000);
  });
  for (int i = 0; i < 500 && port == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  tls_bench::nginx_tls nginx("/tmp", true);
  if (port == 0 || !nginx.up) {
    state.SkipWithError("a server did not start");
  } else {
    const int rounds = static_cast<int>(state.range(0));
    constexpr int seconds = 3;
    std::vector<double> ours_us, nginx_us, ours_rate, nginx_rate;
    for (auto _ : state) {
      for (int round = 0; round < rounds; ++round) {
        const long before = https_server_socket::handshakes;
        double cpu = tls_bench::thread_cpu_ns(tid);
        const long made = s_time_run(port, seconds);
        cpu = tls_bench::thread_cpu_ns(tid) - cpu;
        const long accepted = https_server_socket::handshakes - before;
        if (made > 0) {
          ours_us.push_back(cpu / 1e3 / static_cast<double>(accepted > 0 ? accepted : made));
          ours_rate.push_back(static_cast<double>(made) / seconds);
        }
        double peer_cpu = tls_bench::process_cpu_ns(nginx.pid);
        const long peer_made = s_time_run(nginx.port, seconds);
        peer_cpu = tls_bench::process_cpu_ns(nginx.pid) - peer_cpu;
        if (peer_made > 0) {
          nginx_us.push_back(peer_cpu / 1e3 / static_cast<double>(peer_made));
          nginx_rate.push_back(static_cast<double>(peer_made) / seconds);
        }
        std::printf("round %d: ours %ld handshakes (%ld accepted), %.0f us CPU each; nginx %ld, %.0f us CPU each\n",
                    round + 1, made, accepted, ours_us.empty() ? 0.0 : ours_us.back(), peer_made,
                    nginx_us.empty() ? 0.0 : nginx_us.back());
      }
    }
    const double o = tls_bench::median(ours_us), n = tls_bench::median(nginx_us);
    std::printf("TLS server full handshakes (s_time -new), medians of %d: ours %.0f/s, %.0f us CPU each; nginx "
                "%.0f/s, %.0f us CPU each; CPU ratio ours / nginx %.2f\n",
                rounds, tls_bench::median(ours_rate), o, tls_bench::median(nginx_rate), n, n > 0 ? o / n : 0.0);
    state.counters["ours_cpu_us"] = o;
    state.counters["nginx_cpu_us"] = n;
    state.counters["cpu_ratio"] = n > 0 ? o / n : 0.0;
  }
  stop = true;
  ours.join();
}

const bool sigpipe_ignored = [] {
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

}  // namespace

BENCHMARK_CAPTURE(run_ours, unchecked, false, check::off, true)
    ->Name("ours/tls_full_handshake_unchecked")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run_ours, unchecked_unpooled, false, check::off, false)
    ->Name("ours_unpooled/tls_full_handshake_unchecked")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run_plain, unchecked, false, check::off)
    ->Name("openssl/tls_full_handshake_unchecked")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run_ours, checked, false, check::on, true)
    ->Name("ours/tls_full_handshake_checked")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run_plain, checked, false, check::on)
    ->Name("openssl/tls_full_handshake_checked")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run_ours, failing, false, check::failing, true)
    ->Name("ours/tls_handshake_check_fails")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run_plain, failing, false, check::failing)
    ->Name("openssl/tls_handshake_check_fails")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run_ours, bulk, true, check::off, true)
    ->Name("ours/tls_bulk_16MB")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_plain, bulk, true, check::off)
    ->Name("openssl/tls_bulk_16MB")->Unit(benchmark::kMillisecond);
// The argument: rounds of each server, taken in turns.
BENCHMARK(ServerHandshakesBesideNginx)->Name("tls_server_handshakes_beside_nginx")->Arg(5)->Iterations(1)
    ->Unit(benchmark::kSecond);
