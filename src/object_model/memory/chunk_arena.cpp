// chunk_arena: blocks of one structure cut from shared chunks, each freed on its own.
#include "object_model/memory/chunk_arena.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "object_model/exception/exception.h"
#include "object_model/memory/allocation.h"
#include "object_model/memory/plex_heap.h"

#ifdef SKIPLETS_ASAN_CHUNKS
#include <sanitizer/asan_interface.h>
#endif

namespace {

// What a chunk counts on top of its blocks while the arena still cuts from it.
constexpr std::int64_t filling = std::int64_t{1} << 62;
// Chunks are bare elements of the framework heap's size classes, not zeroed: each block is
// zeroed as it is cut, where it is about to be written anyway. The first chunk is sized for the
// structure, the later ones take the largest size. Over the system heap (the sanitizer build)
// chunks are framework blocks, which the sanitizer watches.
constexpr std::size_t smallest_chunk = 1024;
constexpr std::size_t largest_chunk = 64 * 1024;
#if defined(QUELM_SYSTEM_HEAP) && QUELM_SYSTEM_HEAP
constexpr bool bare_chunks = false;
#else
constexpr bool bare_chunks = true;
#endif

void* new_chunk_block(std::size_t bytes) {
  if (!bare_chunks) return memory_alloc_unaligned(bytes);
  bool zero = false;
  return plex_heap_array_ensure()->alloc_unzeroed(bytes, zero);
}

void free_chunk_block(void* block, std::size_t bytes) noexcept {
  if (bare_chunks)
    plex_heap_free(block, bytes);
  else
    memory_free(block);
}
// The string reader takes sixteen bytes at a short text's characters: a chunk keeps that many
// bytes above its topmost text (texts are cut downwards, so each other text has texts above it).
constexpr std::size_t text_slack = 16;

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) & ~(to - 1); }

void poison(const void* p, std::size_t n) noexcept {
#ifdef SKIPLETS_ASAN_CHUNKS
  ASAN_POISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}

}  // namespace

void chunk_arena::unpoison(const void* p, std::size_t n) noexcept {
#ifdef SKIPLETS_ASAN_CHUNKS
  ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}

chunk_arena::chunk_arena(std::size_t expected) noexcept {
  // The class that holds the structure's bytes, within the chunk sizes.
  m_first = std::bit_ceil(std::clamp(expected, smallest_chunk, largest_chunk));
}

chunk_arena::~chunk_arena() { retire(); }

void chunk_arena::start_chunk(std::size_t need) {
  retire();
  const std::size_t bytes = m_first > 0 ? m_first : largest_chunk;
  const std::size_t size = std::max(bytes, need + sizeof(chunk) + text_slack);
  auto* c = static_cast<chunk*>(new_chunk_block(size));
  if (c == nullptr) throw memory_exception(get_thread_app());
  ::new (&c->live) std::atomic<std::int64_t>(filling);
  c->bytes = size;
  m_chunk = c;
  // Blocks from here up, each 16-byte aligned; texts from m_end down.
  m_next = reinterpret_cast<char*>(round_up(reinterpret_cast<std::uintptr_t>(c + 1), 16));
  m_end = reinterpret_cast<char*>(c) + size - text_slack;
  m_given = 0;
  // After the first chunk, the rest are of the largest size.
  m_first = 0;
  poison(m_next, static_cast<std::size_t>(m_end - m_next));
}

void chunk_arena::retire() noexcept {
  chunk* c = m_chunk;
  if (c == nullptr) return;
  m_chunk = nullptr;
  m_next = m_end = nullptr;
  const std::int64_t change = m_given - filling;
  if (c->live.fetch_add(change, std::memory_order_acq_rel) + change == 0) free_chunk(c);
}

void* chunk_arena::alloc_slow(std::size_t size) {
  if (size > largest_shared) return memory_alloc(size);
  const std::size_t need = sizeof(memory_chunk_block_header) + round_up(size == 0 ? 1 : size, 16) + gap;
  char* at = m_next;
  if (m_chunk == nullptr || static_cast<std::size_t>(m_end - at) < need) {
    start_chunk(need);
    at = m_next;
  }
  m_next = at + need;
  ++m_given;
  unpoison(at, need - gap);
  void* user = memory_place_chunk_block(at, size, m_chunk);
  std::memset(user, 0, size);
  return user;
}

void* chunk_arena::alloc_text_slow(std::size_t bytes, int32& offset) {
  if (bytes > largest_shared) return nullptr;
  const std::size_t need = round_up(bytes, 8) + gap;
  if (m_chunk == nullptr || static_cast<std::size_t>(m_end - m_next) < need) start_chunk(need);
  m_end -= need;
  char* at = m_end;
  ++m_given;
  unpoison(at, need - gap);
  offset = static_cast<int32>(at - reinterpret_cast<char*>(m_chunk));
  return at;
}

void chunk_arena::release_share(chunk* c) noexcept {
  if (c->live.fetch_sub(1, std::memory_order_acq_rel) == 1) free_chunk(c);
}

void chunk_arena::free_chunk(chunk* c) noexcept {
  unpoison(c, static_cast<std::size_t>(c->bytes));
  const std::size_t bytes = c->bytes;
  c->live.~atomic();
  free_chunk_block(c, bytes);
}
