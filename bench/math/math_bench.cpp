// Benchmarks of the math department's per-character draws and of double-to-text.
#include <benchmark/benchmark.h>

#include "text/parse/number_digits.h"
#include "values/math.h"

// Times single calls: an integer and a double draw from one math object kept across iterations,
// and two conversions of doubles to digits in stack buffers.
static void random_int64_draw(benchmark::State& state) {
  math::math m;
  for (auto _ : state) benchmark::DoNotOptimize(m.random_int64(0, 20));
}
BENCHMARK(random_int64_draw);

static void random_double_draw(benchmark::State& state) {
  math::math m;
  for (auto _ : state) benchmark::DoNotOptimize(m.random_double(0.0, 1.0));
}
BENCHMARK(random_double_draw);

static void general_text(benchmark::State& state) {
  char buffer[gcvt_text_buffer_size];
  double v = 1.0 / 3;
  for (auto _ : state) {
    benchmark::DoNotOptimize(gcvt_text(v, 15, buffer));
    // The value changes on each pass, 0.33333 then 0.33337, so the timing does not rest on one
    // number.
    v *= 1.0001;
  }
}
BENCHMARK(general_text);

static void large_value_digits(benchmark::State& state) {
  char buffer[number_digits_buffer_size];
  int p = 0, neg = 0;
  // Written out, 2e300 has 301 digits, of which 15 are requested.
  for (auto _ : state) benchmark::DoNotOptimize(number_to_digits(2e300, 15, digits_mode::significant, &p, &neg, buffer));
}
BENCHMARK(large_value_digits);
