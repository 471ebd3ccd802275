// Plex heap, its per-thread caches and the system heap.
#include "object_model/memory/plex_heap.h"

#include "multithreading/mutex.h"
#include "object_model/exception/exception.h"
#include "object_model/memory/allocation.h"
#include "object_model/module.h"
#include "platform/debug/debug.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace {

// One row of the class table: the element's bytes and how many elements a chunk is cut into. The
// row {64, 128} makes chunks of 8192 element bytes plus the chunk header.
struct class_shape {
  uint32 element_size;
  uint32 elements_per_chunk;
};

// The per-chunk counts are deliberately uneven (128-, 384- and 2048-byte classes hold far more).
constexpr class_shape g_shapes[plex_class_count] = {
    {8, 256},    {16, 256},   {24, 256},   {32, 256},   {48, 256},   {64, 128},    {96, 128},
    {128, 8192}, {192, 4096}, {256, 1024}, {384, 2048}, {512, 64},   {768, 48},    {1024, 48},
    {2048, 2048}, {4096, 32}, {8192, 16},  {16384, 16}, {32768, 16}, {65536, 16},  {131072, 16}};
static_assert(g_shapes[plex_class_count - 1].element_size == plex_largest_class);
// The cache code steps through runs by plex_class_sizes while the sub-heaps lay chunks out by
// g_shapes. If the two tables differed, a step would land inside a neighbouring element, so a
// mismatch stops the build.
constexpr bool shapes_match_the_class_sizes() {
  for (int i = 0; i < plex_class_count; ++i)
    if (g_shapes[i].element_size != plex_class_sizes[i]) return false;
  return true;
}
static_assert(shapes_match_the_class_sizes());

// Class of every size up to 1024 in steps of 8; above that the classes double.
constexpr plex_class_table make_small_class_table() {
  plex_class_table table{};
  int c = 0;
  for (int step = 0; step <= 1024 / 8; ++step) {
    while (g_shapes[c].element_size < static_cast<uint32>(step * 8)) ++c;
    table.index[step] = static_cast<std::uint8_t>(c);
  }
  return table;
}
// Pins the seam between the table and the doubling: index 13 ends the table at 1024 bytes and
// index 14 starts the doubling at 2048. Adding or dropping a smaller class shifts both and fails
// the build.
static_assert(g_shapes[13].element_size == 1024 && g_shapes[14].element_size == 2048);

// Null until system_heap_create_lock has run; until then section_guard does nothing and the system
// heap calls rely on the heap's own serialization.
std::atomic<CRITICAL_SECTION*> g_system_heap_lock{nullptr};

// Free links: the next element's address, bit 0 marking the element that holds the link as never
// handed out.
constexpr std::uintptr_t fresh_bit = 1;
std::uintptr_t& link_of(void* element) { return *static_cast<std::uintptr_t*>(element); }
void* next_of(void* element) { return reinterpret_cast<void*>(link_of(element) & ~fresh_bit); }
bool is_fresh(void* element) { return (link_of(element) & fresh_bit) != 0; }
// Keeps the element's own fresh mark while replacing the address, so relinking a list does not
// lose the knowledge that an element is still zero. The address must be even, or it would set the
// mark itself.
void set_next(void* element, void* next) {
  link_of(element) = (link_of(element) & fresh_bit) | reinterpret_cast<std::uintptr_t>(next);
}
void*& chunk_link(void* chunk) { return *static_cast<void**>(chunk); }

// Holds a critical section for a scope and accepts null as no lock. The pointer is kept, so the
// section left is the one entered even if the global lock pointer changes in between.
class section_guard {
public:
  explicit section_guard(CRITICAL_SECTION* section) : m_section(section) {
    if (m_section != nullptr) EnterCriticalSection(m_section);
  }
  ~section_guard() {
    if (m_section != nullptr) LeaveCriticalSection(m_section);
  }
  section_guard(const section_guard&) = delete;
  section_guard& operator=(const section_guard&) = delete;

private:
  CRITICAL_SECTION* m_section;
};

// Allocates one zeroed chunk and links it at the head of the chain.
void* plex_chunk_alloc(void*& chain, uint32 count, uint32 element_size) {
  // The zeroing here is what the fresh mark stands on: an element not yet handed out has no
  // nonzero byte but its link. A failed allocation throws before the chain is touched.
  void* chunk = system_heap_alloc_zeroed(static_cast<std::size_t>(count) * element_size + plex_chunk_header_size);
  chunk_link(chunk) = chain;
  chain = chunk;
  return chunk;
}

// Hands an element out with its first `size` bytes zero: a fresh one needs only its link cleared.
void* zero_for_caller(void* element, std::size_t size) {
  if (is_fresh(element))
    link_of(element) = 0;
  else
    std::memset(element, 0, size);
  return element;
}

// ---- thread caches ---------------------------------------------------------------------------

// Flushes the cache when the thread ends; later frees of that thread go to the sub-heaps.
struct thread_cache_flusher {
  ~thread_cache_flusher() {
    if (plex_heap_alloc_array* array = g_plex_heap_array.load(std::memory_order_acquire)) {
      if (array->is_thread_cached()) array->flush_thread_cache();
    }
    // Set after the flush, so that blocks freed by destructors running later in this thread bypass
    // the cache; nothing would flush them again.
    t_plex_cache.state = plex_cache_state::gone;
  }
  // Empty on purpose: a thread_local object is constructed when it is first used in a thread, and
  // only then is its destructor registered for the thread's end. Calling this is that use.
  void touch() {}
};
thread_local thread_cache_flusher t_cache_flusher;

// Each new thread starts its turns one sub-heap further on; taken once in a thread's life.
std::atomic<uint32> g_turn_starts{0};

}  // namespace

constinit const plex_class_table plex_small_classes = make_small_class_table();
constinit thread_local plex_thread_cache t_plex_cache{};
constinit std::atomic<plex_heap_alloc_array*> g_plex_heap_array{nullptr};

// ---- system heap ----------------------------------------------------------------------------

HANDLE system_heap_handle() {
  // Made once, on first use. A failed creation is kept as null too, and the allocation calls then
  // report failure.
  static const HANDLE heap = HeapCreate(0, 0, 0);
  return heap;
}

// May be called by several threads at once: each builds a section of its own, one wins the
// exchange, and the losers destroy theirs.
void system_heap_create_lock() {
  if (g_system_heap_lock.load() != nullptr) return;
  // The section itself must not live in the heap it guards.
  auto* section = static_cast<CRITICAL_SECTION*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(CRITICAL_SECTION)));
  if (section == nullptr || !critical_section::init(section)) {
    if (section != nullptr) HeapFree(GetProcessHeap(), 0, section);
    throw memory_exception(get_thread_app());
  }
  CRITICAL_SECTION* expected = nullptr;
  if (!g_system_heap_lock.compare_exchange_strong(expected, section)) {
    DeleteCriticalSection(section);
    HeapFree(GetProcessHeap(), 0, section);
  }
}

namespace {
void* system_heap_call_alloc(std::size_t size, DWORD flags) {
  const HANDLE heap = system_heap_handle();
  void* block = nullptr;
  if (heap != nullptr) {
    section_guard guard(g_system_heap_lock.load(std::memory_order_acquire));
    block = HeapAlloc(heap, flags, size);
  }
  // Thrown after the guard's scope has ended, so the exception is built without the system heap's
  // lock being held.
  if (block == nullptr) throw memory_exception(get_thread_app());
  return block;
}

// Unlike the allocating call this answers null on failure instead of throwing, and the old block
// then stays valid and still belongs to the caller. A null block is a plain allocation.
void* system_heap_call_realloc(void* block, std::size_t size, DWORD flags) {
  const HANDLE heap = system_heap_handle();
  if (heap == nullptr) return nullptr;
  section_guard guard(g_system_heap_lock.load(std::memory_order_acquire));
  return block == nullptr ? HeapAlloc(heap, flags, size) : HeapReAlloc(heap, flags, block, size);
}
}  // namespace

void* system_heap_alloc(std::size_t size) { return system_heap_call_alloc(size, 0); }
void* system_heap_alloc_zeroed(std::size_t size) { return system_heap_call_alloc(size, HEAP_ZERO_MEMORY); }
void* system_heap_realloc(void* block, std::size_t size) { return system_heap_call_realloc(block, size, 0); }
// Only bytes added beyond the old size are zeroed; the existing content is kept.
void* system_heap_realloc_zeroed(void* block, std::size_t size) {
  return system_heap_call_realloc(block, size, HEAP_ZERO_MEMORY);
}

// Answers 1 when the block was freed and 0 when not. It swallows exceptions, so the noexcept free
// paths can call it.
int system_heap_free(void* block) {
  try {
    section_guard guard(g_system_heap_lock.load(std::memory_order_acquire));
    if (!HeapFree(system_heap_handle(), 0, block)) {
      OutputDebugStringA("system_heap_free : Failed to free memory");
      return 0;
    }
    return 1;
  } catch (...) {
    debug_output("system_heap_free : Failed to free memory");
    return 0;
  }
}

void* system_heap_object::operator new(std::size_t size) { return system_heap_alloc(size); }
void system_heap_object::operator delete(void* block) noexcept { system_heap_free(block); }

// ---- sub-heap -------------------------------------------------------------------------------

// Element sizes are kept multiples of 8: the free link needs a word, and its low bit a tag.
plex_heap_alloc_sync::plex_heap_alloc_sync(uint32 element_size, uint32 elements_per_chunk)
    : m_element_size(element_size < sizeof(void*) ? static_cast<uint32>(sizeof(void*)) : (element_size + 7u) & ~7u),
      m_elements_per_chunk(elements_per_chunk < 2 ? 4 : elements_per_chunk) {
  // Sizes and counts are adjusted before this runs: 20 bytes become (20 + 7) & ~7 = 24, anything
  // below a pointer becomes a pointer's size, and fewer than 2 elements per chunk become 4.
  if (!critical_section::init(&m_section)) throw memory_exception(get_thread_app());
}

plex_heap_alloc_sync::~plex_heap_alloc_sync() {
  // The chunks go first because free_all enters the section that is deleted last. It leaves the
  // array of batches allocated, hence the separate release.
  free_all();
  if (m_batches != nullptr) system_heap_free(m_batches);
  DeleteCriticalSection(&m_section);
}

// Takes one element, cheapest source first: the free list, then the newest batch, then the
// uncarved rest of the chunk, then a new chunk. The caller holds the section. The result keeps its
// fresh mark, which zero_for_caller needs.
void* plex_heap_alloc_sync::pop_locked() {
  if (m_free == nullptr) {
    if (m_batch_count > 0) {
      const batch& b = m_batches[--m_batch_count];
      m_free = b.head;  // the free list is empty, so the batch becomes it
    } else {
      if (m_fresh_count == 0) new_chunk_locked();
      void* element = nullptr;
      carve_locked(1, element);
      return element;
    }
  }
  void* element = m_free;
  m_free = next_of(element);
  // A batch was counted as free when it was given, so turning it into the free list changes no
  // count; only the element leaving does. The carving path subtracts for itself.
  --m_free_count;
  return element;
}

void* plex_heap_alloc_sync::alloc() {
  void* element;
  {
    section_guard guard(&m_section);
    element = pop_locked();
  }
  // Done outside the section: the element already belongs to this call alone, and clearing up to
  // 128 KiB under the lock would hold up other threads.
  return zero_for_caller(element, m_element_size);
}

void plex_heap_alloc_sync::free(void* p) noexcept {
  if (p == nullptr) return;
  section_guard guard(&m_section);
  // Written without the fresh bit: the block has been in use, so its next taker must clear the
  // whole of it.
  link_of(p) = reinterpret_cast<std::uintptr_t>(m_free);
  m_free = p;
  ++m_free_count;
}

void plex_heap_alloc_sync::new_chunk() {
  section_guard guard(&m_section);
  new_chunk_locked();
}

void plex_heap_alloc_sync::new_chunk_locked() {
  if (m_elements_per_chunk == 0 || m_element_size == 0)
    throw invalid_argument_exception(get_thread_app(), "plex chunk of no elements");
  // First step that can fail for want of memory, taken before any field changes; after a throw the
  // sub-heap is as it was.
  void* chunk = plex_chunk_alloc(m_chunks, m_elements_per_chunk, m_element_size);
  ++m_chunk_count;
  // What is left of the chunk before joins the free list: the new one is carved from now on.
  join_fresh_locked();
  m_fresh = static_cast<char*>(chunk) + plex_chunk_header_size;
  m_fresh_count = m_elements_per_chunk;
  // m_free_count covers the free list, the batches and the uncarved rest together. Moving elements
  // between those three leaves it alone; it changes when elements enter or leave the sub-heap.
  m_free_count += m_elements_per_chunk;
}

void plex_heap_alloc_sync::join_fresh_locked() {
  // Last to first, so elements go out in address order.
  for (uint32 i = m_fresh_count; i-- > 0;) {
    void* element = m_fresh + static_cast<std::size_t>(i) * m_element_size;
    // The fresh mark goes along, so these elements still skip the clearing when they are handed
    // out from the list.
    link_of(element) = reinterpret_cast<std::uintptr_t>(m_free) | fresh_bit;
    m_free = element;
  }
  m_fresh = nullptr;
  m_fresh_count = 0;
}

// Cuts up to count elements off the front of the uncarved rest. With 256 left and 64 asked,
// m_fresh moves 64 elements on and 192 remain. When nothing is left it answers 0 and does not set
// head.
uint32 plex_heap_alloc_sync::carve_locked(uint32 count, void*& head) {
  const uint32 n = count < m_fresh_count ? count : m_fresh_count;
  if (n == 0) return 0;
  char* first = m_fresh;
  // In address order, each linked to the next and tagged as never handed out.
  for (uint32 i = 0; i + 1 < n; ++i) {
    char* element = first + static_cast<std::size_t>(i) * m_element_size;
    link_of(element) = reinterpret_cast<std::uintptr_t>(element + m_element_size) | fresh_bit;
  }
  // The last link is a null address that still carries the mark; next_of strips the mark, so list
  // walks end here.
  link_of(first + static_cast<std::size_t>(n - 1) * m_element_size) = fresh_bit;
  m_fresh = first + static_cast<std::size_t>(n) * m_element_size;
  m_fresh_count -= n;
  m_free_count -= n;
  head = first;
  return n;
}

// Takes back a whole list without walking it: the caller supplies head, tail and count, and these
// must agree, because later takes trust the count. The list is kept as a batch so that take_locked
// can hand it on in constant time.
void plex_heap_alloc_sync::give_locked(void* head, void* tail, uint32 count) {
  m_free_count += count;
  if (m_batch_count == m_batch_room) {
    // Doubled from 16; on a free path nothing throws, so a failed growth only joins the list.
    const int room = m_batch_room == 0 ? 16 : m_batch_room * 2;
    batch* grown = nullptr;
    try {
      // Runs with the sub-heap's section held, so the lock order is sub-heap first, system heap
      // second. The system heap code must not call back into a sub-heap.
      grown = static_cast<batch*>(system_heap_alloc(sizeof(batch) * static_cast<std::size_t>(room)));
    } catch (...) {
      grown = nullptr;
    }
    if (grown != nullptr) {
      if (m_batch_count > 0) std::memcpy(grown, m_batches, sizeof(batch) * static_cast<std::size_t>(m_batch_count));
      if (m_batches != nullptr) system_heap_free(m_batches);
      m_batches = grown;
      m_batch_room = room;
    }
  }
  if (m_batch_count < m_batch_room) {
    set_next(tail, nullptr);
    m_batches[m_batch_count++] = {head, tail, count};
    return;
  }
  // Without room for the batch the list is spliced in front of the free list. Nothing is lost; a
  // later take just has to walk it.
  set_next(tail, m_free);
  m_free = head;
}

// Splices the batches into the free list so that one walk over m_free sees them. Each tail is
// relinked to the old list before its head takes over.
void plex_heap_alloc_sync::join_batches_locked() {
  while (m_batch_count > 0) {
    const batch& b = m_batches[--m_batch_count];
    set_next(b.tail, m_free);
    m_free = b.head;
  }
}

// Serves a thread cache with a list in head or, when run is given, with untouched memory in *run.
// The caller tells the two apart by whether *run was set. An answer of 0 means this sub-heap has
// nothing free and may not grow.
uint32 plex_heap_alloc_sync::take_locked(uint32 count, void*& head, bool may_grow, char** run) {
  // A whole list given back is taken as it is, even when it holds more or fewer than asked.
  if (m_batch_count > 0) {
    const batch& b = m_batches[--m_batch_count];
    head = b.head;
    m_free_count -= b.count;
    return b.count;
  }
  if (m_free == nullptr) {
    if (m_fresh_count == 0) {
      if (!may_grow) return 0;
      new_chunk_locked();
    }
    if (run == nullptr) return carve_locked(count, head);
    const uint32 n = count < m_fresh_count ? count : m_fresh_count;
    *run = m_fresh;
    // No links are written into a run, so its memory is not touched and stays entirely zero until
    // the elements are used.
    m_fresh += static_cast<std::size_t>(n) * m_element_size;
    m_fresh_count -= n;
    m_free_count -= n;
    return n;
  }
  // Cuts the first count elements off the free list, or fewer when it ends earlier. The walk is
  // needed to find the last one, whose link must be cut.
  head = m_free;
  void* last = m_free;
  uint32 n = 1;
  while (n < count && next_of(last) != nullptr) {
    last = next_of(last);
    ++n;
  }
  m_free = next_of(last);
  set_next(last, nullptr);
  m_free_count -= n;
  return n;
}

// Returns the chunks to the system heap whether or not elements are in use, so pointers into them
// are dead afterwards. The sub-heap itself stays usable and makes a new chunk on the next request.
void plex_heap_alloc_sync::free_all() {
  section_guard guard(&m_section);
  void* chunk = m_chunks;
  while (chunk != nullptr) {
    // The link lives inside the chunk and must be read before the chunk is freed.
    void* previous = chunk_link(chunk);
    system_heap_free(chunk);
    chunk = previous;
  }
  m_chunks = nullptr;
  m_free = nullptr;
  m_fresh = nullptr;
  m_fresh_count = 0;
  m_batch_count = 0;
  m_chunk_count = 0;
  m_free_count = 0;
}

std::size_t plex_heap_alloc_sync::chunk_count() {
  section_guard guard(&m_section);
  return m_chunk_count;
}

std::size_t plex_heap_alloc_sync::free_count() {
  section_guard guard(&m_section);
  return m_free_count;
}

// ---- size class ------------------------------------------------------------------------------

int plex_sub_heap_count(bool mask_read, DWORD_PTR mask) {
  int index = -1;
  if (!mask_read) {
    index = 0;
  } else {
    const auto low = static_cast<uint32>(mask);
    if (low != 0) index = std::bit_width(low) - 1;
  }
  return index == -1 ? 4 : index + 1;
}

int plex_sub_heap_count() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  const bool read = GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) != FALSE;
  return plex_sub_heap_count(read, process_mask);
}

// An element size that matches no class takes the extra turn slot plex_class_count, which such
// heaps share.
plex_heap_alloc::plex_heap_alloc(uint32 element_size, uint32 elements_per_chunk, int sub_heaps, bool gives_back)
    : m_count(sub_heaps >= 1 ? sub_heaps : plex_sub_heap_count()),
      m_turn_slot(plex_class_index(element_size) < 0 ? plex_class_count : plex_class_index(element_size)),
      m_element_size(element_size), m_gives_back(gives_back) {
  // A throw from a constructor skips the destructor, so the sub-heaps made so far and this array
  // are undone by hand below.
  m_sub_heaps = static_cast<plex_heap_alloc_sync**>(system_heap_alloc(sizeof(void*) * static_cast<std::size_t>(m_count)));
  int made = 0;
  try {
    for (; made < m_count; ++made) m_sub_heaps[made] = new plex_heap_alloc_sync(element_size, elements_per_chunk);
  } catch (...) {
    while (made-- > 0) delete m_sub_heaps[made];
    system_heap_free(m_sub_heaps);
    throw;
  }
  // The first look for empty chunks waits until 8 MiB have been given back.
  m_give_back_after.store(8u << 20, std::memory_order_relaxed);
}

plex_heap_alloc::~plex_heap_alloc() {
  for (int i = 0; i < m_count; ++i) delete m_sub_heaps[i];
  system_heap_free(m_sub_heaps);
}

uint32 plex_heap_alloc::next_turn() noexcept {
  // The turn is the thread's own, so no cache line is written by every thread; any value modulo
  // the count names a valid sub-heap.
  plex_thread_cache& cache = t_plex_cache;
  if (!cache.turns_started) [[unlikely]] {
    const uint32 start = g_turn_starts.fetch_add(1, std::memory_order_relaxed);
    for (uint32& turn : cache.turn) turn = start;
    cache.turns_started = true;
  }
  // Alternates between the sub-heaps per thread and class. An element may thus be freed into
  // another sub-heap than the one whose chunk holds it, which give_back_empty_chunks has to allow
  // for.
  return cache.turn[m_turn_slot]++ % static_cast<uint32>(m_count);
}

void* plex_heap_alloc::alloc() {
  plex_heap_alloc_sync* sub = m_sub_heaps[next_turn()];
  if (m_gives_back) m_out.fetch_add(1, std::memory_order_relaxed);
  return sub->alloc();
}

void plex_heap_alloc::free(void* p) noexcept {
  // A null block only takes its turn.
  plex_heap_alloc_sync* sub = m_sub_heaps[next_turn()];
  if (p == nullptr) return;
  sub->free(p);
  if (m_gives_back) m_out.fetch_sub(1, std::memory_order_relaxed);
}

void plex_heap_alloc::free_all() {
  for (int i = 0; i < m_count; ++i) {
    try {
      m_sub_heaps[i]->free_all();
    } catch (...) {
    }
  }
}

std::size_t plex_heap_alloc::chunk_count() const {
  std::size_t n = 0;
  for (int i = 0; i < m_count; ++i) n += m_sub_heaps[i]->chunk_count();
  return n;
}

std::size_t plex_heap_alloc::reserved_bytes() const {
  return m_count > 0 ? chunk_count() * m_sub_heaps[0]->chunk_bytes() : 0;
}

// Fetches a list or a run for a thread cache and records the elements as out. At least one element
// comes back; if no chunk can be made, the exception leaves the counts untouched.
uint32 plex_heap_alloc::take(uint32 count, void*& head, char** run) {
  const uint32 first = next_turn();
  const auto n = static_cast<uint32>(m_count);
  uint32 got = 0;
  // A free element anywhere in the class is used before a new chunk is made.
  for (uint32 k = 0; k <= n && got == 0; ++k) {
    // With 4 sub-heaps and first = 2 the visits are 2, 3, 0, 1 and then 2 again, and that last one
    // may make a chunk. One section is held at a time.
    plex_heap_alloc_sync* sub = m_sub_heaps[(first + k) % n];
    section_guard guard(&sub->m_section);
    got = sub->take_locked(count, head, k == n, run);
  }
  const int64 out = m_out.fetch_add(got, std::memory_order_relaxed) + got;
  int64 peak = m_peak_out.load(std::memory_order_relaxed);
  // Raises the peak to the new count unless another thread has already set a higher one; a failed
  // exchange reloads peak and the comparison is repeated.
  while (out > peak && !m_peak_out.compare_exchange_weak(peak, out, std::memory_order_relaxed)) {
  }
  return got;
}

void plex_heap_alloc::give(void* head, void* tail, uint32 count) noexcept {
  plex_heap_alloc_sync* sub = m_sub_heaps[next_turn()];
  {
    section_guard guard(&sub->m_section);
    sub->give_locked(head, tail, count);
  }
  m_out.fetch_sub(count, std::memory_order_relaxed);
  if (!m_gives_back) return;
  // fetch_add answers the total before this list. With lists of 64 elements of 128 bytes, 1024
  // lists make 8 MiB and the next one starts the look.
  const uint64 given = m_given_bytes.fetch_add(uint64{count} * m_element_size, std::memory_order_relaxed);
  if (given >= m_give_back_after.load(std::memory_order_relaxed)) give_back_empty_chunks();
}

// Releases chunks whose elements are all free, across the class's sub-heaps, and answers how many.
// It counts free elements per chunk, drops the full ones from the lists and chains, and frees the
// memory last. With all set, no reserve is kept.
std::size_t plex_heap_alloc::give_back_empty_chunks(bool all) noexcept {
  // One look at a time; a thread that finds another at work leaves with 0 rather than waiting.
  if (m_giving_back.exchange(true, std::memory_order_acquire)) return 0;
  const std::size_t chunk_bytes = m_sub_heaps[0]->chunk_bytes();
  const uint32 per_chunk = m_sub_heaps[0]->elements_per_chunk();
  // The sections are held together because a chunk's free elements may be spread over several
  // sub-heaps. Entering in index order cannot deadlock with the other paths, which hold one at a
  // time.
  for (int i = 0; i < m_count; ++i) EnterCriticalSection(&m_sub_heaps[i]->m_section);

  std::size_t chunks = 0;
  std::size_t free_elements = 0;
  for (int i = 0; i < m_count; ++i) {
    chunks += m_sub_heaps[i]->m_chunk_count;
    free_elements += m_sub_heaps[i]->m_free_count;
  }
  // Keep as many free elements as use went beyond what is out now over this period and the one
  // before, and 1 MiB at least: work that repeats keeps its memory, a one-off peak goes back.
  const int64 out = m_out.load(std::memory_order_relaxed);
  const int64 peak = m_peak_out.load(std::memory_order_relaxed);
  // With a peak of 50000, an earlier peak of 70000 and 30000 out now, 40000 free elements are
  // kept. For 64-byte elements the 1 MiB floor is 16384, so the 40000 stand.
  const int64 recent = std::max(peak, m_last_peak_out.load(std::memory_order_relaxed)) - out;
  std::size_t keep = all ? 0 : std::max<std::size_t>((1u << 20) / m_element_size, recent > 0 ? static_cast<std::size_t>(recent) : 0);

  std::size_t given_back = 0;
  void** starts = nullptr;
  uint32* counts = nullptr;
  // A walk over every free element is worth it only when an eighth of the class could go back
  // (any whole chunk when trimming), not for the slack that a class in use always has.
  const std::size_t worth = all ? per_chunk : std::max<std::size_t>(per_chunk, chunks * per_chunk / 8);
  // For 40 chunks of 256 elements an eighth is 1280, more than one chunk, so the walk starts once
  // 1280 elements are free beyond those kept.
  if (chunks > 0 && free_elements >= worth + keep) {
    // This runs on free paths, which never throw: without room for the map of chunks the
    // chunks simply stay until the next look.
    try {
      // One block holds both tables: the chunk addresses, then their counters. The pointers come
      // first so that both parts are aligned.
      starts = static_cast<void**>(system_heap_alloc(chunks * (sizeof(void*) + sizeof(uint32))));
    } catch (...) {
      starts = nullptr;
    }
  }
  if (starts != nullptr) {
    counts = reinterpret_cast<uint32*>(starts + chunks);
    std::size_t k = 0;
    for (int i = 0; i < m_count; ++i)
      for (void* c = m_sub_heaps[i]->m_chunks; c != nullptr; c = chunk_link(c)) starts[k++] = c;
    // chunk_of finds chunks by binary search, which needs the addresses in order.
    std::sort(starts, starts + chunks);
    std::fill(counts, counts + chunks, 0u);
    for (int i = 0; i < m_count; ++i) {
      // After both joins m_free lists the sub-heap's free elements completely. Clearing the
      // uncarved rest also matters because m_fresh could otherwise point into a chunk that is
      // about to go.
      m_sub_heaps[i]->join_batches_locked();
      m_sub_heaps[i]->join_fresh_locked();
    }
    // The chunk an element lies in, or chunks when it lies in none (freed with a wrong size).
    const auto chunk_of = [&](void* e) {
      // Finds the first chunk that starts above the element; the one before it is the candidate,
      // and the length check rejects addresses in the gap behind it.
      void** at = std::upper_bound(starts, starts + chunks, e);
      if (at == starts) return chunks;
      const std::size_t j = static_cast<std::size_t>(at - starts) - 1;
      return static_cast<char*>(e) < static_cast<char*>(starts[j]) + chunk_bytes ? j : chunks;
    };
    for (int i = 0; i < m_count; ++i)
      for (void* e = m_sub_heaps[i]->m_free; e != nullptr; e = next_of(e)) {
        const std::size_t j = chunk_of(e);
        if (j < chunks) ++counts[j];
      }
    constexpr uint32 released = UINT32_MAX;
    // Picks full chunks in address order and stops once another would cut into the reserve. A
    // count equal to per_chunk means that no element of the chunk is in use or in a thread cache.
    for (std::size_t j = 0; j < chunks && free_elements >= per_chunk + keep; ++j) {
      if (counts[j] != per_chunk) continue;
      counts[j] = released;
      free_elements -= per_chunk;
      ++given_back;
    }
    if (given_back > 0) {
      for (int i = 0; i < m_count; ++i) {
        plex_heap_alloc_sync* sub = m_sub_heaps[i];
        void* head = nullptr;
        void* previous = nullptr;
        uint32 kept = 0;
        // Rebuilds the free list without the elements of released chunks. The chunks are not freed
        // yet, so their links can still be read, and set_next preserves the marks of those that
        // stay.
        for (void* e = sub->m_free; e != nullptr;) {
          void* next = next_of(e);
          const std::size_t j = chunk_of(e);
          if (j >= chunks || counts[j] != released) {
            if (previous != nullptr)
              set_next(previous, e);
            else
              head = e;
            previous = e;
            ++kept;
          }
          e = next;
        }
        if (previous != nullptr) set_next(previous, nullptr);
        sub->m_free = head;
        // Recounted rather than reduced, since the released elements were spread unevenly over the
        // sub-heaps.
        sub->m_free_count = kept;
        // Walks by the address of the link, so unlinking the first chunk and a later one is the
        // same write. After a removal the pointer stays, because the link now names the next
        // chunk.
        void** chain = &sub->m_chunks;
        while (*chain != nullptr) {
          void* c = *chain;
          const std::size_t j = chunk_of(static_cast<char*>(c) + plex_chunk_header_size);
          if (j < chunks && counts[j] == released) {
            *chain = chunk_link(c);
            --sub->m_chunk_count;
          } else {
            chain = &chunk_link(c);
          }
        }
      }
    }
  }
  std::size_t kept_chunks = 0;
  for (int i = 0; i < m_count; ++i) kept_chunks += m_sub_heaps[i]->m_chunk_count;
  for (int i = m_count; i-- > 0;) LeaveCriticalSection(&m_sub_heaps[i]->m_section);
  // The released chunks are out of the lists and chains by now, so they can be freed without
  // holding up the sub-heaps. Their counters live in the starts block, which therefore goes last.
  if (starts != nullptr) {
    for (std::size_t j = 0; j < chunks; ++j)
      if (counts[j] == UINT32_MAX) system_heap_free(starts[j]);
    system_heap_free(starts);
  }
  // Starts a new period: the old peak stays for one more look and the new peak begins at what was
  // out when the sections were held.
  m_last_peak_out.store(peak, std::memory_order_relaxed);
  m_peak_out.store(out, std::memory_order_relaxed);
  m_given_bytes.store(0, std::memory_order_relaxed);
  // The next look comes after twice the class's memory has passed through the sub-heaps, so one
  // period spans a whole round of work that fills and empties the class.
  m_give_back_after.store(std::max<uint64>(8u << 20, 2 * uint64{kept_chunks} * chunk_bytes), std::memory_order_relaxed);
  m_giving_back.store(false, std::memory_order_release);
  return given_back;
}

// ---- the set of classes --------------------------------------------------------------------

plex_heap_alloc_array::plex_heap_alloc_array(int sub_heaps) {
  build(sub_heaps);
  plex_heap_alloc_array* expected = nullptr;
  // The first array made this way becomes the process's one; a later one leaves the pointer alone
  // and is reached through its owner.
  g_plex_heap_array.compare_exchange_strong(expected, this, std::memory_order_acq_rel);
}

// Does not publish itself; plex_heap_array_create stores the pointer once the build is complete.
plex_heap_alloc_array::plex_heap_alloc_array(int sub_heaps, cached_tag) : m_thread_cached(true) { build(sub_heaps); }

void plex_heap_alloc_array::build(int sub_heaps) {
  // The affinity mask is read once for all the classes: the classes of one array are built
  // together and get the same count.
  if (sub_heaps < 1) sub_heaps = plex_sub_heap_count();
  m_classes = static_cast<plex_heap_alloc**>(system_heap_alloc(sizeof(void*) * plex_class_count));
  int made = 0;
  try {
    // The last argument lets the classes of a thread-cached array give empty chunks back by
    // themselves; in other arrays chunks stay until trim or free_all.
    for (; made < plex_class_count; ++made)
      m_classes[made] = new plex_heap_alloc(g_shapes[made].element_size, g_shapes[made].elements_per_chunk, sub_heaps,
                                            m_thread_cached);
  } catch (...) {
    while (made-- > 0) delete m_classes[made];
    system_heap_free(m_classes);
    throw;
  }
}

plex_heap_alloc_array::~plex_heap_alloc_array() {
  for (int i = plex_class_count; i-- > 0;) m_classes[i]->free_all();
  for (int i = plex_class_count; i-- > 0;) delete m_classes[i];
  system_heap_free(m_classes);
  plex_heap_alloc_array* expected = this;
  // Clears the pointer only if it names this array, so destroying a secondary array does not
  // unhook the main one.
  g_plex_heap_array.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

plex_heap_alloc* plex_heap_alloc_array::find_heap(std::size_t size) const {
  const int index = plex_class_index(size);
  return index < 0 ? nullptr : m_classes[index];
}


// Slow path of a cached allocation, entered with the cached list of the class empty, because take
// overwrites its head. A run is used up by moving a pointer; fresh tells the caller that the
// element needs no clearing.
void* plex_heap_alloc_array::refill_and_take(int index, bool& fresh) {
  plex_thread_cache& cache = t_plex_cache;
  if (cache.state == plex_cache_state::gone) {
    fresh = true;  // straight from a sub-heap, which zeroes the whole element
    return m_classes[index]->alloc();
  }
  if (cache.state == plex_cache_state::unused) {
    t_cache_flusher.touch();
    cache.state = plex_cache_state::live;
  }
  if (cache.run_count[index] == 0) {
    char* run = nullptr;
    const uint32 got = m_classes[index]->take(plex_cache_sizes_of_classes.batch[index], cache.head[index], &run);
    // A list came back instead of a run: it becomes the cached list, and the element is taken from
    // there.
    if (run == nullptr) {
      cache.count[index] = got;
      return cached_take(index, fresh);
    }
    cache.run[index] = run;
    cache.run_count[index] = got;
  }
  // The next element of the run: still all zero.
  char* element = cache.run[index];
  cache.run[index] = element + plex_class_sizes[index];
  --cache.run_count[index];
  fresh = true;
  return element;
}

// For a free while the cache is not live. The first use in a thread registers the flusher before
// anything is cached, or the block would be lost to the heap when the thread ends.
void plex_heap_alloc_array::free_to_new_cache(int index, void* p) noexcept {
  plex_thread_cache& cache = t_plex_cache;
  if (cache.state == plex_cache_state::gone) return m_classes[index]->free(p);
  t_cache_flusher.touch();
  cache.state = plex_cache_state::live;
  cached_free(index, p);
}

// Requires at least a batch of cached elements, since the walk does not check for the end. With 64
// cached and a batch of 32, the 32 at the head go back as one list and 32 remain.
void plex_heap_alloc_array::flush_cache_half(int index) noexcept {
  plex_thread_cache& cache = t_plex_cache;
  // The newest half goes back; the older ones stay warm in the cache.
  const uint32 batch = plex_cache_sizes_of_classes.batch[index];
  void* head = cache.head[index];
  void* tail = head;
  for (uint32 i = 1; i < batch; ++i) tail = next_of(tail);
  void* rest = next_of(tail);
  set_next(tail, nullptr);
  cache.head[index] = rest;
  cache.count[index] -= batch;
  m_classes[index]->give(head, tail, batch);
}

void* plex_heap_alloc_array::alloc_unzeroed_uncached(std::size_t size, bool& zero) {
  const int index = plex_class_index(size);
  // Both ways below deliver cleared memory, so the flag tells the caller it may skip its own
  // clearing.
  zero = true;
  if (index < 0) return system_heap_alloc_zeroed(size);
  return m_classes[index]->alloc();
}

void* plex_heap_alloc_array::alloc_uncached(std::size_t size) {
  const int index = plex_class_index(size);
  // Blocks above the largest class come uncleared from here, while those of a class are zeroed by
  // the sub-heap.
  if (index < 0) return system_heap_alloc(size);
  return m_classes[index]->alloc();
}

// The size alone decides where the block goes, so it must fall in the class it was allocated with.
void plex_heap_alloc_array::free_uncached(void* p, std::size_t size) noexcept {
  const int index = plex_class_index(size);
  if (index < 0)
    system_heap_free(p);
  else if (p != nullptr)
    m_classes[index]->free(p);
}

void plex_heap_alloc_array::flush_thread_cache() noexcept {
  // The thread's cache belongs to the thread-cached array. Flushing it through another array would
  // put foreign elements into that array's lists.
  if (!m_thread_cached) return;
  plex_thread_cache& cache = t_plex_cache;
  for (int i = 0; i < plex_class_count; ++i) {
    if (const uint32 n = cache.run_count[i]; n > 0) {
      // The run goes back as a list of elements marked never handed out.
      char* first = cache.run[i];
      const std::size_t size = plex_class_sizes[i];
      for (uint32 k = 0; k + 1 < n; ++k) link_of(first + k * size) = reinterpret_cast<std::uintptr_t>(first + (k + 1) * size) | fresh_bit;
      // Ends the list with a marked null link; the elements were not used, so their next taker can
      // skip the clearing.
      link_of(first + (n - 1) * size) = fresh_bit;
      cache.run_count[i] = 0;
      cache.run[i] = nullptr;
      m_classes[i]->give(first, first + (n - 1) * size, n);
    }
    void* head = cache.head[i];
    if (head == nullptr) continue;
    void* tail = head;
    while (next_of(tail) != nullptr) tail = next_of(tail);
    const uint32 count = cache.count[i];
    cache.head[i] = nullptr;
    cache.count[i] = 0;
    m_classes[i]->give(head, tail, count);
  }
}

// Empties the calling thread's cache first, because a cached element keeps its whole chunk in
// place. Elements cached by other threads still do so.
void plex_heap_alloc_array::trim() {
  flush_thread_cache();
  for (int i = 0; i < plex_class_count; ++i) m_classes[i]->give_back_empty_chunks(true);
}

std::size_t plex_heap_alloc_array::reserved_bytes() const {
  std::size_t bytes = 0;
  for (int i = 0; i < plex_class_count; ++i) bytes += m_classes[i]->reserved_bytes();
  return bytes;
}

// Sizes are those of the whole block, header and padding included. Going from 100 to 120 bytes
// stays in the 128-byte class and returns p; two sizes above the classes go to the system heap's
// realloc; otherwise the content moves to a new block.
void* plex_heap_alloc_array::realloc(void* p, std::size_t old_size, std::size_t new_size, std::size_t alignment,
                                     std::size_t header) {
  plex_heap_alloc* old_heap = find_heap(old_size);
  plex_heap_alloc* new_heap = find_heap(new_size);
  if (old_heap != nullptr && old_heap == new_heap) return p;
  if (old_heap == nullptr && new_heap == nullptr) return system_heap_realloc(p, new_size);
  void* block = alloc(new_size);
  std::size_t old_offset = 0;
  std::size_t new_offset = 0;
  if (alignment != 0) {
    const auto place = [&](void* base) {
      const auto start = reinterpret_cast<std::uintptr_t>(base) + header;
      // Offset of the aligned content, for an alignment that is a power of two: base 0x1008,
      // header 8 and alignment 32 give 0x1010, rounded up to 0x1020, so 24. Two blocks can differ
      // here, hence one offset for each.
      return static_cast<std::size_t>(((start + alignment - 1) & ~(alignment - 1)) - reinterpret_cast<std::uintptr_t>(base));
    };
    old_offset = place(p);
    new_offset = place(block);
  }
  // The bytes left behind the offset bound the copy. An old size of 200 with offset 24 leaves 176,
  // a new size of 400 with offset 8 leaves 392, and 176 are copied.
  const std::size_t old_room = old_size > old_offset ? old_size - old_offset : 0;
  const std::size_t new_room = new_size > new_offset ? new_size - new_offset : 0;
  std::memcpy(static_cast<char*>(block) + new_offset, static_cast<char*>(p) + old_offset,
              old_room < new_room ? old_room : new_room);
  free(p, old_size);
  return block;
}


plex_heap_alloc_array* plex_heap_array_create() {
  static std::mutex creation;
  // Threads that arrive together wait here; the pointer is read again under the lock, so the later
  // ones find the array the first one made.
  std::lock_guard guard(creation);
  plex_heap_alloc_array* array = plex_heap_array();
  if (array == nullptr) {
    array = new plex_heap_alloc_array(0, plex_heap_alloc_array::cached_tag{});  // lives until the process ends
    g_plex_heap_array.store(array, std::memory_order_release);
  }
  return array;
}

void plex_heap_free(void* p, std::size_t size) noexcept {
  if (plex_heap_alloc_array* array = plex_heap_array()) {
    array->free(p, size);
  } else {
    system_heap_free(p);
  }
}
