// Pooled node blocks and the operations of pointer_list and object_list.
#include "containers/list_pooled.h"

#include <cstddef>

#include "containers/container_errors.h"
#include "object_model/exception/dump_context.h"
#include "object_model/memory/allocation.h"

namespace {

// A block is the link word, padding to keep the nodes 16-byte aligned, then the nodes.
constexpr std::size_t node_offset = 16;

// A block at 0x1000 has its first node at 0x1010; the bytes before that belong to the link word
// and padding.
pooled_node* nodes_of(void* block) {
  return reinterpret_cast<pooled_node*>(static_cast<char*>(block) + node_offset);
}

}  // namespace

// At least one node per block, because new_node takes a slot from the free list right after adding
// a block.
pooled_list_core::pooled_list_core(int block_size) : m_block_size(block_size < 1 ? 1 : block_size) {}

pooled_list_core::~pooled_list_core() { remove_all(); }

int pooled_list_core::get_block_count() const {
  int n = 0;
  // The first word of each block points to the block allocated before it, and the oldest holds
  // null.
  for (void* b = m_blocks; b != nullptr; b = *static_cast<void**>(b)) ++n;
  return n;
}

// Fills in the node's own links and counts it; the neighbours, head and tail are left for the
// caller to join up.
pooled_node* pooled_list_core::new_node(pooled_node* prev, pooled_node* next) {
  if (m_free_list == nullptr) {
    const std::size_t bytes = node_offset + sizeof(pooled_node) * static_cast<std::size_t>(m_block_size);
    void* block = memory_alloc(bytes);
    // Checked before the block chain or free list changes, so a failed allocation leaves the list
    // as it was.
    if (block == nullptr) container_error::memory(error_app());
    *static_cast<void**>(block) = m_blocks;
    m_blocks = block;
    // Pushed from the last slot down, so the first slot is handed out first.
    pooled_node* slots = nodes_of(block);
    // The free list is empty here, so a block of 3 ends up as slot 0, 1, 2, then null.
    for (int i = m_block_size - 1; i >= 0; --i) {
      slots[i].next = m_free_list;
      m_free_list = &slots[i];
    }
  }
  pooled_node* node = m_free_list;
  m_free_list = node->next;
  node->prev = prev;
  node->next = next;
  node->value = nullptr;
  ++m_element_count;
  return node;
}

// The node must be unlinked already: its next is overwritten to chain it into the free list, so
// read that link beforehand.
void pooled_list_core::free_node(pooled_node* node) {
  if (node == nullptr) container_error::invalid_argument(error_app());
  node->next = m_free_list;
  m_free_list = node;
  // Giving back the last node releases all blocks, this node's included, so callers must not touch
  // the node afterwards.
  if (--m_element_count == 0) remove_all();
}

// Drops whole blocks without visiting the nodes. The head, tail and free list all point into those
// blocks, so they are cleared too; the objects behind the values are not deleted.
void pooled_list_core::remove_all() noexcept {
  m_head = m_tail = nullptr;
  m_element_count = 0;
  m_free_list = nullptr;
  plex::free_data_chain(m_blocks);
  m_blocks = nullptr;
}

pooled_node* pooled_list_core::add_head_value(void* value) {
  pooled_node* node = new_node(nullptr, m_head);
  node->value = value;
  if (m_head != nullptr)
    m_head->prev = node;
  else
    m_tail = node;
  m_head = node;
  return node;
}

pooled_node* pooled_list_core::add_tail_value(void* value) {
  pooled_node* node = new_node(m_tail, nullptr);
  node->value = value;
  if (m_tail != nullptr)
    m_tail->next = node;
  else
    m_head = node;
  m_tail = node;
  return node;
}

pooled_node* pooled_list_core::insert_before_value(pooled_node* where, void* value) {
  if (where == nullptr) return add_head_value(value);
  // Allocates before any existing link is changed, so a throw here leaves the list intact.
  pooled_node* node = new_node(where->prev, where);
  node->value = value;
  // where->prev still names the old neighbour; it is redirected to the new node last.
  if (where->prev != nullptr)
    where->prev->next = node;
  else
    m_head = node;
  where->prev = node;
  return node;
}

pooled_node* pooled_list_core::insert_after_value(pooled_node* where, void* value) {
  if (where == nullptr) return add_tail_value(value);
  pooled_node* node = new_node(where, where->next);
  node->value = value;
  if (where->next != nullptr)
    where->next->prev = node;
  else
    m_tail = node;
  where->next = node;
  return node;
}

void* pooled_list_core::remove_head_value() {
  pooled_node* node = m_head;
  if (node == nullptr) container_error::invalid_argument(error_app());
  // Read before free_node, which may release the block the node lives in.
  void* value = node->value;
  m_head = node->next;
  if (m_head != nullptr)
    m_head->prev = nullptr;
  else
    m_tail = nullptr;
  free_node(node);
  return value;
}

void* pooled_list_core::remove_tail_value() {
  pooled_node* node = m_tail;
  if (node == nullptr) container_error::invalid_argument(error_app());
  void* value = node->value;
  // For a single node prev is null, so head and tail both become null before free_node drops the
  // count to 0.
  m_tail = node->prev;
  if (m_tail != nullptr)
    m_tail->next = nullptr;
  else
    m_head = nullptr;
  free_node(node);
  return value;
}

// The node must belong to this list, which is not checked. A caller walking the list has to fetch
// next before this call.
void pooled_list_core::remove_node(pooled_node* node) {
  if (node == nullptr) container_error::invalid_argument(error_app());
  if (node->prev != nullptr)
    node->prev->next = node->next;
  else
    m_head = node->next;
  if (node->next != nullptr)
    node->next->prev = node->prev;
  else
    m_tail = node->prev;
  free_node(node);
}

// Compares addresses and begins after start, not at it, so passing the previous hit finds the next
// duplicate: in a, b, a, a search for a from the first node returns the third.
pooled_node* pooled_list_core::find_value(const void* value, pooled_node* start) const {
  for (pooled_node* n = start != nullptr ? start->next : m_head; n != nullptr; n = n->next)
    if (n->value == value) return n;
  return nullptr;
}

// Steps from the head, so the cost grows with the index.
pooled_node* pooled_list_core::find_index(int index) const {
  if (index < 0 || index >= m_element_count) return nullptr;
  pooled_node* n = m_head;
  while (index-- > 0) n = n->next;
  return n;
}

void pooled_list_core::add_head_all(const pooled_list_core* source) {
  if (source == nullptr) container_error::invalid_argument(error_app());
  // Walking the source from its tail keeps its order; a list added to itself stops at its
  // old head instead of chasing the nodes it adds.
  const int n = source->m_element_count;
  pooled_node* p = source->m_tail;
  // With a, b added to itself, b goes in front first, then a, giving a, b, a, b.
  for (int i = 0; i < n; ++i, p = p->prev) add_head_value(p->value);
}

void pooled_list_core::add_tail_all(const pooled_list_core* source) {
  if (source == nullptr) container_error::invalid_argument(error_app());
  // Counted before the loop: when source is this list, each pass appends a node, so walking until
  // null would not end.
  const int n = source->m_element_count;
  pooled_node* p = source->m_head;
  for (int i = 0; i < n; ++i, p = p->next) add_tail_value(p->value);
}

dump_context& pointer_list::dump(dump_context& context) const {
  object::dump(context);
  context << "with " << m_element_count << " elements";
  // Prints the stored addresses without following them; at depth 0 only the count appears.
  if (context.get_depth() > 0)
    for (pooled_node* n = m_head; n != nullptr; n = n->next) context << "\n\t" << static_cast<const void*>(n->value);
  context << "\n";
  return context;
}

dump_context& object_list::dump(dump_context& context) const {
  object::dump(context);
  context << "with " << m_element_count << " elements";
  if (context.get_depth() > 0) {
    for (pooled_node* n = m_head; n != nullptr; n = n->next) {
      context << "\n\t";
      // Null values are allowed in the list, so they are tested before the dump call on the
      // element.
      if (n->value == nullptr)
        context << "NULL";
      else
        value_of(n)->dump(context);
    }
  }
  context << "\n";
  return context;
}
