// Costs of interning and comparing ids, and of a factory round trip (create, hold, release).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "containers/smart_pointer.h"
#include "object_model/factory.h"
#include "text/id.h"

namespace {

// The object is a virtual base, so the most derived class constructs it: a class derived from this
// one would have to pass the application to object itself.
struct bench_object : virtual object {
  explicit bench_object(quelm::application* app) : object(app) {}
  int payload[4] = {};
};

void intern_existing(benchmark::State& state) {
  std::vector<std::string> texts;
  for (int i = 0; i < 4096; ++i) texts.push_back("bench-text-" + std::to_string(i));
  // Creates every id once before timing, so the loop below meets only texts that were seen before.
  for (const auto& text : texts) id(text.c_str());
  std::size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index without a division and needs a power of two: 4096 & 4095 is 0
    // again.
    benchmark::DoNotOptimize(id(texts[i++ & 4095].c_str()));
  }
}
BENCHMARK(intern_existing);

void compare_and_hash(benchmark::State& state) {
  const id a("bench-compare-a");
  const id b("bench-compare-b");
  for (auto _ : state) {
    benchmark::DoNotOptimize(a == b);
    benchmark::DoNotOptimize(a.hash());
  }
}
BENCHMARK(compare_and_hash);

void factory_round_trip(benchmark::State& state) {
  // Done ahead of the loop, so registration stays out of the measured time.
  default_factory().set_creatable<bench_object>();
  bench_object context(nullptr);
  for (auto _ : state) {
    smart_pointer<bench_object> made(alloc_from, &context);
    benchmark::DoNotOptimize(made.get());
  }
}
BENCHMARK(factory_round_trip);

}  // namespace
