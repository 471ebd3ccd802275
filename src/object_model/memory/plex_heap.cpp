// Plex heap and system heap.
#include "object_model/memory/plex_heap.h"

#include "multithreading/mutex.h"
#include "object_model/exception/exception.h"
#include "object_model/memory/allocation.h"
#include "object_model/module.h"
#include "platform/debug/debug.h"

#include <cstring>
#include <mutex>

namespace {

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

std::atomic<plex_heap_alloc_array*> g_plex_heap_array{nullptr};
std::atomic<CRITICAL_SECTION*> g_system_heap_lock{nullptr};

void*& next_of(void* element) { return *static_cast<void**>(element); }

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

// Allocates one chunk and links it at the head of the chain.
void* plex_chunk_alloc(void*& chain, uint32 count, uint32 element_size) {
  void* chunk = system_heap_alloc(static_cast<std::size_t>(count) * element_size + plex_chunk_header_size);
  next_of(chunk) = chain;
  chain = chunk;
  return chunk;
}

}  // namespace

// ---- system heap ----------------------------------------------------------------------------

HANDLE system_heap_handle() {
  static const HANDLE heap = HeapCreate(0, 0, 0);
  return heap;
}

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

void* system_heap_alloc(std::size_t size) {
  const HANDLE heap = system_heap_handle();
  void* block = nullptr;
  if (heap != nullptr) {
    section_guard guard(g_system_heap_lock.load(std::memory_order_acquire));
    block = HeapAlloc(heap, 0, size);
  }
  if (block == nullptr) throw memory_exception(get_thread_app());
  return block;
}

void* system_heap_realloc(void* block, std::size_t size) {
  const HANDLE heap = system_heap_handle();
  if (heap == nullptr) return nullptr;
  section_guard guard(g_system_heap_lock.load(std::memory_order_acquire));
  return block == nullptr ? HeapAlloc(heap, 0, size) : HeapReAlloc(heap, 0, block, size);
}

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

plex_heap_alloc_sync::plex_heap_alloc_sync(uint32 element_size, uint32 elements_per_chunk)
    : m_element_size(element_size < sizeof(void*) ? static_cast<uint32>(sizeof(void*)) : element_size),
      m_elements_per_chunk(elements_per_chunk < 2 ? 4 : elements_per_chunk) {
  if (!critical_section::init(&m_section)) throw memory_exception(get_thread_app());
}

plex_heap_alloc_sync::~plex_heap_alloc_sync() {
  free_all();
  DeleteCriticalSection(&m_section);
}

void* plex_heap_alloc_sync::alloc() {
  section_guard guard(&m_section);
  if (m_free == nullptr) new_chunk();
  void* element = m_free;
  m_free = next_of(element);
  std::memset(element, 0, m_element_size);
  return element;
}

void plex_heap_alloc_sync::free(void* p) {
  if (p == nullptr) return;
  section_guard guard(&m_section);
  next_of(p) = m_free;
  m_free = p;
}

void plex_heap_alloc_sync::new_chunk() {
  if (m_elements_per_chunk == 0 || m_element_size == 0)
    throw invalid_argument_exception(get_thread_app(), "plex chunk of no elements");
  section_guard guard(&m_section);
  void* chunk = plex_chunk_alloc(m_chunks, m_elements_per_chunk, m_element_size);
  char* first = static_cast<char*>(chunk) + plex_chunk_header_size;
  // Last to first, so elements go out in address order.
  for (uint32 i = m_elements_per_chunk; i-- > 0;) {
    void* element = first + static_cast<std::size_t>(i) * m_element_size;
    next_of(element) = m_free;
    m_free = element;
  }
}

void plex_heap_alloc_sync::free_all() {
  section_guard guard(&m_section);
  void* chunk = m_chunks;
  while (chunk != nullptr) {
    void* previous = next_of(chunk);
    system_heap_free(chunk);
    chunk = previous;
  }
  m_chunks = nullptr;
  m_free = nullptr;
}

std::size_t plex_heap_alloc_sync::chunk_count() {
  section_guard guard(&m_section);
  std::size_t count = 0;
  for (void* chunk = m_chunks; chunk != nullptr; chunk = next_of(chunk)) ++count;
  return count;
}

std::size_t plex_heap_alloc_sync::free_count() {
  section_guard guard(&m_section);
  std::size_t count = 0;
  for (void* element = m_free; element != nullptr; element = next_of(element)) ++count;
  return count;
}

// ---- size class ------------------------------------------------------------------------------

int plex_sub_heap_count(bool mask_read, DWORD_PTR mask) {
  int index = -1;
  if (!mask_read) {
    index = 0;
  } else {
    const auto low = static_cast<uint32>(mask);
    for (int bit = 31; bit >= 0; --bit) {
      if (low & (uint32{1} << bit)) {
        index = bit;
        break;
      }
    }
  }
  return index == -1 ? 4 : index + 1;
}

int plex_sub_heap_count() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  const bool read = GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) != FALSE;
  return plex_sub_heap_count(read, process_mask);
}

plex_heap_alloc::plex_heap_alloc(uint32 element_size, uint32 elements_per_chunk, int sub_heaps)
    : m_count(sub_heaps >= 1 ? sub_heaps : plex_sub_heap_count()), m_element_size(element_size) {
  m_sub_heaps = static_cast<plex_heap_alloc_sync**>(system_heap_alloc(sizeof(void*) * static_cast<std::size_t>(m_count)));
  int made = 0;
  try {
    for (; made < m_count; ++made) m_sub_heaps[made] = new plex_heap_alloc_sync(element_size, elements_per_chunk);
  } catch (...) {
    while (made-- > 0) delete m_sub_heaps[made];
    system_heap_free(m_sub_heaps);
    throw;
  }
}

plex_heap_alloc::~plex_heap_alloc() {
  for (int i = 0; i < m_count; ++i) delete m_sub_heaps[i];
  system_heap_free(m_sub_heaps);
}

void* plex_heap_alloc::alloc() {
  const uint32 c = m_alloc_counter.load(std::memory_order_relaxed);
  m_alloc_counter.store(c + 1, std::memory_order_relaxed);
  return m_sub_heaps[c % static_cast<uint32>(m_count)]->alloc();
}

void plex_heap_alloc::free(void* p) {
  const uint32 f = m_free_counter.load(std::memory_order_relaxed);
  m_free_counter.store(f + 1, std::memory_order_relaxed);
  m_sub_heaps[f % static_cast<uint32>(m_count)]->free(p);
}

void plex_heap_alloc::free_all() {
  for (int i = 0; i < m_count; ++i) {
    try {
      m_sub_heaps[i]->free_all();
    } catch (...) {
    }
  }
}

// ---- the set of classes --------------------------------------------------------------------

plex_heap_alloc_array::plex_heap_alloc_array(int sub_heaps) {
  m_classes = static_cast<plex_heap_alloc**>(system_heap_alloc(sizeof(void*) * plex_class_count));
  int made = 0;
  try {
    for (; made < plex_class_count; ++made)
      m_classes[made] = new plex_heap_alloc(g_shapes[made].element_size, g_shapes[made].elements_per_chunk, sub_heaps);
  } catch (...) {
    while (made-- > 0) delete m_classes[made];
    system_heap_free(m_classes);
    throw;
  }
  plex_heap_alloc_array* expected = nullptr;
  g_plex_heap_array.compare_exchange_strong(expected, this, std::memory_order_acq_rel);
}

plex_heap_alloc_array::~plex_heap_alloc_array() {
  for (int i = plex_class_count; i-- > 0;) m_classes[i]->free_all();
  for (int i = plex_class_count; i-- > 0;) delete m_classes[i];
  system_heap_free(m_classes);
  plex_heap_alloc_array* expected = this;
  g_plex_heap_array.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

plex_heap_alloc* plex_heap_alloc_array::find_heap(std::size_t size) const {
  if (size > plex_largest_class) return nullptr;
  for (int i = 0; i < plex_class_count; ++i) {
    if (m_classes[i]->element_size() >= size) return m_classes[i];
  }
  return nullptr;
}

void* plex_heap_alloc_array::alloc(std::size_t size) {
  plex_heap_alloc* heap = find_heap(size);
  return heap != nullptr ? heap->alloc() : system_heap_alloc(size);
}

void plex_heap_alloc_array::free(void* p, std::size_t size) {
  plex_heap_alloc* heap = find_heap(size);
  if (heap != nullptr) {
    heap->free(p);
  } else {
    system_heap_free(p);
  }
}

void* plex_heap_alloc_array::realloc(void* p, std::size_t old_size, std::size_t new_size, std::size_t alignment,
                                     std::size_t header) {
  plex_heap_alloc* old_heap = find_heap(old_size);
  plex_heap_alloc* new_heap = find_heap(new_size);
  if (old_heap != nullptr && old_heap == new_heap) return p;
  if (old_heap == nullptr && new_heap == nullptr) return system_heap_realloc(p, new_size);
  void* block = new_heap != nullptr ? new_heap->alloc() : system_heap_alloc(new_size);
  std::size_t old_offset = 0;
  std::size_t new_offset = 0;
  if (alignment != 0) {
    const auto place = [&](void* base) {
      const auto start = reinterpret_cast<std::uintptr_t>(base) + header;
      return static_cast<std::size_t>(((start + alignment - 1) & ~(alignment - 1)) - reinterpret_cast<std::uintptr_t>(base));
    };
    old_offset = place(p);
    new_offset = place(block);
  }
  const std::size_t old_room = old_size > old_offset ? old_size - old_offset : 0;
  const std::size_t new_room = new_size > new_offset ? new_size - new_offset : 0;
  std::memcpy(static_cast<char*>(block) + new_offset, static_cast<char*>(p) + old_offset,
              old_room < new_room ? old_room : new_room);
  if (old_heap != nullptr) {
    old_heap->free(p);
  } else {
    system_heap_free(p);
  }
  return block;
}

plex_heap_alloc_array* plex_heap_array() { return g_plex_heap_array.load(std::memory_order_acquire); }

plex_heap_alloc_array* plex_heap_array_ensure() {
  plex_heap_alloc_array* array = plex_heap_array();
  if (array != nullptr) return array;
  static std::mutex creation;
  std::lock_guard guard(creation);
  array = plex_heap_array();
  if (array == nullptr) array = new plex_heap_alloc_array();  // lives until the process ends
  return array;
}

void plex_heap_free(void* p, std::size_t size) {
  if (plex_heap_alloc_array* array = plex_heap_array()) {
    array->free(p, size);
  } else {
    system_heap_free(p);
  }
}
