// Our HTTP client beside libcurl against the same nginx on loopback, in the same run: 2 000 small
// files over one kept-alive connection (our session requests, curl's reused easy handle); a
// 100 MiB file into memory over HTTP and over HTTPS (the certificate checked against the bench's
// own CA on both sides); a text file gzip-coded on the wire (7 MB of it decoding to 32 MiB) over
// HTTP and HTTPS. Both sides reserve what Content-Length announces before the body comes: ours
// does it itself, curl's write target is reserved from CURLINFO_CONTENT_LENGTH_DOWNLOAD_T at the
// end of the header block. nginx runs on the server cores, this process on the first load core.
// Prints the medians of alternating runs, wall and CPU of this process, and ours / curl (> 1:
// ours is slower).
//   HTTP_CLIENT_BENCH_ROWS  only the rows whose name holds this text (for tracing one of them)
//   HTTP_CLIENT_BENCH_RUNS  runs of each side per row (default 5)
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/http/bench_peers.h"
#include "net/http/http_system.h"
#include "net/http/http_upload_sockets.h"
#include "net/sockets/socket_handler.h"
#include "tests/support/loopback_ports.h"

namespace {

constexpr int small_files = 2000;
constexpr std::size_t small_size = 2048;
constexpr std::size_t large_size = 100u << 20;
constexpr std::size_t text_size = 32u << 20;

using test_support::free_port;

int run_quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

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
    {
      // Words drawn at random from a small vocabulary, with numbers: text that gzip takes to
      // about a quarter, as logs and markup are.
      static const char* const words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel",
                                          "india", "juliet", "kilo", "lima", "mike", "november", "oscar", "papa"};
      std::string text;
      text.reserve(text_size + 64);
      while (text.size() < text_size) {
        text += words[random() % 16];
        text += random() % 8 == 0 ? '\n' : ' ';
        if (random() % 4 == 0) text += std::to_string(random() % 100000) + " ";
      }
      text.resize(text_size);
      std::ofstream(root + "/www/text.txt", std::ios::binary) << text;
      run_quietly("gzip -6 -k -f " + root + "/www/text.txt");
    }
    // A CA of the bench's own and a certificate for 127.0.0.1 it signed; both clients trust it.
    const std::string k = root + "/keys";
    std::filesystem::create_directories(k);
    run_quietly("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + k + "/ca.key -out " + k +
                "/ca.pem -days 2 -subj /CN=bench-ca");
    run_quietly("openssl req -newkey rsa:2048 -nodes -keyout " + k + "/server.key -out " + k +
                "/server.csr -subj /CN=localhost");
    std::ofstream(k + "/server.ext") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
    run_quietly("openssl x509 -req -in " + k + "/server.csr -CA " + k + "/ca.pem -CAkey " + k +
                "/ca.key -CAcreateserial -days 2 -extfile " + k + "/server.ext -out " + k + "/server.pem");
    ca_file = k + "/ca.pem";
    setenv("SSL_CERT_FILE", ca_file.c_str(), 1);
    port = free_port();
    tls_port = free_port();
    const std::string www = root + "/www";
    server = std::make_unique<http_bench::nginx>(
        root, "keepalive_requests 100000; sendfile on; gzip_static on;",
        "  server { listen 127.0.0.1:" + std::to_string(port) + "; root " + www + "; }\n" +
            "  server { listen 127.0.0.1:" + std::to_string(tls_port) + " ssl; root " + www + "; ssl_certificate " + k +
            "/server.pem; ssl_certificate_key " + k + "/server.key; }\n",
        port);
    up = server->up && test_support::wait_for_port(tls_port) &&
         std::filesystem::exists(www + "/text.txt.gz") && std::filesystem::exists(k + "/server.pem");
  }
  ~nginx_files() {
    server.reset();
    std::filesystem::remove_all(root);
  }
  std::string url(const std::string& path, bool tls = false) const {
    return (tls ? "https://127.0.0.1:" + std::to_string(tls_port) : "http://127.0.0.1:" + std::to_string(port)) + path;
  }

  std::string root;
  std::string ca_file;
  int port = 0;
  int tls_port = 0;
  std::unique_ptr<http_bench::nginx> server;
  bool up = false;
};

std::size_t keep(char* bytes, std::size_t size, std::size_t count, void* into) {
  static_cast<std::string*>(into)->append(bytes, size * count);
  return size * count;
}

struct curl_target {
  CURL* easy = nullptr;
  std::string body;
};

// At the end of the header block the announced length is known: the body is reserved for it,
// as our client does.
std::size_t reserve_at_headers(char* bytes, std::size_t size, std::size_t count, void* into) {
  auto* target = static_cast<curl_target*>(into);
  const std::size_t n = size * count;
  if (n == 2 && bytes[0] == '\r' && bytes[1] == '\n') {
    curl_off_t length = -1;
    if (curl_easy_getinfo(target->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0)
      target->body.reserve(static_cast<std::size_t>(length));
  }
  return n;
}

std::size_t keep_in_target(char* bytes, std::size_t size, std::size_t count, void* into) {
  static_cast<curl_target*>(into)->body.append(bytes, size * count);
  return size * count;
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

// One download into memory; the decoded body's size. Ours asks for gzip by default.
std::size_t ours_one(http::system& client, const std::string& url) {
  sockets::socket_handler handler(nullptr);
  smart_pointer<sockets::http_client_socket> holder;
  property_set set;
  if (!client.request(handler, holder, url.c_str(), set) || holder.is_null()) return 0;
  return holder->body_size();
}

std::size_t curl_one(const nginx_files& peer, const std::string& url, bool gzip) {
  curl_target target;
  target.easy = curl_easy_init();
  curl_easy_setopt(target.easy, CURLOPT_HEADERFUNCTION, &reserve_at_headers);
  curl_easy_setopt(target.easy, CURLOPT_HEADERDATA, &target);
  curl_easy_setopt(target.easy, CURLOPT_WRITEFUNCTION, &keep_in_target);
  curl_easy_setopt(target.easy, CURLOPT_WRITEDATA, &target);
  curl_easy_setopt(target.easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(target.easy, CURLOPT_CAINFO, peer.ca_file.c_str());
  if (gzip) curl_easy_setopt(target.easy, CURLOPT_ACCEPT_ENCODING, "gzip");
  const bool ok = curl_easy_perform(target.easy) == CURLE_OK;
  curl_easy_cleanup(target.easy);
  return ok ? target.body.size() : 0;
}

double process_cpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double wall() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Alternating runs of each side; the medians of wall and CPU time.
template <class Ours, class Peer>
void compare(benchmark::State& state, const char* row, Ours ours, Peer peer, std::size_t expected) {
  if (std::string(row).find(http_bench::env_or("HTTP_CLIENT_BENCH_ROWS", "")) == std::string::npos) return;
  const int runs = std::max(1, std::atoi(http_bench::env_or("HTTP_CLIENT_BENCH_RUNS", "5").c_str()));
  std::vector<double> our_wall, our_cpu, peer_wall, peer_cpu;
  for (int run = 0; run < runs; ++run) {
    double w = wall(), c = process_cpu();
    const std::size_t got = ours();
    our_wall.push_back(wall() - w);
    our_cpu.push_back(process_cpu() - c);
    if (got != expected) state.SkipWithError(("ours received " + std::to_string(got) + " bytes").c_str());
    w = wall();
    c = process_cpu();
    const std::size_t theirs = peer();
    peer_wall.push_back(wall() - w);
    peer_cpu.push_back(process_cpu() - c);
    if (theirs != expected) state.SkipWithError(("curl received " + std::to_string(theirs) + " bytes").c_str());
  }
  const double ow = http_bench::median(our_wall), oc = http_bench::median(our_cpu);
  const double pw = http_bench::median(peer_wall), pc = http_bench::median(peer_cpu);
  std::printf("%-30s ours %7.1f ms (CPU %7.1f)   libcurl %7.1f ms (CPU %7.1f)   ratio %.2f (CPU %.2f)\n", row, ow * 1e3,
              oc * 1e3, pw * 1e3, pc * 1e3, ow / pw, oc / pc);
  state.counters[std::string(row) + " ratio"] = ow / pw;
}

void ClientBesideLibcurl(benchmark::State& state) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  nginx_files peer;
  if (!peer.up) {
    state.SkipWithError("nginx or its keys did not start");
    return;
  }
  http_bench::pin(0, http_bench::load_cpus().substr(0, http_bench::load_cpus().find_first_of(",-")));
  http::system client(nullptr);
  for (auto _ : state) {
    compare(
        state, "2000 files, one connection", [&] { return ours_small(client, peer); }, [&] { return curl_small(peer); },
        static_cast<std::size_t>(small_files) * small_size);
    for (const bool tls : {false, true}) {
      const std::string large = peer.url("/large.bin", tls), text = peer.url("/text.txt", tls);
      compare(
          state, tls ? "100 MiB into memory, HTTPS" : "100 MiB into memory, HTTP", [&] { return ours_one(client, large); },
          [&] { return curl_one(peer, large, false); }, large_size);
      compare(
          state, tls ? "gzip 32 MiB text, HTTPS" : "gzip 32 MiB text, HTTP", [&] { return ours_one(client, text); },
          [&] { return curl_one(peer, text, true); }, text_size);
    }
  }
  curl_global_cleanup();
}

BENCHMARK(ClientBesideLibcurl)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
