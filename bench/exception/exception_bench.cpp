// Cost of a call-stack capture and of a thrown-and-caught framework exception (parse errors
// are thrown in normal flow, so both must stay cheap after the first symbol lookups).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "object_model/exception/call_stack.h"
#include "object_model/exception/exception.h"
#include "platform/debug/debug.h"

namespace {

// Discards debug output so the benchmark measures the exception, not the terminal.
void drop(void*, const char*, std::size_t) {}

void capture_text(benchmark::State& state) {
  for (auto _ : state) {
    char* text = call_stack::capture_text(3);
    benchmark::DoNotOptimize(text);
    std::free(text);
  }
}
BENCHMARK(capture_text);

void throw_and_catch_parsing_exception(benchmark::State& state) {
  const platform::debug_sink previous = platform::set_debug_sink({drop, nullptr});
  for (auto _ : state) {
    try {
      throw_parsing_exception("bench");
    } catch (parsing_exception& e) {
      benchmark::DoNotOptimize(&e);
    }
  }
  platform::set_debug_sink(previous);
}
BENCHMARK(throw_and_catch_parsing_exception);

// The same with the process's own sink, which is off unless ZELQ_DEBUG_OUTPUT names a target:
// the stack is then not formatted at all.
void throw_and_catch_parsing_exception_output_off(benchmark::State& state) {
  const platform::debug_sink previous = platform::set_debug_sink({});
  for (auto _ : state) {
    try {
      throw_parsing_exception("bench");
    } catch (parsing_exception& e) {
      benchmark::DoNotOptimize(&e);
    }
  }
  platform::set_debug_sink(previous);
}
BENCHMARK(throw_and_catch_parsing_exception_output_off);

}  // namespace
