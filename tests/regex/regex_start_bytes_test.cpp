// The bytes an expression's matches can begin with, as callers that try an expression at many
// places read them: every match found at a place begins with one of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/regex/cregexp.h"

namespace {

std::string bytes_of(const regexp_byte_set& set) {
  std::string out;
  for (int b = 1; b < 0x80; ++b)
    if (set.test(static_cast<unsigned char>(b))) out += static_cast<char>(b);
  return out;
}

}  // namespace

TEST(RegexStartBytes, KnownOnlyWhenEveryMatchTakesACharacter) {
  const struct {
    const char* pattern;
    bool known;
    const char* ascii;  // the one-byte members
    bool any_high;      // whether bytes from 0x80 up are members
  } rows[] = {
      {"/[:,]/", true, ",:", false},
      {"/-?\\b(0|[1-9][0-9]*)/", true, "-0123456789", false},
      {"/\"(\\\\.|[^\"\\\\])*\"(\\s*:)?=/", true, "\"", false},
      {"/(\\{)/", true, "{", false},
      {"/ab|cd/", true, "ac", false},
      {"/é|x/", true, "x", true},
      {"/k/i", true, "Kk", true},  // without case, characters of other scripts may fold to it
      {"/x*/", false, "", false},
      {"/^a/", true, "a", false},
      {"/$/", false, "", false},
      {"/(a)?=/", false, "", false},
  };
  for (const auto& row : rows) {
    cregexp e(row.pattern);
    ASSERT_TRUE(e.is_ok()) << row.pattern;
    regexp_byte_set set;
    ASSERT_EQ(e.get_start_bytes(set), row.known) << row.pattern;
    if (!row.known) continue;
    EXPECT_EQ(bytes_of(set), row.ascii) << row.pattern;
    EXPECT_EQ(set.any_in(0x80, 0xFF), row.any_high) << row.pattern;
  }
  cregexp broken("/(a/");
  regexp_byte_set set;
  EXPECT_FALSE(broken.get_start_bytes(set));
  cregexp plain;
  plain.set_shortcuts(false);
  plain.set_pattern("/a/");
  EXPECT_FALSE(plain.get_start_bytes(set));
}

// Every place where an anchored attempt matches holds one of the bytes, with and without case,
// over characters that fold across scripts (KELVIN SIGN, long s, Greek capitals).
TEST(RegexStartBytes, EveryMatchBeginsWithOneOfThem) {
  const std::vector<std::string> patterns = {
      "/k/i",       "/s\\w/i",     "/ω/i", "/[a-c]+x?/i", "/[^a]b/",     "/\\W\\w/",
      "/(?:ab|\\d)+/", "/\\bin/i",   "/.\\b/",        "/[\\s\\d]z?/", "/\\u+/",      "/é|É/i"};
  const std::vector<std::string> texts = {"K\xE2\x84\xAAk", "\xC5\xBFs sk", "\xCE\xA9\xCF\x89", "ABCx cab",
                                          "zb ab \xC3\xA9" "b", " 9 z", "in IN \xC4\xB0N", "ÉéE"};
  for (const auto& p : patterns) {
    cregexp e(p.c_str());
    ASSERT_TRUE(e.is_ok()) << p;
    regexp_byte_set set;
    if (!e.get_start_bytes(set)) continue;
    for (const auto& t : texts) {
      const string text(t.c_str());
      for (strsize at = 0; at <= text.get_length(); ++at) {
        regexp_matches m{};
        if (!e.parse(text, at, text.get_length(), &m, nullptr, 0, 0)) continue;
        ASSERT_LT(at, text.get_length()) << p << " on " << t;
        EXPECT_TRUE(set.test(static_cast<unsigned char>(text[at]))) << p << " matched at " << at << " of " << t;
      }
    }
  }
}
