// The companion-array sort against std::sort on (name, companion) pairs, and the fixed-shape
// texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "object_model/exception/exception.h"
#include "quelm/string_sort.h"
#include "quelm/text_format.h"

namespace {

using pair_list = std::vector<std::pair<std::string, int>>;

// Splits the pairs into two parallel arrays, sorts the names with the companions following, and
// zips them again by index. A companion that did not move with its name therefore comes back in
// the wrong pair.
pair_list sort_pairs(const pair_list& input) {
  string_array<> names;
  numeric_array<int> companion;
  for (const auto& [name, value] : input) {
    names.add(name.c_str());
    companion.add(value);
  }
  quelm::quick_sort(names, companion);
  pair_list out;
  for (int i = 0; i < names.get_count(); ++i) out.emplace_back(names[i].c_str(), companion[i]);
  return out;
}

// Names in order and the pairs kept together: the sort is not stable, so equal names may carry
// their companions in any order.
void expect_sorted_like_std(const pair_list& input) {
  pair_list got = sort_pairs(input);
  ASSERT_EQ(got.size(), input.size());
  // The order is checked before got is sorted again below, since that second sort would hide a
  // wrong one.
  for (std::size_t i = 1; i < got.size(); ++i) ASSERT_LE(got[i - 1].first, got[i].first) << i;
  pair_list expected = input;
  std::sort(expected.begin(), expected.end());
  // Sorting both lists as whole pairs removes the freedom among equal names, while a lost, doubled
  // or swapped companion still makes them differ.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
}

TEST(CompanionSort, SmallCasesAndByteOrder) {
  EXPECT_TRUE(sort_pairs({}).empty());
  EXPECT_EQ(sort_pairs({{"x", 9}}), (pair_list{{"x", 9}}));
  EXPECT_EQ(sort_pairs({{"b", 2}, {"a", 1}, {"c", 3}}), (pair_list{{"a", 1}, {"b", 2}, {"c", 3}}));
  // Names compare as unsigned bytes: 'Z' is 0x5A, 'a' 0x61, 'z' 0x7A, and the last name starts
  // with 0xC3. As a signed char 0xC3 would be -61 and sort first.
  EXPECT_EQ(sort_pairs({{"a", 1}, {"\xC3\xA9", 3}, {"Z", 2}, {"z", 4}}),
            (pair_list{{"Z", 2}, {"a", 1}, {"z", 4}, {"\xC3\xA9", 3}}));
}

TEST(CompanionSort, MatchesStdSortOnRandomSortedReversedAndEqualInput) {
  // The fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 30; ++round) {
    pair_list input;
    const int count = 1 + static_cast<int>(random() % 300);
    // A name is one letter out of four repeated one to three times. That makes just 12 different
    // names, so the longer lists are full of duplicates.
    for (int i = 0; i < count; ++i) input.emplace_back(std::string(1 + random() % 3, static_cast<char>('a' + random() % 4)), i);
    expect_sorted_like_std(input);
  }
  pair_list sorted, reversed, equal;
  for (int i = 0; i < 20000; ++i) {
    char text[16];
    // The zero padding makes byte order agree with number order; without it "10" would sort before
    // "9".
    std::snprintf(text, sizeof text, "%08d", i);
    sorted.emplace_back(text, i);
    reversed.emplace_back(text, -i);
    equal.emplace_back("same", i);
  }
  std::reverse(reversed.begin(), reversed.end());
  // Twenty thousand names each: quadratic partitions would take minutes under the sanitizers.
  expect_sorted_like_std(sorted);
  expect_sorted_like_std(reversed);
  expect_sorted_like_std(equal);
}

TEST(TextFormat, Shapes) {
  // Starts with text in it, so the first check also shows that formatting replaces the string and
  // does not append.
  string out = "previous";
  quelm::format_uint(out, "0x%08x", 0xBEEFu);
  EXPECT_STREQ(out.c_str(), "0x0000beef");
  quelm::format_uint(out, "0x%02x", 5u);
  EXPECT_STREQ(out.c_str(), "0x05");
  // This value is above the int32 maximum of 2147483647, so formatting it as signed would print a
  // negative number.
  quelm::format_uint(out, 4000000000u);
  EXPECT_STREQ(out.c_str(), "4000000000");
  quelm::format_pointer(out, nullptr);
  EXPECT_EQ(out.c_str()[0], '$');
  EXPECT_GT(out.get_length(), 1);
  quelm::format_dated_folder(out, 2016, 8, 8, 7, 5, 9);
  EXPECT_STREQ(out.c_str(), "2016-08-08 07-05-09/");
  quelm::format_dated_folder(out, 987, 12, 31, 23, 59, 0);
  EXPECT_STREQ(out.c_str(), "0987-12-31 23-59-00/");
  // "%*x" takes its width from a further argument. Just one value is passed, so the format has to
  // be refused instead of reading an argument that was not given.
  EXPECT_THROW(quelm::format_uint(out, "%*x", 5u), ::exception::exception);
  quelm::format_with(out, "%s=%d", "key", -7);
  EXPECT_STREQ(out.c_str(), "key=-7");
}

TEST(TextFormat, OutlineNumbersCarryOverAndEndWithoutBlank) {
  string text;
  int running = 0;
  quelm::outline_append(text, running, 3, string_array<>{"first", "second", "third"});
  EXPECT_STREQ(text.c_str(), "1. first; 2. second; 3. third;");
  EXPECT_EQ(running, 3);
  // An empty list changes neither the text nor the running number, even with a third argument
  // above the number reached.
  quelm::outline_append(text, running, 5, string_array<>{});
  EXPECT_STREQ(text.c_str(), "1. first; 2. second; 3. third;");
  EXPECT_EQ(running, 3);
  string more = "a: ";
  int shared = 0;
  // Three calls share one counter, so the numbers go on as 1, 2, 3 across them. Blanks stand
  // between the entries but not after the last one.
  quelm::outline_append(more, shared, 3, string_array<>{"x"});
  quelm::outline_append_one(more, shared, 3, string("y"));
  quelm::outline_append(more, shared, 3, string_array<>{"z"});
  EXPECT_STREQ(more.c_str(), "a: 1. x; 2. y; 3. z;");
}

}  // namespace
