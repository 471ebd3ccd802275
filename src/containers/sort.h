// The framework's one quick sort (iterative, first item as pivot, swap notifications, computed
// fast where the result allows), the free sorting functions built on it, and str_sort_array,
// the on-demand sorted array of strings.
#pragma once

#include <type_traits>

#include "containers/array.h"
#include "containers/string_array.h"

namespace sorting {

// Comparison of the items at two positions: > 0 when the first is greater, 0 or < 0 otherwise.
using position_compare_fn = int (*)(void* context, int a, int b);
// Exchange of the items at two positions.
using position_swap_fn = void (*)(void* context, int a, int b);

// Whether the items at two positions are the same value, so that their order cannot be told.
using position_identical_fn = bool (*)(void* context, int a, int b);

// Sorts the positions 0 .. count - 1 of whatever the callbacks reach, with the result of the
// framework's quick sort: iterative (ranges wait on int stacks, never on the call stack), the
// first item of each range as the pivot, items equal to the pivot never exchanged with it, not
// stable; an exchange at the pivot is reported as (scan position, pivot position).
// The result is computed fast: the positions are sorted on the side and the items moved once,
// whenever the order is the only one possible (no two items compare equal, or those that do are
// identical). Otherwise the quick sort itself runs, so equal items end as it leaves them, until it
// has spent 8 n log2 n steps (it heads for n^2 / 2 on nearly sorted and few-key input): the ranges
// still waiting then finish by a stable merge.
void quick_sort_positions(int count, position_compare_fn compare, void* compare_context, position_swap_fn swap,
                          void* swap_context, position_identical_fn identical = nullptr,
                          void* identical_context = nullptr);

namespace detail {
template <class F>
F& callee(void* context) {
  return *static_cast<F*>(context);
}
}  // namespace detail

// The same over callables: compare(a, b), swap(a, b) and optionally identical(a, b).
template <class COMPARE, class SWAP>
void quick_sort(int count, COMPARE&& compare, SWAP&& swap) {
  using C = std::remove_reference_t<COMPARE>;
  using S = std::remove_reference_t<SWAP>;
  quick_sort_positions(
      count, [](void* c, int a, int b) { return static_cast<int>(detail::callee<C>(c)(a, b)); },
      const_cast<void*>(static_cast<const void*>(&compare)), [](void* s, int a, int b) { detail::callee<S>(s)(a, b); },
      const_cast<void*>(static_cast<const void*>(&swap)));
}
template <class COMPARE, class SWAP, class IDENTICAL>
void quick_sort(int count, COMPARE&& compare, SWAP&& swap, IDENTICAL&& identical) {
  using C = std::remove_reference_t<COMPARE>;
  using S = std::remove_reference_t<SWAP>;
  using I = std::remove_reference_t<IDENTICAL>;
  quick_sort_positions(
      count, [](void* c, int a, int b) { return static_cast<int>(detail::callee<C>(c)(a, b)); },
      const_cast<void*>(static_cast<const void*>(&compare)), [](void* s, int a, int b) { detail::callee<S>(s)(a, b); },
      const_cast<void*>(static_cast<const void*>(&swap)),
      [](void* i, int a, int b) { return static_cast<bool>(detail::callee<I>(i)(a, b)); },
      const_cast<void*>(static_cast<const void*>(&identical)));
}

}  // namespace sorting

// Sorts the values in place under compare (> 0: the first is greater); after every exchange of
// the values at positions i and j calls swap_callback (user_data, i, j) when one is given.
void quick_sort(int (*compare)(int, int), numeric_array<int>& values, void (*swap_callback)(void*, int, int),
                void* user_data);

// Sorts positions 0 .. count - 1 by several keys: key j is compares[j] (compare_data[j], a, b);
// the first key that is not 0 decides. Every swap callback moves its own data on each exchange.
using key_compare_fn = int (*)(void* user_data, int a, int b);
using key_swap_fn = void (*)(void* user_data, int a, int b);
void quick_sort_by_keys(int count, const raw_array<key_compare_fn>& compares, const raw_array<void*>& compare_data,
                        const raw_array<key_swap_fn>& swaps, const raw_array<void*>& swap_data);

// Ascending: for each i, for each j > i, exchange values[i] and values[j] when values[j] < values[i].
void exchange_sort(int count, int* values);

// Sorts an array of held pointers: compare receives the addresses of the two slots; slots are
// exchanged with the array's swap; every access is bounds-checked.
template <class ARRAY, class COMPARE>
void sort_held(ARRAY& a, COMPARE compare) {
  sorting::quick_sort(
      a.get_size(), [&](int i, int j) { return compare(&a.element_at(i), &a.element_at(j)); },
      [&](int i, int j) {
        a.element_at(i);
        a.element_at(j);
        a.swap(i, j);
      },
      [&](int i, int j) { return a.element_at(i).get() == a.element_at(j).get(); });
}

// An array of strings sorted on demand and searched by halving. The owner may fill `strings`
// directly; it then clears `sorted` so that the next find sorts again.
class str_sort_array {
public:
  using compare_fn = int (*)(const char*, const char*);

  str_sort_array();
  virtual ~str_sort_array();

  // The index of a string that compares equal, or -1 (sorting first when needed).
  int find(const char* text);
  void sort();
  // A copy of the string at the index; the array counts as unsorted afterwards.
  string operator[](int i);
  string get_at(int i) { return (*this)[i]; }
  void swap(int i, int j);

  // Unsigned bytes: -1 at the first smaller byte of a, 1 at the first greater one, 0 when both
  // end together.
  static int default_compare(const char* a, const char* b);

  bool sorted;
  string_array<string, string> strings;
  compare_fn compare;
};
