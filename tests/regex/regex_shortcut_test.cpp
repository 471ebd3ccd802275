// The matcher's shortcuts against the plain walk: random patterns of every construct over
// random texts give the same answers and group bounds either way, and the one-table character
// tests agree with the class and escape rules for every character.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "text/regex/cregexp.h"
#include "text/unicode/character.h"
#include "text/unicode/utf8.h"

namespace {

class generator {
public:
  explicit generator(std::uint64_t seed) : m_state(seed) {}

  std::uint32_t below(std::uint32_t n) {
    m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(m_state >> 33) % n;
  }

  std::string text() {
    static const char* const pieces[] = {"a", "b", "c", "x", "1", "2", " ", "\n", "\xC3\xA9", "\xE2\x80\xA8",
                                         "\xA9", "ing", "_", "A", "-"};
    std::string t;
    const std::uint32_t n = below(14);
    for (std::uint32_t i = 0; i < n; ++i) t += pieces[below(sizeof(pieces) / sizeof(pieces[0]))];
    return t;
  }

  std::string pattern(int depth = 0) {
    std::string p;
    const std::uint32_t n = 1 + below(4);
    for (std::uint32_t i = 0; i < n; ++i) {
      p += element(depth);
      if (below(3) == 0) p += postfix();
      if (depth < 2 && below(9) == 0) p += "|";
    }
    return p;
  }

private:
  std::string element(int depth) {
    static const char* const atoms[] = {"a",     "b",     "ab",      "x",     "\xC3\xA9", "[a-c]", "[^a]",
                                        "[\\d]", "[ab]",  "[\\w-]",  ".",     "\\d",      "\\w",   "\\s",
                                        "\\W",   "\\b",   "$",       "^",     "\\u",      "ing",   "\\1",
                                        "\\B",   "[é-ê]", "[\\s\\d]", "\\D",  "1"};
    const std::uint32_t k = below(depth < 2 ? 12 : 10);
    if (k == 10) return "(" + pattern(depth + 1) + ")";
    if (k == 11) return "(?:" + pattern(depth + 1) + ")";
    return atoms[below(sizeof(atoms) / sizeof(atoms[0]))];
  }

  std::string postfix() {
    static const char* const ops[] = {"*", "+", "?", "*?", "+?", "??", "{2}", "{1,3}", "{2,}", "{0,2}?",
                                      "?=", "?!", "?#1", "?~1"};
    return ops[below(sizeof(ops) / sizeof(ops[0]))];
  }

  std::uint64_t m_state;
};

struct outcome {
  bool found;
  bool limit;
  std::string bounds;
  bool operator==(const outcome&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const outcome& o) {
    return out << (o.found ? "match " : "no match ") << o.bounds << (o.limit ? "(limit)" : "");
  }
};

outcome run(cregexp& re, const string& text, strsize position, int moves) {
  regexp_matches m{};
  outcome o{re.parse(text, position, -1, &m, nullptr, 0, moves), re.hit_limit(), ""};
  if (o.found)
    for (int i = 0; i < m.count; ++i) o.bounds += std::to_string(m.start[i]) + "," + std::to_string(m.end[i]) + " ";
  return o;
}

TEST(RegexShortcuts, SameAnswersAsThePlainWalk) {
  generator g(20260515);
  int compared = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string body = g.pattern();
    static const char* const flags[] = {"", "", "i", "m", "s"};
    const std::string pattern = "/" + body + "/" + flags[g.below(5)];
    cregexp fast;
    cregexp plain;
    plain.set_shortcuts(false);
    if (!fast.set_pattern(pattern.c_str())) continue;
    ASSERT_TRUE(plain.set_pattern(pattern.c_str())) << pattern;
    for (int t = 0; t < 8; ++t) {
      const std::string subject = g.text();
      const string text(subject.c_str(), static_cast<strsize>(subject.size()));
      for (int moves = 0; moves <= 1; ++moves) {
        const auto position = static_cast<strsize>(g.below(static_cast<std::uint32_t>(subject.size()) + 1));
        ASSERT_EQ(run(fast, text, position, moves), run(plain, text, position, moves))
            << pattern << " on \"" << subject << "\" from " << position << (moves ? " searching" : " anchored");
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 10'000);
}

// Targeted cases: each shortcut at the point where it must decline or give back.
TEST(RegexShortcuts, EdgesOfEachShortcut) {
  struct row {
    const char* pattern;
    const char* text;
  };
  const row rows[] = {
      {"/[a-z]*$/m", "ab\ncd!"},          // "$" under "m": a line break stops the run
      {"/[a-z\\n]*$/m", "ab\ncd!"},       // ... unless the run can take it
      {"/\\w+\\b/", "ab cd"},             // a boundary after word characters
      {"/\\w*\\bx/", "ab x"},             // no iteration: the boundary may hold anywhere
      {"/[^a]+a?$/", "\xC3\xA9\xC3\xA9" "b"},  // varying widths given back
      {"/.*\xC3\xA9/", "a\xC3\xA9" "b\xC3\xA9" "c"},
      {"/(?:ab)+b/", "ababab"},           // a literal operand given back whole
      {"/[a-c]+?c/", "aabbcc"},           // lazy single repeats
      {"/[a-c]{2,3}?c/", "abcbcc"},
      {"/x*y|x+z/", "xxxz"},              // alternatives that cannot begin here
      {"/(a|b)+\\1/", "abab"},
      {"/[ab]+b?=/", "aab"},            // a look-ahead may want a character back
      {"/\\d+\\d?#1x/", "12x"},
      {"/[a-z]+ing\\b/", "singing sing bring"},
      // A run of one-byte characters before a literal: the search looks for the literal and
      // starts at the run before it; a literal with no run before it, one at the start, runs
      // that hold the literal twice, a lazy repeat, and characters of three bytes beside it.
      {"/[a-z]+ing\\b/", "ing 1ing xing inginging ingx aing"},
      {"/[a-z]+?ing/", "singing ing"},
      {"/[0-9]+-\\d/", "1-2 12--3 -4 5-"},
      {"/[a-z]+ing/", "\xE0\xA0\x80ing a\xE0\xA0\x80ing bing"},
      {"/[^ ]+ing/", "\xE0\xA0\x80ing a b"},
      {"/\\w+@\\w+/", "\xC3\xA9@a \xA9\xA9@b x\xE2\x80\xA8@c @d"},  // characters of more than one byte
      {"/\\w+@/", "\xA9\xA9\xA9\xA9\xA9\xA9\xA9\xA9\xA9\xA9\xA9\xA9\xA9\xA9" "a@"},
      {"/[a-z]*!/", "abc def!"},          // the leading run skip
      {"/\\d+x/", "12 34x"},
      // The leading literal, looked for by its rarest byte: near misses, the literal at the end,
      // a text shorter than it, and a rare byte so common here that memmem takes over.
      {"/Holmes/", "HolHolmHolmesHolmes"},
      {"/cab/", "xxcacab"},
      {"/abc/", "ab"},
      {"/aXb/", "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXaXXbXaXbXX"},
      {"/t\xC3\xA9t/", "\xA9t\xC3\xA9\xC3\xA9t\xC3\xA9t"},
  };
  for (const row& r : rows) {
    cregexp fast(r.pattern);
    cregexp plain;
    plain.set_shortcuts(false);
    ASSERT_TRUE(plain.set_pattern(r.pattern)) << r.pattern << " gives " << plain.get_error();
    const std::string subject = r.text;
    for (strsize p = 0; p <= static_cast<strsize>(subject.size()); ++p)
      for (int moves = 0; moves <= 1; ++moves)
        EXPECT_EQ(run(fast, r.text, p, moves), run(plain, r.text, p, moves)) << r.pattern << " from " << p;
  }
}

// The character a test is asked about: every code point up to U+FFFF and every stray byte.
TEST(RegexShortcuts, CharacterTestsFollowTheirRules) {
  const char* const classes[] = {"[a-c]", "[^a]", "[\\w&&[^\\d]]", "[{L}]", "[\\x{FFFD}]", "[\xC3\xA9-\xC3\xAA\\s]"};
  for (const char* pattern : classes) {
    char_class* cls = char_class::parse(string(pattern), 0, nullptr);
    ASSERT_NE(cls, nullptr) << pattern;
    const regexp_char_test t = regexp_char_test::for_class(*cls);
    for (uint32 c = 1; c < 0x10100; ++c) {
      char bytes[8] = {};
      int n = 1;
      if (c <= 0xFFFF) {
        n = str::utf8_encode_code_point(bytes, c);
      } else {
        bytes[0] = static_cast<char>(c - 0x10000);  // every single byte, stray ones included
        bytes[1] = 'z';
      }
      const auto* text = reinterpret_cast<const unsigned char*>(bytes);
      const str::utf8_decoded d = str::utf8_decode(bytes, bytes + n + 1);
      const bool stray = text[0] >= 0x80 && text[0] < 0xC0;
      const int32 expected = !stray && cls->contains_code(d.code_point) ? d.length : 0;
      ASSERT_EQ(t.match(text, 0, n + 1), expected) << pattern << " at U+" << std::hex << c;
    }
    delete cls;
  }
}

}  // namespace
