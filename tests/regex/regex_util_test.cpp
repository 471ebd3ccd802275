// Text operations over expressions: match into arrays, group search, replace, split, find all
// and the "%N" placeholder substitution.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/regex/cregexp.h"

namespace {

std::vector<std::string> items(const string_array<>& a) {
  std::vector<std::string> v;
  for (int i = 0; i < a.get_size(); ++i) v.emplace_back(a[i].c_str());
  return v;
}

using texts = std::vector<std::string>;

TEST(RegexUtil, MatchAppendsEveryGroup) {
  smart_pointer<cregexp> re(cregexp::create("/(a)(b)?/"));
  ASSERT_NE(re.get(), nullptr);
  EXPECT_EQ(re->get_ref_count(), 1);
  string_array<> out;
  EXPECT_EQ(re->match(out, "ac"), 1);
  EXPECT_EQ(items(out), (texts{"a", "a", ""}));
  EXPECT_TRUE(re->position_moves);
  out.remove_all();
  EXPECT_EQ(re->match(out, "xyz"), 0);
  EXPECT_EQ(items(out), (texts{"", "", ""}));
  string_array<> none;
  cregexp bad("/(/");
  EXPECT_EQ(bad.match(none, "a"), 0);
  EXPECT_EQ(none.get_size(), 0);

  string_array<> kept{"old"};
  EXPECT_EQ(cregexp_util::match(kept, "ab", static_cast<cregexp*>(nullptr), 3), -1);
  EXPECT_EQ(cregexp_util::match(kept, "ab", re.get(), 0), 0);
  EXPECT_EQ(kept.get_size(), 0);
  EXPECT_EQ(cregexp_util::match(kept, "xab", string("/a(b)/"), 1), 1);
  EXPECT_EQ(items(kept), (texts{"ab", "b"}));
}

TEST(RegexUtil, FindGroup) {
  strsize s = 2;
  strsize e = 0;
  EXPECT_TRUE(cregexp_util::find_group("ab12cd34", "/(\\d)(\\d)/", 2, &s, &e));
  EXPECT_EQ(s, 3);
  EXPECT_EQ(e, 4);
  // The created expression is anchored: the group is looked for at the start only.
  string t;
  s = 4;
  EXPECT_FALSE(cregexp_util::find_group_text(t, "ab12cd34", "/\\d+/", 0, &s, &e));
  s = 6;
  EXPECT_TRUE(cregexp_util::find_group_text(t, "ab12cd34", "/\\d+/", 0, &s, &e));
  EXPECT_EQ(t, "34");
  EXPECT_EQ(e, 8);
  EXPECT_FALSE(cregexp_util::find_group("ab", "/(a)/", 2, nullptr, nullptr));
  EXPECT_FALSE(cregexp_util::find_group("ab", "/(/", 0, nullptr, nullptr));
  // Anchored: only at the given start; "^" holds at that start.
  cregexp anchored("/b/");
  s = 0;
  EXPECT_FALSE(anchored.find_group("ab", 0, &s, &e));
  s = 1;
  EXPECT_TRUE(anchored.find_group("ab", 0, &s, &e));
  EXPECT_EQ(e, 2);
  // The match runs in the whole text: "^" holds at its real start only, a look-behind sees
  // what lies before the start.
  cregexp caret("/^b/");
  s = 1;
  EXPECT_FALSE(caret.find_group("ab", 0, &s, &e));
  cregexp behind("/a?#1b/");
  s = 1;
  EXPECT_TRUE(behind.find_group("ab", 0, &s, &e));
  EXPECT_EQ(e, 2);
  // A group that took no part gives start - 1 for both bounds.
  cregexp optional("/a(x)?/");
  s = 0;
  EXPECT_TRUE(optional.find_group("ab", 1, &s, &e));
  EXPECT_EQ(s, -1);
  EXPECT_EQ(e, -1);
}

TEST(RegexUtil, Replace) {
  struct row {
    const char* pattern;
    int group;
    const char* text;
    const char* replacement;
    const char* expected;
  };
  const row rows[] = {
      {"/a/", 0, "aXa", "aa", "aaXaa"},
      {"/(\\d+)px/", 1, "1px 22px", "N", "Npx Npx"},
      {"/x*/", 0, "ab", "-", "-a-b-"},
      {"/\xC3\xA9/", 0, "\xC3\xA9t\xC3\xA9", "e", "ete"},
      {"/q/", 0, "abc", "z", "abc"},
      {"/a(x)?/", 1, "aa", "z", "aa"},
  };
  for (const row& r : rows) {
    string text = r.text;
    smart_pointer<cregexp> re(cregexp::create(r.pattern));
    re->set_position_moves(true);
    EXPECT_TRUE(re->replace(text, r.group, r.replacement, 0));
    EXPECT_EQ(text, r.expected) << r.pattern;
  }
  string out;
  EXPECT_TRUE(cregexp_util::replace_copy(out, "a-b-c", "/-/", 0, "+", 2));
  EXPECT_EQ(out, "a-b+c");
  string same = "abc";
  EXPECT_FALSE(cregexp_util::replace(same, "/(/", 0, "x", 0));
}

// Every operation over all the matches of a text resumes in the same text, so "^" and "\b"
// see the real start and the character before the resume point.
TEST(RegexUtil, MatchesResumeInTheWholeText) {
  string text = "aaa";
  EXPECT_TRUE(cregexp_util::replace(text, "/^a/", 0, "b", 0));
  EXPECT_EQ(text, "baa");
  text = "xx";
  EXPECT_TRUE(cregexp_util::replace(text, "/\\bx/", 0, "y", 0));
  EXPECT_EQ(text, "yx");
  string_array<> found;
  EXPECT_TRUE(cregexp_util::find_all("aaa", found, "/^a/", 0));
  EXPECT_EQ(items(found), (texts{"a"}));
  string_array<> pieces;
  EXPECT_TRUE(cregexp_util::split(pieces, "a,b,c", "/^a,/", false, false));
  EXPECT_EQ(items(pieces), (texts{"b,c"}));
}

// A search stopped by a limit is a failure for every caller, never "no match", and leaves
// the caller's text and arrays as they were.
TEST(RegexUtil, LimitIsReportedAsFailure) {
  const int64 saved = cregexp::set_default_step_limit(10'000);
  // Exponential at the first position; a real match waits at the end.
  const char* pattern = "/(a*)*(a*)*(a*)*b/";
  const string text = string('a', 200) + "cb";
  string_array<> out{"kept"};
  EXPECT_FALSE(cregexp_util::find_all(text, out, pattern, 0));
  EXPECT_EQ(items(out), (texts{"kept"}));
  string replaced = text;
  EXPECT_FALSE(cregexp_util::replace(replaced, pattern, 0, "x", 0));
  EXPECT_EQ(replaced, text);
  EXPECT_FALSE(cregexp_util::split(out, text, pattern, false, false));
  EXPECT_EQ(items(out), (texts{"kept"}));
  bool limit = false;
  EXPECT_FALSE(cregexp_util::test(text, pattern, &limit));
  EXPECT_TRUE(limit);
  limit = false;
  EXPECT_FALSE(cregexp_util::find_group(text, pattern, 0, nullptr, nullptr, &limit));
  EXPECT_TRUE(limit);
  EXPECT_EQ(cregexp_util::match(out, text, string(pattern), 1), -1);
  cregexp re(pattern);
  EXPECT_FALSE(re.test(text));
  EXPECT_TRUE(re.hit_limit());
  EXPECT_TRUE(re.test("ab"));
  EXPECT_FALSE(re.hit_limit());
  cregexp::set_default_step_limit(saved);
}

TEST(RegexUtil, Split) {
  struct row {
    bool keep_empty;
    bool include_separator;
    texts expected;
  };
  const row rows[] = {
      {false, false, {"a", "b", "c"}},
      {true, false, {"a", "b", "", "c"}},
      {false, true, {"a,", "b,", ",", "c"}},
  };
  for (const row& r : rows) {
    string_array<> out;
    EXPECT_TRUE(cregexp_util::split(out, "a,b,,c", "/,/", r.keep_empty, r.include_separator));
    EXPECT_EQ(items(out), r.expected);
  }
  string_array<> out;
  numeric_array<int> starts;
  numeric_array<int> ends;
  EXPECT_TRUE(cregexp_util::split_positions(out, starts, ends, "a  b\xC3\xA9 c", "/\\s+/", false, false));
  EXPECT_EQ(items(out), (texts{"a", "b\xC3\xA9", "c"}));
  ASSERT_EQ(starts.get_size(), 3);
  EXPECT_EQ(starts[0], 1);
  EXPECT_EQ(ends[0], 3);
  EXPECT_EQ(starts[1], 6);
  string_array<> nothing;
  EXPECT_FALSE(cregexp_util::split(nothing, "", "/,/", false, false));
}

TEST(RegexUtil, FindAll) {
  struct row {
    const char* pattern;
    const char* text;
    int group;
    texts expected;
  };
  const row rows[] = {
      {"/\\d+/", "12,34", 0, {"12", "34"}},
      // Each search resumes where the last match ended, so adjacent matches are all found.
      {"/\\d/", "2468", 0, {"2", "4", "6", "8"}},
      {"/(\\w)=(\\d)/", "a=1 b=2", 2, {"1", "2"}},
      {"/./", "\xC3\xA9" "a", 0, {"\xC3\xA9", "a"}},
      {"/x*/", "ab", 0, {"", "", ""}},
      {"/q/", "ab", 0, {}},
  };
  for (const row& r : rows) {
    string_array<> out;
    EXPECT_TRUE(cregexp_util::find_all(r.text, out, r.pattern, r.group));
    EXPECT_EQ(items(out), r.expected) << r.pattern << " on " << r.text;
  }
  string_array<> out;
  EXPECT_FALSE(cregexp_util::find_all("a", out, "/(/", 0));
}

TEST(RegexUtil, SubstituteArgs) {
  struct row {
    const char* text;
    texts args;
    const char* expected;
  };
  const row rows[] = {
      {"a %0 b %1", {"x", "y"}, "a x b y"},
      {"%10", {"x", "y"}, "%10"},
      {"%1%0", {"x", "y"}, "yx"},
      {"100%", {"x"}, "100%"},
      // Argument text is never searched again: a placeholder inside it stays as written.
      {"%0 and %1", {"%1", "y"}, "%1 and y"},
      {"%01", {"x", "y"}, "%01"},
  };
  for (const row& r : rows) {
    string_array<> args;
    for (const std::string& a : r.args) args.add(a.c_str());
    string text = r.text;
    EXPECT_TRUE(cregexp_util::substitute_args(text, args));
    EXPECT_EQ(text, r.expected) << r.text;
  }
}

TEST(RegexUtil, Test) {
  // The created expression is anchored: the text must match from its start.
  EXPECT_FALSE(cregexp_util::test("abc", "/b/"));
  EXPECT_TRUE(cregexp_util::test("abc", "/ab/"));
  EXPECT_FALSE(cregexp_util::test("abc", "/(/"));
  cregexp re("/b/");
  EXPECT_FALSE(re.test("abc"));  // anchored at 0
  re.set_position_moves(true);
  EXPECT_TRUE(re.test("abc"));
}

}  // namespace
