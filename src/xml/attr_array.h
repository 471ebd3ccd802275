// The attributes of an XML node: a property set walked in the order the attributes were added,
// with a plain pointer to the node that owns it.
#pragma once

#include <utility>

#include "values/property_set.h"

namespace xml {

class node;

// Calls f(property&) for every property of the set, the oldest first.
template <class F>
void for_each_oldest_first(const property_map& set, F&& f) {
  using assoc = property_map::assoc;
  assoc* last = set.get_first_assoc();
  if (last == nullptr) return;
  while (last->m_pnext != nullptr) last = static_cast<assoc*>(last->m_pnext);
  for (assoc* p = last; p != nullptr; p = static_cast<assoc*>(p->m_pprev)) f(static_cast<property&>(*p));
}

class attr_array : public property_set {
public:
  attr_array() : object() {}
  explicit attr_array(node* owner) : object(), m_owner(owner) {}
  // The attributes in their order; the copy belongs to no node until it is given one.
  attr_array(const attr_array& other) : object(), property_set() { copy_in_order(other); }
  // The attributes in their order; the owner stays the node this array belongs to.
  attr_array& operator=(const attr_array& other) {
    if (this != &other) copy_in_order(other);
    return *this;
  }
  ~attr_array() override = default;

  // The attribute of that name, added with an unset value when missing. Crowded buckets are
  // spread over a larger table, so an element with many attributes stays linear to read.
  property& add(const id& name);
  // The attribute reached by count - 1 steps from the first (0 and 1 give the first);
  // invalid_argument_exception past the end.
  property& at_position(int count);

  template <class F>
  void for_each(F&& f) const {
    for_each_oldest_first(*this, std::forward<F>(f));
  }

  node* get_owner() const { return m_owner; }
  void set_owner(node* owner) { m_owner = owner; }

private:
  void copy_in_order(const property_map& other);

  node* m_owner = nullptr;
};

}  // namespace xml
