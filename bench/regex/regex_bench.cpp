// Benchmarks of the regular-expression engine: the anchored pre-check, searches over a long
// line, class membership and compilation.
#include <benchmark/benchmark.h>

#include "text/regex/cregexp.h"

namespace {

void anchored_reject(benchmark::State& state) {
  cregexp re("/keyword\\b/");
  const string line = "some text of an ordinary line of code";
  regexp_matches m{};
  for (auto _ : state) {
    for (int p = 0; p < 30; ++p) benchmark::DoNotOptimize(re.parse(line, p, -1, &m, nullptr, 0, -1));
  }
}
BENCHMARK(anchored_reject);

void search_long_line(benchmark::State& state) {
  string line;
  for (int i = 0; i < 1 << 16; ++i) line += "ab\xC3\xA9 ";
  line += "x=42";
  cregexp re("/(\\w+)=(\\d+)/");
  re.set_position_moves(true);
  regexp_matches m{};
  for (auto _ : state) benchmark::DoNotOptimize(re.parse(line, &m));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * line.get_length());
}
BENCHMARK(search_long_line);

void greedy_whole_line(benchmark::State& state) {
  const string line(static_cast<char>('a'), 1 << 20);
  cregexp re("/[a-z]*$/");
  regexp_matches m{};
  for (auto _ : state) benchmark::DoNotOptimize(re.parse(line, &m));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * line.get_length());
}
BENCHMARK(greedy_whole_line);

void class_membership(benchmark::State& state) {
  char_class* c = char_class::parse(string("[\\w&&[^\\d]]"), 0, nullptr);
  const char* text = "h\xC3\xA9llo w\xC3\xB6rld 123 _x";
  for (auto _ : state) {
    int n = 0;
    for (const char* p = text; *p != 0; ++p) n += c->contains(p) ? 1 : 0;
    benchmark::DoNotOptimize(n);
  }
  delete c;
}
BENCHMARK(class_membership);

void compile_pattern(benchmark::State& state) {
  for (auto _ : state) {
    cregexp re("/^\\s*((\\d+)\\s*/\\s*(\\d+))((\\d|$)?!)/");
    benchmark::DoNotOptimize(re.is_ok());
  }
}
BENCHMARK(compile_pattern);

}  // namespace
