// The type-independent storage of the array family: the buffer, its counts and the growth rule,
// compiled once for every element type.
#pragma once

#include <cstddef>

#include "object_model/types.h"

class chunk_arena;

class array_core {
public:
  // Largest element count for an element of the given size: UINT_MAX / size (integer division).
  static std::size_t element_limit(std::size_t element_size);

protected:
  array_core() = default;
  array_core(const array_core&) = delete;
  array_core& operator=(const array_core&) = delete;

  // Throws memory_exception when count exceeds element_limit (element_size).
  static void check_limit(std::size_t count, std::size_t element_size, quelm::application* app);

  // The capacity of a growing buffer that must hold new_size elements: the step is m_grow_by when
  // set, else 4 below 4 elements and min(size, 1024) from there; the capacity is max(new_size,
  // capacity + step). A capacity past the signed range throws invalid_argument_exception, one past
  // the element limit memory_exception.
  int next_capacity(int new_size, std::size_t element_size, quelm::application* app) const;

  // A buffer of count slots (count already checked against the limit); never null.
  static void* allocate_slots(std::size_t count, std::size_t element_size, bool system_heap,
                              quelm::application* app);
  static void free_slots(void* block, bool system_heap);
  // Frees the buffer, unless it lies in the array's own block (embed_slots); the pointer and
  // counts stay for the caller to set.
  void free_buffer(bool system_heap) noexcept;

  // Grows the buffer to new_capacity slots by reallocation: the live elements keep their bytes,
  // in place or moved whole; nothing is constructed or destroyed.
  void grow_bitwise(int new_capacity, std::size_t element_size, bool system_heap, quelm::application* app);

  // Frees the buffer and zeroes the counts; elements must already be destroyed.
  void release_buffer(bool system_heap);
  // A buffer of capacity slots cut from the arena for an array that has none (a framework
  // block there, freed and grown as any other).
  void adopt_slots(int capacity, std::size_t element_size, chunk_arena& arena, quelm::application* app);
  // Takes capacity slots in zeroed storage that the array's owner holds (the rest of the
  // array's own block), for an array that has no buffer: nothing is freed for them, and growth
  // moves the elements to a buffer of their own.
  // Inline: a reader makes one per short array.
  void embed_slots(void* storage, int capacity) noexcept {
    if (m_data != nullptr || capacity <= 0) return;
    m_data = storage;
    m_capacity = capacity;
    m_embedded = true;
  }
  // Takes over the other's buffer and counts, the other left empty. A buffer in the other's
  // own block cannot change hands: its elements move as bytes into a buffer of this array's.
  void take_buffer(array_core& other, std::size_t element_size, bool system_heap, quelm::application* app);

  void zero_slots(int first, int last, std::size_t element_size);
  // Byte move of count elements from slot `from` to slot `to` (the ranges may overlap).
  void move_slots(int to, int from, int count, std::size_t element_size);

  // The array part of a dump: "with N elements", the validity check at depth above 0, "\n".
  void dump_counts(dump_context& context) const;

  void* m_data = nullptr;  // null exactly when m_capacity is 0
  int m_size = 0;          // elements in use
  int m_capacity = 0;      // slots in the buffer
  int m_grow_by = 0;       // growth step; 0 selects the automatic step
  bool m_embedded = false; // the buffer lies in the array's own block (embed_slots)
};
