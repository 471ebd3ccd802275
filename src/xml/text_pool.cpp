// The text slabs: 256 KiB, aligned to their size so that a record finds its slab by masking
// (large enough that the heap's gap in front of an aligned block costs little).
// Records are carved one after the other from the current slab and never reused one by one; a
// slab goes back to the system when its last record is given back (a parsed tree is dropped as
// a whole, so its slabs empty together).
#include "xml/text_pool.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "xml/pool_lock.h"

namespace xml::text_pool {

namespace {

#if defined(QUELM_SYSTEM_HEAP) && QUELM_SYSTEM_HEAP
// The sanitizer build wants every block from the system heap where it can watch it.
constexpr bool use_slabs = false;
#else
constexpr bool use_slabs = true;
#endif

constexpr std::size_t slab_size = 256 * 1024;

struct slab {
  uint32 used;  // bytes carved, header included
  int32 live;   // records handed out and not given back
};

constexpr std::size_t header = 16;
static_assert(sizeof(slab) <= header);
static_assert(longest_text + sizeof(record) + 1 <= (slab_size - header) / 4);

// Trivially destroyed: documents held by static objects give their texts back after exit begins.
pool_lock& lock() {
  static pool_lock m;
  return m;
}

slab* g_current = nullptr;

std::size_t record_bytes(std::size_t length) { return (sizeof(record) + length + 1 + 3) & ~std::size_t{3}; }

slab* slab_of(const record* r) {
  return reinterpret_cast<slab*>(reinterpret_cast<std::uintptr_t>(r) & ~(std::uintptr_t{slab_size} - 1));
}

record* fill(void* where, const char* text, std::size_t length) {
  auto* r = static_cast<record*>(where);
  r->length = static_cast<uint32>(length);
  char* chars = reinterpret_cast<char*>(r + 1);
  if (length != 0) std::memcpy(chars, text, length);
  chars[length] = '\0';
  return r;
}

}  // namespace

record* store(const char* text, std::size_t length) {
  if (length > longest_text) throw std::bad_alloc();
  const std::size_t bytes = record_bytes(length);
  if (!use_slabs) {
    void* block = std::malloc(bytes);
    if (block == nullptr) throw std::bad_alloc();
    return fill(block, text, length);
  }
  const std::lock_guard<pool_lock> guard(lock());
  if (g_current == nullptr || g_current->used + bytes > slab_size) {
    void* memory = std::aligned_alloc(slab_size, slab_size);
    if (memory == nullptr) throw std::bad_alloc();
    slab* old = g_current;
    g_current = new (memory) slab{static_cast<uint32>(header), 0};
    // A retired slab that nothing holds any more is not waited for.
    if (old != nullptr && old->live == 0) std::free(old);
  }
  void* where = reinterpret_cast<char*>(g_current) + g_current->used;
  g_current->used += static_cast<uint32>(bytes);
  ++g_current->live;
  return fill(where, text, length);
}

void release(const record* r) noexcept {
  if (r == nullptr) return;
  if (!use_slabs) {
    std::free(const_cast<record*>(r));
    return;
  }
  slab* s = slab_of(r);
  const std::lock_guard<pool_lock> guard(lock());
  if (--s->live != 0) return;
  if (s == g_current) s->used = static_cast<uint32>(header);  // empty: carved again from the start
  else std::free(s);
}

}  // namespace xml::text_pool
