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
      // A leading repeat of a longer literal: a match may begin between its iterations' starts.
      {"/(?:ab)*b/", "ababab x"},
      {"/(?:aa)+b/", "aaaaab"},
      {"/(?:ab)*b/i", "ABABAB x"},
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

// Texts of digits in every width (ASCII, Arabic-Indic, fullwidth, mathematical), dashes, letters
// and stray bytes, for the patterns a fixed number of characters long.
std::string fixed_text(generator& g) {
  static const char* const pieces[] = {"1", "2", "7", "-", "-", "a", "b", " ", "\xD9\xA1", "\xEF\xBC\x91",
                                       "\xF0\x9D\x9F\x8F", "\xA9", "\xC3\xA9", ":", "12-3", "2026-05-15"};
  std::string t;
  const std::uint32_t n = g.below(24);
  for (std::uint32_t i = 0; i < n; ++i) t += pieces[g.below(sizeof(pieces) / sizeof(pieces[0]))];
  return t;
}

std::string fixed_pattern(generator& g) {
  static const char* const atoms[] = {"\\d", "\\d{2}", "[0-9]{3}", "\\w", "[a-c]", ".", "a", "-", "\xC3\xA9",
                                      "(\\d)", "(?:ab)", "\\D", "\\d{0}", "(\\d{2}-)", "(?:)", "\\b", "[^-]"};
  std::string p;
  const std::uint32_t n = 1 + g.below(5);
  for (std::uint32_t i = 0; i < n; ++i) {
    p += atoms[g.below(sizeof(atoms) / sizeof(atoms[0]))];
    if (i + 1 < n && g.below(3) == 0) p += "-";
  }
  if (g.below(4) == 0) p += "\\d+";
  return p;
}

outcome run_to(cregexp& re, const string& text, strsize position, strsize end, int moves) {
  regexp_matches m{};
  outcome o{re.parse(text, position, end, &m, nullptr, 0, moves), re.hit_limit(), ""};
  if (o.found)
    for (int i = 0; i < m.count; ++i) o.bounds += std::to_string(m.start[i]) + "," + std::to_string(m.end[i]) + " ";
  return o;
}

// Expressions that never need a choice point, and searches for a literal a bounded distance after
// the start: every position, with and without an end before the text's, against the plain walk.
TEST(RegexShortcuts, FixedLengthsAndLaterLiteralsAsThePlainWalk) {
  generator g(20261217);
  for (int round = 0; round < 1500; ++round) {
    static const char* const flags[] = {"", "", "", "i", "s"};
    const std::string pattern = "/" + fixed_pattern(g) + "/" + flags[g.below(5)];
    cregexp fast;
    cregexp plain;
    plain.set_shortcuts(false);
    ASSERT_TRUE(fast.set_pattern(pattern.c_str())) << pattern;
    ASSERT_TRUE(plain.set_pattern(pattern.c_str())) << pattern;
    for (int t = 0; t < 4; ++t) {
      const std::string subject = fixed_text(g);
      const string text(subject.c_str(), static_cast<strsize>(subject.size()));
      const auto size = static_cast<strsize>(subject.size());
      const strsize end = g.below(2) == 0 ? -1 : static_cast<strsize>(g.below(static_cast<std::uint32_t>(size) + 1));
      for (strsize p = 0; p <= size; ++p)
        for (int moves = 0; moves <= 1; ++moves)
          ASSERT_EQ(run_to(fast, text, p, end, moves), run_to(plain, text, p, end, moves))
              << pattern << " on \"" << subject << "\" from " << p << " to " << end;
    }
  }
}

// The dates of the benchmark and their neighbours: digits of more than one byte inside the window
// before the dash, a dash too close to the start, groups, and the dash as the text's last byte.
TEST(RegexShortcuts, EdgesOfTheFixedLengthShortcuts) {
  const char* const patterns[] = {"/\\d{4}-\\d{2}-\\d{2}/", "/(\\d{4})-(\\d{2})-(\\d{2})/",
                                  "/[0-9]{2}:[0-9]{2}/", "/\\w\\w@/", "/(?:\\d\\d)(\\d)-/"};
  const char* const texts[] = {
      "on 2026-05-15 and 1999-12-31.",
      "\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4-\xEF\xBC\x91\xEF\xBC\x92-01 x",  // digits of two and three bytes
      "\xF0\x9D\x9F\x8F\xF0\x9D\x9F\x8F\xF0\x9D\x9F\x8F\xF0\x9D\x9F\x8F-11-11",  // four bytes each
      "12-2026-05-1 2026-05-15-", "-2026-05-15", "202-05-15 2026-05-1", "12:30 1:30 12:3", "ab@ a@ \xC3\xA9" "b@",
      "123- 12- 1234-"};
  for (const char* pattern : patterns) {
    cregexp fast(pattern);
    cregexp plain;
    plain.set_shortcuts(false);
    ASSERT_TRUE(plain.set_pattern(pattern)) << pattern;
    for (const char* t : texts) {
      const std::string subject = t;
      for (strsize p = 0; p <= static_cast<strsize>(subject.size()); ++p)
        for (int moves = 0; moves <= 1; ++moves)
          EXPECT_EQ(run(fast, t, p, moves), run(plain, t, p, moves)) << pattern << " on " << t << " from " << p;
    }
  }
  // The group bounds of a date found among others.
  cregexp date("/(\\d{4})-(\\d{2})-(\\d{2})/");
  regexp_matches m{};
  ASSERT_TRUE(date.parse(string("x 12-1 2026-05-15!"), 0, -1, &m, nullptr, 0, 1));
  EXPECT_EQ(m.start[0], 7);
  EXPECT_EQ(m.end[0], 17);
  EXPECT_EQ(m.start[2], 12);
  EXPECT_EQ(m.end[2], 14);
}

// A search stopped by its step budget stops at the same step: for long expressions with no
// choice point, with and without their fixed-length form, the smallest limit at which the plain
// walk finds the match is the fast one's too (empty groups take steps and no bytes; repeats are
// left out, as a repeat of one character is one step with the shortcuts and several without). Searches
// that move on are compared where the shortcuts try the same positions as the plain walk: digits
// up to the match, and no literal to look for.
TEST(RegexShortcuts, StepLimitsStopWhereThePlainWalkStops) {
  std::string empties;
  for (int i = 0; i < 600; ++i) empties += "(?:)";
  struct row {
    std::string pattern;
    bool searching;
  };
  const row rows[] = {{"/\\d" + empties + "\\d\\d[x]/", true},
                      {"/(\\d)" + empties + "(\\d)[x]/", true},
                      {"/\\d" + empties + "\\d\\d[x]\\d/", true}};
  const auto outcome_at = [](const std::string& pattern, bool shortcuts, int64 limit, const std::string& subject,
                             int moves) {
    cregexp re;
    re.set_shortcuts(shortcuts);
    re.set_step_limit(limit);
    EXPECT_TRUE(re.set_pattern(pattern.c_str()));
    return run(re, subject.c_str(), 0, moves);
  };
  int checked = 0;
  for (const row& r : rows) {
    for (const int length : {3, 4, 40, 401}) {
      const std::string subject = std::string(static_cast<std::size_t>(length), '7') + "x7";
      for (int moves = 0; moves <= (r.searching ? 1 : 0); ++moves) {
        // The smallest limit at which the plain walk is not stopped.
        int64 low = 0;
        int64 high = 10'000'000;
        if (!outcome_at(r.pattern, false, low, subject, moves).limit) continue;
        while (high - low > 1) {
          const int64 middle = (low + high) / 2;
          (outcome_at(r.pattern, false, middle, subject, moves).limit ? low : high) = middle;
        }
        EXPECT_EQ(outcome_at(r.pattern, true, high, subject, moves), outcome_at(r.pattern, false, high, subject, moves))
            << r.pattern.substr(0, 12) << " length " << length << " limit " << high;
        EXPECT_TRUE(outcome_at(r.pattern, true, low, subject, moves).limit)
            << r.pattern.substr(0, 12) << " length " << length << " limit " << low;
        ++checked;
      }
    }
  }
  EXPECT_GE(checked, 6);
}

// A caller that tries an expression at one place after another of the same text (as the colouring
// walk does) is answered as the plain walk answers each place, also where a failed attempt's run
// lets later places fail unseen: a leading repeat alone or after anchors and characters it takes
// too, runs of characters of more than one byte, an end before the text's, a new text of the same
// length, and back traces that change between the places.
TEST(RegexShortcuts, EveryPlaceInTurnAsThePlainWalk) {
  struct row {
    const char* pattern;
    const char* text;
  };
  const row rows[] = {
      {"/[A-Za-z_:][A-Za-z0-9_:.-]*(\\s*=)?=/", "<!xxxx%xxxxxxxx-yy z:a.b  =c xx\xC3\xA9xx=d"},
      {"/\\b[a-z][a-z0-9]*(\\s*\\()?=/", "abc1 def( g ( hh1h2h3"},
      {"/\\$<[^>]*>/", "$<$<$<a>$<$<$< \xC3\xA9$<"},
      {"/ab[a-z]*?c/", "abababab abc ababx"},
      {"/a[a-z]+b/i", "AaAaB aaaa aAb"},
      {"/x[a-z]*x/i", "XxXxxaXq"},
      {"/[a-c][^x]*x/", "a\xC3\xA9" "b\xC3\xA9" "cx a\xC3\xA9" "bb \xA9" "a"},
      {"/[ab]\\w*\\W/", "ab\xC3\xA9" "bab\xC3\xA9"},
      {"/^[a-z][a-z]*$/m", "ab\ncd!\nef"},
      {"/\\m[a-z][a-z]*!/", "abc! abc"},
      {"/[a-z]*([a-z])\\1/", "abcdde abcd"},
      {"/[a-z][a-z]+\\y1/", "abcab abcb"},
      // A run that is kept whole, after what takes its characters in more than one way.
      {"/\\$(ENV|CACHE)?\\{[^}]*\\}/", "${${$ENV{${CACHE{x} ${$E{"},
      {"/(?:a|bc)?b*[a-c]*d/", "abcbcbcabc abcd bcbc"},
      {"/(a)?[a-c]*d\\1/", "aaaad aad"},
  };
  regexp_matches trace{};
  trace.count = 1;
  trace.start[0] = 0;
  const string traces[] = {"b", "c"};
  for (const row& r : rows) {
    cregexp fast(r.pattern);
    cregexp plain;
    plain.set_shortcuts(false);
    ASSERT_TRUE(plain.set_pattern(r.pattern)) << r.pattern << " gives " << plain.get_error();
    const std::string subject = r.text;
    const auto size = static_cast<strsize>(subject.size());
    const string text(subject.c_str(), size);
    for (const strsize end : {strsize{-1}, size / 2, size - 1}) {
      for (strsize p = 0; p <= size; ++p) {
        trace.end[0] = 1;
        fast.set_back_trace(traces[p % 2], &trace);
        plain.set_back_trace(traces[p % 2], &trace);
        EXPECT_EQ(run_to(fast, text, p, end, 0), run_to(plain, text, p, end, 0)) << r.pattern << " from " << p << " to " << end;
      }
    }
    // The same places of a text of the same length, in which the runs stand elsewhere.
    std::string other(subject.rbegin(), subject.rend());
    const string reversed(other.c_str(), size);
    for (strsize p = 0; p <= size; ++p)
      EXPECT_EQ(run_to(fast, reversed, p, -1, 0), run_to(plain, reversed, p, -1, 0)) << r.pattern << " reversed from " << p;
  }
  // Random leads and what follows them, over longer random texts.
  generator g(20261218);
  static const char* const prefixes[] = {"",   "a", "b",  "[a-c]", "\\b", "^",        "[ab]",   "x",
                                         "ab", "\\d", "1", "(a)?",  "(?:a|bc)*", "(b|1)+?", "(?:ab)?"};
  static const char* const leads[] = {"[a-c]*", "[^x]*", "\\w*", "[a-c]+?", ".*", "[\\w-]+", "[ab1]*?", "\\D+", "[^x]*x", "[a-c]*(?:x|1)"};
  for (int round = 0; round < 3000; ++round) {
    std::string body = prefixes[g.below(15)];
    if (g.below(2) == 0) body += prefixes[g.below(15)];
    body += leads[g.below(10)];
    body += g.pattern();
    static const char* const flags[] = {"", "", "i", "m"};
    const std::string pattern = "/" + body + "/" + flags[g.below(4)];
    cregexp fast;
    cregexp plain;
    plain.set_shortcuts(false);
    if (!fast.set_pattern(pattern.c_str())) continue;
    ASSERT_TRUE(plain.set_pattern(pattern.c_str())) << pattern;
    const std::string subject = g.text() + g.text() + g.text();
    const auto size = static_cast<strsize>(subject.size());
    const string text(subject.c_str(), size);
    const strsize end = g.below(3) == 0 ? static_cast<strsize>(g.below(static_cast<std::uint32_t>(size) + 1)) : -1;
    for (strsize p = 0; p <= size; ++p)
      ASSERT_EQ(run_to(fast, text, p, end, 0), run_to(plain, text, p, end, 0))
          << pattern << " on \"" << subject << "\" from " << p << " to " << end;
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
