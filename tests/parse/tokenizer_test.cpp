// str::tokenizer: lines, separator characters, separator texts, words and numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "text/parse/tokenizer.h"

namespace {

// Runs str::tokenizer over small texts, by line, by separator character, by separator text, by
// word and by number. Its readers fill an output string and return false when nothing is left;
// all() repeats one until then and gathers the results. The tokenizer keeps a position between
// calls, so a test calls restart() before it reads the same text in another way.
std::string s(const string& v) { return std::string(v.c_str(), static_cast<size_t>(v.get_length())); }

template <typename Read>
std::vector<std::string> all(Read read) {
  std::vector<std::string> out;
  string t;
  // The limit of 100 turns a reader that never reports its end into a failed comparison instead of
  // an endless loop.
  for (int guard = 0; guard < 100 && read(t); ++guard) out.push_back(s(t));
  return out;
}

using texts = std::vector<std::string>;

TEST(tokenizer, lines) {
  str::tokenizer a("a\r\nb\nc", 6);
  EXPECT_EQ(all([&](string& t) { return a.next_line(t, false); }), (texts{"a", "b", "c"}));
  a.restart();
  EXPECT_EQ(all([&](string& t) { return a.next_line(t, true); }), (texts{"a\r\n", "b\n", "c"}));
  str::tokenizer b("x\ry\n\n", 5);  // a lone CR is text; an empty line is a line
  // The second LF directly follows the first and so ends an empty line. Nothing comes after it,
  // and there is no third line.
  EXPECT_EQ(all([&](string& t) { return b.next_line(t); }), (texts{"x\ry", ""}));
  string untouched("keep");
  EXPECT_FALSE(b.next_line(untouched));
  EXPECT_EQ(s(untouched), "keep");
}

TEST(tokenizer, separator_characters) {
  // A run of separators between two tokens counts as one, so "a,,,b" gives two tokens, while a run
  // at the start gives one empty token, as in ",,x".
  struct {
    const char* text;
    const char* separators;
    texts tokens;
  } cases[] = {
      {",,x", ",", {"", "x"}},
      {"a,,,b", ",", {"a", "b"}},
      {"a,", ",", {"a"}},
      {"a,,", ",", {"a", ""}},  // a single separator in the last byte is left
      {"a;b,c", ",;", {"a", "b", "c"}},
      {"a\xc2\xb7" "b", "\xc2\xb7", {"a", "b"}},  // a multibyte separator is skipped whole
      {"abc", nullptr, {"abc"}},
  };
  for (const auto& c : cases) {
    str::tokenizer t(c.text, static_cast<strsize>(std::strlen(c.text)));
    EXPECT_EQ(all([&](string& out) { return t.next_token_any(out, c.separators); }), c.tokens) << c.text;
  }
}

TEST(tokenizer, separator_texts) {
  str::tokenizer t(string("a,b,"));
  // With a single separator text the comma at the end is followed by one last empty token. The
  // array form below does not report that token for the same text.
  EXPECT_EQ(all([&](string& out) { return t.next_token(out, ","); }), (texts{"a", "b", ""}));
  t.restart();
  const string comma[] = {","};
  EXPECT_EQ(all([&](string& out) { return t.next_token(out, comma, 1); }), (texts{"a", "b"}));
  str::tokenizer u(string("a==b=c"));
  const std::vector<const char*> both = {"=", "=="};
  // "==" leaves no empty token between "a" and "b", although the shorter "=" comes first in the
  // list.
  EXPECT_EQ(all([&](string& out) { return u.next_token(out, both); }), (texts{"a", "b", "c"}));
  // An empty separator gives the rest and ends, instead of standing still.
  str::tokenizer v(string("abc"));
  EXPECT_EQ(all([&](string& out) { return v.next_token(out, ""); }), (texts{"abc"}));
  v.restart();
  const std::vector<const char*> empty = {""};
  EXPECT_EQ(all([&](string& out) { return v.next_token(out, empty); }), (texts{"abc"}));
}

TEST(tokenizer, words_and_numbers) {
  str::tokenizer t(string("  1f 20"));
  uint32 h = 0;
  // The digits are read as base 16 without a prefix: "1f" is 31 and "20" is 32.
  ASSERT_TRUE(t.next_hex(h));
  EXPECT_EQ(h, 0x1Fu);
  ASSERT_TRUE(t.next_hex(h));
  EXPECT_EQ(h, 0x20u);
  EXPECT_FALSE(t.next_hex(h));
  str::tokenizer w(string("one\ttwo \r\nthree"));
  EXPECT_EQ(all([&](string& out) { return w.next_word(out); }), (texts{"one", "two", "three"}));
  str::tokenizer n(string("12 x -3"));
  int v = 0;
  EXPECT_TRUE(n.next_int(v));
  EXPECT_EQ(v, 12);
  EXPECT_TRUE(n.next_int(v));  // a word without a number still counts
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(n.next_int(v));
  EXPECT_EQ(v, -3);
}

TEST(tokenizer, text_and_folder) {
  str::tokenizer t;
  EXPECT_TRUE(t.set_folder_of("/home/u/file.txt"));
  // The result has no separator at its end, and both slash and backslash are recognised.
  EXPECT_EQ(s(t), "/home/u");
  EXPECT_TRUE(t.set_folder_of("C:\\dir\\file"));
  EXPECT_EQ(s(t), "C:\\dir");
  // Without a separator there is no folder: the call fails and also clears the text left from the
  // call before.
  EXPECT_FALSE(t.set_folder_of("file"));
  EXPECT_EQ(s(t), "");
  t.set_text(string("a b"));
  string w;
  EXPECT_TRUE(t.next_word(w));
  // Reading "a" also passes the blank after it, so the position is 2, at the "b".
  EXPECT_EQ(t.position, 2);
  str::tokenizer copy;
  // The position is copied along with the text, so the copy goes on with "b" instead of starting
  // again.
  copy = t;
  EXPECT_EQ(copy.position, 2);
  EXPECT_TRUE(copy.next_word(w));
  EXPECT_EQ(s(w), "b");
}

}  // namespace
