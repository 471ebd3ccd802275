// relation_set (a property set under its own type), stable_property_set (properties kept in
// insertion order) and property_ptra (references to properties).
#pragma once

#include "containers/array.h"
#include "containers/ref_array.h"
#include "values/property_set.h"

// A property set under a type of its own; it adds nothing.
class relation_set : public property_set {
public:
  relation_set() : object() {}
  explicit relation_set(quelm::application* app) : object(app) {}
  relation_set(const relation_set& other) : object(), property_set(other) {}
  relation_set& operator=(const relation_set& other) {
    property_set::operator=(other);
    return *this;
  }
  // Out of line, so the tables of the virtual bases are made in the library alone: a program
  // compiled by another compiler would name them differently and take its own.
  ~relation_set() override;
};

// Properties in the order their keys were first added; lookup is linear.
class stable_property_set : virtual public object {
public:
  stable_property_set() = default;
  // Element-wise array copies would assign into unnamed slots; keys and values are copied.
  stable_property_set(const stable_property_set& other) : object() { copy_from(other); }
  stable_property_set& operator=(const stable_property_set& other) {
    if (&other != this) {
      m_propertya.set_size(0);
      copy_from(other);
    }
    return *this;
  }
  ~stable_property_set() override = default;

  // Index of the key (all 16 bytes equal), searching from the front; -1 when absent.
  int find_index(const id& key) const;
  bool has(const id& key) const { return find_index(key) >= 0; }
  bool is_new(const id& key) const;
  // Assigns the value of a present key, else appends key and value. Answers the stored one.
  property& set(const property& p);
  // A number id is a position (index_out_of_bounds outside 0 to count - 1); any other id is a
  // key, appended with an unset value when missing.
  property& operator[](const id& key);

  int get_count() const { return m_propertya.get_size(); }
  property* begin() { return m_propertya.get_data(); }
  property* end() { return m_propertya.get_data() + m_propertya.get_size(); }
  const property* begin() const { return m_propertya.get_data(); }
  const property* end() const { return m_propertya.get_data() + m_propertya.get_size(); }

  array<property> m_propertya;

private:
  property& append(const id& key);
  void copy_from(const stable_property_set& other);
};

// References to properties, owned elsewhere; grows by 64 at a time.
class property_ptra : public ref_array<property> {
public:
  property_ptra() : object() { set_size(0, 64); }
  property_ptra(const property_ptra& other) : object(), ref_array<property>(other) {}
  property_ptra& operator=(const property_ptra& other) {
    ref_array<property>::operator=(other);
    return *this;
  }
};
