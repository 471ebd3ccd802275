// Thread arenas.
#include "object_model/memory/thread_arena.h"

#include "object_model/memory/allocation.h"
#include "object_model/memory/plex_heap.h"
#include "platform/kernel/kernel.h"

#include <cstdint>
#include <mutex>
#include <new>

namespace {

std::atomic<thread_arena*> g_arenas[thread_arena_limit];

// The slot that names each thread's arena; a value of 0 (never set) is arena 0.
DWORD arena_slot() {
  static const DWORD slot = TlsAlloc();
  return slot;
}

thread_arena* make_arena(int index) {
  if (thread_arena* existing = g_arenas[index].load(std::memory_order_acquire)) return existing;
  static std::mutex creation;
  std::lock_guard guard(creation);
  if (thread_arena* existing = g_arenas[index].load(std::memory_order_acquire)) return existing;
  const std::size_t bytes = thread_arena_block_size + sizeof(thread_arena);
  // Above the largest class, so fresh zeroed pages of the system heap.
  void* raw = system_heap_alloc_zeroed(bytes);
  const auto boundary = (reinterpret_cast<std::uintptr_t>(raw) + (1u << 20) - 1) & ~std::uintptr_t{(1u << 20) - 1};
  auto* arena = ::new (reinterpret_cast<void*>(boundary)) thread_arena{raw, thread_arena_block_size, thread_arena_usable_size, 0};
  g_arenas[index].store(arena, std::memory_order_release);
  g_thread_arena_count.fetch_add(1, std::memory_order_release);
  return arena;
}

}  // namespace

std::atomic<int> g_thread_arena_count{0};

void thread_arena_init() { thread_arena_select(0); }

bool thread_arena_select(int index) {
  if (index < 0 || index >= thread_arena_limit) return false;
  make_arena(index);
  TlsSetValue(arena_slot(), reinterpret_cast<LPVOID>(static_cast<std::intptr_t>(index)));
  return true;
}

thread_arena* thread_arena_at(int index) {
  if (index < 0 || index >= thread_arena_limit) return nullptr;
  return g_arenas[index].load(std::memory_order_acquire);
}

void* thread_arena_alloc(std::size_t n) {
  // Rounded to 16 so that every pointer keeps the alignment of the data area.
  const std::size_t rounded = n > SIZE_MAX - 15 ? SIZE_MAX : (n + 15) & ~std::size_t{15};
  const auto index = static_cast<int>(reinterpret_cast<std::intptr_t>(TlsGetValue(arena_slot())));
  if (thread_arena* arena = thread_arena_at(index); arena != nullptr && rounded < arena->usable_size) {
    const uint64 start = arena->used.fetch_add(rounded, std::memory_order_relaxed);
    if (start + rounded < arena->usable_size) return arena->data() + start;
    // Full: leave the count past the end so later requests go straight to the fallback.
  }
  return memory_alloc_unaligned(n);
}


thread_arena* thread_arena_of(const void* p) {
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  for (int i = 0; i < thread_arena_limit; ++i) {
    thread_arena* arena = g_arenas[i].load(std::memory_order_acquire);
    if (arena == nullptr) continue;
    const auto data = reinterpret_cast<std::uintptr_t>(arena->data());
    if (address >= data && address < data + arena->usable_size) return arena;
  }
  return nullptr;
}
