// The binary stream forms of the containers: a count, then the elements through the stream's
// own typed writes. Reading checks every count against the bytes the stream has left, so a few
// crafted bytes never size a container.
#pragma once

#include <vector>

#include "containers/array.h"
#include "containers/map.h"
#include "containers/sort_array.h"
#include "streams/istream.h"
#include "streams/ostream.h"

namespace container_stream {

// The number read into a 32-bit slot of an int element.
inline void read_element(file::istream& stream, int& value) {
  int32 v = 0;
  stream.read(v);
  if (!stream.fail()) value = v;
}
template <class T>
void read_element(file::istream& stream, T& value) {
  stream.read(value);
}
inline void write_element(file::ostream& stream, const int& value) { stream.write(static_cast<int32>(value)); }
template <class T>
void write_element(file::ostream& stream, const T& value) {
  stream.write(value);
}

// Reads up to count ints as they arrive, for sources that cannot tell how much is left (nothing
// is sized from the count); false at the first failure, with the ints read so far in out.
inline bool read_int_run(file::istream& stream, uint32 count, std::vector<int>& out) {
  out.reserve(file::istream::reserve_hint(count, false));
  for (uint32 i = 0; i < count; ++i) {
    int32 v = 0;
    stream.read(v);
    if (stream.fail()) return false;
    out.push_back(v);
  }
  return true;
}

// Zero for the slots that plain-data policies leave as they found them.
template <class T, class ARG, class AL>
void clear_new_slots(array_base<T, ARG, AL>& a, int from) {
  if constexpr (std::is_arithmetic_v<T>) {
    T* p = a.get_data();
    for (int i = from; i < a.get_size(); ++i) p[i] = T{};
  }
}

// The appending form: the elements read go behind those the array holds, the first failure
// ends the read. With the bytes left known the array grows by the whole count at once (slots
// after a failure keep their default value); otherwise it grows as elements arrive.
template <class T, class ARG, class AL>
void read_append(file::istream& stream, array_base<T, ARG, AL>& a) {
  if (stream.fail()) return;
  uint32 count = 0;
  if (!stream.read_count(count, 1)) return;
  const int old = a.get_size();
  if (static_cast<uint64>(old) + count > 0x7FFFFFFFu) {
    stream.set_state_bits(file::state_fail);
    return;
  }
  if (stream.remaining_known()) {
    a.set_size(old + static_cast<int>(count));
    clear_new_slots(a, old);
    for (uint32 i = 0; i < count; ++i) {
      read_element(stream, a.get_data()[old + static_cast<int>(i)]);
      if (stream.fail()) return;
    }
  } else {
    for (uint32 i = 0; i < count; ++i) {
      T value{};
      read_element(stream, value);
      if (stream.fail()) return;
      a.add(value);
    }
  }
}

// The replacing form of int arrays: the array becomes count elements, the ints read go into
// them in order until the stream fails, then the change notification runs.
template <class ARG, class AL>
void read_replace(file::istream& stream, array_base<int, ARG, AL>& a) {
  uint32 count = 0;
  if (!stream.read_count(count, 1)) return;
  if (!stream.remaining_known()) {
    // The array becomes the ints that arrived.
    std::vector<int> values;
    read_int_run(stream, count, values);
    a.set_size(static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) a.get_data()[i] = values[i];
    a.on_change();
    return;
  }
  const int old = a.get_size();
  a.set_size(static_cast<int>(count));
  clear_new_slots(a, old);
  for (int i = 0; i < static_cast<int>(count); ++i) {
    read_element(stream, a.get_data()[i]);
    if (stream.fail()) break;
  }
  a.on_change();
}

}  // namespace container_stream

namespace file {

// Arrays: the count, then every element in index order.
template <class T, class ARG, class AL>
ostream& operator<<(ostream& stream, const array_base<T, ARG, AL>& a) {
  stream.write(static_cast<int32>(a.get_size()));
  for (int i = 0; i < a.get_size(); ++i) container_stream::write_element(stream, a.get_data()[i]);
  return stream;
}

// Arrays of int are replaced by what the stream holds; arrays of every other element type
// (bool, strings, ...) get the elements read appended.
template <class T, class ARG, class AL>
istream& operator>>(istream& stream, array_base<T, ARG, AL>& a) {
  if constexpr (std::is_same_v<T, int>)
    container_stream::read_replace(stream, a);
  else
    container_stream::read_append(stream, a);
  return stream;
}

// Sorted arrays: the count, then the elements in sorted order.
template <class T, class ARG, class ARRAY, int (*COMPARE)(ARG, ARG)>
ostream& operator<<(ostream& stream, const sort_array<T, ARG, ARRAY, COMPARE>& a) {
  // The sort index is a cache the write may have to bring up to date.
  auto& sorted = const_cast<sort_array<T, ARG, ARRAY, COMPARE>&>(a);
  const int n = sorted.get_size();
  stream.write(static_cast<int32>(n));
  if (n == 0) return stream;
  const numeric_array<int>& index = sorted.get_sort_index();
  for (int k = 0; k < n; ++k) container_stream::write_element(stream, sorted.get_data()[index.get_data()[k]]);
  return stream;
}

// Sorted arrays read the count, take that size, and store the values in order into sorted
// positions 0, 1, ... of the sort index for the new size, stopping at the first failure. Every
// sort index is marked out of date afterwards, also after a failure: the elements changed.
template <class T, class ARG, class ARRAY, int (*COMPARE)(ARG, ARG)>
istream& operator>>(istream& stream, sort_array<T, ARG, ARRAY, COMPARE>& a) {
  uint32 count = 0;
  if (!stream.read_count(count, 1)) return stream;
  if constexpr (std::is_same_v<T, int>) {
    if (!stream.remaining_known()) {
      // Nothing tells how much is left: the array becomes the values that arrived.
      std::vector<int> values;
      container_stream::read_int_run(stream, count, values);
      a.set_size(static_cast<int>(values.size()));
      a.on_change();
      if (!values.empty()) {
        const numeric_array<int>& index = a.get_sort_index();
        for (std::size_t k = 0; k < values.size(); ++k) a.get_data()[index.get_data()[k]] = values[k];
      }
      a.on_change();
      return stream;
    }
  }
  const int old = a.get_size();
  a.set_size(static_cast<int>(count));
  container_stream::clear_new_slots(a, old);
  if (count > 0) {
    // The size changed: the index has to be rebuilt for the new size before it is used.
    a.on_change();
    const numeric_array<int>& index = a.get_sort_index();
    for (int k = 0; k < static_cast<int>(count); ++k) {
      T value{};
      container_stream::read_element(stream, value);
      if (stream.fail()) break;
      a.get_data()[index.get_data()[k]] = value;
    }
  }
  a.on_change();
  return stream;
}

// Maps: the association count, then key and value of each association from the newest to the
// oldest.
template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE, class PAIR>
ostream& operator<<(ostream& stream, const map<KEY, ARG_KEY, VALUE, ARG_VALUE, PAIR>& m) {
  stream.write(static_cast<int32>(m.get_count()));
  for (auto it = m.begin(); it != m.end(); ++it) {
    container_stream::write_element(stream, it->m_element1);
    container_stream::write_element(stream, it->m_element2);
  }
  return stream;
}

// The pairs read are added to what the map holds (replacing the values of keys it has); the
// first failed read ends the read. Only a read of every pair calls on_change. The count drives
// no allocation: each pair has to arrive before it is added.
template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE, class PAIR>
istream& operator>>(istream& stream, map<KEY, ARG_KEY, VALUE, ARG_VALUE, PAIR>& m) {
  if (stream.fail()) return stream;
  int32 count = 0;
  stream.read(count);
  if (stream.fail()) return stream;
  if (count < 0) {
    stream.set_state_bits(state_fail);
    return stream;
  }
  for (int32 i = 0; i < count; ++i) {
    KEY key{};
    container_stream::read_element(stream, key);
    if (stream.fail()) return stream;
    VALUE value{};
    container_stream::read_element(stream, value);
    if (stream.fail()) return stream;
    m.set_at(key, value);
  }
  m.on_change();
  return stream;
}

}  // namespace file
