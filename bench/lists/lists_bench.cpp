// The quick sort beside std::sort on random, nearly sorted, sorted and equal-key ints; line
// splitting over mixed line ends; filling a sorted int array one value at a time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "../paired_report.h"
#include "containers/sort.h"
#include "containers/sort_array.h"
#include "containers/string_array.h"

namespace {

// Times the library's quick sort, its line splitting and its sorted int array with Google
// Benchmark. Each sort row builds one input from a shape and a size, then restores it in a paused
// section before every timed sort. The companion rows move a second value along with each key,
// through a swap callback on our side and through pairs for std::sort. The last two benchmarks
// grow the input and fit a complexity curve to the times.
int ascending(int a, int b) { return a > b ? 1 : (a < b ? -1 : 0); }

enum shape { random_order, nearly_sorted, sorted_order, few_keys };

// The fixed seed makes a shape and size give the same values on every call, so our sort and
// std::sort get identical work. Except for few_keys, which draws from 0 to 7, the values are 0 to
// n - 1 without duplicates; sorted_order leaves them as filled. For nearly_sorted, n must be at
// least 1 because of the modulo, and n = 10000 makes 101 swaps.
std::vector<int> input_of(shape kind, int n) {
  std::mt19937 random(1);
  std::vector<int> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = kind == few_keys ? static_cast<int>(random() % 8) : i;
  if (kind == random_order) std::shuffle(v.begin(), v.end(), random);
  if (kind == nearly_sorted) {
    // One element in a hundred trades places with a random other.
    for (int k = 0; k < n / 100 + 1; ++k) std::swap(v[random() % v.size()], v[random() % v.size()]);
  }
  return v;
}

// The arrays live across iterations, so each timing is the sort alone.
void ours_sort(benchmark::State& state, shape kind) {
  const auto input = input_of(kind, static_cast<int>(state.range(0)));
  numeric_array<int> v(input.data(), input.data() + input.size());
  for (auto _ : state) {
    state.PauseTiming();
    // The sort works in place, so without this copy every iteration after the first would time
    // already sorted data.
    std::copy(input.begin(), input.end(), v.get_data());
    state.ResumeTiming();
    quick_sort(ascending, v, nullptr, nullptr);
    benchmark::DoNotOptimize(v.get_data());
  }
}
void std_sort(benchmark::State& state, shape kind) {
  const auto input = input_of(kind, static_cast<int>(state.range(0)));
  std::vector<int> v = input;
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(input.begin(), input.end(), v.begin());
    state.ResumeTiming();
    std::sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v.data());
  }
}
// With a swap callback, the exchanges move a companion array.
void ours_sort_companion(benchmark::State& state, shape kind) {
  const auto input = input_of(kind, static_cast<int>(state.range(0)));
  std::vector<int> companion(input.size());
  numeric_array<int> v(input.data(), input.data() + input.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(input.begin(), input.end(), v.get_data());
    state.ResumeTiming();
    // The callback gets the companion's address back as its void pointer, together with the two
    // indices to exchange. The companion holds only zeros and is never reset, since just the cost
    // of moving it counts.
    quick_sort(
        ascending, v,
        [](void* c, int i, int j) { std::swap((*static_cast<std::vector<int>*>(c))[static_cast<std::size_t>(i)],
                                              (*static_cast<std::vector<int>*>(c))[static_cast<std::size_t>(j)]); },
        &companion);
    benchmark::DoNotOptimize(v.get_data());
  }
}
void std_sort_pairs(benchmark::State& state, shape kind) {
  const auto input = input_of(kind, static_cast<int>(state.range(0)));
  std::vector<std::pair<int, int>> pairs(input.size());
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t i = 0; i < input.size(); ++i) pairs[i] = {input[i], static_cast<int>(i)};
    state.ResumeTiming();
    // Only the key is compared; the index in second travels with it, which is the counterpart of
    // the companion array.
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    benchmark::DoNotOptimize(pairs.data());
  }
}

// Each row of ours is followed by its std::sort peer with the same sizes and the same name after
// the slash; change both together.
BENCHMARK_CAPTURE(ours_sort, random, random_order)->Name("ours/sort_random")->Arg(10000)->Arg(100000);
BENCHMARK_CAPTURE(std_sort, random, random_order)->Name("std::sort/sort_random")->Arg(10000)->Arg(100000);
BENCHMARK_CAPTURE(ours_sort, nearly, nearly_sorted)->Name("ours/sort_nearly_sorted")->Arg(10000)->Arg(20000)->Arg(100000);
BENCHMARK_CAPTURE(std_sort, nearly, nearly_sorted)->Name("std::sort/sort_nearly_sorted")->Arg(10000)->Arg(20000)->Arg(100000);
BENCHMARK_CAPTURE(ours_sort, sorted, sorted_order)->Name("ours/sort_sorted")->Arg(100000);
BENCHMARK_CAPTURE(std_sort, sorted, sorted_order)->Name("std::sort/sort_sorted")->Arg(100000);
BENCHMARK_CAPTURE(ours_sort, few, few_keys)->Name("ours/sort_eight_keys")->Arg(100000);
BENCHMARK_CAPTURE(std_sort, few, few_keys)->Name("std::sort/sort_eight_keys")->Arg(100000);
BENCHMARK_CAPTURE(ours_sort_companion, random, random_order)->Name("ours/sort_with_companion_random")->Arg(100000);
BENCHMARK_CAPTURE(std_sort_pairs, random, random_order)->Name("std::sort/sort_with_companion_random")->Arg(100000);
BENCHMARK_CAPTURE(ours_sort_companion, nearly, nearly_sorted)->Name("ours/sort_with_companion_nearly_sorted")->Arg(20000);
BENCHMARK_CAPTURE(std_sort_pairs, nearly, nearly_sorted)->Name("std::sort/sort_with_companion_nearly_sorted")->Arg(20000);

// Many LF line ends and one distant CR: each line must not search the whole rest for the CR.
void BM_AddLinesManyLfOneCr(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  string text;
  // At 65536 lines the text has 327681 characters. Searching from each line to the final CR would
  // visit about 10.7 billion, so such a search shows up as quadratic growth in the fit.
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

void BM_SortArrayAdd(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    int_sort_array a;
    // The multiplier is odd and the registered sizes are powers of two, so each value from 0 to n
    // - 1 arrives exactly once, out of order: n = 64 gives 0, 47, 30, 13 and so on.
    for (int i = 0; i < n; ++i) a.add((i * 7919) % n);
    benchmark::DoNotOptimize(a.get_data());
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_SortArrayAdd)->Range(1 << 6, 1 << 12)->Complexity();

}  // namespace
