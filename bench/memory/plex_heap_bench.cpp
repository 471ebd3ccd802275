// Framework block allocation through the plex heap against the C allocator, and buffer appends.
#include "object_model/memory/allocation.h"
#include "object_model/memory/memory.h"
#include "object_model/memory/plex_heap.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

void framework_alloc_free(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    void* p = memory_alloc_unaligned(size);
    benchmark::DoNotOptimize(p);
    memory_free(p);
  }
}
BENCHMARK(framework_alloc_free)->Arg(16)->Arg(100)->Arg(1000)->Arg(100000)->ThreadRange(1, 4);

void c_calloc_free(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    void* p = std::calloc(1, size);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}
BENCHMARK(c_calloc_free)->Arg(16)->Arg(100)->Arg(1000)->Arg(100000)->ThreadRange(1, 4);

// Many live blocks: chunk refills and free-list reuse.
void framework_many_blocks(benchmark::State& state) {
  std::vector<void*> blocks(10000);
  for (auto _ : state) {
    for (auto& block : blocks) block = memory_alloc_unaligned(48);
    for (auto* block : blocks) memory_free(block);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}
BENCHMARK(framework_many_blocks);

void plex_class_direct(benchmark::State& state) {
  plex_heap_alloc_array& heap = *plex_heap_array_ensure();
  for (auto _ : state) {
    void* p = heap.alloc(64);
    benchmark::DoNotOptimize(p);
    heap.free(p, 64);
  }
}
BENCHMARK(plex_class_direct);

void buffer_small_appends(benchmark::State& state) {
  const char piece[17] = "0123456789abcdef";
  for (auto _ : state) {
    memory m;
    for (int i = 0; i < 4096; ++i) m.append(piece, 16);
    benchmark::DoNotOptimize(m.get_data());
  }
  state.SetBytesProcessed(state.iterations() * 4096 * 16);
}
BENCHMARK(buffer_small_appends);

}  // namespace
