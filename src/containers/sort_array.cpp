// Repair of sort indexes and the plain int comparison of sorted arrays.
#include "containers/sort_array.h"

int BaseSortCompare(const int& a, const int& b) {
  if (a > b) return 1;
  if (a < b) return -1;
  return 0;
}

void sort_index::repair(int count) {
  const int m = count - 1;
  for (int i = index.get_size() - 1; i >= 0; --i)
    if (index.get_data()[i] < 0 || index.get_data()[i] > m) index.remove_at(i);
  // Positions still to place; walking from the back keeps the last occurrence of a repeat.
  raw_array<byte, const byte&, allocator::zero> placed;
  placed.set_size(count > 0 ? count : 0);
  for (int i = index.get_size() - 1; i >= 0; --i) {
    const int v = index.get_data()[i];
    if (placed.get_data()[v] != 0)
      index.remove_at(i);
    else
      placed.get_data()[v] = 1;
  }
  for (int v = 0; v <= m; ++v)
    if (placed.get_data()[v] == 0) index.add(v);
}
