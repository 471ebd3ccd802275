// Thread arenas: 1 MB bump areas in front of the plex heap, chosen per thread by a thread-local
// slot; their space comes back only with the whole arena.
#pragma once

#include "object_model/types.h"

#include <atomic>
#include <cstddef>

// The header at the 1 MB boundary inside an arena's block; the data area follows it.
struct thread_arena {
  void* raw_block;                 // the plex-heap block the arena lives in
  uint64 block_size;               // 2 MB
  uint64 usable_size;              // 1 MB less this header
  std::atomic<uint64> used;        // bytes handed out; bumped atomically, so threads may share
  char* data() { return reinterpret_cast<char*>(this + 1); }
};
static_assert(sizeof(thread_arena) == 32, "the data area keeps 16-byte alignment");

inline constexpr std::size_t thread_arena_block_size = 2u << 20;
inline constexpr std::size_t thread_arena_usable_size = (1u << 20) - sizeof(thread_arena);
inline constexpr int thread_arena_limit = 64;

// Creates arena 0 when it is absent and selects it for the calling thread (every thread starts
// with slot value 0, so all threads share arena 0 unless they select another).
void thread_arena_init();
// Makes arena `index` exist and selects it for the calling thread; false for an index outside
// 0 .. thread_arena_limit - 1.
bool thread_arena_select(int index);
// n bytes (rounded up to 16), zero, 16-byte aligned: from the calling thread's arena while it
// has room, else a framework block (memory_alloc_unaligned). Never null; throws memory_exception.
void* thread_arena_alloc(std::size_t n);
// The arena whose data area holds p, or null. Freeing such a pointer does nothing.
thread_arena* thread_arena_of(const void* p);
// True once any arena exists (a cheap test in front of thread_arena_of).
extern std::atomic<int> g_thread_arena_count;
inline bool thread_arenas_exist() { return g_thread_arena_count.load(std::memory_order_acquire) != 0; }
// The arena at an index, or null.
thread_arena* thread_arena_at(int index);
