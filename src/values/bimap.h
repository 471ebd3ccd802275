// Bidirectional integer maps: pairs (a, b) found from either side, and index permutations.
#pragma once

#include "containers/array.h"
#include "containers/map.h"
#include "object_model/object.h"

template <class T>
class biunique : virtual public object {
public:
  using side_map = map<T, T, T, T>;

  explicit biunique(quelm::application* app = nullptr, bool one_to_one = true)
      : object(app), m_one_to_one(one_to_one) {}

  bool has_a(T a) const { return m_forward.contains(a); }
  bool has_b(T b) const { return m_backward.contains(b); }
  T get_b(T a) const {
    T b;
    return m_forward.lookup(a, b) ? b : m_empty_b;
  }
  T get_a(T b) const {
    T a;
    return m_backward.lookup(b, a) ? a : m_empty_a;
  }

  void set(T a, T b) {
    if (m_one_to_one) {
      remove_pair_of_a(a);
      remove_pair_of_b(b);
    }
    m_forward.set_at(a, b);
    m_backward.set_at(b, a);
    recompute_maxima();
  }

  T remove_a(T a) {
    T b;
    if (!m_forward.lookup(a, b)) return m_empty_b;
    m_backward.remove_key(b);
    m_forward.remove_key(a);
    recompute_maxima();
    return b;
  }
  T remove_b(T b) {
    T a;
    if (!m_backward.lookup(b, a)) return m_empty_a;
    m_forward.remove_key(a);
    m_backward.remove_key(b);
    recompute_maxima();
    return a;
  }

  T get_max_a() const { return m_max_a; }
  T get_max_b() const { return m_max_b; }
  T get_empty_a() const { return m_empty_a; }
  T get_empty_b() const { return m_empty_b; }
  void set_empty_a(T value) { m_empty_a = value; }
  void set_empty_b(T value) { m_empty_b = value; }
  bool is_one_to_one() const { return m_one_to_one; }
  const side_map& forward() const { return m_forward; }
  const side_map& backward() const { return m_backward; }

  // Serialisation through a binary stream's typed writes and reads (operator<< and operator>> of
  // bool and int, and fail()): the flag, max a, max b, empty a, empty b, the forward map and,
  // when not one-to-one, the backward map. A map is its count, then key and value of each
  // association in list order.
  template <class STREAM>
  void write(STREAM& stream) const {
    stream << m_one_to_one << m_max_a << m_max_b << m_empty_a << m_empty_b;
    write_map(stream, m_forward);
    if (!m_one_to_one) write_map(stream, m_backward);
  }
  // A one-to-one map is rebuilt pair by pair, so the backward map follows the forward one. A text
  // exception (such as "cast overflow") empties the object and is thrown on; a failing stream
  // stops the reading of a map early.
  template <class STREAM>
  void read(STREAM& stream) {
    try {
      m_forward.remove_all();
      m_backward.remove_all();
      stream >> m_one_to_one >> m_max_a >> m_max_b >> m_empty_a >> m_empty_b;
      if (m_one_to_one) {
        side_map pairs;
        read_map(stream, pairs);
        for (auto it = pairs.begin(); it != pairs.end(); ++it) set(it->m_element1, it->m_element2);
      } else {
        read_map(stream, m_forward);
        read_map(stream, m_backward);
      }
    } catch (const char*) {
      clear();
      throw;
    }
  }

  // Empties both maps and resets the flag and the four integers.
  void clear() {
    m_forward.remove_all();
    m_backward.remove_all();
    m_one_to_one = true;
    m_max_a = m_max_b = m_empty_a = m_empty_b = -1;
  }

protected:
  template <class STREAM>
  static void write_map(STREAM& stream, const side_map& m) {
    stream << static_cast<int>(m.get_count());
    for (auto it = m.begin(); it != m.end(); ++it) stream << it->m_element1 << it->m_element2;
  }
  template <class STREAM>
  static void read_map(STREAM& stream, side_map& m) {
    int count = 0;
    stream >> count;
    for (int i = 0; i < count && !stream.fail(); ++i) {
      T key{};
      T value{};
      stream >> key >> value;
      if (stream.fail()) break;
      m.set_at(key, value);
    }
  }
  void remove_pair_of_a(T a) {
    T b;
    if (m_forward.lookup(a, b)) {
      m_forward.remove_key(a);
      m_backward.remove_key(b);
    }
  }
  void remove_pair_of_b(T b) {
    T a;
    if (m_backward.lookup(b, a)) {
      m_backward.remove_key(b);
      m_forward.remove_key(a);
    }
  }
  static T max_key(const side_map& m) {
    T result = -1;
    for (auto it = m.begin(); it != m.end(); ++it)
      if (it->m_element1 > result) result = it->m_element1;
    return result;
  }
  void recompute_maxima() {
    m_max_a = max_key(m_forward);
    m_max_b = max_key(m_backward);
  }
  // Stores a pair without the one-to-one removals (the caller has freed both keys).
  void link(T a, T b) {
    m_forward.set_at(a, b);
    m_backward.set_at(b, a);
  }
  void unlink(T a, T b) {
    m_forward.remove_key(a);
    m_backward.remove_key(b);
  }

  bool m_one_to_one;
  T m_max_a = -1;
  T m_max_b = -1;
  T m_empty_a = -1;
  T m_empty_b = -1;
  side_map m_forward;
  side_map m_backward;
};

// Plain integer correspondences.
class int_biunique : public biunique<int> {
public:
  explicit int_biunique(quelm::application* app = nullptr) : object(app), biunique<int>(app) {}
};

// Index permutations, such as the display order of list columns.
class index_biunique : public biunique<int> {
public:
  explicit index_biunique(quelm::application* app = nullptr) : object(app), biunique<int>(app) {}

  // Moves the value at key `from` to key `to`, shifting the keys from `to` up to the first free
  // key by one. Returns the moved value, or empty b.
  int move(int from, int to);
  // Moves several values at once; entries with a negative key, equal keys or no value at the old
  // key are dropped from both arrays. `values` receives the moved values in entry order.
  void move_many(array<int>& new_keys, array<int>& old_keys, array<int>& values);
};
