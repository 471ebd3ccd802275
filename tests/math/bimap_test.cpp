// Tests of the bidirectional integer maps and their index moves.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "values/bimap.h"

namespace {
std::map<int, int> pairs_of(const biunique<int>& m) {
  std::map<int, int> out;
  for (auto it = m.forward().begin(); it != m.forward().end(); ++it) out[it->m_element1] = it->m_element2;
  // Every forward pair has its backward mirror.
  for (auto [a, b] : out) EXPECT_EQ(m.get_a(b), a);
  return out;
}
}  // namespace

TEST(biunique, one_to_one_set_replaces_both_sides) {
  int_biunique m;
  m.set(1, 10);
  m.set(2, 10);
  EXPECT_EQ(m.get_b(1), -1);
  EXPECT_EQ(m.get_a(10), 2);
  EXPECT_FALSE(m.has_a(1));
  m.set(2, 20);
  EXPECT_FALSE(m.has_b(10));
  EXPECT_EQ(m.get_max_a(), 2);
  EXPECT_EQ(m.get_max_b(), 20);
}

TEST(biunique, removal_returns_other_side_and_resets_maxima) {
  int_biunique m;
  m.set(3, 7);
  EXPECT_EQ(m.remove_a(4), -1);
  EXPECT_EQ(m.remove_b(8), -1);
  EXPECT_EQ(m.remove_a(3), 7);
  EXPECT_EQ(m.get_max_a(), -1);
  EXPECT_EQ(m.get_max_b(), -1);
  m.set(5, 6);
  m.set(9, 1);
  EXPECT_EQ(m.remove_b(1), 9);
  EXPECT_EQ(m.get_max_a(), 5);
  EXPECT_EQ(m.get_max_b(), 6);
  EXPECT_FALSE(m.has_a(9));
}

TEST(index_biunique, move_shifts_keys_up_to_first_free_key) {
  index_biunique m;
  for (int i = 0; i < 4; ++i) m.set(i, 100 + i);  // 0->A 1->B 2->C 3->D
  EXPECT_EQ(m.move(0, 2), 100);
  EXPECT_EQ(pairs_of(m), (std::map<int, int>{{1, 101}, {2, 100}, {3, 102}, {4, 103}}));
  EXPECT_EQ(m.get_max_a(), 4);

  // A free key stops the shift.
  index_biunique g;
  g.set(0, 1);
  g.set(1, 2);
  g.set(3, 4);
  EXPECT_EQ(g.move(3, 0), 4);
  EXPECT_EQ(pairs_of(g), (std::map<int, int>{{0, 4}, {1, 1}, {2, 2}}));
}

TEST(index_biunique, move_edge_cases) {
  index_biunique m;
  m.set(5, 50);
  EXPECT_EQ(m.move(5, 5), 50);
  EXPECT_EQ(m.move(-1, 0), -1);
  EXPECT_EQ(m.move(5, -1), -1);
  EXPECT_EQ(m.move(6, 0), -1);
  EXPECT_EQ(pairs_of(m), (std::map<int, int>{{5, 50}}));
  EXPECT_EQ(m.move(5, 9), 50);  // to a free key
  EXPECT_EQ(pairs_of(m), (std::map<int, int>{{9, 50}}));
}

TEST(index_biunique, move_many_keeps_a_permutation) {
  index_biunique m;
  for (int i = 0; i < 5; ++i) m.set(i, 10 + i);
  array<int> new_keys, old_keys, values;
  for (int k : {0, 1, -1, 2, 7}) new_keys.add(k);
  for (int k : {4, 3, 0, 2, 8}) old_keys.add(k);  // -1, equal keys and a missing key are dropped
  m.move_many(new_keys, old_keys, values);
  ASSERT_EQ(values.get_size(), 2);
  EXPECT_EQ(values[0], 14);
  EXPECT_EQ(values[1], 13);
  EXPECT_EQ(new_keys.get_size(), 2);
  EXPECT_EQ(old_keys.get_size(), 2);
  auto p = pairs_of(m);
  EXPECT_EQ(p.size(), 5u);
  EXPECT_EQ(p[0], 14);
  EXPECT_EQ(p[1], 13);

  array<int> one, two, out;
  one.add(1);
  m.move_many(one, two, out);  // lengths differ: nothing changes
  EXPECT_EQ(out.get_size(), 0);
  EXPECT_EQ(pairs_of(m), p);
}

namespace {
// A binary stream of typed values; reading past the end fails, and a marked value throws the
// text "cast overflow" as a range-checked conversion would.
struct value_stream {
  std::vector<long long> values;
  std::size_t at = 0;
  bool failed = false;
  long long throw_at = -1;

  value_stream& operator<<(bool v) { return put(v ? 1 : 0); }
  value_stream& operator<<(int v) { return put(v); }
  value_stream& operator>>(bool& v) {
    long long x = 0;
    get(x);
    v = x != 0;
    return *this;
  }
  value_stream& operator>>(int& v) {
    long long x = 0;
    get(x);
    v = static_cast<int>(x);
    return *this;
  }
  bool fail() const { return failed; }

  value_stream& put(long long v) {
    values.push_back(v);
    return *this;
  }
  void get(long long& x) {
    if (static_cast<long long>(at) == throw_at) throw "cast overflow";
    if (at >= values.size()) {
      failed = true;
      return;
    }
    x = values[at++];
  }
};
}  // namespace

TEST(biunique, write_and_read_back) {
  int_biunique m;
  m.set(1, 10);
  m.set(2, 20);
  m.set(7, 5);
  value_stream s;
  m.write(s);
  EXPECT_EQ(s.values.size(), 5u + 1 + 6);  // one-to-one: the forward map only

  int_biunique back;
  back.read(s);
  EXPECT_EQ(pairs_of(back), pairs_of(m));
  EXPECT_EQ(back.get_max_a(), 7);
  EXPECT_EQ(back.get_max_b(), 20);

  // A stream that ends inside a map keeps the pairs read so far.
  value_stream cut;
  cut.values.assign(s.values.begin(), s.values.begin() + 8);
  int_biunique partial;
  partial.read(cut);
  EXPECT_EQ(partial.forward().get_count(), 1);

  // A text exception empties the object and goes on.
  value_stream bad = s;
  bad.at = 0;
  bad.throw_at = 9;
  int_biunique reset;
  reset.set(3, 4);
  reset.set_empty_b(99);
  EXPECT_THROW(reset.read(bad), const char*);
  EXPECT_EQ(reset.forward().get_count(), 0);
  EXPECT_EQ(reset.backward().get_count(), 0);
  EXPECT_EQ(reset.get_empty_b(), -1);
  EXPECT_TRUE(reset.is_one_to_one());
}

TEST(biunique, many_to_one_keeps_both_maps) {
  biunique<int> m(nullptr, false);
  m.set(1, 10);
  m.set(2, 10);
  EXPECT_EQ(m.get_b(1), 10);
  EXPECT_EQ(m.get_a(10), 2);
  value_stream s;
  m.write(s);
  biunique<int> back(nullptr, true);
  back.read(s);
  EXPECT_FALSE(back.is_one_to_one());
  EXPECT_EQ(back.get_b(1), 10);
  EXPECT_EQ(back.get_b(2), 10);
  EXPECT_EQ(back.get_a(10), 2);
}
