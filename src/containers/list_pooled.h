// pointer_list and object_list: linked lists of raw pointers whose nodes come from pooled
// blocks; they never own what their elements point to.
#pragma once

#include <cstddef>

#include "object_model/object.h"

// One pooled node: the links and the element pointer.
struct pooled_node {
  pooled_node* next;
  pooled_node* prev;
  void* value;
};

// The storage and operations both pooled lists share. Released nodes wait on a free list;
// all blocks go back to the heap together when the list becomes empty or is cleared.
class pooled_list_core {
public:
  int get_count() const { return m_element_count; }
  bool is_empty() const { return m_element_count == 0; }
  int get_block_size() const { return m_block_size; }
  // Node blocks currently held.
  int get_block_count() const;

  // Null for an index outside [0, count).
  pooled_node* find_index(int index) const;
  // Empties the list and frees every block; the elements are not looked at.
  void remove_all() noexcept;

protected:
  // Nodes per block; values below 1 are taken as 1.
  explicit pooled_list_core(int block_size);
  pooled_list_core(const pooled_list_core&) = delete;
  pooled_list_core& operator=(const pooled_list_core&) = delete;
  ~pooled_list_core();

  virtual quelm::application* error_app() const = 0;

  pooled_node* add_head_value(void* value);
  pooled_node* add_tail_value(void* value);
  pooled_node* insert_before_value(pooled_node* where, void* value);
  pooled_node* insert_after_value(pooled_node* where, void* value);
  void* remove_head_value();
  void* remove_tail_value();
  void remove_node(pooled_node* node);
  // The first node holding the pointer, from the head or from the node after start.
  pooled_node* find_value(const void* value, pooled_node* start) const;
  void add_head_all(const pooled_list_core* source);
  void add_tail_all(const pooled_list_core* source);

  pooled_node* m_head = nullptr;
  pooled_node* m_tail = nullptr;
  int m_element_count = 0;
  pooled_node* m_free_list = nullptr;
  void* m_blocks = nullptr;  // newest block; each block's first word links to the one before
  int m_block_size;

private:
  pooled_node* new_node(pooled_node* prev, pooled_node* next);
  void free_node(pooled_node* node);
};

// Untyped pointers.
class pointer_list : virtual public object, public pooled_list_core {
public:
  explicit pointer_list(int block_size = 10) : pooled_list_core(block_size) {}
  ~pointer_list() override = default;

  pooled_node* get_head() const { return m_head; }
  pooled_node* get_tail() const { return m_tail; }
  pooled_node* add_head(void* value) { return add_head_value(value); }
  pooled_node* add_tail(void* value) { return add_tail_value(value); }
  // A null element, not a null list.
  pooled_node* add_head(std::nullptr_t) { return add_head_value(nullptr); }
  pooled_node* add_tail(std::nullptr_t) { return add_tail_value(nullptr); }
  // Copies the other list's values in front of (or behind) this list's, in their order; a null
  // list raises invalid_argument_exception.
  void add_head(const pointer_list* other) { add_head_all(other); }
  void add_tail(const pointer_list* other) { add_tail_all(other); }
  pooled_node* insert_before(pooled_node* where, void* value) { return insert_before_value(where, value); }
  pooled_node* insert_after(pooled_node* where, void* value) { return insert_after_value(where, value); }
  void* remove_head() { return remove_head_value(); }
  void* remove_tail() { return remove_tail_value(); }
  void remove_at(pooled_node* node) { remove_node(node); }
  pooled_node* find(const void* value, pooled_node* start = nullptr) const { return find_value(value, start); }

  // The object line, "with N elements", each pointer on a line of its own at depth above 0.
  dump_context& dump(dump_context& context) const override;

protected:
  quelm::application* error_app() const override { return get_app(); }
};

// Pointers to framework objects, neither referenced nor deleted by the list.
class object_list : public object, public pooled_list_core {
public:
  explicit object_list(int block_size = 10) : pooled_list_core(block_size) {}
  ~object_list() override = default;

  pooled_node* get_head() const { return m_head; }
  pooled_node* get_tail() const { return m_tail; }
  static object* value_of(const pooled_node* node) { return static_cast<object*>(node->value); }
  pooled_node* add_head(object* value) { return add_head_value(value); }
  pooled_node* add_tail(object* value) { return add_tail_value(value); }
  pooled_node* add_head(std::nullptr_t) { return add_head_value(nullptr); }
  pooled_node* add_tail(std::nullptr_t) { return add_tail_value(nullptr); }
  void add_head(const object_list* other) { add_head_all(other); }
  void add_tail(const object_list* other) { add_tail_all(other); }
  pooled_node* insert_before(pooled_node* where, object* value) { return insert_before_value(where, value); }
  pooled_node* insert_after(pooled_node* where, object* value) { return insert_after_value(where, value); }
  object* remove_head() { return static_cast<object*>(remove_head_value()); }
  object* remove_tail() { return static_cast<object*>(remove_tail_value()); }
  void remove_at(pooled_node* node) { remove_node(node); }
  pooled_node* find(const object* value, pooled_node* start = nullptr) const { return find_value(value, start); }

  // Each element's own dump at depth above 0, "NULL" for a null one.
  dump_context& dump(dump_context& context) const override;

protected:
  quelm::application* error_app() const override { return get_app(); }
};
