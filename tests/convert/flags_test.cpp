// Tests of flag sets over an enumeration.
#include "containers/flags.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The negative value checks that sets order their values as signed numbers, and none checks that 0
// is stored like the others.
enum class hint { none = 0, one = 1, three = 3, five = 5, negative = -2 };

// Reads by index without sorting, so comparing the result also checks the set's order.
std::vector<int> values_of(const flags<hint>& f) {
  std::vector<int> out;
  for (int i = 0; i < f.get_count(); ++i) out.push_back(static_cast<int>(f.element_at(i)));
  return out;
}

TEST(Flags, SetUnsetAndToggleReportChangesAndKeepOrder) {
  flags<hint> f(hint::five);
  EXPECT_TRUE(f.set(hint::one));
  EXPECT_TRUE(f.set(hint::three));
  EXPECT_TRUE(f.set(hint::negative));
  EXPECT_FALSE(f.set(hint::three));
  EXPECT_EQ(values_of(f), (std::vector<int>{-2, 1, 3, 5}));
  EXPECT_TRUE(f.unset(hint::one));
  EXPECT_FALSE(f.unset(hint::one));
  EXPECT_FALSE(f.is_set(hint::one));
  EXPECT_TRUE(f.toggle(hint::none));
  EXPECT_TRUE(f.is_set(hint::none));
  // Toggle returns true for a removal as well: it reports a change, not the new state.
  EXPECT_TRUE(f.toggle(hint::none));
  EXPECT_EQ(values_of(f), (std::vector<int>{-2, 3, 5}));
}

TEST(Flags, AddCountsNewValuesAndClearEmpties) {
  flags<hint> a;
  a.set(hint::five);
  a.set(hint::one);
  flags<hint> b;
  EXPECT_EQ(b.add(a), 2);
  EXPECT_EQ(b.add(a), 0);
  // Adding a set to itself finds each value already present and counts 0.
  EXPECT_EQ(b.add(b), 0);
  b.set(hint::three);
  EXPECT_EQ(a.add(b), 1);
  EXPECT_EQ(values_of(a), (std::vector<int>{1, 3, 5}));

  flags<hint> empty;
  // clear returns true even when there was nothing to remove, unlike unset.
  EXPECT_TRUE(empty.clear());
  EXPECT_TRUE(empty.is_empty());
  EXPECT_TRUE(a.clear());
  EXPECT_FALSE(a.is_set(hint::one));
  EXPECT_TRUE(a.set(hint::one));
  EXPECT_TRUE(a.is_set(hint::one));
}

TEST(Flags, LookupsStayRightInLargeSets) {
  flags<int> f;  // any enumeration-like type converts through int
  // Descending input puts each of the 34 values before those already stored; the next loop also
  // looks up the 66 absent ones.
  for (int v = 99; v >= 0; v -= 3) EXPECT_TRUE(f.set(v));
  for (int v = 0; v < 100; ++v) EXPECT_EQ(f.is_set(v), v % 3 == 0) << v;
}

}  // namespace
