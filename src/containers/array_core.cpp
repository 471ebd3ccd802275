// The type-independent storage of the array family.
#include "containers/array_core.h"

#include <climits>
#include <cstring>

#include "containers/container_errors.h"
#include "object_model/exception/dump_context.h"
#include "object_model/memory/allocation.h"
#include "object_model/memory/chunk_arena.h"

std::size_t array_core::element_limit(std::size_t element_size) { return UINT_MAX / element_size; }

void array_core::check_limit(std::size_t count, std::size_t element_size, quelm::application* app) {
  // count > UINT_MAX / element_size, without the division: past UINT_MAX elements every size is
  // over, and below it the product fits in 64 bits.
  if (count > UINT_MAX || count * element_size > UINT_MAX) container_error::memory(app);
}

int array_core::next_capacity(int new_size, std::size_t element_size, quelm::application* app) const {
  int step = m_grow_by;
  if (step == 0) step = m_size < 4 ? 4 : (m_size < 1024 ? m_size : 1024);
  long long capacity = static_cast<long long>(m_capacity) + step;
  if (capacity < new_size) capacity = new_size;
  // The signed count would wrap around past INT_MAX.
  if (capacity > INT_MAX) container_error::invalid_argument(app);
  check_limit(static_cast<std::size_t>(capacity), element_size, app);
  return static_cast<int>(capacity);
}

void* array_core::allocate_slots(std::size_t count, std::size_t element_size, bool system_heap,
                                 quelm::application* app) {
  // count <= UINT_MAX / element_size, so the byte count fits in size_t on a 64-bit system.
  const std::size_t bytes = count * element_size;
  void* block = system_heap ? system_heap_alloc(bytes) : memory_alloc(bytes);
  if (block == nullptr) container_error::memory(app);
  return block;
}

void array_core::free_slots(void* block, bool system_heap) {
  if (block == nullptr) return;
  if (system_heap)
    system_heap_free(block);
  else
    memory_free(block);
}

void array_core::free_buffer(bool system_heap) noexcept {
  if (m_embedded) {
    m_embedded = false;
    return;
  }
  free_slots(m_data, system_heap);
}

void array_core::grow_bitwise(int new_capacity, std::size_t element_size, bool system_heap,
                              quelm::application* app) {
  // count <= UINT_MAX / element_size, so the byte count fits in size_t on a 64-bit system.
  const std::size_t bytes = static_cast<std::size_t>(new_capacity) * element_size;
  if (m_embedded) {
    // Slots in the owner's block cannot grow in place: the live elements move to a block of
    // their own, zeroed past them as a reallocation leaves it.
    void* block = allocate_slots(static_cast<std::size_t>(new_capacity), element_size, system_heap, app);
    std::memcpy(block, m_data, static_cast<std::size_t>(m_size) * element_size);
    m_data = block;
    m_capacity = new_capacity;
    m_embedded = false;
    return;
  }
  // Reallocation keeps the elements where it can and otherwise moves them without a copy by us;
  // the framework heap zeroes only the slots the buffer gains.
  void* block = system_heap ? system_heap_realloc(m_data, bytes) : memory_realloc(m_data, bytes);
  if (block == nullptr) container_error::memory(app);
  m_data = block;
  m_capacity = new_capacity;
}

void array_core::release_buffer(bool system_heap) {
  free_buffer(system_heap);
  m_data = nullptr;
  m_size = 0;
  m_capacity = 0;
}

void array_core::adopt_slots(int capacity, std::size_t element_size, chunk_arena& arena, quelm::application* app) {
  if (m_data != nullptr || capacity <= 0) return;
  check_limit(static_cast<std::size_t>(capacity), element_size, app);
  void* block = arena.alloc(static_cast<std::size_t>(capacity) * element_size);
  if (block == nullptr) container_error::memory(app);
  m_data = block;
  m_capacity = capacity;
}

void array_core::take_buffer(array_core& other, std::size_t element_size, bool system_heap, quelm::application* app) {
  if (other.m_embedded) {
    m_data = nullptr;
    if (other.m_size > 0) {
      m_data = allocate_slots(static_cast<std::size_t>(other.m_size), element_size, system_heap, app);
      std::memcpy(m_data, other.m_data, static_cast<std::size_t>(other.m_size) * element_size);
    }
    m_capacity = other.m_size;
  } else {
    m_data = other.m_data;
    m_capacity = other.m_capacity;
  }
  m_size = other.m_size;
  m_grow_by = other.m_grow_by;
  m_embedded = false;
  other.m_data = nullptr;
  other.m_size = other.m_capacity = other.m_grow_by = 0;
  other.m_embedded = false;
}

void array_core::zero_slots(int first, int last, std::size_t element_size) {
  if (last <= first) return;
  std::memset(static_cast<char*>(m_data) + static_cast<std::size_t>(first) * element_size, 0,
              static_cast<std::size_t>(last - first) * element_size);
}

void array_core::move_slots(int to, int from, int count, std::size_t element_size) {
  if (count <= 0) return;
  char* base = static_cast<char*>(m_data);
  std::memmove(base + static_cast<std::size_t>(to) * element_size,
               base + static_cast<std::size_t>(from) * element_size,
               static_cast<std::size_t>(count) * element_size);
}

void array_core::dump_counts(dump_context& context) const {
  context << "with " << m_size << " elements";
  if (context.get_depth() > 0) {
    context << "\n";
    if (m_size != 0 && m_data == nullptr) container_error::invalid_argument(container_error::thread_app());
  }
  context << "\n";
}
