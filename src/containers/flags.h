// flags<E>: the set of the values of one enumeration that are present, kept as ascending ints.
#pragma once

#include <algorithm>

#include "containers/array.h"
#include "object_model/object.h"

template <class E>
class flags : virtual public object {
 public:
  flags() = default;
  explicit flags(E value) { set(value); }
  flags(const flags& other) : object(), m_values(other.m_values) {}
  flags& operator=(const flags& other) {
    if (this != &other) m_values = other.m_values;
    return *this;
  }
  ~flags() override = default;

  // Sets every value of the other set in ascending order; returns how many were new.
  virtual int add(const flags& other) {
    if (&other == this) return 0;
    int added = 0;
    for (int i = 0; i < other.m_values.get_size(); ++i)
      if (set(static_cast<E>(other.m_values[i]))) ++added;
    return added;
  }
  // False when the value is present already; else inserts it at its sorted place.
  virtual bool set(E value) {
    const int v = static_cast<int>(value);
    const int at = lower_bound(v);
    if (at < m_values.get_size() && m_values[at] == v) return false;
    m_values.insert_at(at, v);
    return true;
  }
  // Removes every occurrence of the value; whether there was one.
  virtual bool unset(E value) {
    const int v = static_cast<int>(value);
    bool removed = false;
    for (int i = m_values.get_size() - 1; i >= 0; --i)
      if (m_values[i] == v) {
        m_values.remove_at(i);
        removed = true;
      }
    return removed;
  }
  // Frees the values' storage; true in every case.
  virtual bool clear() {
    m_values.remove_all();
    return true;
  }
  virtual bool toggle(E value) { return is_set(value) ? unset(value) : set(value); }

  bool is_set(E value) const {
    const int v = static_cast<int>(value);
    const int at = lower_bound(v);
    return at < m_values.get_size() && m_values[at] == v;
  }
  int get_count() const { return m_values.get_size(); }
  bool is_empty() const { return m_values.get_size() == 0; }
  // The present values in ascending order.
  E element_at(int i) const { return static_cast<E>(m_values[i]); }
  const array<int>& values() const { return m_values; }

 private:
  int lower_bound(int v) const {
    const int* first = m_values.get_data();
    if (first == nullptr) return 0;
    return static_cast<int>(std::lower_bound(first, first + m_values.get_size(), v) - first);
  }

  array<int> m_values;
};
