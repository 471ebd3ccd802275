// sort_array: values kept in ascending order with lazily rebuilt sort indexes, one per
// comparison function; sort_index, the permutation that orders an array.
#pragma once

#include "containers/array.h"
#include "containers/map_to_smart_pointer.h"
#include "containers/numeric_array.h"
#include "containers/sort.h"

// The element positions of an array in sorted order: index[k] is the element at sorted position
// k. Valid only when `valid` is set; any change of the array clears it.
class sort_index : virtual public object {
public:
  sort_index() = default;

  // Makes the index a permutation of 0 .. count - 1: entries outside that range go, of repeated
  // entries the last occurrence stays, and the missing positions are appended in ascending order.
  void repair(int count);

  bool valid = false;
  numeric_array<int> index;
};

// 1 when a > b, -1 when a < b, 0 when equal.
int BaseSortCompare(const int& a, const int& b);

template <class T, class ARG, class ARRAY, int (*COMPARE)(ARG, ARG)>
class sort_array : virtual public ARRAY {
public:
  using compare_fn = int (*)(ARG, ARG);
  using sort_index_map = map_to_smart_pointer<compare_fn, compare_fn, sort_index>;

  sort_array() = default;
  sort_array(const sort_array& a) : object(a), ARRAY(a) {}
  sort_array& operator=(const sort_array& a) {
    ARRAY::operator=(a);
    on_change();
    return *this;
  }

  // The valid sort index of the array's own comparison, repaired and sorted when it was not.
  numeric_array<int>& get_sort_index() {
    smart_pointer<sort_index>& slot = sort_indexes[COMPARE];
    if (slot.get() == nullptr) slot = adopt_new(new sort_index);
    sort_index& s = *slot.get();
    if (!s.valid) {
      // add keeps the elements ascending, so after it the identity is the sorted index; taking
      // it directly spares the quick sort a nearly sorted index, its slowest input.
      if (elements_ascending()) {
        s.index.set_size(this->get_size());
        for (int i = 0; i < s.index.get_size(); ++i) s.index.get_data()[i] = i;
      } else {
        s.repair(this->get_size());
        sort_by_index(s.index);
      }
      s.valid = true;
    }
    return s.index;
  }

  // True with the sorted position of an equal element, or false with the position at which the
  // value would be inserted. An empty array gives false and leaves the position as it was.
  bool binary_search(ARG value, int& position) {
    const int n = this->get_size();
    if (n == 0) return false;
    const numeric_array<int>& index = get_sort_index();
    auto at = [&](int k) -> const T& { return this->get_data()[index.get_data()[k]]; };
    int lo = 0;
    int hi = n - 1;
    int pos = 0;
    // Halving down to 8 or fewer positions, then a linear walk from the last midpoint.
    while (hi - lo >= 8) {
      pos = (lo + hi) / 2;
      const int c = COMPARE(value, at(pos));
      if (c < 0) {
        hi = pos - 1;
        if (hi < 0) {
          pos = 0;
          break;
        }
      } else if (c > 0) {
        lo = pos + 1;
        if (lo > n - 1) {
          pos = n;
          break;
        }
      } else {
        position = pos;
        return true;
      }
    }
    for (; pos < n; ++pos) {
      const int c = COMPARE(value, at(pos));
      if (c < 0) break;
      if (c == 0) {
        position = pos;
        return true;
      }
    }
    if (pos == n) {
      position = n;
      return false;
    }
    for (; pos >= 0; --pos) {
      const int c = COMPARE(value, at(pos));
      if (c > 0) break;
      if (c == 0) {
        position = pos;
        return true;
      }
    }
    position = pos + 1;
    return false;
  }

  // Inserts at the searched position and returns it.
  int add(ARG value) {
    int position = 0;
    binary_search(value, position);
    this->insert_at(position, value);
    get_index_entry().index.add(position);
    invalidate_sort_indexes();
    return position;
  }
  bool add_unique(ARG value) {
    int position = 0;
    if (binary_search(value, position)) return false;
    add(value);
    return true;
  }
  // Removes every element equal to the value; returns how many.
  int remove(ARG value) {
    int removed = 0;
    for (int k = 0; binary_search(value, k); ++removed) {
      numeric_array<int>& index = get_sort_index();
      const int element = index.get_data()[k];
      this->remove_at(element);
      index.remove_at(k);
      int* p = index.get_data();
      for (int i = 0; i < index.get_size(); ++i)
        if (p[i] > element) --p[i];
    }
    invalidate_sort_indexes();
    return removed;
  }
  // The element at sorted position k.
  T& sorted_at(int k) {
    const numeric_array<int>& index = get_sort_index();
    return this->element_at(index.element_at(k));
  }

  // Every change of the array makes the sort indexes out of date.
  void on_change() override { invalidate_sort_indexes(); }

  sort_index_map sort_indexes;

private:
  sort_index& get_index_entry() {
    smart_pointer<sort_index>& slot = sort_indexes[COMPARE];
    if (slot.get() == nullptr) slot = adopt_new(new sort_index);
    return *slot.get();
  }
  void invalidate_sort_indexes() {
    for (auto it = sort_indexes.begin(); it != sort_indexes.end(); ++it)
      if ((*it)->m_element2.get() != nullptr) (*it)->m_element2->valid = false;
  }
  bool elements_ascending() const {
    const T* p = this->get_data();
    for (int i = 1; i < this->get_size(); ++i)
      if (COMPARE(p[i - 1], p[i]) > 0) return false;
    return true;
  }
  void sort_by_index(numeric_array<int>& index) {
    if (index.get_size() != this->get_size()) container_error::invalid_argument(this->get_app());
    int* p = index.get_data();
    const T* elements = this->get_data();
    sorting::quick_sort(
        index.get_size(), [&](int a, int b) { return COMPARE(elements[p[a]], elements[p[b]]); },
        [&](int a, int b) {
          const int t = p[a];
          p[a] = p[b];
          p[b] = t;
        });
  }
};

// The sorted int array under which flag sets keep their values.
using int_sort_array = sort_array<int, const int&, array<int>, BaseSortCompare>;
