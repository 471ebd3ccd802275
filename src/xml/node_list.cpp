// Growth, copies and reference counting of a node's child handles.
#include "xml/node_list.h"

#include <cstdlib>
#include <new>
#include <utility>

#include "containers/smart_pointer_array.h"
#include "xml/node.h"

namespace xml {

std::size_t node_list::bytes_for(int capacity) {
  return sizeof(block) + static_cast<std::size_t>(capacity) * sizeof(node*);
}

node_list::node_list(const node_list& other) {
  reserve(other.get_size());
  for (node* n : other) add(n);
}

node_list::node_list(node_list&& other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}

node_list& node_list::operator=(const node_list& other) {
  if (this == &other) return *this;
  // The other's nodes are held before this list lets go of its own: they may be the same.
  node_list copy(other);
  *this = std::move(copy);
  return *this;
}

node_list& node_list::operator=(node_list&& other) noexcept {
  if (this == &other) return *this;
  remove_all();
  m_block = std::exchange(other.m_block, nullptr);
  return *this;
}

void node_list::reserve(int capacity) {
  if (capacity <= 0 || (m_block != nullptr && capacity <= m_block->capacity)) return;
  const int32 size = get_size();
  void* grown = std::realloc(m_block, bytes_for(capacity));
  if (grown == nullptr) throw std::bad_alloc();
  m_block = static_cast<block*>(grown);
  m_block->size = size;
  m_block->capacity = capacity;
}

void node_list::shrink_to_fit() {
  // A few spare slots cost less than the call: the heap's blocks come in 16-byte steps.
  if (m_block == nullptr || m_block->capacity - m_block->size < 4) return;
  if (m_block->size == 0) {
    std::free(std::exchange(m_block, nullptr));
    return;
  }
  // A shrink that the heap cannot do in place leaves the larger block as it is.
  if (void* fitted = std::realloc(m_block, bytes_for(m_block->size))) {
    m_block = static_cast<block*>(fitted);
    m_block->capacity = m_block->size;
  }
}

void node_list::add(node* n) { insert_at(get_size(), n); }

void node_list::insert_at(int i, node* n) {
  if (n == nullptr) return;
  const int32 size = get_size();
  if (m_block == nullptr || size == m_block->capacity) {
    if (size >= (1 << 30)) throw std::bad_alloc();
    reserve(size < 4 ? 4 : size * 2);
  }
  if (i < 0 || i > size) i = size;
  n->add_ref();
  node** items = m_block->items();
  for (int k = size; k > i; --k) items[k] = items[k - 1];
  items[i] = n;
  ++m_block->size;
}

void node_list::remove_at(int i) {
  const int32 size = get_size();
  if (i < 0 || i >= size) return;
  node** items = m_block->items();
  node* gone = items[i];
  for (int k = i; k + 1 < size; ++k) items[k] = items[k + 1];
  --m_block->size;
  gone->release();
}

void node_list::remove_all() noexcept {
  // Taken out of the list first: a release may run code that looks at this list again.
  block* data = std::exchange(m_block, nullptr);
  if (data == nullptr) return;
  for (int32 i = 0; i < data->size; ++i) data->items()[i]->release();
  std::free(data);
}

int node_list::find_first(const node* n) const {
  const int32 size = get_size();
  for (int32 i = 0; i < size; ++i)
    if (m_block->items()[i] == n) return i;
  return -1;
}

smart_pointer_array<node> node_list::to_array() const {
  smart_pointer_array<node> out;
  for (node* n : *this) out.add(n);
  return out;
}

}  // namespace xml
