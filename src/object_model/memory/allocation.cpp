// Framework blocks over the plex heap, or over the system heap when QUELM_SYSTEM_HEAP is set.
#include "object_model/memory/allocation.h"

#include "object_model/exception/exception.h"
#include "object_model/memory/chunk_arena.h"
#include "object_model/memory/plex_heap.h"
#include "object_model/memory/thread_arena.h"
#include "object_model/module.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define SKIPLETS_ASAN_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SKIPLETS_ASAN_BLOCKS 1
#endif
#endif
#ifdef SKIPLETS_ASAN_BLOCKS
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr uint64 block_magic = 0x6B636F6C426C6D51ull;  // "QmlBlock"
constexpr std::size_t header_size = sizeof(memory_block_header);

#if defined(QUELM_SYSTEM_HEAP) && QUELM_SYSTEM_HEAP
constexpr bool use_system_heap = true;
#else
constexpr bool use_system_heap = false;
#endif

memory_block_header* header_of(void* user) {
  return reinterpret_cast<memory_block_header*>(static_cast<char*>(user) - header_size);
}

bool is_aligned_kind(uint32 kind) { return kind == memory_kind_aligned || kind == memory_kind_aligned_second; }
bool is_unaligned_kind(uint32 kind) { return kind == memory_kind_unaligned || kind == memory_kind_realloc; }
bool is_system_kind(uint32 kind) {
  return kind == memory_kind_system_aligned || kind == memory_kind_system_aligned_second;
}

[[noreturn, gnu::cold, gnu::noinline]] void throw_size_overflow() { throw memory_exception(get_thread_app()); }

inline std::size_t with_overhead(std::size_t size, std::size_t overhead) {
  if (size > SIZE_MAX - overhead) [[unlikely]] throw_size_overflow();
  return size + overhead;
}

// The first multiple of 16 at or after block + header.
std::size_t aligned_offset(void* block) {
  const auto start = reinterpret_cast<std::uintptr_t>(block) + header_size;
  return static_cast<std::size_t>(((start + 15) & ~std::uintptr_t{15}) - reinterpret_cast<std::uintptr_t>(block));
}

void* place(void* block, std::size_t offset, uint32 kind, std::size_t size) {
  void* user = static_cast<char*>(block) + offset;
  memory_block_header* header = header_of(user);
  header->offset = static_cast<int32>(offset);
  header->kind = kind;
  header->size = size;
  header->magic = block_magic;
  return user;
}

void* system_aligned(std::size_t size, uint32 kind) {
  const std::size_t total = with_overhead(size, memory_aligned_overhead);
  void* block = system_heap_alloc_zeroed(total);
  return place(block, aligned_offset(block), kind, size);
}

// A zeroed block of total bytes: a plex element, or above the classes fresh pages of the
// system heap.
void* plex_block(std::size_t total) {
  if (total > plex_largest_class) return system_heap_alloc_zeroed(total);
  return plex_heap_array_ensure()->alloc(total);
}

// Only the caller's bytes need zeroing: the header is written over, and nothing reads the spare
// bytes around it.
void* zeroed_user(void* user, std::size_t size, bool zero) {
  if (!zero) std::memset(user, 0, size);
  return user;
}

[[gnu::noinline]] void* aligned_from_array(std::size_t size, uint32 plex_kind) {
  bool zero = false;
  void* block = plex_heap_array_ensure()->alloc_unzeroed(with_overhead(size, memory_aligned_overhead), zero);
  return zeroed_user(place(block, aligned_offset(block), plex_kind, size), size, zero);
}

[[gnu::noinline]] void* unaligned_from_array(std::size_t size, uint32 kind) {
  bool zero = false;
  void* block = plex_heap_array_ensure()->alloc_unzeroed(with_overhead(size, memory_unaligned_overhead), zero);
  return zeroed_user(place(block, header_size, kind, size), size, zero);
}

// The class of a small block's total, for sizes whose total stays within the small classes.
inline int small_class(std::size_t total) { return plex_small_classes.index[(total + 7) >> 3]; }

// A small block straight off the calling thread's list of its class: everything else (an empty
// list, a large block, the first block of a thread) takes the array's paths.
inline void* aligned(std::size_t size, uint32 plex_kind, uint32 system_kind) {
  if (use_system_heap) return system_aligned(size, system_kind);
  if (size <= plex_small_class_limit - memory_aligned_overhead) [[likely]] {
    bool fresh = false;
    if (void* block = plex_cache_take(small_class(size + memory_aligned_overhead), fresh)) [[likely]] {
      void* user = place(block, aligned_offset(block), plex_kind, size);
      return fresh ? user : std::memset(user, 0, size);
    }
  }
  return aligned_from_array(size, plex_kind);
}

inline void* unaligned(std::size_t size, uint32 kind) {
  if (use_system_heap) return system_aligned(size, memory_kind_system_aligned);
  if (size <= plex_small_class_limit - memory_unaligned_overhead) [[likely]] {
    bool fresh = false;
    if (void* block = plex_cache_take(small_class(size + memory_unaligned_overhead), fresh)) [[likely]] {
      void* user = place(block, header_size, kind, size);
      return fresh ? user : std::memset(user, 0, size);
    }
  }
  return unaligned_from_array(size, kind);
}

inline void release_plex_block(void* block, std::size_t total) noexcept {
  plex_heap_alloc_array* array = plex_heap_array();
  if (total > plex_largest_class || array == nullptr)
    system_heap_free(block);
  else
    array->free(block, total);
}

// A system-heap block regrown in place or moved by the heap; the bytes it gains come zeroed,
// only the spare bytes of the old block (which a shrink may have left dirty) are cleared here.
void* regrow_system_block(void* block, std::size_t old_offset, std::size_t old_size, std::size_t old_total,
                          std::size_t size, std::size_t total, uint32 kind, bool aligned_kind) {
  void* moved = system_heap_realloc_zeroed(block, total);
  if (moved == nullptr) return nullptr;  // the old block is intact
  const std::size_t new_offset = aligned_kind ? aligned_offset(moved) : header_size;
  if (new_offset != old_offset) {
    std::memmove(static_cast<char*>(moved) + new_offset, static_cast<char*>(moved) + old_offset,
                 old_size < size ? old_size : size);
  }
  void* user = place(moved, new_offset, kind, size);
  if (size > old_size) {
    // In place only the old spare bytes can be dirty; a moved text leaves everything past it so.
    std::size_t end = size;
    if (new_offset == old_offset) end = std::min(size, old_total > new_offset ? old_total - new_offset : 0);
    if (end > old_size) std::memset(static_cast<char*>(user) + old_size, 0, end - old_size);
  }
  return user;
}

}  // namespace

namespace {
memory_chunk_block_header* chunk_header_of(void* user) {
  return reinterpret_cast<memory_chunk_block_header*>(static_cast<char*>(user) - sizeof(memory_chunk_block_header));
}

// The full header of a block that is not arena space and not of a chunk.
const memory_block_header* framework_header(const void* block) {
  if (reinterpret_cast<std::uintptr_t>(block) < 1024) return nullptr;
  const memory_block_header* header = header_of(const_cast<void*>(block));
  if (header->magic != block_magic) return nullptr;
  const uint32 kind = header->kind;
  if (!is_aligned_kind(kind) && !is_unaligned_kind(kind) && !is_system_kind(kind)) return nullptr;
  return header;
}

// The short header of a block of an arena chunk, or null for any other block.
memory_chunk_block_header* chunk_header(const void* block) {
  if (reinterpret_cast<std::uintptr_t>(block) < 1024) return nullptr;
  memory_chunk_block_header* header = chunk_header_of(const_cast<void*>(block));
  return header->magic == memory_chunk_block_magic ? header : nullptr;
}

// A block of an arena chunk gives its share of the chunk back.
void free_chunk_block(void* user, memory_chunk_block_header* header) noexcept {
  header->magic = 0;  // a second free of the same block is then "wrong free"
  auto* c = reinterpret_cast<chunk_arena::chunk*>(static_cast<char*>(user) - header->offset);
#ifdef SKIPLETS_ASAN_BLOCKS
  ASAN_POISON_MEMORY_REGION(user, static_cast<std::size_t>(header->size));
#endif
  chunk_arena::release_share(c);
}
}  // namespace

const memory_block_header* memory_header(const void* block) {
  if (thread_arenas_exist() && thread_arena_of(block) != nullptr) return nullptr;
  if (const memory_chunk_block_header* c = chunk_header(block)) {
    // The short header's fields in the long form, for callers that read them.
    thread_local memory_block_header copy;
    copy.offset = c->offset;
    copy.kind = memory_kind_chunk;
    copy.size = c->size;
    copy.magic = block_magic;
    copy.reserved = 0;
    return &copy;
  }
  return framework_header(block);
}


void* memory_alloc(std::size_t size) { return aligned(size, memory_kind_aligned, memory_kind_system_aligned); }

void* memory_alloc_aligned(std::size_t size) {
  return aligned(size, memory_kind_aligned_second, memory_kind_system_aligned_second);
}

void* memory_alloc_unaligned(std::size_t size) { return unaligned(size, memory_kind_unaligned); }

void* memory_calloc(std::size_t count, std::size_t element_size) {
  if (element_size != 0 && count > SIZE_MAX / element_size) throw memory_exception(get_thread_app());
  return unaligned(count * element_size, memory_kind_unaligned);
}

void* memory_realloc(void* user, std::size_t size) {
  if (user == nullptr) return unaligned(size, memory_kind_realloc);
  if (thread_arenas_exist() && thread_arena_of(user) != nullptr) return nullptr;
  if (memory_chunk_block_header* c = chunk_header(user)) {
    // A block of a chunk has no room to grow into: it moves to a block of its own.
    const std::size_t old_size = c->size;
    void* moved = aligned(size, memory_kind_aligned, memory_kind_system_aligned);
    std::memcpy(moved, user, old_size < size ? old_size : size);
    free_chunk_block(user, c);
    return moved;
  }
  memory_block_header* header = const_cast<memory_block_header*>(framework_header(user));
  if (header == nullptr) return nullptr;
  const uint32 kind = header->kind;
  const std::size_t old_size = header->size;
  const auto old_offset = static_cast<std::size_t>(header->offset);
  void* block = static_cast<char*>(user) - old_offset;
  const bool aligned_kind = !is_unaligned_kind(kind);
  const std::size_t overhead = aligned_kind ? memory_aligned_overhead : memory_unaligned_overhead;
  const std::size_t old_total = old_size + overhead;
  const std::size_t total = with_overhead(size, overhead);

  if (is_system_kind(kind))
    return regrow_system_block(block, old_offset, old_size, old_total, size, total, kind, true);

  const int old_class = plex_class_index(old_total);
  const int new_class = plex_class_index(total);
  if (old_class < 0 && new_class < 0)
    return regrow_system_block(block, old_offset, old_size, old_total, size, total, kind, aligned_kind);
  if (old_class >= 0 && old_class == new_class) {
    // Within one class the block stays; bytes grown back after a shrink are stale.
    header->size = size;
    if (size > old_size) std::memset(static_cast<char*>(user) + old_size, 0, size - old_size);
    return user;
  }
  void* moved = plex_block(total);
  const std::size_t new_offset = aligned_kind ? aligned_offset(moved) : header_size;
  std::memcpy(static_cast<char*>(moved) + new_offset, user, old_size < size ? old_size : size);
  release_plex_block(block, old_total);
  return place(moved, new_offset, kind, size);
}

namespace {
[[gnu::noinline]] int free_block(void* user) {
  // Arena space comes back only with the whole arena; its pointers carry no header.
  if (thread_arenas_exist() && thread_arena_of(user) != nullptr) return 1;
  if (memory_chunk_block_header* c = chunk_header(user)) {
    free_chunk_block(user, c);
    return 1;
  }
  memory_block_header* header = const_cast<memory_block_header*>(framework_header(user));
  if (header == nullptr) {
    debug_output("wrong free");
    return 0;
  }
  const uint32 kind = header->kind;
  const std::size_t size = header->size;
  void* block = static_cast<char*>(user) - header->offset;
  header->magic = 0;  // a second free of the same block is then "wrong free"
  if (is_aligned_kind(kind)) {
    release_plex_block(block, size + memory_aligned_overhead);
  } else if (is_unaligned_kind(kind)) {
    release_plex_block(block, size + memory_unaligned_overhead);
  } else {
    return system_heap_free(block);
  }
  return 1;
}

// A small plex block goes straight onto the calling thread's list of its class; every other block,
// and one that finds no room there, takes the full path.
inline bool free_to_thread_list(void* user) noexcept {
  if (use_system_heap || thread_arenas_exist()) return false;
  memory_block_header* header = header_of(user);
  if (header->magic != block_magic) return false;
  const uint32 kind = header->kind;
  if (!is_aligned_kind(kind) && !is_unaligned_kind(kind)) return false;
  const std::size_t total = header->size + (is_aligned_kind(kind) ? memory_aligned_overhead : memory_unaligned_overhead);
  if (total > plex_small_class_limit) return false;
  // The link goes into the block's first word, which lies before the magic.
  if (!plex_cache_put(small_class(total), static_cast<char*>(user) - header->offset)) return false;
  header->magic = 0;  // a second free of the same block is then "wrong free"
  return true;
}
}  // namespace

int memory_free_block(void* user) {
  if (reinterpret_cast<std::uintptr_t>(user) >= 1024 && free_to_thread_list(user)) return 1;
  return free_block(user);
}

void memory_free(void* user) {
  if (reinterpret_cast<std::uintptr_t>(user) < 1024) return;
  if (free_to_thread_list(user)) [[likely]] return;
  free_block(user);
}

std::size_t memory_size(void* user) {
  if (thread_arenas_exist() && thread_arena_of(user) != nullptr) return 0;
  if (const memory_chunk_block_header* c = chunk_header(user)) return c->size;
  const memory_block_header* header = framework_header(user);
  return header == nullptr ? 0 : static_cast<std::size_t>(header->size);
}

namespace {
// The classes of memory_alloc_sized, one per size, made at the first request of the size and
// kept until the process ends; read without a lock up to the published count.
struct sized_class {
  std::size_t size;
  plex_heap_alloc* heap;
  std::atomic<uint32> frees;
};
constexpr int sized_class_room = 32;
sized_class g_sized_classes[sized_class_room];
std::atomic<int> g_sized_class_count{0};

// Sizes whose framework block stays within the small classes (steps of at most a third), and
// those too large to keep in pools, stay framework blocks.
constexpr std::size_t sized_smallest = plex_small_class_limit - memory_aligned_overhead + 1;
constexpr std::size_t sized_largest = std::size_t{64} << 10;

std::size_t sized_rounding(std::size_t size) { return (size + 15) & ~std::size_t{15}; }

sized_class* find_sized_class(std::size_t rounded) {
  const int n = g_sized_class_count.load(std::memory_order_acquire);
  for (int i = 0; i < n; ++i)
    if (g_sized_classes[i].size == rounded) return &g_sized_classes[i];
  return nullptr;
}

// The class of a rounded size, made when there is none and room for one; null without room.
// A size that finds no room never gets a class later (the table only fills), so its blocks are
// released as framework blocks.
sized_class* sized_class_of(std::size_t rounded) {
  if (sized_class* c = find_sized_class(rounded)) [[likely]] return c;
  static std::mutex making;
  std::lock_guard guard(making);
  if (sized_class* c = find_sized_class(rounded)) return c;
  const int n = g_sized_class_count.load(std::memory_order_relaxed);
  if (n == sized_class_room) return nullptr;
  sized_class& c = g_sized_classes[n];
  // About 64 KiB a chunk, on one sub-heap: such objects are made at a connection's pace.
  const auto per_chunk = static_cast<uint32>(std::max<std::size_t>(8, (64u << 10) / rounded));
  c.heap = new plex_heap_alloc(static_cast<uint32>(rounded), per_chunk, 1, true);
  c.size = rounded;
  g_sized_class_count.store(n + 1, std::memory_order_release);
  return &c;
}

bool is_sized_pool_size(std::size_t size) { return !use_system_heap && size >= sized_smallest && size <= sized_largest; }
}  // namespace

void* memory_alloc_sized(std::size_t size) {
  if (is_sized_pool_size(size)) {
    if (sized_class* c = sized_class_of(sized_rounding(size))) return c->heap->alloc();
  }
  return memory_alloc(size);
}

void memory_free_sized(void* block, std::size_t size) noexcept {
  if (block == nullptr) return;
  if (is_sized_pool_size(size)) {
    if (sized_class* c = find_sized_class(sized_rounding(size))) {
      c->heap->free(block);
      // Chunks whose objects are all gone again go back after a burst (the class keeps 1 MiB).
      if ((c->frees.fetch_add(1, std::memory_order_relaxed) & 255) == 255) c->heap->give_back_empty_chunks();
      return;
    }
  }
  memory_free(block);
}

namespace plex {

int free_data_chain(void* first) {
  int result = 0;
  try {
    void* block = first;
    while (reinterpret_cast<std::uintptr_t>(block) >= 1024) {
      void* next = *static_cast<void**>(block);
      result = memory_header(block) != nullptr ? memory_free_block(block) : 0;
      if (result == 0) {
        debug_output("wrong free");
        break;
      }
      block = next;
    }
  } catch (...) {
  }
  return result;
}

}  // namespace plex

int throw_if_crt_error(int code) {
  switch (code) {
    case 0:
    case 80: return code;
    case 12: throw memory_exception(get_thread_app());
    default: throw invalid_argument_exception(get_thread_app());
  }
}
