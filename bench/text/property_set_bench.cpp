// Large texts read into a property set: a URL query of many keys, one key given again and
// again, and a command line of free arguments and pairs. Each at 1, 4 and 16 times a base
// size, so that a reading that is not linear shows in the times. The first reading of a size
// also interns its keys in the process's id space; the median of three readings shows the
// reading itself.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <map>
#include <string>
#include <utility>

#include "values/property_set.h"

namespace {

constexpr std::size_t base_bytes = 3u << 20;

std::string url_query(std::size_t bytes) {
  std::string s;
  for (int i = 0; s.size() < bytes; ++i) {
    if (i > 0) s += "&";
    s += "field" + std::to_string(i) + "=value+" + std::to_string(i) + "%21";
  }
  return s;
}

std::string url_query_one_key(std::size_t bytes) {
  std::string s;
  for (int i = 0; s.size() < bytes; ++i) {
    if (i > 0) s += "&";
    s += "tag=v" + std::to_string(i);
  }
  return s;
}

// A program, quoted free arguments, then key = value pairs after ':'.
std::string command_line(std::size_t bytes) {
  std::string s = "app.exe";
  for (int i = 0; s.size() < bytes / 2; ++i) s += " \"file " + std::to_string(i) + ".txt\"";
  s += " :";
  for (int i = 0; s.size() < bytes; ++i) s += " key" + std::to_string(i) + " = value" + std::to_string(i);
  return s;
}

const std::string& cached(std::string (*make)(std::size_t), std::size_t bytes) {
  static std::map<std::pair<std::string (*)(std::size_t), std::size_t>, std::string> store;
  std::string& text = store[{make, bytes}];
  if (text.empty()) text = make(bytes);
  return text;
}

void read_query(benchmark::State& state, std::string (*make)(std::size_t)) {
  const std::string& text = cached(make, base_bytes * static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    property_set set;
    set.parse_url_query(text.c_str());
    benchmark::DoNotOptimize(set.get_count());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void url_query_keys(benchmark::State& state) { read_query(state, url_query); }
void url_query_repeated_key(benchmark::State& state) { read_query(state, url_query_one_key); }

void command_line_pairs(benchmark::State& state) {
  const std::string& text = cached(command_line, base_bytes * static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    property_set set;
    var free_arguments;
    string command;
    set.parse_command_line(true, text.c_str(), free_arguments, command);
    benchmark::DoNotOptimize(set.get_count());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

BENCHMARK(url_query_keys)->Name("property_set/url_query_3MB_times")->Arg(1)->Arg(4)->Arg(16)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(url_query_repeated_key)->Name("property_set/url_query_one_key_3MB_times")->Arg(1)->Arg(4)->Arg(16)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(command_line_pairs)->Name("property_set/command_line_3MB_times")->Arg(1)->Arg(4)->Arg(16)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace
