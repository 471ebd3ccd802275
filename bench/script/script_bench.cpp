// The script interpreter beside duktape on the same scripts: a PAC file of 40 rules asked for
// 10 000 addresses, and a loop of arithmetic and string building. Prints the ratios at the end,
// then the PAC rows beside node (pac_node_bench.cpp, pac_lists_bench.cpp).
#include <benchmark/benchmark.h>

#include <duktape.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "pac_lists_bench.h"
#include "pac_node_bench.h"
#include "script/pac_proxy.h"
#include "script/script_interpreter.h"

namespace {

// 40 rules over host patterns and domains; no rule asks the name service.
std::string pac_text() {
  std::string text = "function FindProxyForURL(url, host) {\n";
  for (int i = 0; i < 20; ++i) {
    text += "  if (shExpMatch(host, '*.site" + std::to_string(i) + ".example')) { return 'PROXY p" + std::to_string(i) + ":80'; }\n";
    text += "  if (dnsDomainIs(host, '.zone" + std::to_string(i) + ".example') || isPlainHostName(host)) { return 'DIRECT'; }\n";
  }
  text += "  return 'PROXY main:3128';\n}\n";
  return text;
}

std::vector<std::pair<std::string, std::string>> addresses() {
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 0; i < 10000; ++i) {
    const std::string host = "h" + std::to_string(i) + (i % 3 == 0 ? ".site" : i % 3 == 1 ? ".zone" : ".other") +
                             std::to_string(i % 25) + ".example";
    out.emplace_back("http://" + host + "/page" + std::to_string(i), host);
  }
  return out;
}

// The same loop in both dialects: no strings in conditions, no ++ prefix, no break.
const char* const loop_script =
    "var n = 0; var s = ''; for (var i = 0; i < 8000; i++) { n = n + i * 3 % 7; s = s + 'x'; }";

// The PAC functions the rules use, written in JavaScript for duktape.
const char* const duktape_pac_functions =
    "function shExpMatch(s, p) { var r = '^' + p.replace(/[.+^${}()|[\\]\\\\]/g, '\\\\$&').replace(/\\*/g, '.*')"
    ".replace(/\\?/g, '.') + '$'; return new RegExp(r).test(s); }\n"
    "function dnsDomainIs(h, d) { return h.length >= d.length && h.substring(h.length - d.length) == d; }\n"
    "function isPlainHostName(h) { return h.indexOf('.') < 0; }\n";

void BM_PacOurs(benchmark::State& state) {
  const auto asks = addresses();
  script_interpreter in;
  script_pac::load_script(in, pac_text().c_str());
  std::size_t proxied = 0;
  for (auto _ : state) {
    for (const auto& [url, host] : asks) {
      const auto answer = script_pac::find_proxy(in, url.c_str(), host.c_str());
      proxied += answer && !answer->direct;
    }
  }
  benchmark::DoNotOptimize(proxied);
}

void BM_PacDuktape(benchmark::State& state) {
  const auto asks = addresses();
  duk_context* ctx = duk_create_heap_default();
  duk_peval_string_noresult(ctx, duktape_pac_functions);
  duk_peval_string_noresult(ctx, pac_text().c_str());
  std::size_t proxied = 0;
  for (auto _ : state) {
    for (const auto& [url, host] : asks) {
      duk_get_global_string(ctx, "FindProxyForURL");
      duk_push_string(ctx, url.c_str());
      duk_push_string(ctx, host.c_str());
      if (duk_pcall(ctx, 2) == 0) proxied += std::string(duk_safe_to_string(ctx, -1)).rfind("PROXY", 0) == 0;
      duk_pop(ctx);
    }
  }
  benchmark::DoNotOptimize(proxied);
  duk_destroy_heap(ctx);
}

void BM_LoopOurs(benchmark::State& state) {
  script_interpreter in;
  for (auto _ : state) in.execute(loop_script);
  benchmark::DoNotOptimize(in.get_value_text("n"));
}

void BM_LoopDuktape(benchmark::State& state) {
  duk_context* ctx = duk_create_heap_default();
  for (auto _ : state) duk_peval_string_noresult(ctx, loop_script);
  duk_destroy_heap(ctx);
}

BENCHMARK(BM_PacOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PacDuktape)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopDuktape)->Unit(benchmark::kMillisecond);

// Prints ours / duktape for both workloads after the runs.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto ratio = [this](const char* ours, const char* peer) {
      const double a = times_[ours];
      const double b = times_[peer];
      std::printf("%s / %s: %.2fx\n", ours, peer, b > 0 ? a / b : 0.0);
    };
    ratio("BM_PacOurs", "BM_PacDuktape");
    ratio("BM_LoopOurs", "BM_LoopDuktape");
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

// --node_rounds=N sets the rounds of the PAC rows beside node (0 leaves them out; default 7).
int main(int argc, char** argv) {
  int node_rounds = 7;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--node_rounds=", 0) == 0) {
      node_rounds = std::atoi(arg.c_str() + 14);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  pac_beside_node(node_rounds);
  pac_lists_beside_node(node_rounds);
  return 0;
}
