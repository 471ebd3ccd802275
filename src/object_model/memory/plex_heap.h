// The plex heap (21 size classes of equal elements carved from large chunks, each class split
// into independently locked sub-heaps) and the framework's private system heap behind it.
#pragma once

#include "object_model/types.h"
#include "platform/kernel/kernel.h"

#include <atomic>
#include <cstddef>

// Bookkeeping in front of every chunk: the link to the previous chunk, padded so that elements
// whose size is a multiple of 16 stay 16-byte aligned.
inline constexpr std::size_t plex_chunk_header_size = 16;
inline constexpr int plex_class_count = 21;
inline constexpr uint32 plex_largest_class = 131072;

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
  void free(void* p);
  void new_chunk();
  void free_all();

  uint32 element_size() const { return m_element_size; }
  uint32 elements_per_chunk() const { return m_elements_per_chunk; }
  std::size_t chunk_count();
  std::size_t free_count();

private:
  uint32 m_element_size;
  uint32 m_elements_per_chunk;
  void* m_chunks = nullptr;
  void* m_free = nullptr;
  CRITICAL_SECTION m_section;
};

// Sub-heap count of a class from the process affinity mask: highest set bit among the low 32
// bits + 1; 1 when the mask could not be read; 4 when it is 0.
int plex_sub_heap_count(bool mask_read, DWORD_PTR mask);
int plex_sub_heap_count();

// One size class.
class plex_heap_alloc : public system_heap_object {
public:
  // sub_heaps < 1 takes the count from the process affinity mask.
  plex_heap_alloc(uint32 element_size, uint32 elements_per_chunk, int sub_heaps = 0);
  ~plex_heap_alloc();
  plex_heap_alloc(const plex_heap_alloc&) = delete;
  plex_heap_alloc& operator=(const plex_heap_alloc&) = delete;

  void* alloc();
  void free(void* p);
  void free_all();

  uint32 element_size() const { return m_element_size; }
  int sub_heap_count() const { return m_count; }
  plex_heap_alloc_sync* sub_heap(int index) const { return m_sub_heaps[index]; }

private:
  plex_heap_alloc_sync** m_sub_heaps;
  // Round-robin counters: relaxed load and store, never a locked add. A lost update costs only
  // balance, since any value modulo the count names a valid sub-heap.
  std::atomic<uint32> m_alloc_counter{0};
  std::atomic<uint32> m_free_counter{0};
  int m_count;
  uint32 m_element_size;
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
  void* alloc(std::size_t size);
  void free(void* p, std::size_t size);
  // With an alignment, the caller's bytes sit at the first multiple of it at or after
  // block + header; they keep that place in the new block.
  void* realloc(void* p, std::size_t old_size, std::size_t new_size, std::size_t alignment = 0,
                std::size_t header = 0);

  int class_count() const { return plex_class_count; }
  plex_heap_alloc* size_class(int index) const { return m_classes[index]; }

private:
  plex_heap_alloc** m_classes;
};

// The process-wide plex heap array (null until installed).
plex_heap_alloc_array* plex_heap_array();
// Builds and installs the process-wide array once; returns it. Thread-safe.
plex_heap_alloc_array* plex_heap_array_ensure();
// The free function on the process-wide array.
void plex_heap_free(void* p, std::size_t size);

// The system heap: a private, growable operating-system heap.
HANDLE system_heap_handle();
// Creates the critical section that serialises every system-heap call from then on.
void system_heap_create_lock();
