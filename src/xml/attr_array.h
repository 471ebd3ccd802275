// The attributes of an XML node: named values (an id and a var each) in the order they were
// added, with a plain pointer to the node that owns them. Many elements carry none, so the
// storage is made with the first attribute; a name index is built only for elements with many.
#pragma once

#include <memory>
#include <vector>

#include "values/property_set.h"

namespace xml {

class node;

class attr_array {
public:
  attr_array();
  explicit attr_array(node* owner);
  // The attributes in their order; the copy belongs to no node until it is given one.
  attr_array(const attr_array& other);
  // The attributes in their order; the owner stays the node this array belongs to.
  attr_array& operator=(const attr_array& other);
  ~attr_array();

  int get_count() const { return m_storage ? static_cast<int>(m_storage->items.size()) : 0; }
  bool is_empty() const { return get_count() == 0; }

  // References to attributes stay valid until the next attribute is added or removed.
  property* find_node(const id& name);
  const property* find_node(const id& name) const;
  property* find(const char* name);
  const property* find(const char* name) const;
  // The attribute of that name, added with an unset value when missing.
  property& add(const id& name);
  bool remove(const id& name);
  bool remove(const char* name);
  void remove_all();
  // The attribute reached by count - 1 steps from the first (0 and 1 give the first);
  // invalid_argument_exception past the end.
  property& at_position(int count);
  // Unchecked: i lies in 0 .. count - 1.
  property& operator[](int i) { return m_storage->items[static_cast<std::size_t>(i)]; }
  const property& operator[](int i) const { return m_storage->items[static_cast<std::size_t>(i)]; }

  // Whether every property of the set is among the attributes with an equal text.
  bool contains(const property_set& set) const;
  // The attributes as a property set (the set's own order is newest first).
  property_set to_property_set() const;

  // Calls f(property&) for every attribute, the oldest first.
  template <class F>
  void for_each(F&& f) const {
    if (m_storage)
      for (const property& p : m_storage->items) f(const_cast<property&>(p));
  }

  node* get_owner() const { return m_owner; }
  void set_owner(node* owner) { m_owner = owner; }

private:
  int index_of(const id& name) const;
  void rebuild_index();

  // Name to position, present while the element has many attributes.
  struct name_index;
  struct storage {
    storage();
    ~storage();
    std::vector<property> items;
    std::unique_ptr<name_index> index;
  };
  std::unique_ptr<storage> m_storage;
  node* m_owner = nullptr;
};

// Calls f(property&) for every property of the set, the oldest first.
template <class F>
void for_each_oldest_first(const property_map& set, F&& f) {
  using assoc = property_map::assoc;
  assoc* last = set.get_first_assoc();
  if (last == nullptr) return;
  while (last->m_pnext != nullptr) last = static_cast<assoc*>(last->m_pnext);
  for (assoc* p = last; p != nullptr; p = static_cast<assoc*>(p->m_pprev)) f(static_cast<property&>(*p));
}

}  // namespace xml
