// Costs of string sharing and growth: a copy is one atomic increment, appends grow by the
// doubling-then-1024 rule, and searches run over the bytes.
#include <benchmark/benchmark.h>

#include "text/string.h"

namespace {

void string_copy_shares(benchmark::State& state) {
  const string source('x', 4096);
  for (auto _ : state) {
    string copy(source);
    benchmark::DoNotOptimize(copy.c_str());
  }
}
BENCHMARK(string_copy_shares);

void string_append_bytes(benchmark::State& state) {
  const auto total = static_cast<strsize>(state.range(0));
  for (auto _ : state) {
    string s;
    for (strsize i = 0; i < total; ++i) s.append_char('a');
    benchmark::DoNotOptimize(s.c_str());
  }
  state.SetBytesProcessed(state.iterations() * total);
}
BENCHMARK(string_append_bytes)->Arg(64)->Arg(4096)->Arg(1 << 16);

void string_find_text(benchmark::State& state) {
  string hay('a', 1 << 16);
  hay.append("needle");
  for (auto _ : state) benchmark::DoNotOptimize(hay.find("needle"));
  state.SetBytesProcessed(state.iterations() * hay.get_length());
}
BENCHMARK(string_find_text);

}  // namespace
