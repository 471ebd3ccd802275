// Our static file server beside nginx-light (sendfile on, one worker) on loopback, each driven by
// wrk for the same folder in alternating turns, both servers on the same pinned cores:
//   a 1 KiB file at 50 and at 200 connections: requests per second and CPU per request;
//   a 100 MiB file over one connection: MB/s and CPU per MB;
//   idle connections: resident memory per connection, 60 of them opened to a fresh server (once
//   without a request, once after one answered request of each, kept alive).
// Our server runs in a child process of its own, so that its CPU time and memory are its own as
// nginx's worker's are. Every row prints the medians of its turns and ours / nginx (> 1: ours is
// slower or uses more; for req/s and MB/s the time ratio, nginx's rate over ours).
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/http/bench_peers.h"
#include "net/http/http_server.h"
#include "net/sockets/listen_socket.h"
#include "net/sockets/socket_handler.h"
#include "tests/http/run_command.h"
#include "tests/support/loopback_ports.h"

namespace {

using http_fixture::run_command;
using test_support::free_port;

constexpr int turns = 5;
constexpr std::size_t large_size = 100u << 20;
// The engine holds 64 sockets, its listener among them.
constexpr int idle_connections = 60;

// Our file server in a child process on the server cores; stopped with the object.
class our_server {
public:
  explicit our_server(const std::string& root) {
    int ports[2];
    if (pipe(ports) != 0) return;
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(1);
      http_bench::pin(0, http_bench::server_cpus());
      close(ports[0]);
      sockets::static_file_socket::root() = root.c_str();
      sockets::socket_handler h(nullptr);
      smart_pointer<sockets::listen_socket<sockets::static_file_socket>> l(
          adopt_new(new sockets::listen_socket<sockets::static_file_socket>(h)));
      int port = 0;
      if (l->Bind(std::string("127.0.0.1").c_str(), 0, 511) == 0) {
        h.add(l.get());
        port = l->GetBoundPort();
      }
      if (::write(ports[1], &port, sizeof port) != sizeof port || port == 0) _exit(1);
      close(ports[1]);
      for (;;) h.select(1, 0);
    }
    close(ports[1]);
    if (m_pid < 0 || ::read(ports[0], &port, sizeof port) != sizeof port) port = 0;
    close(ports[0]);
  }
  ~our_server() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
  our_server(const our_server&) = delete;
  our_server& operator=(const our_server&) = delete;

  pid_t pid() const { return m_pid; }
  int port = 0;

private:
  pid_t m_pid = -1;
};

std::string nginx_lines() { return "sendfile on; tcp_nopush on; keepalive_requests 100000;"; }

std::string nginx_server(const std::string& root, int port) {
  return "  server { listen 127.0.0.1:" + std::to_string(port) + " backlog=511; root " + root + "; }\n";
}

struct wrk_run {
  double seconds = 0;
  double requests = 0;
  double megabytes = 0;
  double cpu = 0;
  std::string errors;
};

// One wrk run on the load cores while the server's CPU time is read around it.
wrk_run measure(pid_t server, const std::string& url, int connections, int seconds) {
  wrk_run run;
  const std::string threads = std::to_string(std::min(connections, 2));
  const double before = http_bench::cpu_seconds(server);
  const std::string out = run_command({"taskset", "-c", http_bench::load_cpus(), "wrk", "-t" + threads,
                                       "-c" + std::to_string(connections), "-d" + std::to_string(seconds) + "s", url});
  run.cpu = http_bench::cpu_seconds(server) - before;
  for (const char* mark : {"Socket errors", "Non-2xx"}) {
    const std::size_t at = out.find(mark);
    if (at != std::string::npos) run.errors += out.substr(at, out.find('\n', at) - at);
  }
  // "N requests in 2.00s, 12.34MB read"
  const std::size_t in = out.find(" requests in ");
  if (in != std::string::npos) {
    std::size_t start = out.rfind('\n', in);
    start = start == std::string::npos ? 0 : start + 1;
    run.requests = std::atof(out.c_str() + start);
    char* end = nullptr;
    run.seconds = std::strtod(out.c_str() + in + 13, &end);
    if (end != nullptr && *end == 'm') run.seconds *= 60;
    const std::size_t comma = out.find(", ", in);
    if (comma != std::string::npos) {
      const double v = std::strtod(out.c_str() + comma + 2, &end);
      const double unit = end == nullptr ? 1 : *end == 'G' ? 1024 : *end == 'K' ? 1.0 / 1024 : *end == 'B' ? 1.0 / 1048576 : 1;
      run.megabytes = v * unit;
    }
  }
  return run;
}

// Opens connections to the port; with `ask`, each sends one kept-alive request and takes its
// whole answer. The descriptors, or none when a connection failed.
std::vector<int> open_idle(int port, int count, bool ask) {
  std::vector<int> sockets;
  const sockaddr_in a = test_support::loopback_address(port);
  const std::string request = "GET /small.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  for (int i = 0; i < count; ++i) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockets.push_back(s);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return sockets;
    if (!ask) continue;
    if (::send(s, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) return sockets;
    std::string got;
    char buffer[4096];
    for (;;) {
      const std::size_t head_end = got.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        const char* length = strcasestr(got.c_str(), "content-length:");
        if (length != nullptr && got.size() >= head_end + 4 + std::strtoul(length + 15, nullptr, 10)) break;
      }
      timeval wait{10, 0};
      setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
      if (n <= 0) return sockets;
      got.append(buffer, static_cast<std::size_t>(n));
    }
  }
  return sockets;
}

void close_all(std::vector<int>& sockets) {
  for (const int s : sockets) ::close(s);
  sockets.clear();
}

// Resident bytes per idle connection of one fresh server, after one request that warms it.
double idle_cost(pid_t server, int port, bool ask) {
  std::vector<int> warm = open_idle(port, 1, true);
  close_all(warm);
  usleep(200000);
  const double before = http_bench::resident_bytes(server);
  std::vector<int> idle = open_idle(port, idle_connections, ask);
  usleep(300000);
  const double after = http_bench::resident_bytes(server);
  const bool all = static_cast<int>(idle.size()) == idle_connections;
  close_all(idle);
  return all ? (after - before) / idle_connections : -1;
}

void print_rate_row(const char* row, const std::vector<wrk_run>& ours, const std::vector<wrk_run>& peer, bool per_mb) {
  std::vector<double> our_rate, peer_rate, our_cpu, peer_cpu;
  std::string errors;
  for (const wrk_run& r : ours) {
    our_rate.push_back(per_mb ? r.megabytes / r.seconds : r.requests / r.seconds);
    our_cpu.push_back(r.cpu / (per_mb ? r.megabytes : r.requests));
    if (!r.errors.empty() && errors.empty()) errors = "ours: " + r.errors;
  }
  for (const wrk_run& r : peer) {
    peer_rate.push_back(per_mb ? r.megabytes / r.seconds : r.requests / r.seconds);
    peer_cpu.push_back(r.cpu / (per_mb ? r.megabytes : r.requests));
    if (!r.errors.empty() && errors.find("nginx") == std::string::npos) errors += "  nginx: " + r.errors;
  }
  const double o = http_bench::median(our_rate), p = http_bench::median(peer_rate);
  const double oc = http_bench::median(our_cpu) * 1e6, pc = http_bench::median(peer_cpu) * 1e6;
  const char* rate_unit = per_mb ? "MB/s" : "req/s";
  const char* cpu_unit = per_mb ? "us CPU/MB" : "us CPU/req";
  std::printf("%-24s ours %9.0f %s %8.1f %s   nginx %9.0f %s %8.1f %s   time ratio %.2f  CPU ratio %.2f\n", row, o,
              rate_unit, oc, cpu_unit, p, rate_unit, pc, cpu_unit, o > 0 ? p / o : 0.0, pc > 0 ? oc / pc : 0.0);
  if (!errors.empty()) std::printf("  %s\n", errors.c_str());
}

void FileServerBesideNginx(benchmark::State& state) {
  // 1,000 idle connections to nginx and wrk's 200 need more descriptors than the default.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  char pattern[] = "/tmp/http_bench_XXXXXX";
  const std::string root = mkdtemp(pattern);
  const std::string www = root + "/www";
  std::filesystem::create_directories(www);
  std::ofstream(www + "/small.html") << std::string(1024, 's');
  {
    std::ofstream large(www + "/large.bin", std::ios::binary);
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (std::size_t written = 0; written < large_size; written += block.size()) large << block;
  }
  for (auto _ : state) {
    our_server ours(www);
    const int nginx_port = free_port();
    http_bench::nginx peer(root, nginx_lines(), nginx_server(www, nginx_port), nginx_port);
    if (ours.port == 0 || !peer.up) {
      state.SkipWithError("a server did not start");
      return;
    }
    const std::string our_url = "http://127.0.0.1:" + std::to_string(ours.port);
    const std::string peer_url = "http://127.0.0.1:" + std::to_string(nginx_port);
    struct rate_row {
      const char* name;
      const char* path;
      int connections;
      int seconds;
      bool per_mb;
    };
    for (const rate_row& row : {rate_row{"1 KiB, c=50", "/small.html", 50, 2, false},
                                rate_row{"1 KiB, c=200", "/small.html", 200, 2, false},
                                rate_row{"100 MiB file, c=1", "/large.bin", 1, 3, true}}) {
      std::vector<wrk_run> our_runs, peer_runs;
      // Short turns taken in alternation: on a shared machine the load changes from second to
      // second, and both servers see the same mix of it.
      for (int turn = 0; turn < turns; ++turn) {
        our_runs.push_back(measure(ours.pid(), our_url + row.path, row.connections, row.seconds));
        peer_runs.push_back(measure(peer.worker(), peer_url + row.path, row.connections, row.seconds));
      }
      print_rate_row(row.name, our_runs, peer_runs, row.per_mb);
    }
  }
  // Memory of idle connections: a fresh pair of servers for every turn.
  for (const bool ask : {false, true}) {
    std::vector<double> our_cost, peer_cost;
    for (int turn = 0; turn < turns; ++turn) {
      {
        our_server ours(www);
        if (ours.port != 0) our_cost.push_back(idle_cost(ours.pid(), ours.port, ask));
      }
      const int nginx_port = free_port();
      http_bench::nginx peer(root, nginx_lines(), nginx_server(www, nginx_port), nginx_port);
      if (peer.up) peer_cost.push_back(idle_cost(peer.worker(), nginx_port, ask));
    }
    const double o = http_bench::median(our_cost), p = http_bench::median(peer_cost);
    std::printf("%-24s ours %7.2f kB   nginx %7.2f kB   ratio %.1f   (%d connections, medians of %d fresh servers)\n",
                ask ? "idle after one request" : "idle, nothing sent", o / 1000, p / 1000, p > 0 ? o / p : 0.0,
                idle_connections, turns);
    state.counters[ask ? "idle_asked_ratio" : "idle_ratio"] = p > 0 ? o / p : 0.0;
  }
  std::filesystem::remove_all(root);
}

BENCHMARK(FileServerBesideNginx)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
