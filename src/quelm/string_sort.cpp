// The companion-array quick sort: the framework's one quick sort, with an exchange that moves both
// arrays.
#include "quelm/string_sort.h"

#include "containers/sort.h"

namespace quelm {

void quick_sort(string_array<>& names, numeric_array<int>& companion) {
  const int count = names.get_count();
  if (count < 2) return;
  sorting::quick_sort(
      count, [&names](int a, int b) { return names[a].compare(names[b].c_str()); },
      [&names, &companion](int a, int b) {
        if (a == b) return;
        names.swap(a, b);
        const int value = companion[a];
        companion[a] = companion[b];
        companion[b] = value;
      },
      [&names, &companion](int a, int b) { return companion[a] == companion[b] && names[a] == names[b]; });
}

}  // namespace quelm
