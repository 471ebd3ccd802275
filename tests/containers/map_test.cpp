// Hashing, chaining, newest-first iteration and copying of the hashed map.
#include "containers/map.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using int_map = map<int, int, int, int>;

std::vector<int> keys_by_iterator(const int_map& m) {
  std::vector<int> keys;
  for (auto it = m.begin(); it != m.end(); ++it) keys.push_back(it->m_element1);
  return keys;
}

std::vector<int> keys_by_walk(const int_map& m) {
  std::vector<int> keys;
  int key = 0, value = 0;
  for (auto pos = m.get_start_position(); pos != nullptr;) {
    m.get_next_assoc(pos, key, value);
    keys.push_back(key);
  }
  return keys;
}

TEST(Map, IteratesNewestFirstAndKeepsOrderOnRemovalAndReplacement) {
  int_map m;
  m[1] = 10;
  m[2] = 20;
  m[3] = 30;
  EXPECT_EQ(keys_by_iterator(m), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(keys_by_walk(m), (std::vector<int>{3, 2, 1}));
  EXPECT_TRUE(m.remove_key(2));
  EXPECT_FALSE(m.remove_key(2));
  EXPECT_EQ(keys_by_walk(m), (std::vector<int>{3, 1}));
  m.set_at(1, 11);
  EXPECT_EQ(keys_by_iterator(m), (std::vector<int>{3, 1}));
  int v = -1;
  EXPECT_TRUE(m.lookup(1, v));
  EXPECT_EQ(v, 11);
}

}  // namespace
