// Our static file server beside nginx-light on loopback, each driven by wrk for the same folder of
// small and large files in the same run, in alternating turns: requests per second and MB/s of
// both, and their ratio.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "net/http/http_server.h"
#include "net/sockets/listen_socket.h"
#include "net/sockets/socket_handler.h"
#include "tests/http/run_command.h"
#include "tests/support/loopback_ports.h"

namespace {

using http_fixture::run_command;
using test_support::free_port;

int open_descriptors() {
  std::error_code error;
  int n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error); !error && it != std::filesystem::directory_iterator();
       it.increment(error))
    ++n;
  return n;
}

// wrk's "Requests/sec:" and "Transfer/sec:" (in MB); its error lines are passed on.
void measure(const std::string& url, double& rps, double& mbps) {
  const std::string out = run_command({"wrk", "-t2", "-c20", "-d3s", url});
  for (const char* mark : {"Socket errors", "Non-2xx"}) {
    const std::size_t at = out.find(mark);
    if (at != std::string::npos) std::printf("  %s: %s", url.c_str(), out.substr(at, out.find('\n', at) - at + 1).c_str());
  }
  rps = mbps = 0;
  const std::size_t r = out.find("Requests/sec:");
  if (r != std::string::npos) rps = std::atof(out.c_str() + r + 13);
  const std::size_t t = out.find("Transfer/sec:");
  if (t != std::string::npos) {
    char* end = nullptr;
    const double v = std::strtod(out.c_str() + t + 13, &end);
    const double unit = end != nullptr && *end == 'G' ? 1024 : end != nullptr && *end == 'K' ? 1.0 / 1024 : end != nullptr && *end == 'B' ? 1.0 / 1048576 : 1;
    mbps = v * unit;
  }
}

void FileServerBesideNginx(benchmark::State& state) {
  char pattern[] = "/tmp/http_bench_XXXXXX";
  const std::string root = mkdtemp(pattern);
  std::ofstream(root + "/small.html") << std::string(1024, 's');
  std::ofstream(root + "/large.bin") << std::string(1 << 20, 'l');
  sockets::static_file_socket::root() = root.c_str();
  std::atomic<int> port{0};
  std::atomic<bool> stop{false};
  std::thread ours([&] {
    sockets::socket_handler h(nullptr);
    smart_pointer<sockets::listen_socket<sockets::static_file_socket>> l(
        adopt_new(new sockets::listen_socket<sockets::static_file_socket>(h)));
    if (l->Bind(std::string("127.0.0.1").c_str(), 0, 128) != 0) return;
    h.add(l.get());
    port = l->GetBoundPort();
    while (!stop) h.select(0, 10000);
  });
  while (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const int nginx_port = free_port();
  std::ofstream(root + "/nginx.conf") << "daemon off; worker_processes 1; pid " << root << "/nginx.pid; error_log " << root
                                      << "/error.log;\nevents {}\nhttp { access_log off; client_body_temp_path " << root
                                      << "; proxy_temp_path " << root << "; fastcgi_temp_path " << root
                                      << "; uwsgi_temp_path " << root << "; scgi_temp_path " << root
                                      << "; server { listen 127.0.0.1:" << nginx_port << "; root " << root << "; } }\n";
  const std::string conf = root + "/nginx.conf";
  const char* nginx_args[] = {"nginx", "-p", root.c_str(), "-c", conf.c_str(), nullptr};
  pid_t nginx = 0;
  posix_spawnp(&nginx, "nginx", nullptr, nullptr, const_cast<char**>(nginx_args), environ);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int descriptors_before = open_descriptors();
  // Short turns taken in alternation: on a shared machine the load changes from second to second,
  // and both servers see the same mix of it.
  constexpr int turns = 4;
  for (auto _ : state) {
    for (const char* file : {"/small.html", "/large.bin"}) {
      double our_rps = 0, our_mbps = 0, peer_rps = 0, peer_mbps = 0;
      for (int turn = 0; turn < turns; ++turn) {
        double rps, mbps;
        measure("http://127.0.0.1:" + std::to_string(port.load()) + file, rps, mbps);
        our_rps += rps / turns;
        our_mbps += mbps / turns;
        measure("http://127.0.0.1:" + std::to_string(nginx_port) + file, rps, mbps);
        peer_rps += rps / turns;
        peer_mbps += mbps / turns;
      }
      std::printf("%-12s ours %10.0f req/s %9.1f MB/s   nginx %10.0f req/s %9.1f MB/s   ratio %.2f\n", file, our_rps,
                  our_mbps, peer_rps, peer_mbps, peer_rps > 0 ? our_rps / peer_rps : 0.0);
      state.counters[std::string("ours_rps") + file] = our_rps;
      state.counters[std::string("nginx_rps") + file] = peer_rps;
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::printf("descriptors of this process: %d before, %d after\n", descriptors_before, open_descriptors());
  kill(nginx, SIGTERM);
  waitpid(nginx, nullptr, 0);
  stop = true;
  ours.join();
  std::filesystem::remove_all(root);
}

BENCHMARK(FileServerBesideNginx)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
