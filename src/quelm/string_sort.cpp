// The companion-array quick sort.
#include "quelm/string_sort.h"

namespace quelm {

namespace {

struct paired_ranges {
  string_array<>& names;
  numeric_array<int>& companion;

  bool less(int a, int b) const { return names[a].compare(names[b].c_str()) < 0; }
  void exchange(int a, int b) {
    if (a == b) return;
    names.swap(a, b);
    const int value = companion[a];
    companion[a] = companion[b];
    companion[b] = value;
  }
  // Puts the median of the first, middle and last names at lo.
  void choose_pivot(int lo, int hi) {
    const int mid = lo + (hi - lo) / 2;
    if (less(mid, lo)) exchange(mid, lo);
    if (less(hi, lo)) exchange(hi, lo);
    if (less(hi, mid)) exchange(hi, mid);
    exchange(lo, mid);
  }
  // The pivot's final position. Both scans stop at names equal to the pivot, so equal names are
  // shared between the two sides.
  int partition(int lo, int hi) {
    if (hi - lo >= 2) choose_pivot(lo, hi);
    const string pivot = names[lo];
    int left = lo, right = hi + 1;
    for (;;) {
      do {
        ++left;
      } while (left <= hi && names[left].compare(pivot.c_str()) < 0);
      do {
        --right;
      } while (names[right].compare(pivot.c_str()) > 0);
      if (left >= right) break;
      exchange(left, right);
    }
    exchange(lo, right);
    return right;
  }
};

}  // namespace

void quick_sort(string_array<>& names, numeric_array<int>& companion) {
  const int count = names.get_count();
  if (count < 2) return;
  paired_ranges ranges{names, companion};
  numeric_array<int> starts, ends;
  starts.add(0);
  ends.add(count - 1);
  while (starts.get_count() > 0) {
    const int lo = starts.last(), hi = ends.last();
    starts.set_size(starts.get_count() - 1);
    ends.set_size(ends.get_count() - 1);
    const int p = ranges.partition(lo, hi);
    // The larger side is pushed first and so sorted last.
    const bool left_larger = p - lo > hi - p;
    const int first_lo = left_larger ? lo : p + 1, first_hi = left_larger ? p - 1 : hi;
    const int second_lo = left_larger ? p + 1 : lo, second_hi = left_larger ? hi : p - 1;
    if (first_lo < first_hi) {
      starts.add(first_lo);
      ends.add(first_hi);
    }
    if (second_lo < second_hi) {
      starts.add(second_lo);
      ends.add(second_hi);
    }
  }
}

}  // namespace quelm
