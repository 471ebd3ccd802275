// Costs of line splitting over mixed line ends, the quick sort on ordered and shuffled input,
// and filling a sorted int array one value at a time.
#include <benchmark/benchmark.h>

#include <random>

#include "containers/sort.h"
#include "containers/sort_array.h"
#include "containers/string_array.h"

namespace {

int ascending(int a, int b) { return a > b ? 1 : (a < b ? -1 : 0); }

// Many LF line ends and one distant CR: each line must not search the whole rest for the CR.
void BM_AddLinesManyLfOneCr(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  string text;
  for (int i = 0; i < lines; ++i) text += "line\n";
  text += "\r";
  for (auto _ : state) {
    string_array<string, string> a;
    a.add_lines(text, false);
    benchmark::DoNotOptimize(a.get_size());
  }
  state.SetComplexityN(lines);
}
BENCHMARK(BM_AddLinesManyLfOneCr)->Range(1 << 8, 1 << 16)->Complexity();

void BM_QuickSortOrdered(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    numeric_array<int> v;
    for (int i = 0; i < n; ++i) v.add(i);
    quick_sort(ascending, v, nullptr, nullptr);
    benchmark::DoNotOptimize(v.get_data());
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_QuickSortOrdered)->Range(1 << 8, 1 << 16)->Complexity();

void BM_QuickSortShuffled(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::mt19937 random(1);
  numeric_array<int> input;
  for (int i = 0; i < n; ++i) input.add(static_cast<int>(random()));
  for (auto _ : state) {
    numeric_array<int> v(input);
    quick_sort(ascending, v, nullptr, nullptr);
    benchmark::DoNotOptimize(v.get_data());
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_QuickSortShuffled)->Range(1 << 8, 1 << 16)->Complexity();

void BM_SortArrayAdd(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    int_sort_array a;
    for (int i = 0; i < n; ++i) a.add((i * 7919) % n);
    benchmark::DoNotOptimize(a.get_data());
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_SortArrayAdd)->Range(1 << 6, 1 << 12)->Complexity();

}  // namespace
