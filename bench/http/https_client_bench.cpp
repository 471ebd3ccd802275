// Our HTTPS client beside libcurl, a new connection for each GET of a 1 KiB file from nginx
// (tickets and session cache off: every handshake is a full one on both), in interleaved rounds:
// the client process's CPU time per GET (nginx is another process), medians and their ratio.
// Rows: the certificate checked on both (the bench authority through SSL_CERT_FILE and
// CURLOPT_CAINFO), and the name check off (our disable_common_name_cert_check, curl's
// CURLOPT_SSL_VERIFYHOST 0). For the check switched off entirely, curl is shown too: our HTTP
// client always checks the chain. Run pinned, e.g. `taskset -c 2-4 bench_http --benchmark_filter=Https`.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../tls_bench_support.h"
#include "net/http/http_system.h"
#include "net/sockets/socket_handler.h"
#include "values/property_set.h"

namespace {

using tls_bench::creds;

constexpr int gets_per_round = 200;
constexpr std::size_t file_size = 1024;

double process_cpu_us() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

std::size_t keep(char*, std::size_t size, std::size_t count, void* into) {
  *static_cast<std::size_t*>(into) += size * count;
  return size * count;
}

bool ours_get(http::system& client, const std::string& url, bool name_check) {
  sockets::socket_handler handler(nullptr);
  smart_pointer<sockets::http_client_socket> holder;
  property_set set;
  if (!name_check) set["disable_common_name_cert_check"] = true;
  return client.request(handler, holder, url.c_str(), set) && !holder.is_null() && holder->body_size() == file_size;
}

// verify: 2 checks chain and name, 1 the chain only, 0 nothing.
bool curl_get(const std::string& url, int verify) {
  CURL* easy = curl_easy_init();
  std::size_t got = 0;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &keep);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &got);
  curl_easy_setopt(easy, CURLOPT_CAINFO, creds().path("ca.pem").c_str());
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, verify > 0 ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, verify > 1 ? 2L : 0L);
  const bool ok = curl_easy_perform(easy) == CURLE_OK && got == file_size;
  curl_easy_cleanup(easy);
  return ok;
}

// CPU per GET of one round, or a negative value when a GET failed.
double round_us(const std::function<bool()>& get) {
  const double start = process_cpu_us();
  for (int i = 0; i < gets_per_round; ++i)
    if (!get()) return -1;
  return (process_cpu_us() - start) / gets_per_round;
}

void HttpsClientBesideLibcurl(benchmark::State& state) {
  if (!creds().ok) {
    state.SkipWithError("no certificate");
    return;
  }
  signal(SIGPIPE, SIG_IGN);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::string www = creds().path("www");
  std::filesystem::create_directories(www);
  std::ofstream(www + "/small.html") << std::string(file_size, 's');
  tls_bench::nginx_tls nginx(www, false);
  if (!nginx.up) {
    state.SkipWithError("nginx did not start");
    return;
  }
  setenv("SSL_CERT_FILE", creds().path("ca.pem").c_str(), 1);
  tls_bench::pin_this_thread(tls_bench::allowed_cores().back());
  http::system client(nullptr);
  const std::string by_address = "https://127.0.0.1:" + std::to_string(nginx.port) + "/small.html";
  const int rounds = static_cast<int>(state.range(0));
  struct row {
    const char* name;
    std::function<bool()> ours, peer, unchecked_peer;
  } rows[] = {
      {"checked", [&] { return ours_get(client, by_address, true); }, [&] { return curl_get(by_address, 2); }, nullptr},
      {"name check off", [&] { return ours_get(client, by_address, false); }, [&] { return curl_get(by_address, 1); },
       [&] { return curl_get(by_address, 0); }},
  };
  for (auto _ : state) {
    for (const row& r : rows) {
      std::vector<double> ours_us, peer_us, unchecked_us;
      for (int round = 0; round < rounds; ++round) {
        const double o = round_us(r.ours), p = round_us(r.peer);
        if (o < 0 || p < 0) {
          state.SkipWithError(o < 0 ? "our GET failed" : "curl's GET failed");
          curl_global_cleanup();
          return;
        }
        ours_us.push_back(o);
        peer_us.push_back(p);
        if (r.unchecked_peer) unchecked_us.push_back(round_us(r.unchecked_peer));
      }
      const double o = tls_bench::median(ours_us), p = tls_bench::median(peer_us);
      std::printf("HTTPS GET, new connection each, %-15s medians of %d: ours %.0f us CPU, libcurl %.0f us CPU, "
                  "ratio %.2f", r.name, rounds, o, p, o / p);
      if (!unchecked_us.empty()) {
        const double u = tls_bench::median(unchecked_us);
        std::printf("; libcurl with no check at all %.0f us, ratio %.2f", u, o / u);
      }
      std::printf("\n");
      state.counters[std::string("ratio ") + r.name] = o / p;
    }
  }
  curl_global_cleanup();
}

// The argument: rounds of each client, taken in turns.
BENCHMARK(HttpsClientBesideLibcurl)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
