// The tokenizer: token kinds and texts, escapes, positions and the syntax error text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "script/script_scanner.h"
#include "script/script_var.h"

namespace {

// Every token of the text as "name:text", the token text left out when empty.
std::string tokens_of(const char* source) {
  // The constructor already reads the first token, so the loop records a token before it advances.
  script_scanner scanner{string(source)};
  std::string out;
  // The bound ends the loop if the scanner ever stops advancing; the missing EOF then fails the
  // comparison.
  for (int guard = 0; guard < 100; ++guard) {
    if (!out.empty()) out += ' ';
    out += script_scanner::token_name(scanner.token).c_str();
    if (scanner.text.has_char()) out += std::string(":") + scanner.text.c_str();
    if (scanner.token == TK_EOF) break;
    scanner.next_token();
  }
  return out;
}

TEST(ScriptScanner, TokensOfATableOfTexts) {
  // A hex number takes no fraction, so 0x1.5 splits into INT, '.' and INT. There is no arrow
  // token: => reads as '=' and '>'. NULL and null share one kind and differ only in text. An
  // unclosed comment swallows the rest, and an unclosed string still gives a STRING. The byte C3
  // shows as -61 because it is read as a signed char: 195 - 256.
  const struct {
    const char* source;
    const char* tokens;
  } cases[] = {
      {"0x1F 010 09", "INT:0x1F INT:010 INT:09 EOF"},
      {"1.5e-3", "FLOAT:1.5e-3 EOF"},
      {"1e+5", "FLOAT:1e+5 EOF"},
      {"0x 0x1.5", "INT:0x INT:0x1 '.' INT:5 EOF"},
      {"0X1 $a", "INT:0X1 ID:$a EOF"},
      {">>>= a=>b", ">>> '=' ID:a '=' '>' ID:b EOF"},
      {"=== !== == != <= << <<= >= >> >>= += -= ++ -- &= && |= || ^=",
       "=== !== == != <= << <<= >= >> >>= += -= ++ -- &= && |= || ^= EOF"},
      {"if else do while for break continue function return var true false NULL undefined new null",
       "if:if else:else do:do while:while for:for break:break continue:continue function:function "
       "return:return var:var true:true false:false NULL:NULL undefined:undefined new:new NULL:null EOF"},
      {"a // comment", "ID:a EOF"},
      {"a /* x */ b /* open", "ID:a ID:b EOF"},
      {"_a1 b_2", "ID:_a1 ID:b_2 EOF"},
      {"\xC3", "?[-61] EOF"},
      {"'open", "STRING:open EOF"},
  };
  for (const auto& c : cases) EXPECT_EQ(tokens_of(c.source), c.tokens) << c.source;
}

TEST(ScriptScanner, StringEscapes) {
  const struct {
    const char* source;
    const char* text;
  } cases[] = {
      {R"('a\x41b')", "aAb"},    {R"('a\101b')", "aAb"},     {R"("a\tb")", "a\tb"},
      {R"('it\'s')", "it's"},    {R"("say \"hi\"")", "say \"hi\""}, {R"('a\nb\tc\rd')", "a\nb\tc\rd"},
      {R"("a\nb\\c")", "a\nb\\c"}, {R"('\a')", "a"},           {R"('\q\\')", "q\\"},
      {R"("{'}")", "{'}"},
      {R"('\u00e9\u{1F600}\x')", "\xC3\xA9\xF0\x9F\x98\x80x"}, {"'a\\\nb'", "ab"}, {R"('\b\v')", "\b\v"},
  };
  for (const auto& c : cases) {
    script_scanner scanner{string(c.source)};
    EXPECT_EQ(scanner.token, TK_STR) << c.source;
    EXPECT_STREQ(scanner.text.c_str(), c.text) << c.source;
  }
}

TEST(ScriptScanner, DisplayTextsOfKinds) {
  // A code that is no token, such as the space, is shown by its number, while a printable
  // character like 'a' is shown in quotes.
  EXPECT_STREQ(script_scanner::token_name(32).c_str(), "?[32]");
  EXPECT_STREQ(script_scanner::token_name('a').c_str(), "'a'");
  EXPECT_STREQ(script_scanner::token_name(TK_OR_ASSIGN).c_str(), "|=");
  EXPECT_STREQ(script_scanner::token_name(TK_OR_OR).c_str(), "||");
  EXPECT_STREQ(script_scanner::token_name(TK_GE).c_str(), ">=");
  // A code with no name of its own falls back to the number, as does a negative one.
  EXPECT_STREQ(script_scanner::token_name(295).c_str(), "?[295]");
  EXPECT_STREQ(script_scanner::token_name(-3).c_str(), "?[-3]");
}

TEST(ScriptScanner, PositionsCountLinesAndColumns) {
  script_scanner scanner{string("ab\ncd\nef")};
  EXPECT_STREQ(scanner.position_text(0).c_str(), "(line: 1, col: 1)");
  EXPECT_STREQ(scanner.position_text(1).c_str(), "(line: 1, col: 2)");
  EXPECT_STREQ(scanner.position_text(3).c_str(), "(line: 2, col: 0)");
  EXPECT_STREQ(scanner.position_text(7).c_str(), "(line: 3, col: 1)");
  EXPECT_EQ(scanner.token_start, 0);
  // token_end is the offset of the token's last character, so "ab" runs from 0 to 1.
  EXPECT_EQ(scanner.token_end, 1);
}

TEST(ScriptScanner, ExpectRaisesTheSyntaxErrorText) {
  script_scanner scanner{string("abc;")};
  try {
    // The current token is the ID, so this throws. It must not consume the token: expect(TK_ID)
    // after the handler still finds it.
    scanner.expect(';');
    FAIL() << "no error";
  } catch (const script_exception& e) {
    EXPECT_STREQ(e.text.c_str(), "Got ID expected ';' at (line: 1, col: 1)");
  }
  scanner.expect(TK_ID);
  // Each match reads the next token, so after the last one the scanner stands at EOF.
  scanner.expect(';');
  EXPECT_EQ(scanner.token, TK_EOF);
}

TEST(ScriptScanner, SubScannerReadsItsRangeWithAbsolutePositions) {
  script_scanner scanner{string("x\n(a + b) c")};
  scanner.expect(TK_ID);
  const int32 start = scanner.token_start;  // '('
  scanner.expect('(');
  scanner.expect(TK_ID);
  scanner.expect('+');
  scanner.expect(TK_ID);
  scanner.expect(')');  // the previous token now ends at ')'
  // The range runs from start to the end of the previous token, so this must come after ')' has
  // been consumed. The scanner already stands at c, which stays outside the range.
  auto sub = scanner.sub_scanner(start);
  EXPECT_STREQ(scanner.text_since(start).c_str(), "(a + b)");
  std::vector<int32> kinds;
  while (sub->token != TK_EOF) {
    kinds.push_back(sub->token);
    sub->next_token();
  }
  EXPECT_EQ(kinds, (std::vector<int32>{'(', TK_ID, '+', TK_ID, ')'}));
  // Goes back to the first token of the sub-scanner's own range, not to the start of the whole
  // text.
  sub->rewind();
  sub->expect('(');
  EXPECT_STREQ(sub->position_text(sub->token_start).c_str(), "(line: 2, col: 1)");
}

// Everything a reader of the scanner sees of each token up to the end of its range.
std::vector<std::string> seen(script_scanner& scanner) {
  std::vector<std::string> out;
  for (int guard = 0; guard < 1000; ++guard) {
    // The token's text is taken by length and not up to the first NUL, because strings such as
    // '\0b' hold one and would otherwise compare as empty.
    out.push_back(std::to_string(scanner.token) + " " + std::to_string(scanner.token_start) + " " + std::to_string(scanner.token_end) +
                  " " + std::to_string(scanner.last_token_end) + " " + std::to_string(scanner.line_break_before_token()) + " " +
                  std::string(scanner.text.c_str(), static_cast<std::size_t>(scanner.text.get_length())));
    if (scanner.token == TK_EOF) break;
    scanner.next_token();
  }
  return out;
}

// A scanner over a shared text reads its tokens from the text's list; it and its sub-scanners must
// see what scanners reading the characters see, over every range of the text.
TEST(ScriptScanner, TheTokenListReadsAsTheCharactersDo) {
  const char* const texts[] = {
      "var a = 1; // note\nb += 'x\\'y' + \"q\";",
      "if (a >>>= 2) { x = 0x1F + 1e+5 + 1.5e-3; }",
      "/* open",
      "s = 'unterminated",
      "f(a,\r\n  b) /* c */ - -c-- \t",
      "a=>b // end",
      "s = '\\0b' + \"\\x00\";",
      "\xc3\xa9t\xc3\xa9 = '\\u00e9' ;",
      "",
      "  ",
  };
  for (const char* text : texts) {
    // Built from a string, this scanner reads characters and has no shared text, so it serves as
    // the reference for the one built from a script_source.
    script_scanner characters{string(text)};
    script_scanner tokens(std::make_shared<const script_source>(string(text)));
    EXPECT_EQ(characters.shared_text(), nullptr);
    ASSERT_NE(tokens.shared_text(), nullptr) << text;
    EXPECT_EQ(seen(characters), seen(tokens)) << text;
    const int32 length = characters.range_end;
    // Tries each start with each end from there on, the empty range included. For the text of two
    // spaces that is 3 + 2 + 1 = 6 ranges. Many cut a token in half, where the list of whole
    // tokens does not fit.
    for (int32 start = 0; start <= length; ++start) {
      for (int32 end = start; end <= length; ++end) {
        script_scanner by_characters(&characters, start, end);
        script_scanner by_tokens(&tokens, start, end);
        ASSERT_EQ(seen(by_characters), seen(by_tokens)) << text << " [" << start << ", " << end << ")";
        // Reading to the end moved both scanners, so a second pass checks that rewind restores the
        // same state in either kind.
        by_tokens.rewind();
        by_characters.rewind();
        ASSERT_EQ(seen(by_characters), seen(by_tokens)) << text << " rewound [" << start << ", " << end << ")";
      }
    }
  }
  // A range that starts and ends at tokens reads from the list; one that starts inside a text does not.
  script_scanner tokens(std::make_shared<const script_source>(string("a = 'b c';")));
  // Offsets 4 to 9 hold exactly the literal 'b c', quotes included. The range below starts at 6,
  // the space within it, where the listed token does not begin.
  EXPECT_NE(script_scanner(&tokens, 4, 9).shared_text(), nullptr);
  EXPECT_EQ(script_scanner(&tokens, 6, 10).shared_text(), nullptr);
  // A text too long for a list of its tokens is read by its characters.
  const std::string long_text(static_cast<std::size_t>(script_source::max_listed_length) + 1, ';');
  script_scanner long_scanner(std::make_shared<const script_source>(string(long_text.c_str())));
  EXPECT_EQ(long_scanner.shared_text(), nullptr);
  EXPECT_EQ(long_scanner.token, ';');
}

TEST(ScriptScanner, TextHelpers) {
  EXPECT_TRUE(is_identifier_text("a1_"));
  EXPECT_FALSE(is_identifier_text("1a"));
  EXPECT_FALSE(is_identifier_text(""));
  // An empty text passes is_word_text and is_digit_text but not is_identifier_text or
  // is_digit_string, so the helpers are not interchangeable for names that may be empty.
  EXPECT_TRUE(is_word_text(string()));
  EXPECT_TRUE(is_digit_text(string()));
  EXPECT_FALSE(is_digit_string(""));
  EXPECT_TRUE(is_digit_string("042"));
  string text("a.b.c");
  // The replacement contains the character searched for. The result has two dots at each place, so
  // inserted dots are not replaced again.
  replace_char(text, '.', "..");
  EXPECT_STREQ(text.c_str(), "a..b..c");
}

}  // namespace
