// Array layers that know element equality: search, count and removal by value.
#pragma once

#include "containers/array.h"

template <class TYPE, class ARG_TYPE = const TYPE&, class BASE_ARRAY = array<TYPE, ARG_TYPE>>
class comparable_eq_array : public BASE_ARRAY {
public:
  comparable_eq_array() = default;
  comparable_eq_array(const comparable_eq_array& a) : object(), BASE_ARRAY(a) {}
  comparable_eq_array(comparable_eq_array&& a) noexcept : object(), BASE_ARRAY(std::move(a)) {}
  comparable_eq_array& operator=(const comparable_eq_array& a) {
    BASE_ARRAY::operator=(a);
    return *this;
  }
  comparable_eq_array& operator=(comparable_eq_array&& a) {
    BASE_ARRAY::operator=(std::move(a));
    return *this;
  }

  // First match in [first, last]; negative bounds count from the end (size added once). An
  // empty range gives -1; a bound outside [0, size) throws index_out_of_bounds.
  int find_first(ARG_TYPE value, int first = 0, int last = -1) const {
    const int n = this->get_size();
    if (first < 0) first += n;
    if (last < 0) last += n;
    if (last < first) return -1;
    if (first < 0 || first >= n || last < 0 || last >= n) container_error::index_out_of_bounds(this->error_app());
    const TYPE* p = this->get_data();
    for (int i = first; i <= last; ++i)
      if (p[i] == value) return i;
    return -1;
  }
  int find_last(ARG_TYPE value) const {
    const TYPE* p = this->get_data();
    for (int i = this->get_size() - 1; i >= 0; --i)
      if (p[i] == value) return i;
    return -1;
  }
  bool contains(ARG_TYPE value, int first = 0, int last = -1) const { return find_first(value, first, last) >= 0; }

  // Removes every occurrence; returns how many.
  int remove(ARG_TYPE value) {
    int removed = 0;
    for (int i = this->get_size() - 1; i >= 0; --i) {
      if (this->get_data()[i] == value) {
        this->remove_at(i);
        ++removed;
      }
    }
    return removed;
  }
  // Removes the last occurrence; returns its index or -1.
  int remove_last(ARG_TYPE value) {
    const int i = find_last(value);
    if (i >= 0) this->remove_at(i);
    return i;
  }
  // Removes every element of the other array; the array itself as argument empties it.
  int remove(const comparable_eq_array& a) {
    if (&a == this) return this->clear();
    int removed = 0;
    for (int i = 0; i < a.get_size(); ++i) removed += remove(a.get_data()[i]);
    return removed;
  }
  // Keeps only the elements that occur in the other array, in their order.
  void intersect(const comparable_eq_array& a) {
    if (&a == this) return;
    for (int i = 0; i < this->get_size();) {
      if (a.find_first(this->get_data()[i]) < 0)
        this->remove_at(i);
      else
        ++i;
    }
  }
  // Appends the value unless present; true when appended.
  bool add_unique(ARG_TYPE value) {
    if (find_first(value) >= 0) return false;
    this->add(value);
    return true;
  }
};

// The ordered layer; it adds nothing of its own.
template <class TYPE, class ARG_TYPE = const TYPE&, class BASE_ARRAY = comparable_eq_array<TYPE, ARG_TYPE>>
class comparable_array : public BASE_ARRAY {
public:
  comparable_array() = default;
  comparable_array(const comparable_array& a) : object(), BASE_ARRAY(a) {}
  comparable_array(comparable_array&& a) noexcept : object(), BASE_ARRAY(std::move(a)) {}
  comparable_array& operator=(const comparable_array& a) {
    BASE_ARRAY::operator=(a);
    return *this;
  }
  comparable_array& operator=(comparable_array&& a) {
    BASE_ARRAY::operator=(std::move(a));
    return *this;
  }
};
