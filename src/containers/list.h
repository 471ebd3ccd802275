// The template linked lists: list_data (nodes and counts), list (operations and dump) and the
// comparable layers. Each node is one framework block holding a copy of its value.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "containers/container_errors.h"
#include "object_model/exception/dump_context.h"
#include "object_model/memory/allocation.h"
#include "object_model/object.h"

template <class T>
class smart_pointer;

namespace list_detail {
template <class X>
struct is_held_pointer : std::false_type {};
template <class X>
struct is_held_pointer<smart_pointer<X>> : std::true_type {};
}  // namespace list_detail

template <class T, class ARG = const T&>
class list_data : virtual public object {
public:
  struct node {
    node* next;
    node* prev;
    T value;
  };

  // {node, list}: the position of an element.
  class iterator {
  public:
    iterator() = default;
    iterator(node* n, list_data* l) : m_node(n), m_list(l) {}
    T& operator*() const { return m_node->value; }
    T* operator->() const { return &m_node->value; }
    iterator& operator++() {
      if (m_node != nullptr) m_node = m_node->next;
      return *this;
    }
    bool operator==(const iterator& it) const { return m_node == it.m_node; }
    bool operator!=(const iterator& it) const { return m_node != it.m_node; }
    node* get_node() const { return m_node; }
    list_data* get_list() const { return m_list; }

  private:
    node* m_node = nullptr;
    list_data* m_list = nullptr;
  };

  list_data() = default;
  list_data(const list_data&) : object() {}
  list_data& operator=(const list_data&) = delete;
  ~list_data() override = default;

  node* get_head() const { return m_head; }
  node* get_tail() const { return m_tail; }
  int get_count() const { return m_element_count; }
  bool is_empty() const { return m_element_count == 0; }

  iterator begin() { return iterator(m_head, this); }
  iterator end() { return iterator(nullptr, this); }

protected:
  node* m_head = nullptr;
  node* m_tail = nullptr;
  int m_element_count = 0;
};

template <class T, class ARG = const T&>
class list : public list_data<T, ARG> {
  using data = list_data<T, ARG>;

public:
  using node = typename data::node;
  using iterator = typename data::iterator;

  list() = default;
  list(const list& other) : object(other), data(other) { copy_from(other); }
  list& operator=(const list& other) {
    if (&other != this) copy_from(other);
    return *this;
  }
  ~list() override { remove_all(); }

  node* add_tail(ARG value) { return link(new_node(value), this->m_tail, nullptr); }
  node* add_head(ARG value) { return link(new_node(value), nullptr, this->m_head); }
  // Before the node, or at the head for a null node.
  node* insert_before(node* where, ARG value) {
    if (where == nullptr) return add_head(value);
    return link(new_node(value), where->prev, where);
  }
  iterator insert_before(iterator where, ARG value) { return iterator(insert_before(where.get_node(), value), this); }
  // After the node, or at the tail for a null node.
  node* insert_after(node* where, ARG value) {
    if (where == nullptr) return add_tail(value);
    return link(new_node(value), where, where->next);
  }

  // The head's value, taken out; invalid_argument_exception on an empty list.
  T remove_head() {
    node* n = this->m_head;
    if (n == nullptr) container_error::invalid_argument(this->get_app());
    T value(std::move(n->value));
    unlink(n);
    free_node(n);
    return value;
  }
  T remove_tail() {
    node* n = this->m_tail;
    if (n == nullptr) container_error::invalid_argument(this->get_app());
    T value(std::move(n->value));
    unlink(n);
    free_node(n);
    return value;
  }
  // Removes the node at the position and moves the position to the node after it.
  void remove_at(node*& position) {
    node* n = position;
    if (n == nullptr) return;
    position = n->next;
    unlink(n);
    free_node(n);
  }

  // The first node holding the value, from the start node itself (or the head). A null held
  // pointer matches nothing.
  template <class V>
  node* find(const V& value, node* start = nullptr) const {
    if constexpr (list_detail::is_held_pointer<T>::value) {
      if (value == nullptr) return nullptr;
    }
    for (node* n = start != nullptr ? start : this->m_head; n != nullptr; n = n->next)
      if (n->value == value) return n;
    return nullptr;
  }
  template <class V>
  bool add_unique(const V& value) {
    if (find(value) != nullptr) return false;
    add_tail(value);
    return true;
  }
  // Removes every node holding the value; returns how many.
  template <class V>
  int remove(const V& value) {
    int removed = 0;
    // A value that is itself one of the elements goes last, after the comparisons that need it.
    node* self = nullptr;
    for (node* n = this->m_head; n != nullptr;) {
      if (static_cast<const void*>(&n->value) == static_cast<const void*>(&value)) {
        self = n;
        n = n->next;
      } else if (n->value == value) {
        remove_at(n);
        ++removed;
      } else {
        n = n->next;
      }
    }
    if (self != nullptr) {
      remove_at(self);
      ++removed;
    }
    return removed;
  }
  // Searches from the position (or the head); on a hit the position moves past the match,
  // which is removed. On a miss the position becomes null.
  template <class V>
  bool remove_first(const V& value, node*& position) {
    node* hit = find(value, position);
    if (hit == nullptr) {
      position = nullptr;
      return false;
    }
    position = hit->next;
    unlink(hit);
    free_node(hit);
    return true;
  }

  // Unlinks the node without freeing it; its own links are cleared.
  node* detach(node* n) {
    if (n == nullptr) return nullptr;
    unlink(n);
    n->next = n->prev = nullptr;
    return n;
  }
  // Moves the node out of the other list, before the position (or after the tail).
  node* splice(node* position, list& other, node* n) {
    other.detach(n);
    if (position == nullptr) return link(n, this->m_tail, nullptr);
    return link(n, position->prev, position);
  }
  iterator splice(iterator position, list& other, node* n) { return iterator(splice(position.get_node(), other, n), this); }
  // Links a chain that belongs to no list (first and the nodes after it) as one block.
  node* splice(node* position, node* first) {
    if (first == nullptr) return nullptr;
    node* last = first;
    int k = 1;
    for (; last->next != nullptr; last = last->next) ++k;
    this->m_element_count += k;
    if (position != nullptr) {
      node* before = position->prev;
      if (before != nullptr) before->next = first;
      first->prev = before;
      position->prev = last;
      last->next = position;
      if (position == this->m_head) this->m_head = first;
    } else {
      node* old_tail = this->m_tail;
      if (old_tail != nullptr) old_tail->next = first;
      first->prev = old_tail;
      last->next = nullptr;
      this->m_tail = last;
      if (this->m_head == nullptr) this->m_head = first;
    }
    return first;
  }

  // Destroys every value and frees every node; a value whose destruction throws is skipped.
  void remove_all() noexcept {
    for (node* n = this->m_head; n != nullptr;) {
      node* next = n->next;
      try {
        free_node(n);
      } catch (...) {
      }
      n = next;
    }
    this->m_head = this->m_tail = nullptr;
    this->m_element_count = 0;
  }

  // The value at the position; the position moves on to the next (or previous) node.
  T& get_next(node*& position) const {
    node* n = position;
    position = n->next;
    return n->value;
  }
  T& get_prev(node*& position) const {
    node* n = position;
    position = n->prev;
    return n->value;
  }
  // Null for an index outside [0, count).
  node* find_index(int index) const {
    if (index < 0 || index >= this->m_element_count) return nullptr;
    node* n = this->m_head;
    while (index-- > 0) n = n->next;
    return n;
  }

  // The object line, "with N elements", a line break per element at depth above 0, "\n".
  dump_context& dump(dump_context& context) const override {
    object::dump(context);
    context << "with " << this->m_element_count << " elements";
    if (context.get_depth() > 0)
      for (node* n = this->m_head; n != nullptr; n = n->next) context << "\n";
    context << "\n";
    return context;
  }

protected:
  // A node with a copy of the value, not yet linked; a copy that throws frees it again.
  node* new_node(ARG value) {
    void* block = memory_alloc(sizeof(node));
    if (block == nullptr) container_error::memory(this->get_app());
    node* n = static_cast<node*>(block);
    n->next = n->prev = nullptr;
    try {
      ::new (static_cast<void*>(&n->value)) T(value);
    } catch (...) {
      memory_free(block);
      throw;
    }
    return n;
  }
  static void free_node(node* n) {
    struct release {
      node* n;
      ~release() { memory_free(n); }
    } guard{n};
    n->value.~T();
  }
  node* link(node* n, node* before, node* after) {
    n->prev = before;
    n->next = after;
    if (before != nullptr)
      before->next = n;
    else
      this->m_head = n;
    if (after != nullptr)
      after->prev = n;
    else
      this->m_tail = n;
    ++this->m_element_count;
    return n;
  }
  void unlink(node* n) {
    if (n->prev != nullptr)
      n->prev->next = n->next;
    else
      this->m_head = n->next;
    if (n->next != nullptr)
      n->next->prev = n->prev;
    else
      this->m_tail = n->prev;
    --this->m_element_count;
  }
  void copy_from(const list& other) {
    remove_all();
    for (node* n = other.m_tail; n != nullptr; n = n->prev) add_head(n->value);
  }
};

// Lists of values that compare equal with ==; add_unique, find and remove rely on it.
template <class T, class ARG = const T&, class BASE = list<T, ARG>>
class comparable_eq_list : public BASE {
public:
  comparable_eq_list() = default;
  comparable_eq_list(const comparable_eq_list& other) : object(other), BASE(other) {}
  comparable_eq_list& operator=(const comparable_eq_list& other) {
    BASE::operator=(other);
    return *this;
  }
};

template <class T, class ARG = const T&, class BASE = comparable_eq_list<T, ARG>>
class comparable_list : virtual public BASE {
public:
  comparable_list() = default;
  comparable_list(const comparable_list& other) : object(other), BASE(other) {}
  comparable_list& operator=(const comparable_list& other) {
    BASE::operator=(other);
    return *this;
  }
};
