// The first exception of a process: time and resident growth of its first throw and catch, each
// measured in a fresh child process of this program, beside a plain C++ throw in a fresh process.
// Kinds: caught with nothing read; caught and its message read (the stack text named from the
// symbol tables); the same with source lines turned on, as a debugging user does (the debug
// information read for file and line).
// The rows are printed before the benchmarks of this program run; `--first-exception-rounds=N`
// sets the rounds (interleaved, medians), 0 leaves the rows out.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "object_model/exception/exception.h"

extern char** environ;

namespace {

constexpr const char* child_flag = "--first-exception-child=";

long resident_kb() {
  FILE* f = std::fopen("/proc/self/statm", "re");
  if (f == nullptr) return 0;
  long size = 0;
  long resident = 0;
  if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

__attribute__((noinline)) void throw_plain() { throw std::runtime_error("bench"); }

// One throw and catch of the kind asked for, first thing in the process; prints "<ns> <kB>".
int run_child(const char* kind) {
  const bool with_lines = std::strcmp(kind, "ours-read-lines") == 0;
  const bool read_text = with_lines || std::strcmp(kind, "ours-read") == 0;
  if (with_lines) exception::engine::set_source_lines(true);
  const bool peer = std::strcmp(kind, "peer") == 0;
  std::size_t seen = 0;
  const long before = resident_kb();
  const auto start = std::chrono::steady_clock::now();
  if (peer) {
    try {
      throw_plain();
    } catch (std::runtime_error& e) {
      seen = std::strlen(e.what());
    }
  } else {
    try {
      throw_parsing_exception("bench");
    } catch (parsing_exception& e) {
      seen = read_text ? e.get_message().get_length() : 1;
    }
  }
  const auto end = std::chrono::steady_clock::now();
  const long after = resident_kb();
  if (seen == 0) return 1;
  std::printf("%lld %ld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count()),
              after - before);
  return 0;
}

struct sample {
  double ms = 0;
  long kb = 0;
};

// Runs this program as a child that measures one first exception; false when it failed.
bool measure(const char* kind, sample& out) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  const std::string flag = std::string(child_flag) + kind;
  char* argv[] = {const_cast<char*>("/proc/self/exe"), const_cast<char*>(flag.c_str()), nullptr};
  pid_t pid = 0;
  // The child inherits the affinity of this process, so `taskset` pins both.
  const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; rc == 0 && (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(pipe_ends[0]);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  long long ns = 0;
  if (std::sscanf(text.c_str(), "%lld %ld", &ns, &out.kb) != 2) return false;
  out.ms = static_cast<double>(ns) / 1e6;
  return true;
}

template <class T>
T median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? T{} : values[values.size() / 2];
}

void report_first_exception(int rounds) {
  const char* kinds[] = {"ours", "ours-read", "ours-read-lines", "peer"};
  constexpr int kind_count = 4;
  constexpr int peer = kind_count - 1;
  std::vector<double> ms[kind_count];
  std::vector<long> kb[kind_count];
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < kind_count; ++k) {
      sample s;
      if (!measure(kinds[k], s)) {
        std::fprintf(stderr, "first exception: the %s child failed\n", kinds[k]);
        return;
      }
      ms[k].push_back(s.ms);
      kb[k].push_back(s.kb);
    }
  }
  const double peer_ms = median(ms[peer]);
  const long peer_kb = median(kb[peer]);
  std::printf("\nfirst exception of a fresh process, medians of %d child processes each\n", rounds);
  std::printf("%-44s %-22s %10s %10s %8s %12s %12s\n", "row", "peer", "ours ms", "peer ms", "ratio", "ours +kB",
              "peer +kB");
  const char* rows[] = {"first_exception/thrown_and_caught", "first_exception/message_read",
                        "first_exception/message_read_source_lines"};
  for (int k = 0; k < peer; ++k) {
    const double ours_ms = median(ms[k]);
    std::printf("%-44s %-22s %10.3f %10.3f %8.2f %12ld %12ld\n", rows[k], "plain C++ throw", ours_ms, peer_ms,
                peer_ms > 0 ? ours_ms / peer_ms : 0.0, median(kb[k]), peer_kb);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strncmp(argv[1], child_flag, std::strlen(child_flag)) == 0)
    return run_child(argv[1] + std::strlen(child_flag));
  int rounds = 11;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    constexpr const char* rounds_flag = "--first-exception-rounds=";
    if (std::strncmp(argv[i], rounds_flag, std::strlen(rounds_flag)) == 0)
      rounds = std::atoi(argv[i] + std::strlen(rounds_flag));
    else
      rest.push_back(argv[i]);
  }
  if (rounds > 0) report_first_exception(rounds);
  int rest_count = static_cast<int>(rest.size());
  rest.push_back(nullptr);
  benchmark::Initialize(&rest_count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(rest_count, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
