// Matching: a table of patterns, texts and group bounds over every construct, the text
// parser's anchored form, named groups and the bounds on long texts and pathological patterns.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "text/regex/cregexp.h"

namespace {

using bounds = std::vector<std::pair<int, int>>;

// Searches from 0; the bounds of every group, or nothing when there is no match.
bounds search(const char* pattern, const string& text) {
  cregexp re(pattern);
  EXPECT_TRUE(re.is_ok()) << pattern;
  re.set_position_moves(true);
  regexp_matches m{};
  if (!re.parse(text, &m)) return {};
  bounds b;
  for (int i = 0; i < m.count; ++i) b.emplace_back(m.start[i], m.end[i]);
  return b;
}

struct row {
  const char* pattern;
  const char* text;
  bounds expected;
};

// Constructs the dialect shares with the common one: expected values from a reference engine.
const row shared_rows[] = {
    {"/a*/", "aaa", {{0, 3}}},
    {"/a*?/", "aaa", {{0, 0}}},
    {"/a+?/", "aaa", {{0, 1}}},
    {"/a?b/", "b", {{0, 1}}},
    {"/a?b/", "xab", {{1, 3}}},
    {"/a{2,3}/", "aaaa", {{0, 3}}},
    {"/a{2,3}?/", "aaaa", {{0, 2}}},
    {"/(a)\\1/", "xaa", {{1, 3}, {1, 2}}},
    {"/(a|ab)(c|bcd)(d*)/", "abcd", {{0, 4}, {0, 1}, {1, 4}, {4, 4}}},
    {"/(a+)(b+)?/", "aab", {{0, 3}, {0, 2}, {2, 3}}},
    {"/x(a|b)*y/", "zxababy", {{1, 7}, {5, 6}}},
    {"/(\\d+)-(\\d+)/", "tel 12-345", {{4, 10}, {4, 6}, {7, 10}}},
    {"/[^a]+/", "a\xC3\xA9" "bc", {{1, 5}}},
    {"/\\w+/", "  h\xC3\xA9llo w\xC3\xB6rld", {{2, 8}}},
    {"/(?:ab)+/", "ababa", {{0, 4}}},
    {"/(a*)*b/", "aab", {{0, 3}, {2, 2}}},
    {"/(a|b)*?c/", "abac", {{0, 4}, {2, 3}}},
    {"/[a-c]+/", "xxcabd", {{2, 5}}},
    {"/\\s+(\\S+)/", "ab  \xC3\xA7" "d e", {{2, 7}, {4, 7}}},
    {"/(.)(.)/", "\xC3\xA9" "a", {{0, 3}, {0, 2}, {2, 3}}},
    {"/\\bfoo\\b/", "a foo b", {{2, 5}}},
    {"/\\bfoo\\b/", "afoo", {}},
    {"/(a)|b/", "b", {{0, 1}, {-1, -1}}},
    {"/colo(u)?r/", "the color", {{4, 9}, {-1, -1}}},
    {"/\\d{2}/", "a1b22", {{3, 5}}},
    {"/a.c/", "a\nc abc", {{4, 7}}},
    {"/(\\w+)@(\\w+)\\.com/", "mail bob@site.com now", {{5, 17}, {5, 8}, {9, 13}}},
};

TEST(RegexMatch, SharedConstructs) {
  for (const row& r : shared_rows) EXPECT_EQ(search(r.pattern, r.text), r.expected) << r.pattern << " on " << r.text;
}

// The dialect's own constructs, worked out by its rules.
const row dialect_rows[] = {
    // the date rule: day and month, then neither a digit nor the end
    {"/^\\s*((\\d+)\\s*/\\s*(\\d+))((\\d|$)?!)/", "12/5 2020", {{0, 4}, {0, 4}, {0, 2}, {3, 4}, {4, 4}, {-1, -1}}},
    {"/^\\s*((\\d+)\\s*/\\s*(\\d+))((\\d|$)?!)/", " 3 / 11x", {{0, 7}, {1, 7}, {1, 2}, {5, 7}, {7, 7}, {-1, -1}}},
    {"/^\\s*((\\d+)\\s*/\\s*(\\d+))((\\d|$)?!)/", "12/5", {}},
    {"/^\\s*((\\d+)\\s*/\\s*(\\d+))((\\d|$)?!)/", "12/55", {}},
    // merged literal runs: the operator takes the whole run
    {"/ab*/", "abab", {{0, 4}}},
    {"/ab*/", "", {{0, 0}}},
    {"/ab?c/", "c", {{0, 1}}},
    {"/a(b)*/", "abbb", {{0, 4}, {3, 4}}},
    {"/(|a)/", "a", {{0, 0}, {0, 0}}},
    {"/(a|)/", "b", {{0, 0}, {0, 0}}},
    {"/a||b/", "b", {{0, 0}}},
    {"//", "xyz", {{0, 0}}},
    // postfix look-arounds
    {"/x?=/", "ax", {{1, 1}}},
    {"/x?=y/", "xy", {}},
    {"/a?#1b/", "cbab", {{3, 4}}},
    {"/a?~1b/", "abcb", {{3, 4}}},
    {"/a?#12/", "a2", {{1, 2}}},
    {"/foo(bar)?!/", "foobar foobaz", {{7, 10}, {-1, -1}}},
    {"/\\d+(px)?=/", "w 12em 30px", {{7, 9}, {9, 11}}},
    // escapes
    {"/\\x41/", "zA", {{1, 2}}},
    {"/\\x{263A}/", "a\xE2\x98\xBA", {{1, 4}}},
    {"/\\q/", "q", {{0, 1}}},
    {"/\\n/", "a\nb", {{1, 2}}},
    {"/x?\\=/", "=", {{0, 1}}},
    // letter classes and boundaries over multi-byte characters
    {"/\\u\\l+/", "a\xC3\x89t\xC3\xA9", {{1, 6}}},
    {"/\\cfoo/", "\xC3\xA9" "foo foo", {{6, 9}}},
    {"/\xC3\xA9\\b/", "\xC3\xA9" "a \xC3\xA9", {{4, 6}}},
    {"/\\B\xC3\xA9/", "a\xC3\xA9", {{1, 3}}},
    {"/\\W/", "a\xC3\xA9!", {{3, 4}}},
    {"/\\D+/", "1\xE2\x82\xAC" "2", {{1, 4}}},
    {"/[\\d]+/", "x\xD9\xA3\xD9\xA4", {{1, 5}}},
    // flags
    {"/abc/i", "xABC", {{1, 4}}},
    // a leading byte that forms no character compares as the literal does
    {"/\xE9" "x/i", "a\xE9" "X", {{1, 3}}},
    {"/a b/x", "ab", {{0, 2}}},
    {"/[ ]/x", "a b", {{1, 2}}},
    {"/./", "\n", {}},
    {"/./s", "\n", {{0, 1}}},
    {"/./", "\xE2\x80\xA8", {}},
    {"/^b/m", "a\nb", {{2, 3}}},
    {"/^b/", "a\nb", {}},
    {"/$/m", "a\nb", {{1, 1}}},
    {"/$/", "a\nb", {{3, 3}}},
    {"/a$/m", "a\xE2\x80\xA9", {{0, 1}}},
    // match bounds fixed inside the walk
    {"/a\\mb\\Mc/", "abc", {{1, 2}}},
    // back-references
    {"/(a)?\\1/", "b", {}},
    {"/(\\w)\\1/", "abccd", {{2, 4}, {2, 3}}},
    {"/\\5a/", "a", {}},
    // a failed path leaves no bounds behind
    {"/(a)x|ay/", "ay", {{0, 2}, {-1, -1}}},
};

TEST(RegexMatch, DialectConstructs) {
  for (const row& r : dialect_rows) EXPECT_EQ(search(r.pattern, r.text), r.expected) << r.pattern << " on " << r.text;
}

TEST(RegexMatch, AnchoredFormAndPrecheck) {
  regexp_matches m{};
  cregexp tilde("/x~/");
  EXPECT_TRUE(tilde.parse("xy", 0, -1, &m, nullptr, 1, 0));
  EXPECT_EQ(m.start[0], 0);
  EXPECT_EQ(m.end[0], 1);
  EXPECT_FALSE(tilde.parse("xy", 0, -1, &m, nullptr, 0, 1));

  // Rejected by the pre-check: the record is untouched.
  cregexp abc("/abc/");
  m.count = 77;
  m.start[0] = 5;
  EXPECT_FALSE(abc.parse("xabc", 0, -1, &m, nullptr, 0, -1));
  EXPECT_EQ(m.count, 77);
  EXPECT_EQ(m.start[0], 5);
  // Past the pre-check but failing: count set, bounds reset.
  EXPECT_FALSE(abc.parse("abd", 0, -1, &m, nullptr, 0, -1));
  EXPECT_EQ(m.count, 1);
  EXPECT_EQ(m.start[0], -1);
  EXPECT_TRUE(abc.parse("xabc", 1, -1, &m, nullptr, 0, -1));
  EXPECT_EQ(m.start[0], 1);
  cregexp abci("/abc/i");
  EXPECT_TRUE(abci.parse("ABC", 0, -1, &m, nullptr, 0, -1));

  // A leading "^" asks for position 0 when anchored; a search finds it after the line break.
  cregexp caret("/^a/m");
  EXPECT_FALSE(caret.parse("b\na", 2, -1, &m, nullptr, 0, 0));
  EXPECT_TRUE(caret.parse("b\na", 0, -1, &m, nullptr, 0, 1));
  EXPECT_EQ(m.start[0], 2);

  // The end argument cuts the subject; "$" and searches stop there.
  cregexp dollar("/b$/");
  EXPECT_TRUE(dollar.parse("abc", 0, 2, &m, nullptr, 0, 1));
  EXPECT_EQ(m.end[0], 2);
  // The override is restored after the call.
  EXPECT_FALSE(dollar.position_moves);

  // "$" with "m": from 0 at the line break, from 2 at the end.
  cregexp eol("/$/m");
  EXPECT_TRUE(eol.parse("a\nb", 2, -1, &m, nullptr, 0, 1));
  EXPECT_EQ(m.start[0], 3);
}

TEST(RegexMatch, NamedGroups) {
  cregexp re("/(?{word}\\w+)\\s\\p{word}/");
  ASSERT_TRUE(re.is_ok());
  re.set_position_moves(true);
  regexp_named_matches named;
  regexp_matches m{};
  ASSERT_TRUE(re.parse("say hey hey", &m, &named));
  EXPECT_EQ(m.start[0], 4);
  EXPECT_EQ(m.end[0], 11);
  SMatch w;
  ASSERT_TRUE(named.lookup("word", w));
  EXPECT_EQ(w.start, 4);
  EXPECT_EQ(w.end, 7);
  // Without a map the named back-reference fails.
  EXPECT_FALSE(re.parse("say hey hey", &m, nullptr));
  // A name no group defines reads as (0, 0): an empty reference.
  cregexp unknown("/a\\p{none}b/");
  regexp_named_matches empty;
  EXPECT_TRUE(unknown.parse("ab", &m, &empty));
}

TEST(RegexMatch, NamedGroupMapAgreesWithBackReference) {
  // Both take the group passed last: "a", in the second iteration, though "b" comes later in
  // the pattern.
  cregexp re("/(?:(?{n}a)|(?{n}b))+;\\p{n}/");
  ASSERT_TRUE(re.is_ok());
  re.set_position_moves(true);
  regexp_named_matches named;
  regexp_matches m{};
  ASSERT_TRUE(re.parse("ba;a", &m, &named));
  SMatch n;
  ASSERT_TRUE(named.lookup("n", n));
  EXPECT_EQ(n.start, 1);
  EXPECT_EQ(n.end, 2);
  regexp_named_matches other;
  EXPECT_FALSE(re.parse("ba;b", &m, &other));
}

TEST(RegexMatch, FixedBoundsHoldForOneMatchOnly) {
  cregexp re("/x\\my|z/");
  re.set_position_moves(true);
  regexp_matches m{};
  ASSERT_TRUE(re.parse("xy", &m));
  EXPECT_EQ(m.start[0], 1);
  ASSERT_TRUE(re.parse("az", &m));
  EXPECT_EQ(m.start[0], 1);
  EXPECT_EQ(m.end[0], 2);
}

TEST(RegexMatch, UncompiledMatchesNothing) {
  cregexp re("/(a/");
  regexp_matches m{};
  m.count = 9;
  EXPECT_FALSE(re.parse("a", &m));
  EXPECT_EQ(m.count, 9);
  cregexp none;
  EXPECT_FALSE(none.test("a"));
}

// "\yN" is group N of another expression's match: the start of a block hands its delimiter to the end.
TEST(RegexMatch, BackTraceGroupMatchesTheOtherExpressionsText) {
  const string start_text = "R\"xy(";
  regexp_matches start{};
  cregexp opener(R"re(/R"([a-z]*)\(/)re");
  ASSERT_TRUE(opener.parse(start_text, &start));
  cregexp closer(R"(/\)\y1"/)");
  ASSERT_TRUE(closer.is_ok());
  closer.set_position_moves(true);
  regexp_matches m{};
  EXPECT_FALSE(closer.parse(")xy\"", &m));  // no back trace yet: nothing matches
  closer.set_back_trace(start_text, &start);
  EXPECT_FALSE(closer.parse(")x\" )\"", &m));
  ASSERT_TRUE(closer.parse("a)\" )xy\"", &m));
  EXPECT_EQ(m.start[0], 4);
  EXPECT_EQ(m.end[0], 8);
  start.start[1] = -1;  // an unset group matches nothing
  EXPECT_FALSE(closer.parse(")xy\"", &m));
}

// Long subjects run on an explicit stack: a result, never a stack overflow.
TEST(RegexMatch, LongLineIsBounded) {
  const string line(static_cast<char>('a'), 1 << 20);
  regexp_matches m{};
  cregexp star("/a*/");
  ASSERT_TRUE(star.parse(line, &m));
  EXPECT_EQ(m.end[0], 1 << 20);
  cregexp groups("/(a|b)*c?$/");
  ASSERT_TRUE(groups.parse(line, &m));
  EXPECT_EQ(m.end[0], 1 << 20);
  EXPECT_EQ(m.start[1], (1 << 20) - 1);
  cregexp lazy("/.*?$/");
  ASSERT_TRUE(lazy.parse(line, &m));
  EXPECT_EQ(m.end[0], 1 << 20);
  string wide;
  for (int i = 0; i < 1 << 18; ++i) wide += "\xC3\xA9";
  cregexp letters("/[^a]+/");
  ASSERT_TRUE(letters.parse(wide, &m));
  EXPECT_EQ(m.end[0], 1 << 19);
}

// The step budget grows with the text: linear work over a long text never reaches it.
TEST(RegexMatch, StepLimitGrowsWithTheText) {
  string text;
  for (int i = 0; i < 50'000; ++i) text += "abc ";
  text += "abc!";
  cregexp re("/(\\w)+!/");
  re.set_position_moves(true);
  re.set_step_limit(100'000);
  regexp_matches m{};
  ASSERT_TRUE(re.parse(text, &m));
  EXPECT_FALSE(re.hit_limit());
  EXPECT_EQ(m.start[0], text.get_length() - 4);
  // A greedy run that nothing after it can give back to: found, not given up on.
  string digits('7', 20'000);
  digits += " 1x";
  cregexp dx("/\\d+x/");
  dx.set_position_moves(true);
  ASSERT_TRUE(dx.parse(digits, &m));
  EXPECT_EQ(m.start[0], 20'001);
  EXPECT_EQ(m.end[0], 20'003);
}

// Searches that draw from one pool of steps, of two expressions: each takes at most what is
// left, what it spends is gone for the next, and one that finds it spent stops as at its limit.
// A linear search (the first) counts its steps the same way.
TEST(RegexMatch, SearchesSharingAPoolStopOnceItIsSpent) {
  cregexp plain("/abc/");
  cregexp hostile("/(a*)*b/");
  regexp_step_pool pool;
  pool.fill(50'000);
  plain.set_step_pool(&pool);
  hostile.set_step_pool(&pool);
  regexp_matches m{};
  EXPECT_TRUE(plain.parse("xabc", 1, -1, &m, nullptr, 0, 0));
  const int64 after_plain = pool.remaining;
  EXPECT_LT(after_plain, 50'000);
  EXPECT_EQ(pool.taken, 50'000 - after_plain);
  const string as(static_cast<char>('a'), 40);
  EXPECT_FALSE(hostile.parse(as, 0, -1, &m, nullptr, 0, 0));
  EXPECT_TRUE(hostile.hit_limit());
  EXPECT_TRUE(pool.spent());
  EXPECT_EQ(pool.taken, 50'000);
  // Spent: even a search that needs a step or two stops.
  EXPECT_FALSE(plain.parse("xabc", 1, -1, &m, nullptr, 0, 0));
  EXPECT_TRUE(plain.hit_limit());
  // Without the pool, the expressions' own limits alone hold again.
  plain.set_step_pool(nullptr);
  EXPECT_TRUE(plain.parse("xabc", 1, -1, &m, nullptr, 0, 0));
  EXPECT_FALSE(plain.hit_limit());
}

TEST(RegexMatch, PathologicalPatternFailsCleanly) {
  // Exponential backtracking ends at the step limit with a clean failure.
  cregexp re("/(a*)*(a*)*(a*)*b/");
  re.set_position_moves(true);
  re.set_step_limit(1'000'000);
  regexp_matches m{};
  const string text(static_cast<char>('a'), 4000);
  EXPECT_FALSE(re.parse(text, &m));
  EXPECT_TRUE(re.hit_limit());
  // The same expression still answers texts within the limit.
  EXPECT_TRUE(re.parse("aab", &m));
  EXPECT_FALSE(re.hit_limit());
  // A walk that would need more choice points than the stack allows fails cleanly too.
  cregexp deep("/(a|b)*x/");
  const string huge(static_cast<char>('a'), 5 << 19);
  EXPECT_FALSE(deep.parse(huge, &m));
  EXPECT_TRUE(deep.hit_limit());
  // An empty operand repeated without bound ends at once.
  cregexp empty_loop("/(){1000000000,}x/");
  EXPECT_TRUE(empty_loop.is_ok());
  EXPECT_FALSE(empty_loop.parse("y", &m));
}

}  // namespace
