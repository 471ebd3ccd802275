// The children of an XML node: counted handles in document order, in one buffer that stays
// unallocated for a leaf (a tree holds far more leaves than inner nodes). The count and the
// capacity live in front of the handles, so a leaf pays one word.
#pragma once

#include <cstddef>

#include "object_model/types.h"

template <class T>
class smart_pointer_array;

namespace xml {

class node;

class node_list {
public:
  node_list() = default;
  // Each slot of the copy holds its own reference.
  node_list(const node_list& other);
  node_list(node_list&& other) noexcept;
  node_list& operator=(const node_list& other);
  node_list& operator=(node_list&& other) noexcept;
  ~node_list() { remove_all(); }

  int get_size() const { return m_block != nullptr ? m_block->size : 0; }
  bool is_empty() const { return get_size() == 0; }
  // Unchecked: i lies in 0 .. size - 1.
  node* operator[](int i) const { return m_block->items()[i]; }
  node* const* begin() const { return m_block != nullptr ? m_block->items() : nullptr; }
  node* const* end() const { return m_block != nullptr ? m_block->items() + m_block->size : nullptr; }

  // Holds one reference to the node (a null node is not added).
  void add(node* n);
  // Outside 0 .. size the node is appended.
  void insert_at(int i, node* n);
  // Releases the slot's reference; nothing outside 0 .. size - 1.
  void remove_at(int i);
  void remove_all() noexcept;
  int find_first(const node* n) const;
  bool contains(const node* n) const { return find_first(n) >= 0; }
  // The handles as a framework array, each with its own reference.
  smart_pointer_array<node> to_array() const;
  // Gives back the room beyond the count when it is more than a few slots (the parser calls it
  // when an element is complete).
  void shrink_to_fit();

private:
  // Followed by capacity handles.
  struct block {
    int32 size;
    int32 capacity;
    node** items() { return reinterpret_cast<node**>(this + 1); }
  };
  static_assert(sizeof(block) % alignof(node*) == 0);
  static std::size_t bytes_for(int capacity);
  void reserve(int capacity);

  block* m_block = nullptr;
};

}  // namespace xml
