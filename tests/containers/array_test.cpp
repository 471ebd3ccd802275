// Growth, index operations and element policies of the array family.
#include "containers/array.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<int> capacities_while_adding(int count, int grow_by = 0) {
  raw_array<int> a;
  if (grow_by != 0) a.set_size(0, grow_by);
  std::vector<int> seen;
  for (int i = 0; i < count; ++i) {
    a.add(i);
    if (seen.empty() || seen.back() != a.get_capacity()) seen.push_back(a.get_capacity());
  }
  return seen;
}

TEST(Array, AddingOneAtATimeGrowsBy4ThenDoublesThenBy1024) {
  EXPECT_EQ(capacities_while_adding(3329),
            (std::vector<int>{1, 5, 10, 20, 40, 80, 160, 320, 640, 1280, 2304, 3328, 4352}));
}

TEST(Array, GrowByStepIsUsedForFirstAllocationAndEveryGrowth) {
  EXPECT_EQ(capacities_while_adding(40, 16), (std::vector<int>{16, 32, 48}));
  raw_array<int> a;
  a.set_size(3, 16);
  EXPECT_EQ(a.get_capacity(), 16);
  a.set_size(100);
  EXPECT_EQ(a.get_capacity(), 100);  // jumps straight to the new size when that is further
}

}  // namespace
