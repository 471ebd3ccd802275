// flags<E>: the set of the values of one enumeration that are present, kept as ascending ints.
#pragma once

#include <algorithm>

#include "containers/array.h"
#include "object_model/object.h"
#include "streams/istream.h"
#include "streams/ostream.h"
#include "streams/serializable.h"

template <class E>
class flags : virtual public object, virtual public file::serializable {
 public:
  flags() = default;
  explicit flags(E value) { set(value); }
  flags(const flags& other) : object(), file::serializable(), m_values(other.m_values) {}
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

  // The count, then each value in ascending order as an int; nothing else.
  void write(file::ostream& stream) const override {
    stream.write(static_cast<int32>(m_values.get_size()));
    for (int i = 0; i < m_values.get_size(); ++i) stream.write(static_cast<int32>(m_values.get_data()[i]));
  }
  // The count (checked against the bytes left), the set resized to it, then the values as
  // they come until the stream fails; slots beyond a failure keep what they held (0 for new
  // ones). Order and uniqueness are not checked; the values are put back in ascending order
  // so the lookups keep working.
  void read(file::istream& stream) override {
    uint32 count = 0;
    if (!stream.read_count(count, 1)) return;
    if (!stream.remaining_known()) {
      // Nothing tells how much is left: the set becomes the values that arrived, so no count
      // sizes it up front.
      array<int> arrived;
      for (uint32 i = 0; i < count; ++i) {
        int32 v = 0;
        stream.read(v);
        if (stream.fail()) break;
        arrived.add(v);
      }
      if (arrived.get_size() > 1) std::sort(arrived.get_data(), arrived.get_data() + arrived.get_size());
      m_values = arrived;
      m_values.on_change();
      return;
    }
    const int old = m_values.get_size();
    m_values.set_size(static_cast<int>(count));
    int* p = m_values.get_data();
    for (int i = old; i < static_cast<int>(count); ++i) p[i] = 0;
    for (int i = 0; i < static_cast<int>(count); ++i) {
      int32 v = 0;
      stream.read(v);
      if (stream.fail()) break;
      p[i] = v;
    }
    if (count > 1) std::sort(p, p + count);
    m_values.on_change();
  }

 private:
  int lower_bound(int v) const {
    const int* first = m_values.get_data();
    if (first == nullptr) return 0;
    return static_cast<int>(std::lower_bound(first, first + m_values.get_size(), v) - first);
  }

  array<int> m_values;
};
