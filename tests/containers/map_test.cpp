// Hashing, chaining, newest-first iteration, copying and failures of the hashed map.
#include "containers/map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "containers/array.h"
#include "containers/map_aliases.h"
#include "containers/map_to_smart_pointer.h"
#include "object_model/exception/dump_context.h"
#include "object_model/exception/exception.h"
#include "platform/debug/debug.h"
#include "text/id.h"
#include "text/string.h"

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

int_map map_of(std::initializer_list<int> keys, int block_size = 10) {
  int_map m(block_size);
  for (int k : keys) m[k] = k * 10;
  return m;
}

TEST(MapOrder, IteratesNewestFirstAndKeepsOrderOnRemovalAndReplacement) {
  int_map m = map_of({1, 2, 3});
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

TEST(MapOrder, CopyConstructionAndAssignmentReverseTheOrder) {
  int_map source = map_of({1, 2, 3}, 55);
  source.remove_all();
  source.init_hash_table(64);
  for (int k : {1, 2, 3}) source[k] = k;

  int_map copy(source);
  EXPECT_EQ(keys_by_walk(copy), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(copy.get_hash_table_size(), 17u);
  EXPECT_EQ(copy.get_block_size(), 10);

  int_map assigned(4);
  assigned.init_hash_table(31);
  assigned[9] = 9;
  assigned = source;
  EXPECT_EQ(keys_by_walk(assigned), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(assigned.get_hash_table_size(), 31u);
  EXPECT_EQ(assigned.get_block_size(), 55);

  int_map& same = assigned;
  assigned = same;
  EXPECT_EQ(keys_by_walk(assigned), (std::vector<int>{1, 2, 3}));
}

TEST(MapHash, NumbersPointersTextAndIdsHashByTheirRules) {
  EXPECT_EQ(hash_key(0x10), 1u);
  EXPECT_EQ(hash_key(0x1F), 1u);
  EXPECT_EQ(hash_key(0x110), 0x11u);
  EXPECT_EQ(hash_key(static_cast<unsigned short>(0xFFFF)), 0xFFFu);
  EXPECT_EQ(hash_key(static_cast<unsigned long long>(0x100000010ull)), 1u);
  EXPECT_EQ(hash_key(reinterpret_cast<void*>(0x1000000020ull)), 2u);
  EXPECT_EQ(hash_key(string("ab")), 3299u);
  EXPECT_EQ(hash_key(string("\xE9")), 0xFFFFFFE9u);  // bytes count as signed
  EXPECT_EQ(hash_key(id("ab")), 3299u);
  EXPECT_EQ(hash_key(id(0x1234)), (0x1234u >> 8) | (2u << 24));

  int_map m;
  unsigned int bucket = 0, hash = 0;
  for (int key : {0x10, 0x11, 0x1F}) {
    m[key] = key;
    EXPECT_EQ(m.get_assoc_at(key, bucket, hash)->m_element1, key);
    EXPECT_EQ(bucket, 1u);
  }
  m.get_assoc_at(0x110, bucket, hash);
  EXPECT_EQ(hash, 0x11u);
  EXPECT_EQ(bucket, 0u);

  map<string, const string&, int, int> s;
  s["ab"] = 1;
  s["ba"] = 2;
  EXPECT_EQ(s.get_assoc_at(string("ab"), bucket, hash)->m_element2, 1);
  EXPECT_EQ(bucket, 1u);
  EXPECT_EQ(s[string("ba")], 2);
  EXPECT_EQ(s.get_count(), 2);
}

TEST(MapStorage, FirstInsertionUsesTheInlineTableAndBlocksHandOutNodesInAddressOrder) {
  int_map m;
  EXPECT_FALSE(m.has_hash_table());
  auto* first = m.find_or_add(7);
  EXPECT_TRUE(m.uses_inline_table());
  EXPECT_EQ(first->m_element2, 0);
  EXPECT_EQ(m.get_count(), 1);
  auto* previous = first;
  for (int k = 1; k < 10; ++k) {
    auto* node = m.find_or_add(k * 100);
    EXPECT_EQ(reinterpret_cast<char*>(node) - reinterpret_cast<char*>(previous), static_cast<long>(sizeof(*node)));
    previous = node;
  }
  int value = 42;
  EXPECT_FALSE(m.lookup(5, value));
  EXPECT_EQ(value, 42);
}

// Room reserved for a known count comes in one block of that count, after the nodes still free;
// the block size stays for the growth after it.
TEST(MapStorage, ReservedRoomIsOneBlockOfWhatTheFreeListLacks) {
  int_map m(4);
  m[1] = 1;  // a block of 4: three nodes stay free
  m.reserve(3);  // enough already
  m.reserve(20);
  std::vector<char*> nodes;
  for (int k = 2; k <= 21; ++k) nodes.push_back(reinterpret_cast<char*>(m.find_or_add(k)));
  for (std::size_t i = 1; i < 17; ++i) EXPECT_EQ(nodes[i] - nodes[i - 1], static_cast<long>(sizeof(int_map::assoc))) << i;
  EXPECT_EQ(m.get_block_size(), 4);
  EXPECT_EQ(m.get_count(), 21);
  m.reserve(0);
  m[22] = 5;  // past the reserve: a block of the block size again
  EXPECT_EQ(m.get_count(), 22);
  EXPECT_EQ(keys_by_iterator(m).front(), 22);
  EXPECT_EQ(keys_by_iterator(m).back(), 1);
  EXPECT_EQ(m[7], 0);
}

// A block of nodes handed out as a map grows is kept by the thread when the map lets it go, and
// serves the next map that grows by a block of that size: its nodes come zeroed whatever the map
// before left in them, and a map that takes room some other way still gets every node once.
TEST(MapStorage, AKeptBlockServesTheNextMapWithZeroedNodes) {
  char* first = nullptr;
  {
    int_map before;
    for (int k = 1; k <= 10; ++k) before[k] = -1;
    first = reinterpret_cast<char*>(before.find_or_add(1));
  }
  int_map after;
  auto* node = after.find_or_add(5);
  EXPECT_EQ(reinterpret_cast<char*>(node), first);
  for (int k = 6; k <= 14; ++k) after.find_or_add(k);
  for (int k = 5; k <= 14; ++k) EXPECT_EQ(after[k], 0) << k;

  // Three nodes handed out of a block of 4, then room reserved: the block reserved holds what
  // the node left over lacks, and that node comes last.
  int_map grown(4);
  std::vector<char*> nodes;
  for (int k = 1; k <= 9; ++k) {
    if (k == 4) grown.reserve(6);
    nodes.push_back(reinterpret_cast<char*>(grown.find_or_add(k)));
  }
  EXPECT_EQ(nodes[8] - nodes[2], static_cast<long>(sizeof(int_map::assoc)));
  for (std::size_t i = 4; i < 8; ++i) EXPECT_EQ(nodes[i] - nodes[i - 1], static_cast<long>(sizeof(int_map::assoc))) << i;
  for (int k = 1; k <= 9; ++k) EXPECT_EQ(grown[k], 0) << k;
  EXPECT_EQ(grown.get_count(), 9);
}

TEST(MapStorage, RemovingTheLastAssociationGivesBackTheTable) {
  int_map m = map_of({1});
  m.remove_key(1);
  EXPECT_FALSE(m.has_hash_table());
  EXPECT_EQ(m.get_start_position(), nullptr);
  int key, value;
  platform::debug_recorder recorder;
  map_core::position pos = map_core::before_start();
  EXPECT_THROW(m.get_next_assoc(pos, key, value), invalid_argument_exception);
  EXPECT_NE(recorder.text().find("map::get_next_assoc m_ppassocHash == NULL"), std::string::npos);

  int_map sized;
  sized.init_hash_table(64);
  pos = map_core::before_start();
  try {
    sized.get_next_assoc(pos, key, value);
    FAIL();
  } catch (const error_exception& e) {
    EXPECT_STREQ(e.m_own_message.c_str(), "map < KEY, ARG_KEY, VALUE, ARG_VALUE, PAIR >::get_next_assoc : must find something");
  }
  pos = nullptr;
  EXPECT_THROW(sized.get_next_assoc(pos, key, value), invalid_argument_exception);
}

TEST(MapStorage, RefusedSizesThrowInvalidArgument) {
  int_map no_nodes(0);
  EXPECT_THROW(no_nodes[1] = 1, invalid_argument_exception);
  EXPECT_EQ(no_nodes.get_count(), 0);
  // No buckets would divide by zero on the next insertion.
  int_map m;
  EXPECT_THROW(m.init_hash_table(0), invalid_argument_exception);
  EXPECT_THROW(m.init_hash_table(0xFFFFFFFFu), invalid_argument_exception);
  EXPECT_FALSE(m.has_hash_table());
  int_map huge_blocks(0x7FFFFFFF);
  EXPECT_THROW(huge_blocks[1] = 1, memory_exception);
  m[3] = 3;
  EXPECT_EQ(m.get_hash_table_size(), 17u);
}

TEST(MapStorage, NewTableOnAFilledMapKeepsEveryAssociation) {
  int_map m;
  for (int k = 0; k < 40; ++k) m[k * 7] = k;
  m.init_hash_table(101);
  for (int k = 0; k < 40; ++k) EXPECT_EQ(m.find_assoc(k * 7)->m_element2, k);
  EXPECT_TRUE(m.remove_key(14));
  EXPECT_EQ(m.get_count(), 39);
}

// The table grows with the map; iteration stays newest first, and clearing returns to the bucket
// count the map was made with.
TEST(MapGrowth, DefaultTableGrowsAndKeepsOrderLookupsAndRemovals) {
  int_map m;
  constexpr int n = 5000;
  for (int k = 0; k < n; ++k) m[k * 3] = k;
  EXPECT_GE(m.get_hash_table_size(), static_cast<unsigned int>(n));
  EXPECT_FALSE(m.uses_inline_table());
  std::vector<int> walk = keys_by_walk(m);
  ASSERT_EQ(walk.size(), static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) EXPECT_EQ(walk[static_cast<std::size_t>(i)], (n - 1 - i) * 3);
  for (int k = 0; k < n; k += 2) EXPECT_TRUE(m.remove_key(k * 3));
  for (int k = 0; k < n; ++k) EXPECT_EQ(m.contains(k * 3), k % 2 == 1) << k;
  m.remove_all();
  EXPECT_EQ(m.get_hash_table_size(), 17u);
  m[1] = 1;
  EXPECT_TRUE(m.uses_inline_table());

  // A table sized by its owner grows too, from that size.
  map<string, const string&, int, int> texts;
  texts.init_hash_table(64);
  for (int k = 0; k < 1000; ++k) texts[string(std::to_string(k).c_str())] = k;
  EXPECT_GE(texts.get_hash_table_size(), 1000u);
  for (int k = 0; k < 1000; ++k) EXPECT_EQ(texts[string(std::to_string(k).c_str())], k);
  texts.remove_all();
  EXPECT_EQ(texts.get_hash_table_size(), 64u);
}

// A small map takes its nodes from the free list without a table of slots; its table still
// doubles whenever the count reaches it, and a map emptied of a table sized by its owner gets
// that size again at its next insertion, not the default one.
TEST(MapGrowth, SmallMapsGrowTheirTableAsTheyFill) {
  struct row {
    unsigned int buckets;
    unsigned int after_eight;
  };
  for (const row r : {row{1, 8}, row{3, 12}, row{5, 10}, row{7, 14}, row{17, 17}}) {
    int_map m;
    m.init_hash_table(r.buckets);
    for (int k = 0; k < 8; ++k) m[k * 5] = k;
    EXPECT_EQ(m.get_hash_table_size(), r.after_eight) << r.buckets;
    for (int k = 0; k < 8; ++k) EXPECT_EQ(m.find_assoc(k * 5)->m_element2, k) << r.buckets;
    EXPECT_EQ(keys_by_walk(m).front(), 35) << r.buckets;
  }
  int_map sized;
  sized.init_hash_table(64);
  sized[1] = 1;
  sized.remove_all();
  sized[2] = 2;
  EXPECT_EQ(sized.get_hash_table_size(), 64u);
  EXPECT_FALSE(sized.uses_inline_table());
  EXPECT_EQ(sized.find_assoc(2)->m_element2, 2);
}

// Sequential numbers share one hash per 16 (the hash drops 4 bits), yet they fall into different
// buckets of any table but the inline one.
TEST(MapGrowth, SequentialKeysSpreadOverASizedTable) {
  for (unsigned int buckets : {1024u, 4096u, 1000u}) {
    int_map m(100);
    m.init_hash_table(buckets);
    std::vector<int> per_bucket(buckets);
    unsigned int bucket = 0, hash = 0;
    for (int k = 0; k < static_cast<int>(buckets); ++k) {
      m[k] = k;
      m.get_assoc_at(k, bucket, hash);
      EXPECT_EQ(hash, static_cast<unsigned int>(k) >> 4);  // the hash itself is unchanged
      ++per_bucket[bucket];
    }
    EXPECT_LE(*std::max_element(per_bucket.begin(), per_bucket.end()), 8) << buckets;
  }
}

// Maps point into themselves (the inline table); an array that grows must move them properly.
TEST(MapStorage, MapsHeldByValueInAnArraySurviveGrowthAndMoves) {
  array<int_map> maps;
  for (int i = 0; i < 30; ++i) {
    maps.add(map_of({i, i + 1, i + 2}));
    maps.insert_at(0, map_of({-i}));
  }
  maps.remove_at(0, 3);
  for (int i = 0; i < maps.get_size(); ++i) {
    int_map& m = maps[i];
    m[1000] = 1;  // chains and table are still usable
    EXPECT_TRUE(m.remove_key(1000));
  }
  // add() copies (one reversal); growth and moves keep the order.
  EXPECT_EQ(keys_by_walk(maps.last()), (std::vector<int>{29, 30, 31}));
  int_map moved(std::move(maps[maps.get_size() - 2]));
  EXPECT_EQ(keys_by_walk(moved), (std::vector<int>{28, 29, 30}));
  EXPECT_EQ(maps[maps.get_size() - 2].get_count(), 0);
  moved.remove_key(29);
  moved[5] = 5;
  EXPECT_EQ(keys_by_walk(moved), (std::vector<int>{5, 28, 30}));
}

// A key whose hashes the test chooses: a few hash values put many keys on one home slot with one
// tag, so searches run through long chains of matching tags and of removed slots.
struct crowded_key {
  int value;
  int hashes;  // distinct hash values, 0 for the key's own bits
  bool operator==(const crowded_key& other) const { return value == other.value; }
};
unsigned int hash_key(const crowded_key& key) {
  return key.hashes == 0 ? static_cast<unsigned int>(key.value) : static_cast<unsigned int>(key.value % key.hashes) * 0x9E3779B9u;
}

// Random insertions, replacements, removals and lookups against a std::unordered_map, in phases
// that grow the map and empty it again; after each phase the walk must give the model's
// associations, newest first.
TEST(MapProbing, CrowdedKeysRemovalsAndGrowthMatchAModel) {
  struct step_case {
    int hashes;
    int key_range;
    int steps;
  };
  for (const step_case c : {step_case{3, 300, 6000}, step_case{61, 3000, 30000}, step_case{0, 30000, 200000}}) {
    SCOPED_TRACE(c.hashes);
    map<crowded_key, const crowded_key&, int, int> m;
    struct entry {
      int value;
      std::uint64_t added;  // when the key was added: the walk goes from the latest to the earliest
    };
    std::unordered_map<int, entry> model;
    std::mt19937 random(static_cast<unsigned>(c.key_range));
    std::uint64_t clock = 0;
    auto key = [&c](int v) { return crowded_key{v, c.hashes}; };
    auto check_walk = [&] {
      ASSERT_EQ(m.get_count(), static_cast<int>(model.size()));
      std::uint64_t last = UINT64_MAX;
      int seen = 0;
      for (auto* node : m) {
        const auto found = model.find(node->m_element1.value);
        ASSERT_NE(found, model.end()) << node->m_element1.value;
        EXPECT_EQ(node->m_element2, found->second.value);
        ASSERT_LT(found->second.added, last);
        last = found->second.added;
        ++seen;
      }
      EXPECT_EQ(seen, static_cast<int>(model.size()));
    };
    for (int phase = 0; phase < 6; ++phase) {
      // Growing phases add two keys for each one removed, shrinking phases the reverse; what is
      // left at the end is removed key by key.
      const unsigned add_share = phase % 2 == 0 ? 66 : 33;
      for (int i = 0; i < c.steps / 6; ++i) {
        const int k = static_cast<int>(random() % static_cast<unsigned>(c.key_range));
        const unsigned what = random() % 100;
        if (what < add_share) {
          const int value = static_cast<int>(random());
          const bool present = model.count(k) != 0;
          if (what % 2 == 0) m.set_at(key(k), value);
          else m[key(k)] = value;
          if (!present) model[k].added = ++clock;
          model[k].value = value;
        } else {
          EXPECT_EQ(m.remove_key(key(k)), model.erase(k) == 1) << k;
        }
        const int probe = static_cast<int>(random() % static_cast<unsigned>(c.key_range));
        int value = -1;
        const auto found = model.find(probe);
        ASSERT_EQ(m.lookup(key(probe), value), found != model.end()) << probe;
        if (found != model.end()) {
          EXPECT_EQ(value, found->second.value);
        }
      }
      check_walk();
    }
    for (auto it = model.begin(); it != model.end(); it = model.erase(it)) EXPECT_TRUE(m.remove_key(key(it->first)));
    EXPECT_EQ(m.get_count(), 0);
    EXPECT_FALSE(m.has_hash_table());
    m[key(1)] = 1;
    EXPECT_EQ(m[key(1)], 1);
  }
}

TEST(MapInstances, HeldReferencesAreReleasedWithTheirAssociation) {
  object held;
  {
    map_to_smart_pointer<id, id, object> registry;
    registry[id("a")] = &held;
    registry[id(7)] = &held;
    EXPECT_EQ(held.get_ref_count(), 3);
    EXPECT_TRUE(registry.remove_key(id("a")));
    EXPECT_EQ(held.get_ref_count(), 2);
  }
  EXPECT_EQ(held.get_ref_count(), 1);

  map_string_to_ptr names;
  names[string("x")] = &held;
  map_string_to_ptr copy(names);
  void* found = nullptr;
  EXPECT_TRUE(copy.lookup(string("x"), found));
  EXPECT_EQ(found, &held);
}

TEST(MapDump, WritesOnePairOfBracketsPerAssociationAtDepth) {
  const int_map m = map_of({1, 2});
  for (int depth : {0, 1}) {
    platform::debug_recorder recorder;
    dump_context context;
    context.set_depth(depth);
    m.dump(context);
    const std::string tail = depth == 0 ? "with 2 elements\n" : "with 2 elements\n\t[] = \n\t[] = \n";
    std::string text = recorder.text();
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);  // CR LF lines
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  }
}

}  // namespace
