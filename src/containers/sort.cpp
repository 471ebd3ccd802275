// The iterative quick sort and the sorting functions and string array built on it.
#include "containers/sort.h"

#include "containers/numeric_array.h"

namespace sorting {

void quick_sort_positions(int count, position_compare_fn compare, void* compare_context, position_swap_fn swap,
                          void* swap_context) {
  if (count < 2) return;
  numeric_array<int> lower;
  numeric_array<int> upper;
  lower.add(0);
  upper.add(count - 1);
  while (lower.get_size() > 0) {
    const int lo = lower.pop();
    const int hi = upper.pop();
    // A range already in order would be partitioned without a single exchange, one item at a
    // time, at quadratic cost; one pass of neighbour comparisons tells it and skips it.
    bool ordered = true;
    for (int i = lo; i < hi && ordered; ++i) ordered = compare(compare_context, i, i + 1) <= 0;
    if (ordered) continue;

    int p = lo;
    int r = hi;
    int l = lo;
    for (;;) {
      bool moved = false;
      while (r != p) {
        if (compare(compare_context, p, r) > 0) {
          swap(swap_context, r, p);
          p = r;
          moved = true;
          break;
        }
        --r;
      }
      if (!moved) break;
      moved = false;
      while (l != p) {
        if (compare(compare_context, l, p) > 0) {
          swap(swap_context, l, p);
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

}  // namespace sorting

void quick_sort(int (*compare)(int, int), numeric_array<int>& values, void (*swap_callback)(void*, int, int),
                void* user_data) {
  int* v = values.get_data();
  sorting::quick_sort(
      values.get_size(), [&](int a, int b) { return compare(v[a], v[b]); },
      [&](int a, int b) {
        const int t = v[a];
        v[a] = v[b];
        v[b] = t;
        if (swap_callback != nullptr) swap_callback(user_data, a, b);
      });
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
        [&](int a, int b) { strings.swap(a, b); });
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
