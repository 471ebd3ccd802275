// Framework blocks (plex heap, thread caches, large blocks) beside glibc malloc and calloc, and
// buffer appends.
#include "object_model/memory/allocation.h"
#include "object_model/memory/memory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "../paired_report.h"

namespace {

// One block alloc + free per iteration; the sizes step through the small classes the way a
// program's mix does.
constexpr std::size_t small_sizes[] = {16, 24, 40, 64, 100, 128, 200, 256};

template <class ALLOC, class FREE>
void alloc_free(benchmark::State& state, ALLOC alloc, FREE release) {
  std::size_t i = 0;
  for (auto _ : state) {
    void* p = alloc(small_sizes[i++ & 7]);
    benchmark::DoNotOptimize(p);
    release(p);
  }
}

void ours_alloc_free(benchmark::State& state) {
  alloc_free(state, [](std::size_t n) { return memory_alloc_unaligned(n); }, [](void* p) { memory_free(p); });
}
void malloc_alloc_free(benchmark::State& state) {
  alloc_free(state, [](std::size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}
void calloc_alloc_free(benchmark::State& state) {
  alloc_free(state, [](std::size_t n) { return std::calloc(1, n); }, [](void* p) { std::free(p); });
}
// One size again and again: the pattern of a loop that makes and drops one temporary.
template <class ALLOC, class FREE>
void alloc_free_one_size(benchmark::State& state, ALLOC alloc, FREE release) {
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    void* p = alloc(size);
    benchmark::DoNotOptimize(p);
    release(p);
  }
}
void ours_alloc_free_one_size(benchmark::State& state) {
  alloc_free_one_size(state, [](std::size_t n) { return memory_alloc(n); }, [](void* p) { memory_free(p); });
}
void malloc_alloc_free_one_size(benchmark::State& state) {
  alloc_free_one_size(state, [](std::size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}
void calloc_alloc_free_one_size(benchmark::State& state) {
  alloc_free_one_size(state, [](std::size_t n) { return std::calloc(1, n); }, [](void* p) { std::free(p); });
}
// Size by size, ours beside its peers, so that the runs of one row lie close together in time
// (--benchmark_enable_random_interleaving with repetitions mixes them further).
const bool one_size_rows = [] {
  for (const int size : {16, 64, 256}) {
    benchmark::RegisterBenchmark("ours/alloc_free", ours_alloc_free_one_size)->Arg(size)->Threads(1)->Threads(4)->UseRealTime();
    benchmark::RegisterBenchmark("malloc/alloc_free", malloc_alloc_free_one_size)->Arg(size)->Threads(1)->Threads(4)->UseRealTime();
    benchmark::RegisterBenchmark("calloc/alloc_free", calloc_alloc_free_one_size)->Arg(size)->Threads(1)->Threads(4)->UseRealTime();
  }
  return true;
}();

BENCHMARK(ours_alloc_free)->Name("ours/alloc_free_16_256")->ThreadRange(1, 4)->UseRealTime();
BENCHMARK(malloc_alloc_free)->Name("malloc/alloc_free_16_256")->ThreadRange(1, 4)->UseRealTime();
BENCHMARK(calloc_alloc_free)->Name("calloc/alloc_free_16_256")->ThreadRange(1, 4)->UseRealTime();

// Many live blocks: 10000 blocks of one size made, then all freed.
template <class ALLOC, class FREE>
void many_blocks(benchmark::State& state, ALLOC alloc, FREE release) {
  std::vector<void*> blocks(10000);
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    for (auto& block : blocks) block = alloc(size);
    for (auto* block : blocks) release(block);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}
void ours_many(benchmark::State& state) {
  many_blocks(state, [](std::size_t n) { return memory_alloc_unaligned(n); }, [](void* p) { memory_free(p); });
}
void calloc_many(benchmark::State& state) {
  many_blocks(state, [](std::size_t n) { return std::calloc(1, n); }, [](void* p) { std::free(p); });
}
void malloc_many(benchmark::State& state) {
  many_blocks(state, [](std::size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}
BENCHMARK(ours_many)->Name("ours/many_live_blocks")->Arg(48)->Arg(4000)->ThreadRange(1, 4)->UseRealTime();
BENCHMARK(malloc_many)->Name("malloc/many_live_blocks")->Arg(48)->Arg(4000)->ThreadRange(1, 4)->UseRealTime();
BENCHMARK(calloc_many)->Name("calloc/many_live_blocks")->Arg(48)->Arg(4000)->ThreadRange(1, 4)->UseRealTime();

// A large zeroed block, touched at one byte per page.
template <class ALLOC, class FREE>
void large_block(benchmark::State& state, ALLOC alloc, FREE release) {
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    auto* p = static_cast<char*>(alloc(size));
    for (std::size_t i = 0; i < size; i += 4096) p[i] = 1;
    benchmark::DoNotOptimize(p);
    release(p);
  }
}
void ours_large(benchmark::State& state) {
  large_block(state, [](std::size_t n) { return memory_alloc(n); }, [](void* p) { memory_free(p); });
}
void calloc_large(benchmark::State& state) {
  large_block(state, [](std::size_t n) { return std::calloc(1, n); }, [](void* p) { std::free(p); });
}
void ours_calloc_large(benchmark::State& state) {
  large_block(state, [](std::size_t n) { return memory_calloc(1, n); }, [](void* p) { memory_free(p); });
}
BENCHMARK(ours_large)->Name("ours/large_zeroed_block")->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(ours_calloc_large)->Name("ours/large_calloc_block")->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(calloc_large)->Name("calloc/large_zeroed_block")->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(calloc_large)->Name("calloc/large_calloc_block")->Arg(1 << 20)->Arg(16 << 20);

// A block grown 4 KB at a time to 8 MB.
template <class REALLOC, class FREE>
void grow_block(benchmark::State& state, REALLOC grow, FREE release) {
  for (auto _ : state) {
    void* p = nullptr;
    for (std::size_t n = 4096; n <= (8u << 20); n += 4096) {
      p = grow(p, n);
      static_cast<char*>(p)[n - 1] = 1;
    }
    benchmark::DoNotOptimize(p);
    release(p);
  }
}
void ours_grow(benchmark::State& state) {
  grow_block(state, [](void* p, std::size_t n) { return memory_realloc(p, n); }, [](void* p) { memory_free(p); });
}
void realloc_grow(benchmark::State& state) {
  grow_block(state, [](void* p, std::size_t n) { return std::realloc(p, n); }, [](void* p) { std::free(p); });
}
// memory_realloc hands out the grown bytes zeroed; realloc does not, so the like-for-like peer
// clears them after each step.
void realloc_zeroed_grow(benchmark::State& state) {
  grow_block(state,
             [](void* p, std::size_t n) {
               void* grown = std::realloc(p, n);
               std::memset(static_cast<char*>(grown) + n - 4096, 0, 4096);
               return grown;
             },
             [](void* p) { std::free(p); });
}
BENCHMARK(ours_grow)->Name("ours/grow_block_to_8MB");
BENCHMARK(realloc_zeroed_grow)->Name("realloc+memset/grow_block_to_8MB");
BENCHMARK(realloc_grow)->Name("realloc/grow_block_to_8MB");

// A buffer grown by 4 KiB appends to 32 MiB, as a decompressor fills a memory file; the peer is
// a byte vector growing the same way.
void ours_buffer_grown(benchmark::State& state) {
  static const std::vector<char> piece(4096, 'x');
  const auto total = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    memory m;
    for (std::size_t n = 0; n < total; n += piece.size()) m.append(piece.data(), static_cast<uint32>(piece.size()));
    benchmark::DoNotOptimize(m.get_data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
void vector_buffer_grown(benchmark::State& state) {
  static const std::vector<char> piece(4096, 'x');
  const auto total = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    std::vector<char> m;
    for (std::size_t n = 0; n < total; n += piece.size()) m.insert(m.end(), piece.begin(), piece.end());
    benchmark::DoNotOptimize(m.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ours_buffer_grown)->Name("ours/buffer_grown_4KiB_steps")->Arg(32 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(vector_buffer_grown)->Name("std::vector/buffer_grown_4KiB_steps")->Arg(32 << 20)->Unit(benchmark::kMillisecond);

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
