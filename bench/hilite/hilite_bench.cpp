// Colouring a large C++ text (the project's own sources, joined) to one HTML page, ours beside
// pygments and the highlight program in the same run. Every side reports process CPU time per
// page; the ratios are printed at the end (> 1: ours is slower).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hilite/colouring_engine.h"
#include "hilite/html_writer.h"

extern char** environ;

namespace {

const std::string source_dir = SKIPLETS_SOURCE_DIR;

// About a megabyte of C++: the framework's largest sources, in a fixed order.
const std::string& big_text() {
  static const std::string text = [] {
    std::vector<std::pair<std::uintmax_t, std::string>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source_dir + "/src")) {
      const std::string ext = entry.path().extension().string();
      if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h")) files.emplace_back(entry.file_size(), entry.path().string());
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
    std::string out;
    for (const auto& [size, path] : files) {
      if (out.size() > 1'000'000) break;
      std::ifstream in(path, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      out += text.str();
      if (!out.empty() && out.back() != '\n') out += '\n';
    }
    return out;
  }();
  return text;
}

const std::string& big_file() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / ("bench_hilite_" + std::to_string(::getpid()) + ".cpp")).string();
    std::ofstream(p, std::ios::binary) << big_text();
    return p;
  }();
  return path;
}

double cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::map<std::string, double> seconds_per_page;

void ours_cpp_to_html(benchmark::State& state) {
  hilite::colouring_engine engine(nullptr, (source_dir + "/assets/hilite/catalog.xml").c_str());
  std::vector<string> lines;
  std::istringstream split(big_text());
  for (std::string line; std::getline(split, line);) lines.emplace_back(line.c_str());
  hilite::file_type* cpp = engine.get_hrc_parser()->get_file_type("cpp");
  double total = 0;
  for (auto _ : state) {
    const double start = cpu_seconds();
    std::unique_ptr<hilite::text_parser> parser(engine.create_text_parser());
    const string page = hilite::write_html_document(engine.get_hrc_parser(), parser.get(), lines, "big.cpp", cpp);
    benchmark::DoNotOptimize(page.get_length());
    const double spent = cpu_seconds() - start;
    state.SetIterationTime(spent);
    total += spent;
  }
  seconds_per_page["ours"] = total / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * big_text().size()));
}

// pygments runs in a python process of its own that reports its CPU time per page.
class pygments_process {
public:
  pygments_process() {
    int to_child[2];
    int from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    const std::string script = source_dir + "/bench/hilite/pygments_peer.py";
    std::vector<std::string> args{"/usr/bin/python3", script, big_file()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) child = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    requests = ::fdopen(to_child[1], "w");
    answers = ::fdopen(from_child[0], "r");
  }
  ~pygments_process() {
    if (requests != nullptr) std::fclose(requests);
    if (answers != nullptr) std::fclose(answers);
    if (child > 0) ::waitpid(child, nullptr, 0);
  }
  // CPU seconds of one page; negative when the peer does not answer.
  double page() {
    if (child <= 0 || requests == nullptr || answers == nullptr) return -1;
    std::fputs("go\n", requests);
    std::fflush(requests);
    long long ns = -1;
    long long size = 0;
    if (std::fscanf(answers, "%lld %lld", &ns, &size) != 2) return -1;
    return static_cast<double>(ns) * 1e-9;
  }

private:
  pid_t child = -1;
  FILE* requests = nullptr;
  FILE* answers = nullptr;
};

void pygments_cpp_to_html(benchmark::State& state) {
  pygments_process peer;
  double total = 0;
  for (auto _ : state) {
    const double spent = peer.page();
    if (spent < 0) {
      state.SkipWithError("pygments did not answer (python3-pygments, scripts/setup)");
      return;
    }
    state.SetIterationTime(spent);
    total += spent;
  }
  seconds_per_page["pygments"] = total / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * big_text().size()));
}

// The highlight program, one process per page: the CPU time the child used (its start included,
// a few milliseconds against a megabyte of text).
double highlight_page() {
  std::vector<std::string> args{"highlight", "--syntax=cpp", "--out-format=html", "-i", big_file(), "-o", "/dev/null"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

void highlight_cpp_to_html(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    const double spent = highlight_page();
    if (spent < 0) {
      state.SkipWithError("highlight did not run (the highlight package, scripts/setup)");
      return;
    }
    state.SetIterationTime(spent);
    total += spent;
  }
  seconds_per_page["highlight"] = total / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * big_text().size()));
}

BENCHMARK(ours_cpp_to_html)->Name("ours/cpp_to_html")->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(pygments_cpp_to_html)->Name("pygments/cpp_to_html")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(highlight_cpp_to_html)->Name("highlight/cpp_to_html")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("text: %zu bytes of C++ from %s/src\n", big_text().size(), source_dir.c_str());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto ours = seconds_per_page.find("ours");
  if (ours != seconds_per_page.end()) {
    std::printf("\n%-24s %12s %12s %12s\n", "row", "ours ms", "peer ms", "ratio");
    for (const char* name : {"pygments", "highlight"}) {
      const auto peer = seconds_per_page.find(name);
      if (peer == seconds_per_page.end() || peer->second <= 0) continue;
      std::printf("%-24s %12.1f %12.1f %12.3f\n", (std::string("cpp_to_html vs ") + name).c_str(), ours->second * 1e3,
                  peer->second * 1e3, ours->second / peer->second);
    }
  }
  std::filesystem::remove(big_file());
  return 0;
}
