// Search and removal by value, numeric arrays and pointer ownership.
#include <gtest/gtest.h>

#include <vector>

#include "containers/numeric_array.h"
#include "containers/ref_array.h"
#include "object_model/exception/exception.h"

namespace {

using ints = numeric_array<int>;

ints of(std::initializer_list<int> values) { return ints(values.begin(), values.end()); }

// Copies into a std::vector, which the test macros can compare and print. An empty array gives an
// empty range, even where its data pointer is null.
std::vector<int> contents(const ints& a) { return std::vector<int>(a.get_data(), a.get_data() + a.get_size()); }

TEST(ComparableArray, FindFirstRanges) {
  const ints a = of({5, 1, 5, 2, 5});
  struct range_case {
    int first, last, expected;
  };
  // Negative bounds count from the end: with five elements -1 is index 4 and -2 is index 3, so
  // -2..-1 searches 3..4 and finds the 5 at 4. A first bound after the last, as in 3..1, is an
  // empty range and gives -1.
  for (const range_case& c : {range_case{0, -1, 0}, range_case{-2, -1, 4}, range_case{1, 3, 2}, range_case{3, 1, -1},
                              range_case{3, 3, -1}}) {
    EXPECT_EQ(a.find_first(5, c.first, c.last), c.expected) << c.first << ".." << c.last;
  }
  EXPECT_EQ(a.find_first(9), -1);
  EXPECT_EQ(a.find_last(5), 4);
  EXPECT_TRUE(a.contains(2));
  // Bounds are not clamped: 5 is one past the last index, and -9 becomes 5 - 9 = -4, still below
  // 0.
  EXPECT_THROW(a.find_first(5, 0, 5), index_out_of_bounds);
  EXPECT_THROW(a.find_first(5, -9, 2), index_out_of_bounds);
  const ints empty;
  // The default range must not count as out of bounds on an empty array; the search just finds
  // nothing.
  EXPECT_EQ(empty.find_first(5), -1);
  EXPECT_EQ(empty.find_last(5), -1);
}

TEST(ComparableArray, RemovalByValue) {
  ints a = of({3, 1, 3, 2, 3});
  // remove takes out each match and returns how many there were, while remove_last takes out one
  // and returns its index, or -1 if there is none.
  EXPECT_EQ(a.remove(3), 3);
  EXPECT_EQ(contents(a), (std::vector<int>{1, 2}));
  EXPECT_EQ(a.remove_last(9), -1);
  EXPECT_EQ(contents(a), (std::vector<int>{1, 2}));
  EXPECT_FALSE(a.add_unique(2));
  EXPECT_TRUE(a.add_unique(4));
  a.add(1);
  // The array is {1, 2, 4, 1} here, so the 1 at index 3 goes and the one at the front stays.
  EXPECT_EQ(a.remove_last(1), 3);
  EXPECT_EQ(contents(a), (std::vector<int>{1, 2, 4}));
  // The array is its own list of values to remove, so it shrinks while it is being read; all three
  // elements must still go.
  EXPECT_EQ(a.remove(a), 3);
  EXPECT_EQ(a.get_size(), 0);
}

TEST(ComparableArray, Intersect) {
  ints a = of({1, 2, 3, 2});
  a.intersect(of({2, 3, 1}));
  EXPECT_EQ(contents(a), (std::vector<int>{1, 2, 3, 2}));
  // Order and duplicates come from the left side: both 2s stay although the other array has a
  // single one.
  a.intersect(of({2, 7}));
  EXPECT_EQ(contents(a), (std::vector<int>{2, 2}));
  a.intersect(ints());
  EXPECT_EQ(a.get_size(), 0);
}

TEST(NumericArray, WholeArrayOperatorsLeaveTheOperandsAlone) {
  const ints a = of({1, 2, 3, 2}), b = of({2, 9});
  // Subtraction drops each occurrence of a value found in b, so both 2s go, and the 9, which a
  // does not have, changes nothing.
  EXPECT_EQ(contents(a - b), (std::vector<int>{1, 3}));
  EXPECT_EQ(contents(a + b), (std::vector<int>{1, 2, 3, 2, 2, 9}));
  EXPECT_EQ(contents(a), (std::vector<int>{1, 2, 3, 2}));
  EXPECT_EQ(contents(b), (std::vector<int>{2, 9}));

  ints c = of({7, -7, 9});
  c.divide(2);
  // Integer division cuts toward zero: -7 / 2 gives -3, not -4.
  EXPECT_EQ(contents(c), (std::vector<int>{3, -3, 4}));
  ints moved(std::move(c));
  EXPECT_EQ(contents(moved), (std::vector<int>{3, -3, 4}));
  // The moved-from array gives up its storage, so the two arrays cannot both free it.
  EXPECT_EQ(c.get_size(), 0);
  EXPECT_EQ(c.get_data(), nullptr);
}

// Writes its number to the log when destroyed, which makes the order and count of deletions
// visible. The log must outlive the object.
struct tracked {
  explicit tracked(std::vector<int>* log, int n) : m_log(log), m_n(n) {}
  ~tracked() { m_log->push_back(m_n); }
  std::vector<int>* m_log;
  int m_n;
};

TEST(PointerArrays, PtrArrayDeletesItsNonNullPointeesInIndexOrder) {
  std::vector<int> deleted;
  {
    ptr_array<tracked> owned;
    owned.add(new tracked(&deleted, 1));
    owned.add(nullptr);
    owned.add(new tracked(&deleted, 2));
    tracked* dropped = new tracked(&deleted, 3);
    owned.add(dropped);
    owned.remove_at(3);  // removal drops the pointer without deleting it
    delete dropped;
    EXPECT_EQ(deleted, (std::vector<int>{3}));
  }
  EXPECT_EQ(deleted, (std::vector<int>{3, 1, 2}));

  tracked t(&deleted, 4);
  {
    ref_array<tracked> refs;
    refs.add(&t);
    refs.set_size(3);
    EXPECT_EQ(refs[2], nullptr);  // the zero policy clears new slots
    EXPECT_EQ(refs.find_first(&t), 0);
    ref_array<tracked> copy(refs);
    EXPECT_EQ(copy.get_size(), 3);
  }
  // Still three entries: neither the reference array nor its copy deleted t, which lives on the
  // stack.
  EXPECT_EQ(deleted.size(), 3u);
}

TEST(NumericArray, ArraysOfArraysKeepTheirElementsThroughGrowth) {
  array<ints> rows;
  for (int i = 0; i < 12; ++i) rows.add(of({i, i * 2}));
  rows.insert_at(0, of({-1}));
  // Drops {0, 0}, which the insertion had moved to index 1. The later rows are thus back at their
  // old indexes, and row 11 holds {11, 22}.
  rows.remove_at(1);
  EXPECT_EQ(contents(rows[0]), (std::vector<int>{-1}));
  EXPECT_EQ(contents(rows[11]), (std::vector<int>{11, 22}));
}

}  // namespace
