// Growth, copies and reference counting of a node's child handles.
#include "xml/node_list.h"

#include <cstdlib>
#include <new>
#include <utility>

#include "containers/smart_pointer_array.h"
#include "xml/node.h"

namespace xml {

node_list::node_list(const node_list& other) {
  reserve(other.m_size);
  for (node* n : other) add(n);
}

node_list::node_list(node_list&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)) {}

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
  std::free(m_data);
  m_data = std::exchange(other.m_data, nullptr);
  m_size = std::exchange(other.m_size, 0);
  m_capacity = std::exchange(other.m_capacity, 0);
  return *this;
}

void node_list::reserve(int capacity) {
  if (capacity <= m_capacity) return;
  void* grown = std::realloc(m_data, static_cast<std::size_t>(capacity) * sizeof(node*));
  if (grown == nullptr) throw std::bad_alloc();
  m_data = static_cast<node**>(grown);
  m_capacity = capacity;
}

void node_list::add(node* n) { insert_at(m_size, n); }

void node_list::insert_at(int i, node* n) {
  if (n == nullptr) return;
  if (m_size == m_capacity) {
    if (m_capacity >= (1 << 30)) throw std::bad_alloc();
    reserve(m_capacity < 4 ? 4 : m_capacity * 2);
  }
  if (i < 0 || i > m_size) i = m_size;
  n->add_ref();
  for (int k = m_size; k > i; --k) m_data[k] = m_data[k - 1];
  m_data[i] = n;
  ++m_size;
}

void node_list::remove_at(int i) {
  if (i < 0 || i >= m_size) return;
  node* gone = m_data[i];
  for (int k = i; k + 1 < m_size; ++k) m_data[k] = m_data[k + 1];
  --m_size;
  gone->release();
}

void node_list::remove_all() noexcept {
  // Taken out of the list first: a release may run code that looks at this list again.
  node** data = std::exchange(m_data, nullptr);
  const int32 size = std::exchange(m_size, 0);
  m_capacity = 0;
  for (int32 i = 0; i < size; ++i) data[i]->release();
  std::free(data);
}

int node_list::find_first(const node* n) const {
  for (int32 i = 0; i < m_size; ++i)
    if (m_data[i] == n) return i;
  return -1;
}

smart_pointer_array<node> node_list::to_array() const {
  smart_pointer_array<node> out;
  for (node* n : *this) out.add(n);
  return out;
}

}  // namespace xml
