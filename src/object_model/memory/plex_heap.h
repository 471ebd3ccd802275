// The plex heap (21 size classes of equal elements carved from large chunks, each class split
// into independently locked sub-heaps, with per-thread caches in front of the process-wide set)
// and the framework's private system heap behind it. Nothing on a free path throws.
#pragma once

#include "object_model/types.h"
#include "platform/kernel/kernel.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Bookkeeping in front of every chunk: the link to the previous chunk, padded so that elements
// whose size is a multiple of 16 stay 16-byte aligned.
inline constexpr std::size_t plex_chunk_header_size = 16;
inline constexpr int plex_class_count = 21;
inline constexpr uint32 plex_largest_class = 131072;

// The class of every size up to 1024, in steps of 8.
struct plex_class_table {
  std::uint8_t index[1024 / 8 + 1];
};
extern const plex_class_table plex_small_classes;

// The index of the first class whose element size is >= size (table lookup; above 1024 the
// classes double); -1 above the largest class.
inline int plex_class_index(std::size_t size) noexcept {
  if (size <= 1024) return plex_small_classes.index[(size + 7) >> 3];
  if (size <= plex_largest_class) return std::bit_width(size - 1) + 3;
  return -1;
}

// The element size of each class, ascending.
inline constexpr uint32 plex_class_sizes[plex_class_count] = {8,    16,   24,   32,   48,    64,    96,
                                                              128,  192,  256,  384,  512,   768,   1024,
                                                              2048, 4096, 8192, 16384, 32768, 65536, 131072};

// A thread's cache of free elements of the process-wide array, one list per class, linked through
// the elements' first words (bit 0 marking an element never handed out). Plain data, so that the
// inline fast paths reach it without a construction guard.
enum class plex_cache_state : std::uint8_t { unused, live, gone };
struct plex_thread_cache {
  void* head[plex_class_count];
  uint32 count[plex_class_count];
  // Elements of a new chunk handed to the thread in one piece, in address order and never
  // written: they are taken one after another once the list is empty, so that a batch touches
  // only the pages of the elements used, not one word of each.
  char* run[plex_class_count];
  uint32 run_count[plex_class_count];
  // The thread's turn through the sub-heaps of each class (and one for sizes of no class).
  uint32 turn[plex_class_count + 1];
  plex_cache_state state;
  bool turns_started;
};
extern constinit thread_local plex_thread_cache t_plex_cache;

// Elements a thread keeps per class: 256 KiB of them, at most 1024 and at least 1; half of that
// moves between the cache and the sub-heaps at a time. A large tree freed and built again (a
// document read over and over) then mostly turns over within the thread's own lists.
struct plex_cache_sizes {
  uint32 limit[plex_class_count];
  uint32 batch[plex_class_count];
  constexpr plex_cache_sizes() : limit{}, batch{} {
    for (int i = 0; i < plex_class_count; ++i) {
      const uint32 n = (256u * 1024u) / plex_class_sizes[i];
      limit[i] = n < 1 ? 1 : (n > 1024 ? 1024 : n);
      batch[i] = limit[i] / 2 < 1 ? 1 : limit[i] / 2;
    }
  }
};
inline constexpr plex_cache_sizes plex_cache_sizes_of_classes{};

// The largest size whose class the small-class table gives.
inline constexpr std::size_t plex_small_class_limit = 1024;

// The fast halves of the process-wide array's cached paths, for callers that know the class of a
// small size: only the process-wide array fills the thread caches, so a list that holds an
// element is that array's. The take answers null when the list is empty (`fresh` as for
// alloc_unzeroed: true when the element is all zero); the put answers false, and leaves p alone,
// when the thread's cache is not live or the list is full. Either way the array's own paths do
// the rest.
inline void* plex_cache_take(int index, bool& fresh) noexcept {
  plex_thread_cache& cache = t_plex_cache;
  void* element = cache.head[index];
  if (element == nullptr) [[unlikely]] return nullptr;
  const std::uintptr_t link = *static_cast<std::uintptr_t*>(element);
  cache.head[index] = reinterpret_cast<void*>(link & ~std::uintptr_t{1});
  // Freed elements lie anywhere: the next one is fetched while this one is used, so that the
  // next take does not wait for its link.
  __builtin_prefetch(cache.head[index], 1);
  --cache.count[index];
  fresh = (link & 1) != 0;
  if (fresh) *static_cast<std::uintptr_t*>(element) = 0;
  return element;
}
inline bool plex_cache_put(int index, void* p) noexcept {
  plex_thread_cache& cache = t_plex_cache;
  if (cache.state != plex_cache_state::live || cache.count[index] >= plex_cache_sizes_of_classes.limit[index])
      [[unlikely]]
    return false;
  *static_cast<std::uintptr_t*>(p) = reinterpret_cast<std::uintptr_t>(cache.head[index]);
  cache.head[index] = p;
  ++cache.count[index];
  return true;
}

// Objects of the plex heap's bookkeeping live in the system heap.
struct system_heap_object {
  static void* operator new(std::size_t size);
  static void operator delete(void* block) noexcept;
};

// One sub-heap: a chunk chain and a free list under one critical section.
class plex_heap_alloc_sync : public system_heap_object {
public:
  plex_heap_alloc_sync(uint32 element_size, uint32 elements_per_chunk);
  virtual ~plex_heap_alloc_sync();
  plex_heap_alloc_sync(const plex_heap_alloc_sync&) = delete;
  plex_heap_alloc_sync& operator=(const plex_heap_alloc_sync&) = delete;

  // A zero-filled element.
  void* alloc();
  // Pushes p onto the free list; null is ignored.
  void free(void* p) noexcept;
  void new_chunk();
  void free_all();

  uint32 element_size() const { return m_element_size; }
  uint32 elements_per_chunk() const { return m_elements_per_chunk; }
  std::size_t chunk_bytes() const { return plex_chunk_header_size + std::size_t{m_element_size} * m_elements_per_chunk; }
  std::size_t chunk_count();
  std::size_t free_count();

private:
  friend class plex_heap_alloc;

  // Unlocked forms for callers that hold the section.
  void* pop_locked();
  // Keeps a list that a thread cache gives back whole, so that a cache refilling later takes it
  // without walking it; it joins the free list when there is no room.
  void give_locked(void* head, void* tail, uint32 count);
  // Moves the whole lists into the free list (before a walk over every free element).
  void join_batches_locked();
  // Links the newest chunk's uncarved elements into the free list (before a walk over every
  // free element).
  void join_fresh_locked();
  // Carves up to count elements off the newest chunk into a list tagged fresh; returns how many.
  uint32 carve_locked(uint32 count, void*& head);
  void new_chunk_locked();
  // Pops up to count elements into a list linked through their first words (tags kept);
  // refills from a new chunk when `may_grow` and the list is empty. Returns how many. With a
  // `run`, elements of the newest chunk not yet handed out come as that piece of the chunk
  // (head untouched) instead of a list.
  uint32 take_locked(uint32 count, void*& head, bool may_grow, char** run = nullptr);

  uint32 m_element_size;
  uint32 m_elements_per_chunk;
  void* m_chunks = nullptr;
  // Free elements, linked through their first words. Bit 0 of a link marks the element that
  // holds it as never handed out: all its other bytes are still the chunk's zeros.
  void* m_free = nullptr;
  // The newest chunk's elements not yet handed out or linked: carved off one after another, so
  // that a new chunk is not walked element by element before its first use. All still zero.
  char* m_fresh = nullptr;
  uint32 m_fresh_count = 0;
  uint32 m_chunk_count = 0;
  // Free elements in the free list and the whole lists together.
  uint32 m_free_count = 0;
  struct batch {
    void* head;
    void* tail;
    uint32 count;
  };
  // Kept in the system heap and grown as lists come back, so that a class emptied in one go
  // is refilled list by list; without room a list joins the free list instead.
  batch* m_batches = nullptr;
  int m_batch_count = 0;
  int m_batch_room = 0;
  CRITICAL_SECTION m_section;
};

// Sub-heap count of a class from the process affinity mask: highest set bit among the low 32
// bits + 1; 1 when the mask could not be read; 4 when it is 0.
int plex_sub_heap_count(bool mask_read, DWORD_PTR mask);
int plex_sub_heap_count();

// One size class.
class plex_heap_alloc : public system_heap_object {
public:
  // sub_heaps < 1 takes the count from the process affinity mask. A class that gives back
  // returns chunks whose elements are all free again once it holds more free elements than its
  // recent use needs.
  plex_heap_alloc(uint32 element_size, uint32 elements_per_chunk, int sub_heaps = 0, bool gives_back = false);
  ~plex_heap_alloc();
  plex_heap_alloc(const plex_heap_alloc&) = delete;
  plex_heap_alloc& operator=(const plex_heap_alloc&) = delete;

  // Each thread turns through the sub-heaps on its own: consecutive requests of one thread go
  // to the sub-heaps in turn, and threads start their turns at different sub-heaps.
  void* alloc();
  void free(void* p) noexcept;
  void free_all();

  uint32 element_size() const { return m_element_size; }
  int sub_heap_count() const { return m_count; }
  plex_heap_alloc_sync* sub_heap(int index) const { return m_sub_heaps[index]; }
  // Chunks of all sub-heaps and the bytes they hold.
  std::size_t chunk_count() const;
  std::size_t reserved_bytes() const;

  // Batch moves between a thread cache and the sub-heaps: take fills a list of up to count
  // elements (from the next sub-heap in turn, the others when it is empty, a new chunk last),
  // or with a `run` may answer elements never handed out as one piece of a chunk (run set, head
  // untouched); give pushes a list of count elements onto the next sub-heap in turn.
  uint32 take(uint32 count, void*& head, char** run = nullptr);
  void give(void* head, void* tail, uint32 count) noexcept;
  // Gives back the chunks whose elements are all in the sub-heaps' free lists, beyond what the
  // class's use since the give-back before last needs (every chunk of them with `all`); runs by
  // itself as elements come back. Returns the chunks given back.
  std::size_t give_back_empty_chunks(bool all = false) noexcept;

private:
  // The index of the sub-heap whose turn it is on the calling thread; the turn advances.
  uint32 next_turn() noexcept;

  plex_heap_alloc_sync** m_sub_heaps;
  int m_count;
  // Which of the thread's turn counters this class uses (one per element size class).
  int m_turn_slot;
  uint32 m_element_size;
  bool m_gives_back;
  // Elements outside the sub-heaps (in thread caches or in use), their peak since the last
  // give-back and in the period before, and the bytes given to the sub-heaps since then.
  std::atomic<int64> m_out{0};
  std::atomic<int64> m_peak_out{0};
  std::atomic<int64> m_last_peak_out{0};
  std::atomic<uint64> m_given_bytes{0};
  std::atomic<uint64> m_give_back_after{0};
  std::atomic<bool> m_giving_back{false};
};

// The set of size classes in ascending element size.
class plex_heap_alloc_array : public system_heap_object {
public:
  // Becomes the process-wide array unless one is installed already.
  explicit plex_heap_alloc_array(int sub_heaps = 0);
  ~plex_heap_alloc_array();
  plex_heap_alloc_array(const plex_heap_alloc_array&) = delete;
  plex_heap_alloc_array& operator=(const plex_heap_alloc_array&) = delete;

  // The first class whose element size is >= size, or null.
  plex_heap_alloc* find_heap(std::size_t size) const;
  // An element of the class that fits size, its first size bytes zero (a cached array leaves
  // the bytes past size as the last user left them); a system-heap block above the classes.
  // The common paths of the process-wide array are a pop and a push on the calling thread's list.
  void* alloc(std::size_t size) {
    const int index = plex_class_index(size);
    if (index < 0 || !m_thread_cached) [[unlikely]] return alloc_uncached(size);
    bool fresh = false;
    void* element = cached_take(index, fresh);
    if (!fresh) std::memset(element, 0, size);
    return element;
  }
  void free(void* p, std::size_t size) noexcept {
    const int index = plex_class_index(size);
    if (index < 0 || !m_thread_cached || p == nullptr) [[unlikely]] return free_uncached(p, size);
    cached_free(index, p);
  }
  // The same element (or a zeroed system-heap block above the classes) without the zeroing pass:
  // `zero` tells whether it is all zero already; if not, its bytes are as the last user left them.
  void* alloc_unzeroed(std::size_t size, bool& zero) {
    const int index = plex_class_index(size);
    if (index < 0 || !m_thread_cached) [[unlikely]] return alloc_unzeroed_uncached(size, zero);
    return cached_take(index, zero);
  }
  // With an alignment, the caller's bytes sit at the first multiple of it at or after
  // block + header; they keep that place in the new block.
  void* realloc(void* p, std::size_t old_size, std::size_t new_size, std::size_t alignment = 0,
                std::size_t header = 0);

  int class_count() const { return plex_class_count; }
  plex_heap_alloc* size_class(int index) const { return m_classes[index]; }
  // True for the process-wide array built by plex_heap_array_ensure: threads keep caches of
  // its free elements and its classes give empty chunks back.
  bool is_thread_cached() const { return m_thread_cached; }
  // Bytes held in chunks by all classes.
  std::size_t reserved_bytes() const;
  // Returns the calling thread's cached elements to the sub-heaps (done at thread exit).
  void flush_thread_cache() noexcept;
  // Flushes the calling thread's cache and gives back every chunk whose elements are all free.
  void trim();

private:
  struct cached_tag {};
  plex_heap_alloc_array(int sub_heaps, cached_tag);
  friend plex_heap_alloc_array* plex_heap_array_create();

  void build(int sub_heaps);
  void* alloc_uncached(std::size_t size);
  void* alloc_unzeroed_uncached(std::size_t size, bool& zero);
  void free_uncached(void* p, std::size_t size) noexcept;

  void* cached_take(int index, bool& fresh) {
    void* element = plex_cache_take(index, fresh);
    if (element == nullptr) [[unlikely]] return refill_and_take(index, fresh);
    return element;
  }
  void cached_free(int index, void* p) noexcept {
    plex_thread_cache& cache = t_plex_cache;
    if (cache.state != plex_cache_state::live) [[unlikely]] return free_to_new_cache(index, p);
    *static_cast<std::uintptr_t*>(p) = reinterpret_cast<std::uintptr_t>(cache.head[index]);
    cache.head[index] = p;
    if (++cache.count[index] > plex_cache_sizes_of_classes.limit[index]) [[unlikely]] flush_cache_half(index);
  }
  // The out-of-line halves: an empty list refilled from the sub-heaps (straight from a sub-heap
  // once the thread's cache is gone), a cache started or gone, a full list halved.
  void* refill_and_take(int index, bool& fresh);
  void free_to_new_cache(int index, void* p) noexcept;
  void flush_cache_half(int index) noexcept;

  plex_heap_alloc** m_classes;
  bool m_thread_cached = false;
};

// The process-wide plex heap array (null until installed).
extern std::atomic<plex_heap_alloc_array*> g_plex_heap_array;
inline plex_heap_alloc_array* plex_heap_array() { return g_plex_heap_array.load(std::memory_order_acquire); }
// Builds and installs the process-wide array unless another thread did so first; returns the one
// installed. Thread-safe.
plex_heap_alloc_array* plex_heap_array_create();
// The process-wide array, built on first use.
inline plex_heap_alloc_array* plex_heap_array_ensure() {
  plex_heap_alloc_array* array = plex_heap_array();
  return array != nullptr ? array : plex_heap_array_create();
}
// The free function on the process-wide array.
void plex_heap_free(void* p, std::size_t size) noexcept;

// The system heap: a private, growable operating-system heap.
HANDLE system_heap_handle();
// Creates the critical section that serialises every system-heap call from then on.
void system_heap_create_lock();
