// The int quick sort's numeric roads: counting over a narrow span, byte passes over a wide one.
#include "containers/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <utility>
#include <vector>

#include "containers/numeric_array.h"

namespace {

int ascending(int a, int b) { return a > b ? 1 : (a < b ? -1 : 0); }
int descending(int a, int b) { return ascending(b, a); }

std::vector<int> values_of(const numeric_array<int>& a) { return {a.get_data(), a.get_data() + a.get_size()}; }

struct swap_log {
  std::vector<std::pair<int, int>> calls;
  static void record(void* self, int i, int j) { static_cast<swap_log*>(self)->calls.emplace_back(i, j); }
};

// Around the roads' size edges, with negative and extreme values and duplicates; a comparison
// that disagrees with the numeric order falls back to the quick sort. The reported exchanges
// always replay to the result.
TEST(QuickSortNumeric, RoadsGiveTheOrderOfTheComparisonForEverySpanAndSize) {
  struct shape {
    const char* name;
    int (*make)(std::mt19937&, int n);
  };
  const shape shapes[] = {
      {"narrow span with negatives",
       [](std::mt19937& r, int n) { return static_cast<int>(r() % static_cast<unsigned>(n)) - n / 2; }},
      {"few keys", [](std::mt19937& r, int) { return static_cast<int>(r() % 5) - 2; }},
      {"wide span", [](std::mt19937& r, int) { return static_cast<int>(r()); }},
      {"extremes",
       [](std::mt19937& r, int) {
         const int pick[] = {INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX - 1, INT_MAX};
         return pick[r() % 7];
       }},
  };
  std::mt19937 random(5);
  for (const shape& s : shapes) {
    for (int n : {255, 256, 257, 5000}) {
      std::vector<int> input(static_cast<std::size_t>(n));
      for (int& v : input) v = s.make(random, n);
      for (auto compare : {ascending, descending}) {
        std::vector<int> expected = input;
        std::sort(expected.begin(), expected.end());
        if (compare == descending) std::reverse(expected.begin(), expected.end());
        numeric_array<int> plain(input.data(), input.data() + input.size());
        quick_sort(compare, plain, nullptr, nullptr);
        EXPECT_EQ(values_of(plain), expected) << s.name << " " << n;
        swap_log log;
        numeric_array<int> reported(input.data(), input.data() + input.size());
        quick_sort(compare, reported, swap_log::record, &log);
        EXPECT_EQ(values_of(reported), expected) << s.name << " " << n;
        std::vector<int> replay = input;
        for (auto [i, j] : log.calls) std::swap(replay[static_cast<std::size_t>(i)], replay[static_cast<std::size_t>(j)]);
        EXPECT_EQ(replay, expected) << s.name << " " << n;
      }
    }
  }
}

}  // namespace
