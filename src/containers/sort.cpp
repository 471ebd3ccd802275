// The iterative quick sort and the sorting functions and string array built on it.
#include "containers/sort.h"

#include "containers/numeric_array.h"
#include "object_model/memory/allocation.h"

#include <algorithm>
#include <bit>
#include <cstdint>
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

// Sorts n items by a 32-bit signed key, ascending and stably: one counting pass for all four
// bytes, then one scatter per byte (least significant first) in which the keys differ. `scratch`
// holds n items. Below a few hundred items a stable sort by comparison is as quick.
template <class T, class KEY>
void sort_by_int_key(T* items, T* scratch, int n, KEY key) {
  if (n < 256) {
    std::stable_sort(items, items + n, [&key](const T& a, const T& b) { return key(a) < key(b); });
    return;
  }
  const auto digits = [&key](const T& item) { return static_cast<std::uint32_t>(key(item)) ^ 0x80000000u; };
  // Alternate items count in two tables, so that a run of one byte value (sorted input) does not
  // wait on a single counter.
  const auto counts = std::make_unique<std::uint32_t[]>(2 * 4 * 256);
  std::uint32_t* even = counts.get();
  std::uint32_t* odd = even + 4 * 256;
  const auto count = [](std::uint32_t* table, std::uint32_t d) {
    ++table[d & 0xFF];
    ++table[256 + ((d >> 8) & 0xFF)];
    ++table[512 + ((d >> 16) & 0xFF)];
    ++table[768 + (d >> 24)];
  };
  int k = 0;
  for (; k + 1 < n; k += 2) {
    count(even, digits(items[k]));
    count(odd, digits(items[k + 1]));
  }
  if (k < n) count(even, digits(items[k]));
  T* from = items;
  T* to = scratch;
  for (int pass = 0; pass < 4; ++pass) {
    std::uint32_t* offset = even + 256 * pass;
    const std::uint32_t* other = odd + 256 * pass;
    std::uint32_t start = 0;
    bool shared = false;  // a byte that every key has moves nothing
    for (int b = 0; b < 256; ++b) {
      const std::uint32_t c = offset[b] + other[b];
      shared = shared || c == static_cast<std::uint32_t>(n);
      offset[b] = start;
      start += c;
    }
    if (shared) continue;
    const unsigned shift = 8u * static_cast<unsigned>(pass);
    for (int j = 0; j < n; ++j) to[offset[(digits(from[j]) >> shift) & 0xFF]++] = from[j];
    std::swap(from, to);
  }
  if (from != items) std::copy(from, from + n, items);
}

// Room for count items on the side, uninitialised. From the system heap, whose large blocks are
// pages kept for reuse: a sort repeated on large arrays does not fault fresh pages in each time.
template <class T>
class scratch_items {
public:
  explicit scratch_items(std::size_t count) : m_items(static_cast<T*>(system_heap_alloc(count * sizeof(T)))) {}
  ~scratch_items() { system_heap_free(m_items); }
  scratch_items(const scratch_items&) = delete;
  scratch_items& operator=(const scratch_items&) = delete;
  T* get() const { return m_items; }
  T& operator[](std::size_t i) const { return m_items[i]; }

private:
  T* m_items;
};

// True when the values, already in ascending numeric order, also ascend strictly under compare
// between every two that differ: then this order is the only result the quick sort can have.
bool ascends_under(int (*compare)(int, int), const int* v, int n) {
  for (int k = 0; k + 1 < n; ++k) {
    if (v[k] != v[k + 1] && compare(v[k + 1], v[k]) <= 0) return false;
  }
  return true;
}

}  // namespace

namespace {

// Values within a span of at most twice their number sort by counting each value. True when
// compare also ascends between every two values that differ (v then holds the result); false
// with v as it was, when the span is wider or compare disagrees.
bool sort_by_counting(int (*compare)(int, int), int* v, int n) {
  int lo = v[0];
  int hi = lo;
  for (int k = 1; k < n; ++k) {
    lo = v[k] < lo ? v[k] : lo;
    hi = v[k] > hi ? v[k] : hi;
  }
  const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - lo) + 1;
  if (span > 2 * static_cast<std::uint64_t>(n)) return false;
  scratch_items<std::uint32_t> counts(span);
  std::fill(counts.get(), counts.get() + span, 0u);
  for (int k = 0; k < n; ++k) ++counts[static_cast<std::size_t>(static_cast<std::int64_t>(v[k]) - lo)];
  bool first = true;
  int previous = 0;
  for (std::size_t b = 0; b < span; ++b) {
    if (counts[b] == 0) continue;
    const auto value = static_cast<int>(lo + static_cast<std::int64_t>(b));
    if (!first && compare(value, previous) <= 0) return false;
    first = false;
    previous = value;
  }
  int* out = v;
  for (std::size_t b = 0; b < span; ++b) out = std::fill_n(out, counts[b], static_cast<int>(lo + static_cast<std::int64_t>(b)));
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
    if (sort_by_counting(compare, v, n)) return;
    const scratch_items<int> original(2 * static_cast<std::size_t>(n));
    std::copy(v, v + n, original.get());
    sort_by_int_key(v, original.get() + n, n, [](int x) { return x; });
    if (ascends_under(compare, v, n)) return;
    std::copy(original.get(), original.get() + n, v);
  } else {
    // The caller moves data with every exchange: the order must be the only one possible, with
    // no two values equal; then each item moves once.
    const scratch_items<std::pair<int, int>> order(2 * static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) order[static_cast<std::size_t>(k)] = {v[k], k};
    // Stable by value from positions in ascending order: the pairs end ordered by (value, position).
    sort_by_int_key(order.get(), order.get() + n, n, [](const std::pair<int, int>& p) { return p.first; });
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
