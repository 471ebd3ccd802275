// str::parse: tokens, names and values, quotes, stop characters, lines and logical lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "text/parse/parse.h"

namespace {

// Runs str::parse over short texts and compares the pieces it hands out with the expected lists.
// Each parser is given a pointer and a length and keeps a position that its reads move forward, so
// the order of the calls within a test matters. read() collects a set number of results and does
// not stop at an empty one, since an empty text can be a real token as well as the sign of the
// end. parse_str copies by stored length, so bytes after a NUL are not lost.
std::string parse_str(const string& v) { return std::string(v.c_str(), static_cast<size_t>(v.get_length())); }

using texts = std::vector<std::string>;

template <typename Read>
texts read(int count, Read r) {
  texts out;
  for (int i = 0; i < count; ++i) out.push_back(parse_str(r()));
  return out;
}

strsize len(const char* t) { return static_cast<strsize>(std::strlen(t)); }

TEST(text_parser, request_line) {
  const char* t = "GET /index.html HTTP/1.1";
  str::parse p(t, len(t));
  EXPECT_EQ(read(5, [&] { return p.next_token(); }), (texts{"GET", "/index.html", "HTTP/1.1", "", ""}));
  EXPECT_EQ(p.bytes_left(), 0);
}

TEST(text_parser, names_values_and_quotes) {
  const char* t = "name=\"a value\" x=1";
  str::parse tokens(t, len(t), string("= "));
  tokens.quotes = true;
  EXPECT_EQ(read(4, [&] { return tokens.next_token(); }), (texts{"name", "\"a value\"", "x", "1"}));
  str::parse names(t, len(t), string("= "));
  names.quotes = true;
  // Unlike next_token, next_name hands out the "=" as a piece of its own, while the blank between
  // the pairs is still dropped.
  EXPECT_EQ(read(6, [&] { return names.next_name(); }), (texts{"name", "=", "\"a value\"", "x", "=", "1"}));
  for (const char* joined : {"a = b", "a=b"}) {
    str::parse p(joined, len(joined));
    EXPECT_EQ(read(3, [&] { return p.next_name(); }), (texts{"a", "=", "b"})) << joined;
  }
  const char* open = "x \"unterminated run";
  str::parse q(open, len(open));
  q.quotes = true;
  EXPECT_EQ(read(2, [&] { return q.next_token(); }), (texts{"x", "\"unterminated run"}));
  const char* plain = "k =v w";
  str::parse r(plain, len(plain), string(","));
  // The comma is the sole separator here, so the blank before "=" stays in "k " and "v w" remains
  // one piece.
  EXPECT_EQ(read(3, [&] { return r.next_plain_name(); }), (texts{"k ", "=", "v w"}));
}

TEST(text_parser, stop_character_and_brackets) {
  const char* t = "a;;b";
  str::parse p(t, len(t));
  p.set_stop_character(';');
  EXPECT_EQ(read(3, [&] { return p.next_token(); }), (texts{"a", "", "b"}));
  const char* b = "f(a;b);g";
  str::parse q(b, len(b));
  q.set_stop_character(';');
  q.opening_character = '(';
  q.closing_character = ')';
  EXPECT_EQ(read(2, [&] { return q.next_token(); }), (texts{"f(a;b)", "g"}));
  // Separators-only mode: white space is ordinary and a stop character is not passed.
  const char* c = "a b,c;d";
  str::parse r(c, len(c), string(","), 1);
  r.set_stop_character(';');
  EXPECT_EQ(read(3, [&] { return r.next_token(); }), (texts{"a b", "c", ""}));
  EXPECT_EQ(r.peek_token_length(), 1);
}

TEST(text_parser, peek_rest_padding_and_numbers) {
  const char* t = "  42abc  tail end";
  str::parse p(t, len(t));
  // The length covers "42abc" without the two leading blanks, and the position does not move.
  EXPECT_EQ(p.peek_token_length(), 5);
  EXPECT_EQ(p.position, 0);
  EXPECT_EQ(p.next_int(), 42);
  // next_int consumed the whole token "42abc", not just its digits, so the rest starts at "tail".
  // Taking the rest does not advance the parser: eight bytes are still left afterwards.
  EXPECT_EQ(parse_str(p.get_rest()), "tail end");
  EXPECT_EQ(p.bytes_left(), 8);
  const char* n = "abc 7";
  str::parse q(n, len(n));
  // A token without a number gives 0 but is consumed all the same, which is why the padded read
  // below gets "7".
  EXPECT_EQ(q.next_int(), 0);
  string out;
  q.next_token_padded(out, string("0"), 3);
  EXPECT_EQ(parse_str(out), "007");
  str::parse r(n, len(n));
  r.next_token_padded(out, string("xy"), 6);  // a fill of several bytes may pass the width
  // The fill is added whole while the text is short of the width: "abc" grows from 3 to 5 to 7
  // characters and passes 6.
  EXPECT_EQ(parse_str(out), "xyxyabc");
  str::parse e(n, len(n));
  // An empty fill can never reach the width, so the token comes back as it is.
  e.next_token_padded(out, string(), 9);
  EXPECT_EQ(parse_str(out), "abc");
}

TEST(text_parser, lines) {
  const char* t = "a\r\nb\rc\n\rd";
  str::parse p(t, len(t));
  // CR LF is one line end and a lone CR is another. LF CR is two, which gives the empty line
  // between "c" and "d"; the sixth read is past the end.
  EXPECT_EQ(read(6, [&] { return p.next_line(); }), (texts{"a", "b", "c", "", "d", ""}));
  // A NUL inside the length ends a line and is passed over.
  const char nul[] = {'x', 0, 'y'};
  str::parse q(nul, 3);
  EXPECT_EQ(read(2, [&] { return q.next_line(); }), (texts{"x", "y"}));
}

TEST(text_parser, logical_lines) {
  const char* t = "one \\\ntwo\nthree";
  str::parse p(t, len(t));
  // The line break after the backslash is removed, but the backslash itself stays in the text.
  EXPECT_EQ(parse_str(p.next_logical_line()), "one \\two");
  EXPECT_EQ(parse_str(p.next_logical_line()), "three");
  EXPECT_EQ(parse_str(p.next_logical_line()), "");
  // A NUL inside the length still advances the scan.
  const char nul[] = {'a', 0, '\\', '\n', 'b', '\n', 'c'};
  str::parse q(nul, 7);
  const string first = q.next_logical_line();
  // The four bytes are "a", the NUL, the backslash and "b"; the line feed after the backslash is
  // dropped.
  EXPECT_EQ(first.get_length(), 4);
  EXPECT_EQ(std::string(first.c_str() + 2, 2), "\\b");
  EXPECT_EQ(parse_str(q.next_logical_line()), "c");
  strsize begin = -1, end = -1;
  bool complete = false;
  str::parse r("\xe2\x82\xac\\\r\nx", 7);
  r.line_bounds(begin, end, complete);
  EXPECT_EQ(begin, 0);
  // The euro sign takes bytes 0 to 2 and the backslash byte 3, so the end is 4. CR and LF take
  // bytes 4 and 5, so the position becomes 6, where the continuation starts.
  EXPECT_EQ(end, 4);
  EXPECT_FALSE(complete);
  EXPECT_EQ(r.position, 6);
}

}  // namespace
