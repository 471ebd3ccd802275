// The iterative quick sort and the sorting functions and string array built on it.
#include "containers/sort.h"

#include "containers/numeric_array.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <utility>
#include <vector>

namespace sorting {

namespace {

struct callbacks {
  position_compare_fn compare;
  void* compare_context;
  position_swap_fn swap;
  void* swap_context;
  bool greater(int a, int b) const { return compare(compare_context, a, b) > 0; }
  void exchange(int a, int b) const { swap(swap_context, a, b); }
};

// Ranges this small are left to the quick sort itself: it is quick there, and its exchanges are
// exactly the ones it reports.
constexpr int small_range = 16;

// ---- a sort on the side: introsort over values under a less-than, safe with any comparison ----

template <class T, class LESS>
void insertion_sort(T* a, int n, LESS& less) {
  for (int i = 1; i < n; ++i) {
    T x = a[i];
    int j = i;
    for (; j > 0 && less(x, a[j - 1]); --j) a[j] = a[j - 1];
    a[j] = x;
  }
}

template <class T, class LESS>
void intro_sort(T* a, int n, LESS& less, int depth) {
  while (n > small_range) {
    if (depth-- == 0) {
      std::make_heap(a, a + n, less);
      std::sort_heap(a, a + n, less);
      return;
    }
    // Median of three as the pivot value; both scans stop at items equal to it, so runs of
    // equal keys split evenly. Every scan is bounded, whatever the comparison answers.
    T& first = a[0];
    T& middle = a[n / 2];
    T& last = a[n - 1];
    if (less(middle, first)) std::swap(middle, first);
    if (less(last, middle)) {
      std::swap(last, middle);
      if (less(middle, first)) std::swap(middle, first);
    }
    const T pivot = middle;
    int i = 0;
    int j = n - 1;
    for (;;) {
      while (i < n && less(a[i], pivot)) ++i;
      while (j >= 0 && less(pivot, a[j])) --j;
      if (i >= j) break;
      std::swap(a[i], a[j]);
      ++i;
      --j;
    }
    int split = j + 1;
    if (split <= 0 || split >= n) split = n / 2;
    if (split < n - split) {
      intro_sort(a, split, less, depth);
      a += split;
      n -= split;
    } else {
      intro_sort(a + split, n - split, less, depth);
      n = split;
    }
  }
  insertion_sort(a, n, less);
}

template <class T, class LESS>
void sort_values(T* a, int n, LESS less) {
  intro_sort(a, n, less, 2 * std::bit_width(static_cast<unsigned int>(n)));
}

// Moves the items so that position k receives the item that stood at order[k]; order is
// consumed. Each cycle of the permutation costs its length - 1 exchanges.
template <class ORDER, class EXCHANGE>
void apply_positions(int n, ORDER&& order, EXCHANGE&& exchange) {
  for (int start = 0; start < n; ++start) {
    int k = start;
    while (order(k) != start) {
      const int from = order(k);
      exchange(k, from);
      order(k) = k;
      k = from;
    }
    order(k) = k;
  }
}

void apply_order(const callbacks& c, int lo, int* order, int n) {
  apply_positions(n, [order](int k) -> int& { return order[k]; }, [&](int a, int b) { c.exchange(lo + a, lo + b); });
}

// Sorts the positions lo .. hi by a stable merge on the side, then moves the items once.
void finish_stably(const callbacks& c, int lo, int hi) {
  const int n = hi - lo + 1;
  std::vector<int> order(static_cast<std::size_t>(n));
  std::vector<int> merged(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) order[static_cast<std::size_t>(k)] = k;
  for (int width = 1; width < n; width *= 2) {
    for (int left = 0; left < n; left += 2 * width) {
      const int mid = std::min(left + width, n);
      const int right = std::min(left + 2 * width, n);
      int i = left, j = mid, out = left;
      while (i < mid && j < right) {
        // The right item goes first only when it is strictly smaller.
        const bool take_right = c.greater(lo + order[static_cast<std::size_t>(i)], lo + order[static_cast<std::size_t>(j)]);
        merged[static_cast<std::size_t>(out++)] = order[static_cast<std::size_t>(take_right ? j++ : i++)];
      }
      while (i < mid) merged[static_cast<std::size_t>(out++)] = order[static_cast<std::size_t>(i++)];
      while (j < right) merged[static_cast<std::size_t>(out++)] = order[static_cast<std::size_t>(j++)];
    }
    order.swap(merged);
  }
  apply_order(c, lo, order.data(), n);
}

bool range_ordered(const callbacks& c, int lo, int hi) {
  for (int i = lo; i < hi; ++i)
    if (c.greater(i, i + 1)) return false;
  return true;
}

// The quick sort itself. Once it has spent 8 n log2 n steps (first-item pivots on nearly sorted
// or few-key input head for n^2 / 2), the ranges still waiting are finished stably instead.
void quick_sort_exact(const callbacks& c, int count) {
  if (count < 2) return;
  const long budget = 8L * count * std::bit_width(static_cast<unsigned int>(count)) + 4096;
  long spent = 0;
  numeric_array<int> lower;
  numeric_array<int> upper;
  lower.add(0);
  upper.add(count - 1);
  while (lower.get_size() > 0) {
    const int lo = lower.pop();
    const int hi = upper.pop();
    if (spent > budget) {
      finish_stably(c, lo, hi);
      continue;
    }
    // Every range costs up to two passes: the order check and the partition.
    spent += 2L * (hi - lo + 1);
    // A range already in order is partitioned without a single exchange: skip it.
    if (range_ordered(c, lo, hi)) continue;
    int p = lo;
    int r = hi;
    int l = lo;
    for (;;) {
      bool moved = false;
      while (r != p) {
        if (c.greater(p, r)) {
          c.exchange(r, p);
          p = r;
          moved = true;
          break;
        }
        --r;
      }
      if (!moved) break;
      moved = false;
      while (l != p) {
        if (c.greater(l, p)) {
          c.exchange(l, p);
          p = l;
          moved = true;
          break;
        }
        ++l;
      }
      if (!moved) break;
    }
    if (lo < p - 1) {
      lower.add(lo);
      upper.add(p - 1);
    }
    if (p + 1 < hi) {
      lower.add(p + 1);
      upper.add(hi);
    }
  }
}

}  // namespace

void quick_sort_positions(int count, position_compare_fn compare, void* compare_context, position_swap_fn swap,
                          void* swap_context, position_identical_fn identical, void* identical_context) {
  const callbacks c{compare, compare_context, swap, swap_context};
  if (count < 2 || range_ordered(c, 0, count - 1)) return;
  if (count <= small_range) return quick_sort_exact(c, count);
  std::vector<int> order(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) order[static_cast<std::size_t>(k)] = k;
  sort_values(order.data(), count, [&c](int a, int b) { return c.greater(b, a); });
  // Two neighbours that compare equal and can be told apart: only the quick sort says how they
  // end, so it runs on the untouched items.
  for (int k = 0; k + 1 < count; ++k) {
    const int a = order[static_cast<std::size_t>(k)];
    const int b = order[static_cast<std::size_t>(k) + 1];
    if (!c.greater(b, a) && (identical == nullptr || !identical(identical_context, a, b)))
      return quick_sort_exact(c, count);
  }
  apply_order(c, 0, order.data(), count);
}

}  // namespace sorting

namespace {

// True when the values, already in ascending numeric order, also ascend strictly under compare
// between every two that differ: then this order is the only result the quick sort can have.
bool ascends_under(int (*compare)(int, int), const int* v, int n) {
  for (int k = 0; k + 1 < n; ++k) {
    if (v[k] != v[k + 1] && compare(v[k + 1], v[k]) <= 0) return false;
  }
  return true;
}

}  // namespace

void quick_sort(int (*compare)(int, int), numeric_array<int>& values, void (*swap_callback)(void*, int, int),
                void* user_data) {
  int* v = values.get_data();
  const int n = values.get_size();
  const auto exchange = [&](int a, int b) {
    std::swap(v[a], v[b]);
    if (swap_callback != nullptr) swap_callback(user_data, a, b);
  };
  const auto by_compare = [&](int a, int b) { return compare(v[a], v[b]); };
  if (n <= sorting::small_range) return sorting::quick_sort(n, by_compare, exchange);
  bool ordered = true;
  for (int i = 0; i + 1 < n && ordered; ++i) ordered = compare(v[i], v[i + 1]) <= 0;
  if (ordered) return;

  // Most comparisons are the numeric order: sort by it and check the result under compare.
  if (swap_callback == nullptr) {
    // Only the values can be seen, so equal values may end in any order.
    const auto original = std::make_unique_for_overwrite<int[]>(static_cast<std::size_t>(n));
    std::copy(v, v + n, original.get());
    std::sort(v, v + n);
    if (ascends_under(compare, v, n)) return;
    std::copy(original.get(), original.get() + n, v);
  } else {
    // The caller moves data with every exchange: the order must be the only one possible, with
    // no two values equal; then each item moves once.
    const auto order = std::make_unique_for_overwrite<std::pair<int, int>[]>(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) order[static_cast<std::size_t>(k)] = {v[k], k};
    std::sort(order.get(), order.get() + n);
    bool unique = true;
    for (int k = 0; k + 1 < n && unique; ++k) {
      const int a = order[static_cast<std::size_t>(k)].first;
      const int b = order[static_cast<std::size_t>(k) + 1].first;
      unique = a != b && compare(b, a) > 0;
    }
    if (unique) {
      sorting::apply_positions(n, [&](int k) -> int& { return order[static_cast<std::size_t>(k)].second; }, exchange);
      return;
    }
  }
  sorting::quick_sort(n, by_compare, exchange, [&](int a, int b) { return swap_callback == nullptr && v[a] == v[b]; });
}

void quick_sort_by_keys(int count, const raw_array<key_compare_fn>& compares, const raw_array<void*>& compare_data,
                        const raw_array<key_swap_fn>& swaps, const raw_array<void*>& swap_data) {
  sorting::quick_sort(
      count,
      [&](int a, int b) {
        for (int j = 0; j < compares.get_size(); ++j) {
          const int c = compares.get_data()[j](compare_data.element_at(j), a, b);
          if (c > 0) return 1;
          if (c < 0) return -1;
        }
        return 0;
      },
      [&](int a, int b) {
        for (int k = 0; k < swaps.get_size(); ++k) swaps.get_data()[k](swap_data.element_at(k), a, b);
      });
}

void exchange_sort(int count, int* values) {
  for (int i = 0; i < count; ++i) {
    for (int j = i + 1; j < count; ++j) {
      if (values[j] < values[i]) {
        const int t = values[i];
        values[i] = values[j];
        values[j] = t;
      }
    }
  }
}

str_sort_array::str_sort_array() : sorted(true), compare(&default_compare) {}

str_sort_array::~str_sort_array() = default;

int str_sort_array::default_compare(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a == nullptr ? "" : a);
  const auto* y = reinterpret_cast<const unsigned char*>(b == nullptr ? "" : b);
  for (;; ++x, ++y) {
    if (*x < *y) return -1;
    if (*x > *y) return 1;
    if (*x == 0) return 0;
  }
}

void str_sort_array::sort() {
  if (strings.get_size() >= 2) {
    sorting::quick_sort(
        strings.get_size(),
        [&](int a, int b) { return compare(strings.get_data()[a].c_str(), strings.get_data()[b].c_str()); },
        [&](int a, int b) { strings.swap(a, b); },
        [&](int a, int b) { return strings.get_data()[a] == strings.get_data()[b]; });
  }
  sorted = true;
}

int str_sort_array::find(const char* text) {
  if (!sorted) sort();
  int lo = 0;
  int hi = strings.get_size() - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int c = compare(text, strings.get_data()[mid].c_str());
    if (c == 0) return mid;
    if (c < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return -1;
}

string str_sort_array::operator[](int i) {
  string copy = strings.get_at(i);
  sorted = false;
  return copy;
}

void str_sort_array::swap(int i, int j) { strings.swap(i, j); }
