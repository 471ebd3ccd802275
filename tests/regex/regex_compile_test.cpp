// Compilation of the pattern language: outer form, flags, error codes and the node tree.
#include <gtest/gtest.h>

#include "text/regex/cregexp.h"

namespace {

// Compiles the pattern through the constructor and hands back only the code it left, so a refused
// pattern shows up as a number, not as an exception.
int compile_result(const char* pattern) {
  cregexp re(pattern);
  return re.get_error();
}

TEST(RegexCompile, ResultCodes) {
  struct row {
    const char* pattern;
    int error;
  };
  const row rows[] = {
      {"//", 0},          {"", 1},           {"abc", 2},       {"/abc", 2},     {"  /a/", 0},
      {"/a/b/i", 0},      {"/(a/", 3},        {"/a)/", 3},      {"/a]/", 3},     {"/a{2/", 3},
      {"/*a/", 3},        {"/a{1,-1}/", 3},   {"/[a/", 3},      {"/a\\/", 3},    {"/\\x00/", 3},
      {"/\\p/", 3},       {"/(|a)/", 0},      {"/(a|)/", 0},    {"/a||b/", 0},   {"/[]a]/", 3},
      {"/a{3,1}/", 3},    {"/a{-2,}/", 3},    {"/(?{x/", 3},    {"/(?{}a)/", 0}, {"/a}/", 3},
      {"/a?#12/", 0},     {"/\\p{name}/", 0}, {"/a{,4}/", 0},   {"/a{}/", 0},    {"/|/", 0},
  };
  for (const row& r : rows) EXPECT_EQ(compile_result(r.pattern), r.error) << r.pattern;
}

TEST(RegexCompile, FlagsAndBody) {
  // The body runs to the last slash, which leaves a/b as one literal and isxm as the flags.
  cregexp re("/a/b/isxm");
  ASSERT_TRUE(re.is_ok());
  EXPECT_TRUE(re.ignore_case && re.single_line && re.extended && re.multi_line);
  ASSERT_NE(re.tree, nullptr);
  EXPECT_EQ(re.tree->kind, regexp_group);
  EXPECT_EQ(re.tree->param.child->kind, regexp_literal);
  EXPECT_STREQ(re.tree->param.child->param.text->c_str(), "a/b");
  // A letter that is no flag leaves all four switches off.
  cregexp q("/a/q");
  EXPECT_FALSE(q.ignore_case || q.single_line || q.extended || q.multi_line);
}

TEST(RegexCompile, TreeShapes) {
  // "ab*" repeats the whole literal run.
  cregexp run("/ab*/");
  regexp_node* n = run.tree->param.child;
  // The kind is asserted first because the next lines read param according to it.
  ASSERT_EQ(n->kind, regexp_repeat);
  EXPECT_STREQ(n->param.child->param.text->c_str(), "ab");
  EXPECT_EQ(n->param.child->parent, n);
  // a|b|c: alternative(a) -> alternative(b) -> c
  cregexp alt("/a|b|c/");
  n = alt.tree->param.child;
  ASSERT_EQ(n->kind, regexp_alternative);
  ASSERT_EQ(n->next->kind, regexp_alternative);
  EXPECT_STREQ(n->next->param.child->param.text->c_str(), "b");
  EXPECT_EQ(n->next->next->kind, regexp_literal);
  // Only branches with another after them get an alternative node, so the last one is a plain
  // literal that ends the chain.
  EXPECT_EQ(n->next->next->next, nullptr);
  // a look-behind of one byte followed by the literal "2"
  cregexp behind("/a?#12/");
  n = behind.tree->param.child;
  ASSERT_EQ(n->kind, regexp_behind);
  // The look-behind takes a single digit as its length: of 12, the 1 is the number and the 2
  // starts a literal.
  EXPECT_EQ(n->number, 1);
  EXPECT_STREQ(n->next->param.text->c_str(), "2");
  // leading literal and leading anchor
  EXPECT_STREQ(cregexp("/(é)x/").first_char.c_str(), "é");
  EXPECT_EQ(cregexp("/^a/").first_meta, regexp_meta_line_start);
  // With two possible starts there is no single leading character, and first_char holds U+FFFF in
  // UTF-8 instead.
  EXPECT_STREQ(cregexp("/a|b/").first_char.c_str(), "\xEF\xBF\xBF");
}

TEST(RegexCompile, GroupNumbering) {
  cregexp re("/(a)(?:b)(?{n}c)(d(e))/");
  ASSERT_TRUE(re.is_ok());
  // Group 0, a, d(e) and e make four; neither (?:b) nor the named group takes a number.
  EXPECT_EQ(re.get_group_count(), 4);
  // Groups past the fifteenth do not capture (they would overwrite group 0).
  string many = "/";
  for (int i = 0; i < 17; ++i) many += "(a)";
  many += "/";
  cregexp big(many);
  ASSERT_TRUE(big.is_ok());
  EXPECT_EQ(big.get_group_count(), 16);
  regexp_matches m{};
  string text(static_cast<char>('a'), 17);
  ASSERT_TRUE(big.parse(text, &m));
  EXPECT_EQ(m.start[0], 0);
  // The match covers all 17 letters, so the groups past the fifteenth still match although they
  // record no bounds.
  EXPECT_EQ(m.end[0], 17);
  EXPECT_EQ(m.start[15], 14);
}

// Nesting deeper than any real pattern is refused at compile time; building, refusing and
// freeing such a tree costs no call depth per level.
TEST(RegexCompile, DeepNestingIsRefusedCleanly) {
  // Wraps head, count copies of unit and tail in slashes: "a", "?=", 2 and "a" give /a?=?=a/.
  auto pattern = [](const char* head, const char* unit, int count, const char* tail) {
    string p = "/";
    p += head;
    for (int i = 0; i < count; ++i) p += unit;
    p += tail;
    p += "/";
    return p;
  };
  // Postfix operators nest as brackets do, since each one takes the node before it as its child.
  EXPECT_EQ(cregexp(pattern("a", "*", 300'000, "")).get_error(), 3);
  EXPECT_EQ(cregexp(pattern("a", "?=", 300'000, "")).get_error(), 3);
  EXPECT_EQ(cregexp(pattern("", "(", 300'000, "a")).get_error(), 3);
  EXPECT_EQ(cregexp(pattern("", "(?:", 300'000, "a")).get_error(), 3);
  // Ordinary depths compile and match.
  cregexp looks(pattern("a", "?=", 100, "a"));
  ASSERT_TRUE(looks.is_ok());
  // Look-aheads consume nothing, so the final literal matches the first letter.
  EXPECT_TRUE(looks.test("aa"));
  string groups = "/";
  groups += string('(', 100);
  groups += "a";
  groups += string(')', 100);
  groups += "/";
  cregexp nested(groups);
  ASSERT_TRUE(nested.is_ok());
  EXPECT_TRUE(nested.test("a"));
}

TEST(RegexCompile, RecompileFreesAndResets) {
  cregexp re("/a/");
  EXPECT_TRUE(re.set_pattern("/(b)(c)/"));
  EXPECT_EQ(re.get_group_count(), 3);
  EXPECT_FALSE(re.set_pattern("/(/"));
  EXPECT_FALSE(re.test("b"));
  EXPECT_FALSE(re.set_pattern(""));
  // The code belongs to the latest call: 1 replaces the 3 left by the unclosed group.
  EXPECT_EQ(re.get_error(), 1);
}

}  // namespace
