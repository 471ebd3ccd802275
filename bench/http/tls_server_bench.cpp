// Our static file server over TLS beside nginx with the same certificate, both driven by wrk with
// 50 kept-alive connections for a 1 KiB file, in interleaved rounds: requests per second and the
// server's CPU time per request (its thread's, nginx's process's), their medians and ratios. The
// same over plain HTTP tells what the TLS part costs each server.
// Run pinned, e.g. `taskset -c 2-4 bench_http --benchmark_filter=Tls`: servers take the first core.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../tls_bench_support.h"
#include "net/http/http_server.h"
#include "net/sockets/listen_socket.h"
#include "net/sockets/socket_handler.h"
#include "tests/http/run_command.h"

namespace {

using tls_bench::creds;

// wrk's "Requests/sec:"; its error lines are passed on.
double wrk_rate(const std::string& url, int connections, int seconds) {
  const std::string out =
      http_fixture::run_command({"taskset", "-c", tls_bench::client_cores(), "wrk", "-t2",
                                 "-c" + std::to_string(connections), "-d" + std::to_string(seconds) + "s", url});
  for (const char* mark : {"Socket errors", "Non-2xx"}) {
    const std::size_t at = out.find(mark);
    if (at != std::string::npos) std::printf("  %s: %s", url.c_str(), out.substr(at, out.find('\n', at) - at + 1).c_str());
  }
  const std::size_t r = out.find("Requests/sec:");
  return r == std::string::npos ? 0 : std::atof(out.c_str() + r + 13);
}

void TlsFileServerBesideNginx(benchmark::State& state) {
  if (!creds().ok) {
    state.SkipWithError("no certificate");
    return;
  }
  signal(SIGPIPE, SIG_IGN);
  const std::string www = creds().path("www");
  std::filesystem::create_directories(www);
  std::ofstream(www + "/small.html") << std::string(1024, 's');
  sockets::static_file_socket::root() = www.c_str();
  sockets::httpd_socket::default_certificate_setting() = creds().path("site.pem").c_str();
  const bool tls = state.range(2) != 0;
  const char* scheme = tls ? "https" : "http";
  std::atomic<int> port{0};
  std::atomic<pid_t> tid{0};
  std::atomic<bool> stop{false};
  std::thread ours([&] {
    tls_bench::pin_this_thread(tls_bench::server_core());
    tid = tls_bench::this_thread_id();
    sockets::socket_handler h(nullptr);
    smart_pointer<sockets::listen_socket<sockets::static_file_socket>> l(
        adopt_new(new sockets::listen_socket<sockets::static_file_socket>(h)));
    l->EnableSSL(tls);
    if (l->Bind(std::string("127.0.0.1").c_str(), 0, 128) != 0) return;
    h.add(l.get());
    port = l->GetBoundPort();
    while (!stop) h.select(0, 10000);
  });
  for (int i = 0; i < 500 && port == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  tls_bench::nginx_tls nginx(www, true, tls);
  const int connections = static_cast<int>(state.range(0)), rounds = static_cast<int>(state.range(1));
  constexpr int seconds = 3;
  if (port == 0 || !nginx.up) {
    state.SkipWithError("a server did not start");
  } else {
    std::vector<double> ours_rps, nginx_rps, ours_us, nginx_us;
    const std::string ours_url = std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + "/small.html";
    const std::string nginx_url = std::string(scheme) + "://127.0.0.1:" + std::to_string(nginx.port) + "/small.html";
    for (auto _ : state) {
      for (int round = 0; round < rounds; ++round) {
        double cpu = tls_bench::thread_cpu_ns(tid);
        const double rate = wrk_rate(ours_url, connections, seconds);
        cpu = tls_bench::thread_cpu_ns(tid) - cpu;
        double peer_cpu = tls_bench::process_cpu_ns(nginx.pid);
        const double peer_rate = wrk_rate(nginx_url, connections, seconds);
        peer_cpu = tls_bench::process_cpu_ns(nginx.pid) - peer_cpu;
        if (rate <= 0 || peer_rate <= 0) continue;
        ours_rps.push_back(rate);
        nginx_rps.push_back(peer_rate);
        ours_us.push_back(cpu / 1e3 / (rate * seconds));
        nginx_us.push_back(peer_cpu / 1e3 / (peer_rate * seconds));
        std::printf("round %d: ours %.0f req/s, %.1f us CPU each; nginx %.0f req/s, %.1f us CPU each\n", round + 1,
                    rate, ours_us.back(), peer_rate, nginx_us.back());
      }
    }
    const double o = tls_bench::median(ours_rps), n = tls_bench::median(nginx_rps);
    const double oc = tls_bench::median(ours_us), nc = tls_bench::median(nginx_us);
    std::printf("%s 1 KiB, c=%d, medians of %zu: ours %.0f req/s (%.1f us CPU), nginx %.0f req/s (%.1f us CPU); "
                "time ratio (nginx req/s / ours) %.2f, CPU ratio ours / nginx %.2f\n",
                tls ? "HTTPS" : "HTTP", connections, ours_rps.size(), o, oc, n, nc, o > 0 ? n / o : 0.0, nc > 0 ? oc / nc : 0.0);
    state.counters["time_ratio"] = o > 0 ? n / o : 0.0;
    state.counters["cpu_ratio"] = nc > 0 ? oc / nc : 0.0;
  }
  stop = true;
  ours.join();
}

// Arguments: connections, rounds of each server taken in turns, TLS (1) or plain HTTP (0).
BENCHMARK(TlsFileServerBesideNginx)->Args({50, 5, 1})->Args({50, 5, 0})->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
