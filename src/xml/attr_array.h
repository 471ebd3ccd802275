// The attributes of an XML node: named values (an id and a var each) in the order they were
// added, with a plain pointer to the node that owns them. Many elements carry none, so the
// storage is made with the first attribute; a name index is built only for elements with many.
// What the parser reads is kept packed (interned name and pooled text per attribute, in one
// block sized to the count) until a caller asks for the attributes as properties.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "values/property_set.h"
#include "xml/text_pool.h"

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

  int get_count() const;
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
  property& operator[](int i) { return full().items[static_cast<std::size_t>(i)]; }
  const property& operator[](int i) const { return full().items[static_cast<std::size_t>(i)]; }

  // An attribute as the parser reads it: with its text, or unset (text null) when no value
  // follows the name. An attribute already present keeps its place; the text replaces its value.
  void add_parsed(const id& name, const char* text, strsize length);
  bool has(const id& name) const { return index_of(name) >= 0; }
  // The attribute's value as text, without making properties of packed attributes; false when
  // the attribute is missing or unset.
  bool text_of(const id& name, string& out) const;
  // The same as a var (a packed attribute gives its text as a string var).
  bool value_of(const id& name, var& out) const;

  // Whether every property of the set is among the attributes with an equal text.
  bool contains(const property_set& set) const;
  // The attributes as a property set (the set's own order is newest first).
  property_set to_property_set() const;

  // Calls f(property&) for every attribute, the oldest first.
  template <class F>
  void for_each(F&& f) const {
    if (m_rep == 0) return;
    for (const property& p : full().items) f(const_cast<property&>(p));
  }
  // Calls f(const property&) for every attribute, the oldest first; packed attributes are
  // handed over as passing copies and stay packed.
  template <class F>
  void for_each_reading(F&& f) const {
    if (m_rep == 0) return;
    if (!is_packed()) {
      for (const property& p : storage_of().items) f(p);
      return;
    }
    const int n = get_count();
    for (int i = 0; i < n; ++i) f(static_cast<const property&>(packed_property(i)));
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
  // The parser's form: count entries follow the header.
  struct packed_entry {
    const char* name;                // interned text of a text id
    const text_pool::record* value;  // null: unset
  };
  struct packed {
    int32 count;
    int32 capacity;
    packed_entry* entries() { return reinterpret_cast<packed_entry*>(this + 1); }
  };
  static_assert(sizeof(packed) % alignof(packed_entry) == 0);

  // m_rep is null, a storage, or a packed block with bit 0 set.
  bool is_packed() const { return (m_rep & 1u) != 0; }
  storage& storage_of() const { return *reinterpret_cast<storage*>(m_rep); }
  packed& packed_of() const { return *reinterpret_cast<packed*>(m_rep & ~uintptr_t{1}); }
  // The attributes as properties (packed ones are turned into properties first; an empty
  // array gets an empty storage).
  storage& full() const;
  property packed_property(int i) const;
  void free_rep() noexcept;
  static void free_packed(packed* block) noexcept;

  mutable uintptr_t m_rep = 0;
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
