// The quick sort and its exchange reports, key sorting, exchange sort, sorted int arrays with
// their sort indexes and halving search, and the on-demand sorted string array.
#include "containers/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "containers/smart_pointer_array.h"
#include "containers/sort_array.h"
#include "object_model/exception/exception.h"

namespace {

// Answers by comparison and not by a - b, which could overflow for ints far apart. A positive
// answer means a belongs after b, the sign the sorts act on.
int ascending(int a, int b) { return a > b ? 1 : (a < b ? -1 : 0); }

std::vector<int> values_of(const numeric_array<int>& a) { return {a.get_data(), a.get_data() + a.get_size()}; }

numeric_array<int> ints(std::initializer_list<int> v) { return numeric_array<int>(v.begin(), v.end()); }

// Collects the exchanges a sort reports. The sort hands its last argument back to record as self,
// so the log must outlive the sort call.
struct swap_log {
  std::vector<std::pair<int, int>> calls;
  static void record(void* self, int i, int j) { static_cast<swap_log*>(self)->calls.emplace_back(i, j); }
};

TEST(QuickSort, ReportsEveryExchangeAndSkipsSortedInput) {
  swap_log sorted_log;
  numeric_array<int> sorted = ints({1, 2, 2, 3, 9});
  // The two equal 2s matter here: an exchange needs a comparison strictly above zero, so a tie
  // must leave the log empty.
  quick_sort(ascending, sorted, swap_log::record, &sorted_log);
  EXPECT_TRUE(sorted_log.calls.empty());

  swap_log pair_log;
  numeric_array<int> pair = ints({2, 1});
  quick_sort(ascending, pair, swap_log::record, &pair_log);
  EXPECT_EQ(values_of(pair), (std::vector<int>{1, 2}));
  // The position found by the scan comes first and the pivot's old position second, so exchanging
  // items 0 and 1 is reported as {1, 0}.
  EXPECT_EQ(pair_log.calls, (std::vector<std::pair<int, int>>{{1, 0}}));

  // Worked by hand: the pivot 3 trades places with 2 at the right end, then [2, 1] is split.
  swap_log three_log;
  numeric_array<int> three = ints({3, 1, 2});
  quick_sort(ascending, three, swap_log::record, &three_log);
  EXPECT_EQ(values_of(three), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(three_log.calls, (std::vector<std::pair<int, int>>{{2, 0}, {1, 0}}));

  // The reported exchanges replayed on a copy give the sorted result.
  std::mt19937 random(7);
  std::vector<int> input(300);
  // The cast comes before the subtraction because the generator's result is unsigned and would
  // wrap below zero. With 300 items and only the 50 values -25 to 24, duplicates are certain.
  for (int& v : input) v = static_cast<int>(random() % 50) - 25;
  numeric_array<int> a(input.data(), input.data() + input.size());
  swap_log log;
  quick_sort(ascending, a, swap_log::record, &log);
  std::vector<int> replay = input;
  // Each pair names positions as they stood at that moment, so the replay must keep the reported
  // order.
  for (auto [i, j] : log.calls) std::swap(replay[i], replay[j]);
  std::vector<int> expected = input;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(values_of(a), expected);
  EXPECT_EQ(replay, expected);

  numeric_array<int> descending = ints({5, 4, 3, 2, 1, 0});
  // Both the callback and its data may be null; the sort then just reports nothing.
  quick_sort(ascending, descending, nullptr, nullptr);
  EXPECT_EQ(values_of(descending), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// The quick sort as the framework defines it, written out plainly: what every faster road must
// give whenever equal items can be told apart.
void reference_quick_sort(std::vector<int>& v, int (*compare)(int, int)) {
  // A stack of ranges still to be split takes the place of recursion. Both bounds are inclusive,
  // and a range goes in only when it holds at least two items.
  std::vector<std::pair<int, int>> ranges;
  if (v.size() >= 2) ranges.emplace_back(0, static_cast<int>(v.size()) - 1);
  while (!ranges.empty()) {
    // The pair is copied, not bound by reference, because pop_back destroys the stacked element.
    const auto [lo, hi] = ranges.back();
    ranges.pop_back();
    // p follows the pivot, which starts as the first item. Items right of r are known not to sort
    // before the pivot and items left of l not after it, so neither cursor has to go back. For {2,
    // 3, 1}: 2 trades with 1 giving {1, 3, 2}, then 3 trades with 2 giving {1, 2, 3}, and the
    // pivot rests at 1.
    int p = lo, r = hi, l = lo;
    for (bool moved = true; moved;) {
      moved = false;
      for (; r != p; --r) {
        // The comparison is strict, so items equal to the pivot stay on their side. Loosening it
        // would change where ties end up, which is what the tests compare.
        if (compare(v[p], v[r]) > 0) {
          std::swap(v[p], v[r]);
          p = r;
          moved = true;
          break;
        }
      }
      // With no smaller item on the right the pivot is in its final place: the left side is either
      // empty or was cleared by the scan that last moved the pivot.
      if (!moved) break;
      moved = false;
      for (; l != p; ++l) {
        if (compare(v[l], v[p]) > 0) {
          std::swap(v[l], v[p]);
          p = l;
          moved = true;
          break;
        }
      }
    }
    // The pivot itself is left out of both parts. The right part is stacked last and split first,
    // but the parts do not overlap, so their order has no effect on the result.
    if (lo < p - 1) ranges.emplace_back(lo, p - 1);
    if (p + 1 < hi) ranges.emplace_back(p + 1, hi);
  }
}

// Makes different values tie: 41 and 47 both count as 4. The inputs here are 0 to 299, which gives
// 30 groups, so from 40 items on ties are certain.
int by_tens(int a, int b) { return ascending(a / 10, b / 10); }

// Values that compare equal but differ end where the framework's quick sort puts them, with or
// without a swap callback; distinct values under the numeric order take the fast roads.
TEST(QuickSort, EqualButDifferentItemsEndAsTheQuickSortLeavesThem) {
  std::mt19937 random(3);
  for (int n : {17, 40, 200, 1000}) {
    std::vector<int> input(static_cast<std::size_t>(n));
    for (int& v : input) v = static_cast<int>(random() % 300);
    std::vector<int> expected = input;
    reference_quick_sort(expected, by_tens);
    numeric_array<int> plain(input.data(), input.data() + input.size());
    // The run without a callback must leave ties exactly where the reference does, not merely in a
    // valid order.
    quick_sort(by_tens, plain, nullptr, nullptr);
    EXPECT_EQ(values_of(plain), expected) << n;
    swap_log log;
    numeric_array<int> reported(input.data(), input.data() + input.size());
    quick_sort(by_tens, reported, swap_log::record, &log);
    EXPECT_EQ(values_of(reported), expected) << n;
    std::vector<int> replay = input;
    for (auto [i, j] : log.calls) std::swap(replay[static_cast<std::size_t>(i)], replay[static_cast<std::size_t>(j)]);
    EXPECT_EQ(replay, expected) << n;
  }
  // Positions sorted by keys: equal keys keep the quick sort's arrangement of their rows.
  std::vector<int> keys(500), rows(500);
  // Each row starts with its own position, so after the sort rows tells where each item came from.
  for (int i = 0; i < 500; ++i) {
    keys[static_cast<std::size_t>(i)] = static_cast<int>(random() % 7);
    rows[static_cast<std::size_t>(i)] = i;
  }
  std::vector<int> tagged(500);
  // Packs key and row into one int: key 3 at row 42 becomes 3042. Rows stay below 1000, so
  // dividing by 1000 gives back the key and the remainder gives the row.
  for (int i = 0; i < 500; ++i) tagged[static_cast<std::size_t>(i)] = keys[static_cast<std::size_t>(i)] * 1000 + i;
  reference_quick_sort(tagged, [](int a, int b) { return ascending(a / 1000, b / 1000); });
  // This form sorts by positions and does not touch the data itself, so the exchange function has
  // to move keys and rows together or they would fall out of step.
  sorting::quick_sort(
      500, [&](int a, int b) { return ascending(keys[static_cast<std::size_t>(a)], keys[static_cast<std::size_t>(b)]); },
      [&](int a, int b) {
        std::swap(keys[static_cast<std::size_t>(a)], keys[static_cast<std::size_t>(b)]);
        std::swap(rows[static_cast<std::size_t>(a)], rows[static_cast<std::size_t>(b)]);
      });
  for (int i = 0; i < 500; ++i) EXPECT_EQ(rows[static_cast<std::size_t>(i)], tagged[static_cast<std::size_t>(i)] % 1000) << i;
}

// Sorted, nearly sorted, reversed, organ-pipe and equal-key inputs cost O(n log n) comparisons on
// every road, also where equal items can be told apart (first-item pivots would take n^2 / 2).
TEST(QuickSort, NoInputShapeCostsQuadraticComparisons) {
  constexpr int n = 20000;
  std::mt19937 random(5);
  std::vector<std::vector<int>> shapes(5, std::vector<int>(n));
  for (int i = 0; i < n; ++i) {
    shapes[0][static_cast<std::size_t>(i)] = i;
    shapes[1][static_cast<std::size_t>(i)] = i;
    shapes[2][static_cast<std::size_t>(i)] = n - i;
    // Rises to n / 2 in the middle and falls again, so most values occur twice, once on each
    // slope.
    shapes[3][static_cast<std::size_t>(i)] = i < n / 2 ? i : n - i;
    shapes[4][static_cast<std::size_t>(i)] = static_cast<int>(random() % 3);
  }
  // 200 random exchanges in 20000 items leave the second shape nearly sorted.
  for (int k = 0; k < n / 100; ++k) std::swap(shapes[1][random() % n], shapes[1][random() % n]);
  // log2 of 20000 is about 14.3, taken as 15. The budget is thus 12 million comparisons, against
  // 200 million for n^2 / 2.
  const long budget = 40L * n * 15;  // 40 n log2 n
  for (std::size_t shape = 0; shape < shapes.size(); ++shape) {
    for (bool told_apart : {false, true}) {
      // Every run needs a fresh copy, since the sort reorders v and the next run must see the
      // original shape.
      std::vector<int> v = shapes[shape];
      std::vector<int> tag(v.size());
      long comparisons = 0;
      sorting::quick_sort(
          n,
          [&](int a, int b) {
            ++comparisons;
            return ascending(v[static_cast<std::size_t>(a)], v[static_cast<std::size_t>(b)]);
          },
          [&](int a, int b) {
            std::swap(v[static_cast<std::size_t>(a)], v[static_cast<std::size_t>(b)]);
            std::swap(tag[static_cast<std::size_t>(a)], tag[static_cast<std::size_t>(b)]);
          },
          [&](int a, int b) { return !told_apart && v[static_cast<std::size_t>(a)] == v[static_cast<std::size_t>(b)]; });
      EXPECT_LE(comparisons, budget) << shape << " " << told_apart;
      EXPECT_TRUE(std::is_sorted(v.begin(), v.end())) << shape;
    }
  }
}

TEST(QuickSort, ByKeysTheFirstDecidingKeyWins) {
  struct row {
    int group;
    int rank;
  };
  std::vector<row> rows = {{1, 3}, {0, 9}, {1, 1}, {0, 2}, {1, 2}};
  raw_array<key_compare_fn> compares;
  // The lambdas capture nothing and reach the rows through d, which comes from the array of data
  // pointers filled beside the functions.
  compares.add([](void* d, int a, int b) {
    auto& r = *static_cast<std::vector<row>*>(d);
    return ascending(r[a].group, r[b].group);
  });
  compares.add([](void* d, int a, int b) {
    auto& r = *static_cast<std::vector<row>*>(d);
    return ascending(r[a].rank, r[b].rank);
  });
  raw_array<void*> compare_data;
  compare_data.add(&rows);
  compare_data.add(&rows);
  raw_array<key_swap_fn> swaps;
  // Two keys but only one exchange function: both keys live in the same row, and exchanging the
  // rows a second time would undo the first.
  swaps.add([](void* d, int a, int b) {
    auto& r = *static_cast<std::vector<row>*>(d);
    std::swap(r[a], r[b]);
  });
  raw_array<void*> swap_data;
  swap_data.add(&rows);
  quick_sort_by_keys(static_cast<int>(rows.size()), compares, compare_data, swaps, swap_data);
  std::vector<std::pair<int, int>> got;
  for (const row& r : rows) got.emplace_back(r.group, r.rank);
  // Rank counts only within a group: {0, 9} comes before {1, 1} although 9 is the larger rank.
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{0, 2}, {0, 9}, {1, 1}, {1, 2}, {1, 3}}));
}

TEST(QuickSort, ExchangeSortAndHeldPointers) {
  int v[] = {3, -1, 2, -1, 0};
  exchange_sort(5, v);
  EXPECT_EQ(std::vector<int>(v, v + 5), (std::vector<int>{-1, -1, 0, 2, 3}));

  struct item : virtual object {
    explicit item(int k) : key(k) {}
    int key;
  };
  smart_pointer_array<item> held;
  for (int k : {4, 1, 3}) held.add(smart_pointer<item>(adopt_new(new item(k))));
  // The comparison receives pointers to the smart pointers, hence the double step (*a)->key.
  sort_held(held, [](const smart_pointer<item>* a, const smart_pointer<item>* b) {
    return ascending((*a)->key, (*b)->key);
  });
  std::vector<int> keys;
  for (int i = 0; i < held.get_size(); ++i) keys.push_back(held[i]->key);
  EXPECT_EQ(keys, (std::vector<int>{1, 3, 4}));
}

// Copies the elements in storage order, which need not be the sorted order once an element has
// been overwritten in place.
std::vector<int> elements(const int_sort_array& a) { return {a.get_data(), a.get_data() + a.get_size()}; }

TEST(SortArray, AddKeepsOrderAndReportsPositions) {
  int_sort_array a;
  int position = 42;
  EXPECT_FALSE(a.binary_search(1, position));
  EXPECT_EQ(position, 42);  // untouched on an empty array
  // add returns the place the new element took: 5 goes to 0, then 1 pushes it back and also gets
  // 0, and 3 lands between them at 1.
  EXPECT_EQ(a.add(5), 0);
  EXPECT_EQ(a.add(1), 0);
  EXPECT_EQ(a.add(3), 1);
  EXPECT_EQ(elements(a), (std::vector<int>{1, 3, 5}));
  EXPECT_FALSE(a.add_unique(3));
  EXPECT_EQ(a.get_size(), 3);
  EXPECT_TRUE(a.add_unique(4));
  EXPECT_EQ(a.sorted_at(2), 4);
  // The array holds 1, 3, 4, 5 by now, so 4 is one past the last sorted position.
  EXPECT_THROW(a.sorted_at(4), index_out_of_bounds);
}

TEST(SortArray, SearchReportsInsertionPoints) {
  // Sizes on both sides of the halving threshold: 9 halves once, 20 ends in the linear phase.
  for (int n : {1, 3, 8, 9, 20, 57}) {
    int_sort_array a;
    // Adds the largest first, so each new element has to go in front of those already there. Steps
    // of 10 leave gaps for the searches that must miss.
    for (int i = n - 1; i >= 0; --i) a.add(i * 10);
    for (int k = 0; k < n; ++k) {
      // -7 is no possible position, so a search that failed to write its result would show.
      int position = -7;
      EXPECT_TRUE(a.binary_search(k * 10, position)) << n << " " << k;
      EXPECT_EQ(position, k);
      EXPECT_FALSE(a.binary_search(k * 10 + 5, position));
      // A miss gives the place where the value would be inserted. 25 falls between 20 at 2 and 30
      // at 3, so the answer is 3; after the last element it is n.
      EXPECT_EQ(position, k + 1) << "between " << k << " and the next, n " << n;
    }
    int position = -7;
    EXPECT_FALSE(a.binary_search(-1, position));
    EXPECT_EQ(position, 0);
    EXPECT_FALSE(a.binary_search(n * 10, position));
    EXPECT_EQ(position, n);
  }
}

TEST(SortArray, RemoveTakesEveryEqualElement) {
  int_sort_array a;
  for (int v : {7, 2, 7, 9, 7, 1}) a.add(v);
  EXPECT_EQ(a.remove(7), 3);
  EXPECT_EQ(elements(a), (std::vector<int>{1, 2, 9}));
  EXPECT_EQ(a.remove(8), 0);
  int position = 0;
  // Searching after the removal checks that the order still fits the shortened array: 9 moved from
  // 5 to 2.
  EXPECT_TRUE(a.binary_search(9, position));
  EXPECT_EQ(position, 2);
  EXPECT_EQ(a.sorted_at(1), 2);
}

TEST(SortArray, IndexRepairAndSortUnderChangedElements) {
  sort_index s;
  s.index.add(2);
  s.index.add(0);
  s.index.add(2);
  s.index.add(7);
  s.index.add(-1);
  // For four elements the valid entries are 0 to 3. Dropping 7, -1 and one of the two 2s leaves 0,
  // 2, and the missing 1 and 3 follow at the end.
  s.repair(4);
  EXPECT_EQ(values_of(s.index), (std::vector<int>{0, 2, 1, 3}));
  sort_index empty;
  empty.index.add(3);
  empty.repair(0);
  EXPECT_EQ(empty.index.get_size(), 0);

  // Elements changed behind the array's back are found again after on_change.
  int_sort_array a;
  for (int v : {1, 2, 3}) a.add(v);
  a.get_data()[0] = 30;
  // Writing through get_data bypasses the ordering, so on_change must come before the next sorted
  // access.
  a.on_change();
  EXPECT_EQ(a.sorted_at(0), 2);
  EXPECT_EQ(a.sorted_at(2), 30);
  // The elements stay stored as 30, 2, 3 and only the index is reordered: it lists the storage
  // positions of 2, 3 and 30.
  EXPECT_EQ(values_of(a.get_sort_index()), (std::vector<int>{1, 2, 0}));
}

TEST(StrSortArray, SortsOnDemandAndFindsByHalving) {
  str_sort_array s;
  for (const char* t : {"b", "a", "B", "c"}) s.strings.add(t);
  // The texts went straight into the strings member, so the flag is cleared by hand to make the
  // next find sort first.
  s.sorted = false;
  EXPECT_EQ(s.find("B"), 0);  // upper case sorts before lower case
  EXPECT_EQ(s.find("a"), 1);
  EXPECT_EQ(s.find("c"), 3);
  EXPECT_EQ(s.find("x"), -1);
  EXPECT_TRUE(s.sorted);
  EXPECT_EQ(s[1], "a");
  // Indexing hands out an element the caller might change, so it gives up the sorted state even
  // when the element is only read.
  EXPECT_FALSE(s.sorted);
  EXPECT_THROW(s[4], index_out_of_bounds);
  s.swap(0, 3);
  EXPECT_THROW(s.swap(0, 4), index_out_of_bounds);
  EXPECT_EQ(s.find("B"), 0);  // the next find sorts again
  // 0xc3 is 195 and "z" is 122. Read as signed char, 0xc3 would be -61 and sort first.
  EXPECT_GT(str_sort_array::default_compare("\xc3", "z"), 0);  // bytes compare unsigned
  EXPECT_EQ(str_sort_array::default_compare("ab", "ab"), 0);
  EXPECT_LT(str_sort_array::default_compare("ab", "abc"), 0);
}

}  // namespace
