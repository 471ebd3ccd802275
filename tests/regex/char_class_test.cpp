// Character classes: the bracket grammar's edge cases, set operations over blocks, and the
// category tables checked code point by code point against the Unicode character data.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "text/regex/char_class.h"
#include "text/regex/cregexp.h"
#include "text/unicode/utf8.h"

namespace {

// Tests character classes mainly through two helpers. One parses a complete bracket expression and
// checks that the reported end is its closing bracket, returning null when the parse fails. The
// other keeps the characters of a probe string that belong to the class, so a table row can state
// a set as plain text. Further tests apply the set operations directly, compare the category
// tables with the system's Unicode files, and use classes inside whole expressions.
std::unique_ptr<char_class> parse(const char* text) {
  strsize end = -1;
  std::unique_ptr<char_class> c(char_class::parse(text, static_cast<strsize>(std::strlen(text)), 0, &end));
  if (c) {
    EXPECT_EQ(end, static_cast<strsize>(std::strlen(text)) - 1) << text;
  }
  return c;
}

std::string members(const char_class& c, const char* candidates) {
  std::string out;
  for (const char* p = candidates; *p != 0;) {
    // Adding the lead byte to its trailing bytes gives the character's length, 1 + 1 = 2 for é, so
    // a character is tested and copied whole.
    const int n = str::utf8_trailing(*p) + 1;
    if (c.contains(p)) out.append(p, static_cast<std::size_t>(n));
    p += n;
  }
  return out;
}

TEST(CharClass, BracketGrammar) {
  struct row {
    const char* cls;
    const char* candidates;
    const char* expected;
  };
  const char* probe = "abcdefxz-]_A1Z\xC3\xA9\xC3\x89 \t";
  // Some rows are easy to misread. The reversed range z-a keeps only its first character, a-c-e
  // runs on to e without adding the hyphen, {Lu} also yields lower-case letters, and an escaped n
  // is the letter, not a line feed.
  const row rows[] = {
      {"[]", probe, ""},
      {"[a-]", probe, "a-"},
      {"[-a]", probe, "a-"},
      {"[z-a]", probe, "z"},
      {"[a-c-e]", probe, "abcde"},
      {"[\\d-z]", probe, "z-1"},
      {"[a-z-[aeiou]]", "abcdefxz", "bcdfxz"},
      {"[\\w&&[^\\d]]", probe, "abcdefxz_AZ\xC3\xA9\xC3\x89"},
      {"[\\w&&[a-f]]", probe, "abcdef"},
      {"[{L}]", probe, "abcdefxzAZ\xC3\xA9\xC3\x89"},
      {"[{Lu}]", probe, "abcdefxzAZ\xC3\xA9\xC3\x89"},
      {"[\\x41-\\x5A]", "AMZ-", "AZ-"},
      {"[A-\\x5A]", "AMZ-", "AMZ"},
      {"[\\]]", probe, "]"},
      {"[\\n]", "n\n", "n"},
      {"[\\s]", probe, " \t"},
      {"[\\S&&[a\\t]]", probe, "a"},
      {"[^a]", "ab\xC3\xA9", "b\xC3\xA9"},
      {"[\xC3\xA0-\xC3\xBF]", probe, "\xC3\xA9"},
      {"[[ab][x]]", probe, "abx"},
  };
  for (const row& r : rows) {
    auto c = parse(r.cls);
    ASSERT_TRUE(c) << r.cls;
    EXPECT_EQ(members(*c, r.candidates), r.expected) << r.cls;
  }
  // Each of these lacks an opening or closing bracket or a closing brace, at the outer level or in
  // a nested set.
  for (const char* bad : {"[a", "[{Lu", "[a-[b]", "a]", "[a&&[b"}) EXPECT_FALSE(parse(bad)) << bad;
}

TEST(CharClass, NamedSetsAndNegation) {
  auto all = parse("[^]");
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->contains_code(0));
  EXPECT_TRUE(all->contains_code(0xFFFF));
  EXPECT_FALSE(all->contains_code(0x10000));
  // A continuation byte begins no character, and nothing above U+FFFF is a member.
  EXPECT_FALSE(all->contains("\xA9"));
  EXPECT_FALSE(all->contains("\xF0\x9F\x98\x80"));
  auto assigned = parse("[{ASSIGNED}]");
  EXPECT_TRUE(assigned->contains("a"));
  EXPECT_FALSE(assigned->contains_code(0x0378));  // unassigned
  // Order matters: {UNASSIGNED} after the a drops it again, while an a that follows the name is
  // added and stays.
  auto una = parse("[a{UNASSIGNED}]");
  EXPECT_FALSE(una->contains("a"));
  EXPECT_TRUE(una->contains_code(0x0378));
  auto una2 = parse("[{UNASSIGNED}a]");
  EXPECT_TRUE(una2->contains("a"));
  auto every = parse("[{ALL}]");
  EXPECT_TRUE(every->contains_code(0x0378));
}

TEST(CharClass, BlockOperations) {
  char_class c;
  c.fill();
  c.remove_code('b');
  EXPECT_TRUE(c.contains("a"));
  EXPECT_FALSE(c.contains("b"));
  EXPECT_TRUE(c.contains("c"));
  EXPECT_TRUE(c.contains_code(0xFF));  // the other members of the expanded block stay
  // Both ends belong to the range, so 0x300 is the first code to survive.
  c.remove_code_range(0x100, 0x2FF);
  EXPECT_FALSE(c.contains_code(0x1FF));
  EXPECT_TRUE(c.contains_code(0x300));
  char_class d;
  d.add_code_range('a', 'z');
  d.remove_category("Ll");
  EXPECT_FALSE(d.contains("q"));
  char_class e;
  e.add_category(0);  // Cn is never added
  EXPECT_FALSE(e.contains_code(0x0378));
  // A one-letter name takes in its subcategories: the space is Zs and U+2028 is Zl.
  e.add_category("Z");
  EXPECT_TRUE(e.contains(" "));
  EXPECT_TRUE(e.contains_code(0x2028));
  EXPECT_FALSE(e.contains("a"));
}

// Every category class holds exactly the BMP code points the Unicode data gives that category.
// The classes share the framework's character properties, which keep the characters assigned up
// to Unicode 3.2 and count the private-use high surrogates as unassigned.
TEST(CharClass, CategoriesFollowUnicodeData) {
  std::vector<bool> old_enough(0x10000, false);
  std::FILE* ages = std::fopen("/usr/share/unicode/DerivedAge.txt", "r");
  ASSERT_NE(ages, nullptr);
  char age_line[512];
  while (std::fgets(age_line, sizeof age_line, ages) != nullptr) {
    if (age_line[0] == '#' || age_line[0] == '\n') continue;
    char* rest = nullptr;
    // strtol stops at the first non-hex character, leaving rest at the ".." of a range or at the
    // text before the semicolon. A single code is treated as a range of one.
    const long first = std::strtol(age_line, &rest, 16);
    long last = first;
    if (rest[0] == '.' && rest[1] == '.') last = std::strtol(rest + 2, &rest, 16);
    const char* semi = std::strchr(rest, ';');
    if (semi == nullptr) continue;
    const double age = std::strtod(semi + 1, nullptr);
    // The version is read as a floating-point number, so the limit lies between 3.2 and 4.0 and
    // does not depend on how 3.2 is rounded.
    if (age > 3.25) continue;
    // The upper bound keeps a range that runs past U+FFFF from writing beyond the vector.
    for (long c = first; c <= last && c <= 0xFFFF; ++c) old_enough[static_cast<std::size_t>(c)] = true;
  }
  std::fclose(ages);
  std::FILE* f = std::fopen("/usr/share/unicode/UnicodeData.txt", "r");
  ASSERT_NE(f, nullptr);
  std::vector<int> category(0x10000, 0);  // Cn where the data says nothing
  char line[512];
  long range_first = -1;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    const long code = std::strtol(line, nullptr, 16);
    const char* name = std::strchr(line, ';');
    const char* cat = name != nullptr ? std::strchr(name + 1, ';') : nullptr;
    if (cat == nullptr || code > 0xFFFF) continue;
    int index = 0;
    for (int i = 1; i < char_class::category_count; ++i)
      if (std::strncmp(cat + 1, char_class::category_name(i), 2) == 0) index = i;
    // Large ranges are listed only by their first and last code, on two successive lines. The
    // first is remembered here, and the second fills everything between.
    if (std::strstr(name, "First>") != nullptr) {
      range_first = code;
      continue;
    }
    const long from = std::strstr(name, "Last>") != nullptr && range_first >= 0 ? range_first : code;
    for (long c = from; c <= code; ++c)
      if (old_enough[static_cast<std::size_t>(c)] && (c < 0xDB80 || c > 0xDBFF)) category[static_cast<std::size_t>(c)] = index;
    range_first = -1;
  }
  std::fclose(f);
  for (int i = 1; i < char_class::category_count; ++i) {
    char_class c;
    c.add_category(i);
    // Counts every mismatch but prints only the first two, so a badly wrong table does not flood
    // the output.
    int wrong = 0;
    for (uint32 u = 0; u <= 0xFFFF; ++u)
      if (c.contains_code(u) != (category[u] == i) && ++wrong < 3) {
        ADD_FAILURE() << char_class::category_name(i) << " U+" << std::hex << u;
      }
    EXPECT_EQ(wrong, 0) << char_class::category_name(i);
  }
  auto una = parse("[{UNASSIGNED}]");
  // Codes left at 0 are those the data does not list, those too new, and the excluded surrogates;
  // the named set must hold exactly these.
  for (uint32 u = 0; u <= 0xFFFF; ++u) ASSERT_EQ(una->contains_code(u), category[u] == 0) << std::hex << u;
}

TEST(CharClass, InsideExpressions) {
  regexp_matches m{};
  cregexp re("/[{Sc}]+/");
  re.set_position_moves(true);
  ASSERT_TRUE(re.parse("cost \xE2\x82\xAC$5", &m));
  // Positions are byte offsets: "cost " takes 5 bytes, then the euro sign takes 3 and the dollar
  // sign 1, giving an end of 9.
  EXPECT_EQ(m.start[0], 5);
  EXPECT_EQ(m.end[0], 9);
  EXPECT_EQ(cregexp("/[a/").get_error(), 3);
  // An empty class has no members, so it can match no character.
  EXPECT_FALSE(cregexp_util::test("a", "/[]/"));
}

}  // namespace
