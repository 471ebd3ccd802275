// The node slabs: 1 MiB, aligned to their size so that a block finds its slab by masking. An
// aligned block costs the heap a gap in front of it, of which it touches a page or two; at this
// size that is well under one per cent (at 64 KiB it was a tenth of a large tree).
#include "xml/node_pool.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include "xml/pool_lock.h"

namespace xml::node_pool {

namespace {

#if defined(QUELM_SYSTEM_HEAP) && QUELM_SYSTEM_HEAP
constexpr bool use_slabs = false;
#else
constexpr bool use_slabs = true;
#endif

constexpr std::size_t slab_size = 1024 * 1024;

struct slab {
  slab* prev;
  slab* next;
  void* free_list;    // blocks given back, each holding the next one's address
  std::size_t block;  // bytes per block
  int32_t live;       // blocks handed out
  int32_t carved;     // blocks taken from the untouched tail so far
  int32_t capacity;   // blocks the slab holds
};

constexpr std::size_t header = (sizeof(slab) + 15) & ~std::size_t{15};

// Trivially destroyed: documents held by static objects give their nodes back after exit begins.
pool_lock& lock() {
  static pool_lock m;
  return m;
}

// Slabs with room, the most recently used first; a full slab is on no list.
slab* g_partial = nullptr;

void unlink(slab* s) {
  if (s->prev != nullptr) s->prev->next = s->next;
  else g_partial = s->next;
  if (s->next != nullptr) s->next->prev = s->prev;
  s->prev = s->next = nullptr;
}

void push_front(slab* s) {
  s->prev = nullptr;
  s->next = g_partial;
  if (g_partial != nullptr) g_partial->prev = s;
  g_partial = s;
}

slab* new_slab(std::size_t block) {
  void* memory = std::aligned_alloc(slab_size, slab_size);
  if (memory == nullptr) return nullptr;
  auto* s = static_cast<slab*>(memory);
  *s = slab{nullptr, nullptr, nullptr, block, 0, 0, static_cast<int32_t>((slab_size - header) / block)};
  return s;
}

bool full(const slab* s) { return s->free_list == nullptr && s->carved == s->capacity; }

}  // namespace

bool enabled() { return use_slabs; }

void* allocate(std::size_t size, std::size_t block_size) {
  if (!use_slabs || size != block_size || block_size < sizeof(void*) || block_size > (slab_size - header) / 4)
    return nullptr;
  const std::lock_guard<pool_lock> guard(lock());
  slab* s = g_partial;
  while (s != nullptr && s->block != block_size) s = s->next;
  if (s == nullptr) {
    s = new_slab(block_size);
    if (s == nullptr) throw std::bad_alloc();
    push_front(s);
  }
  void* block;
  if (s->free_list != nullptr) {
    block = s->free_list;
    s->free_list = *static_cast<void**>(block);
  } else {
    block = reinterpret_cast<char*>(s) + header + static_cast<std::size_t>(s->carved) * block_size;
    ++s->carved;
  }
  ++s->live;
  if (full(s)) unlink(s);
  return block;
}

void release(void* block) noexcept {
  if (block == nullptr) return;
  auto* s = reinterpret_cast<slab*>(reinterpret_cast<std::uintptr_t>(block) & ~(std::uintptr_t{slab_size} - 1));
  const std::lock_guard<pool_lock> guard(lock());
  const bool was_full = full(s);
  *static_cast<void**>(block) = s->free_list;
  s->free_list = block;
  --s->live;
  if (s->live == 0 && !(g_partial == s && s->next == nullptr)) {
    // Empty: back to the system, unless it is the only slab with room (a document built and
    // dropped in a loop would otherwise take and free a slab every time).
    if (!was_full) unlink(s);
    std::free(s);
    return;
  }
  if (was_full) push_front(s);
}

}  // namespace xml::node_pool
