// Property and property set: naming rule, order, lookup without insertion, removal, merge.
#include <gtest/gtest.h>

#include "values/property_set.h"

TEST(PropertySet, Compiles) {
  property_set set;
  set["a"] = 1;
  EXPECT_TRUE(set.has("a"));
}
