// Interned ids: kinds, interning order, text forms, comparison and hashing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "text/id.h"
#include "text/interlocked_long.h"
#include "text/strid_array.h"
#include "text/string.h"

TEST(id, null_text_gives_null_id_and_empty_string_gives_empty_text_id) {
  const id from_null(static_cast<const char*>(nullptr));
  EXPECT_TRUE(from_null.is_null());
  EXPECT_EQ(from_null, id());
  EXPECT_TRUE(from_null.is_empty());

  // A non-null empty text is interned like other texts, so the id is of text kind with a real
  // pointer. is_empty() is true for it and for the null id alike; only is_null() or a comparison
  // tells them apart.
  const id from_empty(string(""));
  EXPECT_EQ(from_empty.kind(), id::kind_text);
  ASSERT_NE(from_empty.c_str(), nullptr);
  EXPECT_STREQ(from_empty.c_str(), "");
  EXPECT_TRUE(from_empty.is_empty());
  EXPECT_NE(from_empty, id());
  // id::empty() holds the words 1 and 0 and counts as empty too, while the integer 0 is a value
  // and does not.
  EXPECT_TRUE(id::empty().is_empty());
  EXPECT_FALSE(id("x").is_empty());
  EXPECT_FALSE(id(0).is_empty());
}

TEST(id, equal_texts_intern_to_one_pointer_in_sorted_order) {
  id_space space;
  const id b = space.get_id("b");
  const id a = space.get_id("a");
  const id c = space.get_id("c");
  ASSERT_EQ(space.count(), 3);
  EXPECT_STREQ(space.text_at(0), "a");
  EXPECT_STREQ(space.text_at(1), "b");
  EXPECT_STREQ(space.text_at(2), "c");
  // The array has its own address, so a match here proves that lookup goes by contents and that
  // the id points at the space's text, not at the caller's buffer.
  char copy[] = "a";
  const id again = space.get_id(copy);
  EXPECT_EQ(again, a);
  EXPECT_EQ(again.c_str(), a.c_str());
  EXPECT_NE(again.c_str(), static_cast<const char*>(copy));
  EXPECT_EQ(space.count(), 3);
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  // Unsigned byte order: a high byte sorts after ASCII.
  space.get_id("\xc3\xa9");
  // The empty text sorts before everything, which moves a, b and c to 1 to 3 and leaves the
  // high-byte text at 4.
  space.get_id("");
  EXPECT_STREQ(space.text_at(0), "");
  EXPECT_STREQ(space.text_at(4), "\xc3\xa9");

  // The process space: ids from C texts and strings share the interned text.
  const id p(string("factory-test-text"));
  const id q("factory-test-text");
  EXPECT_EQ(p, q);
  EXPECT_EQ(p.c_str(), q.c_str());
}

// Texts added after an inspection are merged into the sorted list at the next one.
TEST(id, many_texts_in_any_order_stay_unique_and_list_sorted) {
  id_space space;
  std::vector<const char*> first(3000);
  auto text_of = [](int i) {
    char text[32];
    // 7919 and 3000 share no factor, so i = 0 to 2999 gives each number below 3000 once, in
    // scattered order: 1 gives 1919, 2 gives 838.
    std::snprintf(text, sizeof text, "k%d", (i * 7919) % 3000);
    return std::string(text);
  };
  // The std::string dies at the end of the statement, so the pointer kept must be to the space's
  // own storage.
  for (int i = 0; i < 2000; ++i) first[static_cast<std::size_t>(i)] = space.get_id(text_of(i).c_str()).c_str();
  EXPECT_EQ(space.count(), 2000);
  EXPECT_NE(space.text_at(0), nullptr);  // sorts the first 2000
  for (int i = 2000; i < 3000; ++i) first[static_cast<std::size_t>(i)] = space.get_id(text_of(i).c_str()).c_str();
  // Pointers handed out before the sort and the later additions must still be the ones returned,
  // since ids are compared by them.
  for (int i = 0; i < 3000; ++i) EXPECT_EQ(space.get_id(text_of(i).c_str()).c_str(), first[static_cast<std::size_t>(i)]);
  ASSERT_EQ(space.count(), 3000);
  // Strictly less also rules out duplicates. The order is by bytes, so "k10" comes before "k2".
  for (int i = 1; i < 3000; ++i) ASSERT_LT(std::strcmp(space.text_at(i - 1), space.text_at(i)), 0) << i;
  EXPECT_EQ(space.text_at(3000), nullptr);
}

TEST(id, interning_from_many_threads_gives_one_pointer_per_text) {
  std::vector<std::thread> threads;
  // Thread t writes only elements t * 50 to t * 50 + 49 and the vector never grows, so the threads
  // need no lock here; only the interning is contended.
  std::vector<const char*> seen(8 * 50);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &seen] {
      for (int i = 0; i < 50; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "threaded-%d", i);
        seen[static_cast<std::size_t>(t * 50 + i)] = id(text).c_str();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 1; t < 8; ++t) {
    for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(t * 50 + i)], seen[static_cast<std::size_t>(i)]);
  }
}

TEST(id, integers_and_text_forms) {
  const id five(5);
  EXPECT_EQ(five.kind(), id::kind_integer);
  EXPECT_EQ(five.body(), 5);
  const id minus_one(-1);
  // The int is sign-extended to the 64-bit body, so -1 has every bit set.
  EXPECT_EQ(static_cast<uint64>(minus_one.body()), ~uint64{0});

  struct case_t {
    id value;
    const char* text;
  } cases[] = {
      {id(5), "5"},
      {id(-1), "-1"},
      {id(), "(null)"},
      {id::from_words(7, 9), "(type:7,body:9)"},
      {id::from_words(-2, -3), "(type:-2,body:-3)"},
      {id::empty(), "(type:1,body:0)"},
      {id("abc"), "abc"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(c.value.to_string().c_str(), c.text);
    char buffer[id::text_form_size];
    EXPECT_STREQ(c.value.text_form(buffer), c.text);
  }
  char buffer[id::text_form_size];
  // The longest form: two numbers of 20 characters and 13 of framing make 53, plus the terminator,
  // and text_form_size must hold them.
  EXPECT_STREQ(id::from_words(INT64_MIN, INT64_MIN).text_form(buffer),
               "(type:-9223372036854775808,body:-9223372036854775808)");
  EXPECT_STREQ((id("key") + ".suffix").c_str(), "key.suffix");
  EXPECT_STREQ(("prefix." + id(12)).c_str(), "prefix.12");
}

TEST(id, compares_with_c_texts_only_as_text) {
  EXPECT_TRUE(id("abc") == "abc");
  EXPECT_FALSE(id("abc") == "abd");
  // The text form of id(3) is "3", but the comparison wants a text id. A null id does not equal a
  // null text either.
  EXPECT_FALSE(id(3) == "3");
  EXPECT_FALSE(id() == static_cast<const char*>(nullptr));
  EXPECT_TRUE(id(0) == 0);
  EXPECT_FALSE(id() == 0);
}

TEST(id, hashes_by_text_and_by_words) {
  EXPECT_EQ(id("hash-me").hash(), id(string("hash-me")).hash());
  // 0x4500 moved down eight bits is 0x45; with 2 in the top byte the hash is 0x02000045.
  EXPECT_EQ(id(0x4500).hash(), 0x45u | (2u << 24));
  // h = h * 33 + c with signed bytes: "ab" = 97 * 33 + 98; a high byte counts negative.
  EXPECT_EQ(id("ab").hash(), 97u * 33u + 98u);
  // The byte 0xff read as signed is -1, so 0 * 33 - 1 wraps to 0xffffffff; read as unsigned it
  // would give 255.
  EXPECT_EQ(id("\xff").hash(), static_cast<uint32>(-1));
  EXPECT_EQ(id(string("")).hash(), 0u);
}

TEST(strid_array, finds_every_member_by_insertion_index_and_keeps_one_entry_per_id) {
  strid_array set;
  std::vector<id> ids;
  for (int i = 0; i < 20; ++i) {
    char text[16];
    // 7 and 20 share no factor, so the twenty texts differ, and they are added out of text order:
    // i = 3 gives "strid-01".
    std::snprintf(text, sizeof text, "strid-%02d", (i * 7) % 20);
    ids.push_back(id(text));
    set.add(ids.back());
  }
  // Adding a member again must leave the count at 20 and its index at 3.
  set.add(ids[3]);
  ASSERT_EQ(set.get_count(), 20);
  for (int i = 0; i < 20; ++i) {
    int index = -1;
    ASSERT_TRUE(set.find(ids[static_cast<std::size_t>(i)], index)) << i;
    EXPECT_EQ(index, i);
  }
  int index = -1;
  EXPECT_FALSE(set.find(id("strid-absent"), index));
  EXPECT_FALSE(set.find(id(4), index));

  // The order index stays sorted by address through a rebuild.
  set.sort();
  for (int i = 0; i < 20; ++i) {
    int found = -1;
    EXPECT_TRUE(set.find(ids[static_cast<std::size_t>(i)], found));
    EXPECT_EQ(found, i);
  }
  for (int i = 1; i < 20; ++i) {
    // m_order holds insertion indexes arranged by the address of their texts. The addresses are
    // compared as integers because < on unrelated pointers has no specified result.
    EXPECT_LT(reinterpret_cast<std::uintptr_t>(set.value_at(set.m_order[i - 1])),
              reinterpret_cast<std::uintptr_t>(set.value_at(set.m_order[i])));
  }
}

TEST(interlocked_long, pulse_raises_the_counter_for_its_scope) {
  interlocked_long counter;
  EXPECT_TRUE(counter == 0);
  {
    interlocked_long_pulse pulse(&counter, 3);
    EXPECT_TRUE(counter == 3);
    EXPECT_TRUE(counter > 2);
    // A null counter is accepted and the pulse then does nothing.
    interlocked_long_pulse none(nullptr, 5);
  }
  EXPECT_TRUE(counter == 0);
  EXPECT_FALSE(counter > 0);
}
