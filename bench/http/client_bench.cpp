// Our HTTP client beside libcurl against the same nginx on loopback, in the same run: 2 000 small
// files over one kept-alive connection (our session requests, curl's reused easy handle) and one
// 200 MB file into memory. Prints both times and their ratio (ours / curl; > 1: slower).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "net/http/http_system.h"
#include "net/http/http_upload_sockets.h"
#include "net/sockets/socket_handler.h"
#include "tests/support/loopback_ports.h"

namespace {

constexpr int small_files = 2000;
constexpr std::size_t small_size = 2048;
constexpr std::size_t large_size = 200u * 1024 * 1024;

using test_support::free_port;

class nginx_files {
public:
  nginx_files() {
    char pattern[] = "/tmp/http_client_bench_XXXXXX";
    root = mkdtemp(pattern);
    std::filesystem::create_directories(root + "/www/s");
    std::mt19937 random(11);
    std::string bytes(small_size, ' ');
    for (int i = 0; i < small_files; ++i) {
      for (char& c : bytes) c = static_cast<char>('a' + random() % 26);
      std::ofstream(root + "/www/s/" + std::to_string(i)) << bytes;
    }
    {
      std::ofstream large(root + "/www/large.bin", std::ios::binary);
      std::string block(1 << 20, '\0');
      for (char& c : block) c = static_cast<char>(random());
      for (std::size_t written = 0; written < large_size; written += block.size()) large << block;
    }
    port = free_port();
    std::ofstream(root + "/nginx.conf")
        << (geteuid() == 0 ? "user root;\n" : "") << "daemon off; worker_processes 1; pid " << root
        << "/nginx.pid; error_log " << root << "/error.log;\nevents {}\nhttp { access_log off; client_body_temp_path "
        << root << "; proxy_temp_path " << root << "; fastcgi_temp_path " << root << "; uwsgi_temp_path " << root
        << "; scgi_temp_path " << root << "; keepalive_requests 100000; sendfile on;\n  server { listen 127.0.0.1:" << port
        << "; root " << root << "/www; } }\n";
    const std::string conf = root + "/nginx.conf";
    const std::string error_log = root + "/error.log";
    const char* args[] = {"nginx", "-p", root.c_str(), "-c", conf.c_str(), "-e", error_log.c_str(), nullptr};
    posix_spawnp(&pid, "nginx", nullptr, nullptr, const_cast<char**>(args), environ);
    up = test_support::wait_for_port(port);
  }
  ~nginx_files() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    std::filesystem::remove_all(root);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

  std::string root;
  int port = 0;
  pid_t pid = 0;
  bool up = false;
};

std::size_t keep(char* bytes, std::size_t size, std::size_t count, void* into) {
  static_cast<std::string*>(into)->append(bytes, size * count);
  return size * count;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Ours: one session, every file over its one connection. Bytes received in total.
std::size_t ours_small(http::system& client, const nginx_files& peer) {
  sockets::socket_handler handler(nullptr);
  smart_pointer<sockets::http_session> session;
  std::size_t total = 0;
  ::memory body;
  for (int i = 0; i < small_files; ++i) {
    property_set set;
    set["get_memory"] = var(static_cast<::object*>(&body));
    set["minimal_headers"] = true;
    if (!client.session_request(handler, session, peer.url("/s/" + std::to_string(i)).c_str(), set)) return 0;
    total += body.get_size();
    set.remove("get_memory");
  }
  return total;
}

std::size_t curl_small(const nginx_files& peer) {
  CURL* easy = curl_easy_init();
  std::string body;
  std::size_t total = 0;
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &keep);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  for (int i = 0; i < small_files; ++i) {
    body.clear();
    curl_easy_setopt(easy, CURLOPT_URL, peer.url("/s/" + std::to_string(i)).c_str());
    if (curl_easy_perform(easy) != CURLE_OK) break;
    total += body.size();
  }
  curl_easy_cleanup(easy);
  return total;
}

std::size_t ours_large(http::system& client, const nginx_files& peer) {
  sockets::socket_handler handler(nullptr);
  smart_pointer<sockets::http_client_socket> holder;
  property_set set;
  if (!client.request(handler, holder, peer.url("/large.bin").c_str(), set) || holder.is_null()) return 0;
  return holder->body_size();
}

std::size_t curl_large(const nginx_files& peer) {
  CURL* easy = curl_easy_init();
  std::string body;
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &keep);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(easy, CURLOPT_URL, peer.url("/large.bin").c_str());
  const bool ok = curl_easy_perform(easy) == CURLE_OK;
  curl_easy_cleanup(easy);
  return ok ? body.size() : 0;
}

// The best of three runs of each, alternating.
template <class Ours, class Peer>
void compare(benchmark::State& state, const char* row, Ours ours, Peer peer, std::size_t expected) {
  double best_ours = 1e9;
  double best_peer = 1e9;
  for (int run = 0; run < 3; ++run) {
    auto start = std::chrono::steady_clock::now();
    const std::size_t got = ours();
    best_ours = std::min(best_ours, seconds_since(start));
    if (got != expected) state.SkipWithError(("ours received " + std::to_string(got) + " bytes").c_str());
    start = std::chrono::steady_clock::now();
    const std::size_t theirs = peer();
    best_peer = std::min(best_peer, seconds_since(start));
    if (theirs != expected) state.SkipWithError(("curl received " + std::to_string(theirs) + " bytes").c_str());
  }
  std::printf("%-28s ours %8.3f s   libcurl %8.3f s   ratio %.2f\n", row, best_ours, best_peer, best_ours / best_peer);
  state.counters["ours_s"] = best_ours;
  state.counters["curl_s"] = best_peer;
  state.counters["ratio"] = best_ours / best_peer;
}

void ClientBesideLibcurl(benchmark::State& state) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  nginx_files peer;
  if (!peer.up) {
    state.SkipWithError("nginx did not start");
    return;
  }
  http::system client(nullptr);
  for (auto _ : state) {
    compare(
        state, "2000 files, one connection", [&] { return ours_small(client, peer); }, [&] { return curl_small(peer); },
        static_cast<std::size_t>(small_files) * small_size);
    compare(
        state, "one 200 MB file", [&] { return ours_large(client, peer); }, [&] { return curl_large(peer); }, large_size);
  }
  curl_global_cleanup();
}

BENCHMARK(ClientBesideLibcurl)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
