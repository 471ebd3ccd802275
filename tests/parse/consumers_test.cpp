// Word, comment and character consumers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "parse_error.h"
#include "text/parse/consumers.h"
#include "text/string.h"

namespace {

// Checks the functions that take a piece off the front of a text, looking at what they return and
// at where they leave the caller's cursor. Syntax errors are seen in two ways: parse_error_of
// yields the message of the error raised, and while an avoid_parsing_exception guard is alive the
// same functions return a fallback instead. Framework strings are copied by length into
// std::string for comparison.
std::string s(const string& v) { return std::string(v.c_str(), static_cast<size_t>(v.get_length())); }

TEST(consumers, xml_comments) {
  const char* t = "<!-- \xc3\xa9 -->rest";
  const char* p = t;
  EXPECT_TRUE(str::begins_xml_comment(t));
  EXPECT_FALSE(str::begins_xml_comment("<!x"));
  EXPECT_EQ(s(str::consume_xml_comment(p)), " \xc3\xa9 ");
  EXPECT_STREQ(p, "rest");
  const char* open = "<!-- open";
  p = open;
  EXPECT_EQ(parse_error_of([&] { str::consume_xml_comment(p); }), "Name does not match expected");
  // Placed after the error check above, since it holds to the end of the test and would keep that
  // error from being raised.
  avoid_parsing_exception guard;
  const char* cut = "<!--a\xc3";  // a character cut by the NUL stops the scan
  p = cut;
  EXPECT_EQ(s(str::consume_xml_comment(p)), "a");
  EXPECT_LE(p, cut + std::strlen(cut));
}

TEST(consumers, prefixes) {
  const char* t = "abd";
  const char* p = t;
  EXPECT_FALSE(str::eat_prefix(p, "abc"));
  // A failed match leaves the cursor behind the part that did match, here "ab", so a caller must
  // restore it before trying another prefix.
  EXPECT_EQ(p, t + 2);
  p = t;
  EXPECT_TRUE(str::eat_prefix(p, "ab"));
  EXPECT_EQ(p, t + 2);
  const char* u = "HTTP/1.1";
  p = u;
  EXPECT_TRUE(str::eat_prefix_ci(p, "http/"));
  EXPECT_STREQ(p, "1.1");
}

TEST(consumers, words_and_quoted_words) {
  // Leading spaces are dropped only when a word follows: "   " gives an empty word and stays
  // whole. A quote that never closes is skipped and the text after it is read as a plain word, so
  // the result ends at the space.
  struct {
    bool quoted;
    const char* text;
    const char* word;
    const char* rest;
  } cases[] = {
      {false, "  ab cd", "ab", " cd"},
      {false, "   ", "", "   "},
      {false, "\tword", "word", ""},
      {true, " \"a b\" c", "a b", " c"},
      {true, "x\"y\" z", "x", "\"y\" z"},
      {true, "  \"open ended", "open", " ended"},
      {true, "plain words", "plain", " words"},
  };
  for (const auto& c : cases) {
    string text(c.text);
    EXPECT_EQ(s(c.quoted ? str::consume_quoted_or_word(text) : str::consume_word(text)), c.word) << c.text;
    EXPECT_EQ(s(text), c.rest) << c.text;
    // The cursor forms advance by what the string form removed.
    const char* p = c.text;
    EXPECT_EQ(s(c.quoted ? str::consume_quoted_or_word(p) : str::consume_word(p)), c.word) << c.text;
    EXPECT_STREQ(p, c.rest) << c.text;
  }
  const char* t = "ab cd";
  const char* p = t;
  EXPECT_EQ(s(str::consume_word(p, t + 1)), "a");  // the end bounds the copy
  EXPECT_EQ(p, t + 1);
}

TEST(consumers, single_characters) {
  const char* t = "\xc3\xa9x";
  const char* p = t;
  string out("keep");
  // The end falls between the two bytes of the character, so the call is refused and neither the
  // output nor the cursor changes.
  EXPECT_FALSE(str::consume_utf8_char(p, t + 1, out));
  EXPECT_EQ(s(out), "keep");
  EXPECT_EQ(p, t);
  EXPECT_TRUE(str::consume_utf8_char(p, t + 2, out));
  EXPECT_EQ(s(out), "\xc3\xa9");
  EXPECT_EQ(p, t + 2);
  EXPECT_EQ(s(str::utf8_char_within(t, t + 1)), "");
  EXPECT_EQ(s(str::utf8_char_within(t + 2, t + 3)), "x");
  const char* cut = "\xc3";
  p = cut;
  // The bound takes in the literal's NUL, so two bytes are available, but a NUL cannot continue a
  // UTF-8 character.
  EXPECT_FALSE(str::consume_utf8_char(p, cut + 2, out));
}

TEST(consumers, braces_and_escaped_characters) {
  string out;
  EXPECT_TRUE(str::extract_braced("{41}x", out));
  EXPECT_EQ(s(out), "41");
  EXPECT_FALSE(str::extract_braced("{41", out));
  EXPECT_FALSE(str::extract_braced("41}", out));
  EXPECT_FALSE(str::extract_braced("{\xe2\x82", out));

  // The out field is the index of the last byte used, not the one after it: "\x{41}" fills indexes
  // 0 to 5 and gives 5. Refused escapes give 0xFFFF and stop at the 'x', index 1. A braced value
  // of 0x10000 is already too large.
  struct {
    const char* text;
    strsize pos;
    int code;
    strsize out;
  } cases[] = {
      {"a", 0, 'a', 0},
      {"\\n", 0, 'n', 1},
      {"\\]", 0, ']', 1},
      {"\\x{41}", 0, 0x41, 5},
      {"\\x{20ac}z", 0, 0x20AC, 7},
      {"\\x{10000}", 0, 0xFFFF, 1},
      {"\\x{100000041}", 0, 0xFFFF, 1},  // no wrap below the limit
      {"\\x{41", 0, 0xFFFF, 1},
      {"\\x{zz}", 0, 0xFFFF, 1},
      {"\\x41", 0, 0x41, 3},
      {"[\\x4a]", 1, 0x4A, 4},
      {"\\x4", 0, 0xFFFF, 1},
      {"\\x", 0, 0xFFFF, 1},
      {"\\xg1", 0, 0xFFFF, 1},
      {"\xc3\xa9", 0, 0xC3, 0},
  };
  for (const auto& c : cases) {
    // No case expects -9, so a call that forgets to set the position is noticed.
    strsize out_position = -9;
    EXPECT_EQ(str::parse_escaped_char(out_position, c.text, c.pos), c.code) << c.text;
    EXPECT_EQ(out_position, c.out) << c.text;
  }
}

}  // namespace
