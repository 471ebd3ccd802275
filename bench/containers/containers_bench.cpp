// Growth of arrays one element at a time and insertion into maps: both amortised constant.
#include <benchmark/benchmark.h>

#include "containers/array.h"
#include "containers/map.h"
#include "text/string.h"

namespace {

void add_ints(benchmark::State& state) {
  for (auto _ : state) {
    raw_array<int> a;
    for (int i = 0; i < state.range(0); ++i) a.add(i);
    benchmark::DoNotOptimize(a.get_data());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(add_ints)->RangeMultiplier(8)->Range(8, 1 << 18)->Complexity(benchmark::oN);

void add_strings(benchmark::State& state) {
  const string text("element");
  for (auto _ : state) {
    array<string> a;
    for (int i = 0; i < state.range(0); ++i) a.add(text);
    benchmark::DoNotOptimize(a.get_data());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(add_strings)->RangeMultiplier(8)->Range(8, 1 << 16)->Complexity(benchmark::oN);

void map_insert_sized(benchmark::State& state) {
  for (auto _ : state) {
    map<int, int, int, int> m(1000);
    m.init_hash_table(16384);
    for (int i = 0; i < state.range(0); ++i) m[i * 16] = i;
    benchmark::DoNotOptimize(m.get_count());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(map_insert_sized)->RangeMultiplier(8)->Range(8, 1 << 14)->Complexity(benchmark::oN);

}  // namespace
