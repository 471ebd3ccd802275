// Cursor primitives: acceptance, cursor positions, error texts and the no-throw fallbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "object_model/memory/allocation.h"
#include "parse_error.h"
#include "text/parse/lexer.h"
#include "text/string.h"

namespace {

// Exercises the lexer's cursor functions, each of which takes a pointer by reference and moves it
// over what it accepts. The tests look at the value returned, the final cursor position and the
// error message. Many run the same input twice: first with errors raised and caught by
// parse_error_of, then under an avoid_parsing_exception guard, where the fallback value and cursor
// are checked instead. The guard lasts until its scope ends, so its place among the checks
// matters.
std::string lexer_str(const string& v) { return std::string(v.c_str(), static_cast<size_t>(v.get_length())); }

const char* end_of(const char* t) { return t + std::strlen(t); }

TEST(lexer, consume_spaces_bounded) {
  // Five one-byte spaces fill indexes 0 to 4, the em space 5 to 7, and 'x' is at 8. An end of t +
  // 6 therefore cuts the em space after its first byte, and the cursor stops at 5.
  const char* t = " \t\r\n\f\xe2\x80\x83x";  // ends with an em space (Zs)
  const char* p = t;
  str::consume_spaces(p, end_of(t));
  EXPECT_EQ(*p, 'x');
  p = t;
  str::consume_spaces(p, t + 2);  // the end stops it quietly
  EXPECT_EQ(p, t + 2);
  // A character cut by end: premature end, and the cursor stays before it.
  EXPECT_EQ(parse_error_of([&] {
              p = t;
              str::consume_spaces(p, t + 6);
            }),
            "premature end");
  {
    // The inner block confines the guard.
    avoid_parsing_exception guard;
    p = t;
    str::consume_spaces(p, t + 6);
    EXPECT_EQ(p, t + 5);
  }
  const char* v = "\x0bx";  // the vertical tab is not white space
  p = v;
  str::consume_spaces(p, end_of(v));
  EXPECT_EQ(p, v);
}

TEST(lexer, consume_spaces_with_a_minimum) {
  const char* t = "  x";
  const char* p = t;
  str::consume_spaces(p, 2);
  EXPECT_EQ(p, t + 2);
  p = t;
  EXPECT_EQ(parse_error_of([&] { str::consume_spaces(p, 3); }), "Space is required");
  avoid_parsing_exception guard;
  p = t;
  // Too few spaces still moves the cursor over the two that are there; it is not put back to the
  // start.
  str::consume_spaces(p, 3);
  EXPECT_EQ(p, t + 2);
}

TEST(lexer, consume_expected_characters_and_texts) {
  const char* t = "[x";
  const char* p = t;
  EXPECT_EQ(parse_error_of([&] { str::consume(p, '{'); }), "Name does not match expected");
  p = "abd";
  EXPECT_EQ(parse_error_of([&] { str::consume(p, "abc"); }), "Name does not match expected");
  avoid_parsing_exception guard;
  p = t;
  str::consume(p, '{');
  EXPECT_EQ(p, t + 1);  // the cursor moves one byte all the same
  const char* u = "abd!";
  p = u;
  // On a mismatch the cursor still moves by the length of the expected text, three bytes, and
  // lands on '!'.
  str::consume(p, "abc");
  EXPECT_EQ(p, u + 3);
  // Never past the terminator, whatever the expected text.
  const char* short_text = "ab";
  p = short_text;
  str::consume(p, "abcdef");
  EXPECT_EQ(p, short_text + 2);
  p = short_text + 2;
  str::consume(p, '}');
  EXPECT_EQ(p, short_text + 2);
  p = u;
  str::consume(p, "");
  EXPECT_EQ(p, u);
  EXPECT_TRUE(str::begins_consume(p, "ab"));
  EXPECT_EQ(p, u + 2);
  // Unlike consume, a mismatch here leaves the cursor where it was.
  EXPECT_FALSE(str::begins_consume(p, "x"));
  EXPECT_EQ(p, u + 2);
}

TEST(lexer, nc_names) {
  const char* t = "ab-c_d9 x";
  const char* p = t;
  EXPECT_EQ(lexer_str(str::consume_nc_name(p)), "ab-c_d9");
  EXPECT_EQ(*p, ' ');
  const char* u = "\xc3\xa9t\xc3\xa9=1";
  p = u;
  EXPECT_EQ(lexer_str(str::consume_nc_name(p)), "\xc3\xa9t\xc3\xa9");
  p = "9ab";
  EXPECT_EQ(parse_error_of([&] { str::consume_nc_name(p); }), "NCName required here");
  avoid_parsing_exception guard;
  // A digit may appear later in a name, as in "ab-c_d9", but not first, so nothing is consumed.
  const char* v = "9ab";
  p = v;
  EXPECT_EQ(lexer_str(str::consume_nc_name(p)), "");
  EXPECT_EQ(p, v);
}

TEST(lexer, quoted_values) {
  // The used field counts bytes with both quotes: the accented letter takes two, so that case uses
  // 4.
  struct {
    const char* text;
    const char* value;
    int used;
  } cases[] = {
      {"'abc' x", "abc", 5},
      {"\"abc\"", "abc", 5},
      {"\"a'b\"", "a'b", 5},
      {"\"a\\\"b", "a\\", 4},  // no escapes: the backslash is kept and the quote closes
      {"'\xc3\xa9'", "\xc3\xa9", 4},
  };
  // The unbounded, bounded and skipping forms run on the same texts and must agree, each starting
  // from a cursor set back to the beginning.
  for (const auto& c : cases) {
    const char* p = c.text;
    EXPECT_EQ(lexer_str(str::consume_quoted_value(p)), c.value) << c.text;
    EXPECT_EQ(p - c.text, c.used) << c.text;
    p = c.text;
    EXPECT_EQ(lexer_str(str::consume_quoted_value(p, end_of(c.text))), c.value) << c.text;
    p = c.text;
    str::skip_quoted_value(p, end_of(c.text));
    EXPECT_EQ(p - c.text, c.used) << c.text;
  }
  const char* p = "\\abc";
  EXPECT_EQ(parse_error_of([&] { str::consume_quoted_value(p); }), "Quote character is required here");
  const char* open = "\"abc";
  p = open;
  EXPECT_EQ(parse_error_of([&] { str::consume_quoted_value(p); }), "Quote character is required here, premature end");
  const char* bounded = "'abc'";
  p = bounded;
  // The text is five bytes long, so an end of 4 hides the closing quote although it is there in
  // memory.
  EXPECT_EQ(parse_error_of([&] { str::consume_quoted_value(p, bounded + 4); }),
            "Quote character is required here, premature end");
  avoid_parsing_exception guard;
  p = open;
  // An unclosed quote gives an empty value and leaves the cursor on the opening quote, so the text
  // can be read again in another way.
  EXPECT_EQ(lexer_str(str::consume_quoted_value(p)), "");
  EXPECT_EQ(p, open);
  p = bounded;
  str::skip_quoted_value(p, bounded + 4);
  EXPECT_EQ(p, bounded);
}

TEST(lexer, quoted_value_into_a_buffer) {
  char own[1024];
  // With its terminator a value of 1023 bytes exactly fills the 1024-byte array; one more byte no
  // longer fits.
  for (const size_t length : {size_t{1023}, size_t{1024}}) {
    const std::string text = "'" + std::string(length, 'k') + "'";
    const char* p = text.c_str();
    // Both buffer and size are changed by the call: they go in as the array and its capacity and
    // come out as the place and length of the value. They must be set anew in each round.
    char* buffer = own;
    int size = sizeof own;
    str::consume_quoted_value(p, p + text.size(), buffer, size);
    EXPECT_EQ(size, static_cast<int>(length));
    EXPECT_EQ(std::string(buffer), std::string(length, 'k'));
    // The terminator of a 1024-byte value does not fit: a block of the framework allocator.
    EXPECT_EQ(buffer != own, length == 1024);
    // A replaced buffer belongs to the caller, while the local array must never be passed to
    // memory_free.
    if (buffer != own) memory_free(buffer);
  }
}

TEST(lexer, quoted_value_with_escapes) {
  const char* t = "'it\\'s \\\\ \\x'z";
  const char* p = t;
  EXPECT_EQ(lexer_str(str::consume_quoted_value_escaped(p)), "it's \\ x");
  EXPECT_EQ(*p, 'z');
  // The last quote is escaped, so nothing closes the value.
  const char* open = "'ab\\'";
  p = open;
  EXPECT_EQ(parse_error_of([&] { str::consume_quoted_value_escaped(p); }),
            "Quote character is required here, premature end");
  avoid_parsing_exception guard;
  // The cursor is not reset after the raised error, so this also depends on the failing call
  // having left it at the opening quote.
  EXPECT_EQ(lexer_str(str::consume_quoted_value_escaped(p)), "");
  EXPECT_EQ(p, open);
}

std::string json(const char* text) {
  const char* p = text;
  const string v = str::consume_json_string(p, end_of(text));
  // skip_json_string accepts what consume accepts and stops at the same place
  const char* q = text;
  str::skip_json_string(q, end_of(text));
  EXPECT_EQ(p, q) << text;
  return lexer_str(v);
}

TEST(lexer, json_strings) {
  EXPECT_EQ(json(R"("a\nb")"), "a\nb");
  EXPECT_EQ(json(R"("\b")"), "\b");
  EXPECT_EQ(json(R"("x\b\f\r\t\"\\\/y")"), "x\b\f\r\t\"\\/y");
  EXPECT_EQ(json(R"('it\'s')"), "it's");
  EXPECT_EQ(json(R"("\u00e9\u20AC")"), "\xc3\xa9\xe2\x82\xac");
  // The two units join into one character: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four bytes in
  // UTF-8.
  EXPECT_EQ(json(R"("\uD83D\uDE00")"), "\xf0\x9f\x98\x80");
  // An upper-case U is accepted before the low unit.
  EXPECT_EQ(json(R"("\uD83D\UDE00")"), "\xf0\x9f\x98\x80");
  // a lone low unit has no UTF-8 form: the replacement character
  EXPECT_EQ(json(R"("\uDE00")"), "\xef\xbf\xbd");
  const char* t = R"("abc" tail)";
  const char* p = t;
  str::consume_json_string(p, end_of(t));
  EXPECT_EQ(std::string(p), " tail");
}

TEST(lexer, json_string_errors) {
  struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"(abc")", "Quote character is required here, premature end"},
      {R"("abc)", "Quote character is required here, premature end"},
      {R"("ab\)", "Quote character is required here, premature end"},
      {R"("\uD83Dx")", "expect back slash here (for low surrogate)"},
      {R"("\uD83D\n")", "expect 'u' character here (for low surrogate)"},
      {R"("\uD83D\u0041")", "expect low surrogate"},
      {R"("\u12G4")", "hexadecimal digit expect expected here"},
      {R"("\u12)", "hexadecimal digit expected, premature end"},
  };
  for (const auto& c : cases) {
    const char* p = c.text;
    EXPECT_EQ(parse_error_of([&] { str::consume_json_string(p, end_of(c.text)); }), c.message) << c.text;
  }
  const char* bad = R"("\u12G4")";
  const char* p = bad;
  // Skipping reports the same bad digit with a message of its own, so the two functions cannot
  // share the table above.
  EXPECT_EQ(parse_error_of([&] { str::skip_json_string(p, end_of(bad)); }), "16 bit unicode expect here");

  // Needed by the json calls at the end as well, which would otherwise raise the surrogate errors
  // listed in the table.
  avoid_parsing_exception guard;
  for (const auto& c : cases) {
    const char* q = c.text;
    // Only a premature end gives up the whole value and restores the cursor; the other errors have
    // different fallbacks.
    if (std::string(c.message).find("premature") != std::string::npos) {
      EXPECT_EQ(lexer_str(str::consume_json_string(q, end_of(c.text))), "") << c.text;
      EXPECT_EQ(q, c.text) << c.text;
    }
  }
  // A high unit without its low unit becomes U+FFFD; what follows is read as usual.
  EXPECT_EQ(json(R"("\uD83Dx")"), "\xef\xbf\xbdx");
  // The unit 0x0041 is no low surrogate, yet it is not lost: it follows the replacement character
  // as "A". The expected literal is split because the A would otherwise be read as another digit
  // of the \xbd escape.
  EXPECT_EQ(json(R"("\uD83D\u0041")"), "\xef\xbf\xbd"
                                        "A");
}

TEST(lexer, hex_digits) {
  const char* t = "00e9z";
  const char* p = t;
  EXPECT_EQ(str::consume_hex4(p, end_of(t)), 0xE9);
  EXPECT_EQ(*p, 'z');
  const char* bad = "00g9";
  p = bad;
  EXPECT_EQ(parse_error_of([&] { str::consume_hex4(p, end_of(bad)); }), "hexadecimal digit expect expected here");
  // The cursor stays on the refused digit even when the error is raised.
  EXPECT_EQ(*p, 'g');
  const char* cut = "00e9";
  p = cut;
  EXPECT_EQ(parse_error_of([&] { str::consume_hex4(p, cut + 3); }), "hexadecimal digit expected, premature end");
  p = "xyz";
  EXPECT_EQ(parse_error_of([&] { str::consume_hex(p); }), "no hex consumed");
  const char* run = "1aF9g";
  p = run;
  // Returns the digits as written, not their value, so the mixed case is kept.
  EXPECT_EQ(lexer_str(str::consume_hex(p)), "1aF9");
  EXPECT_EQ(*p, 'g');
  avoid_parsing_exception guard;
  p = bad;
  // The fallback 0xFFFF is also what the digits "ffff" stand for, so the value alone does not tell
  // a caller that reading failed.
  EXPECT_EQ(str::consume_hex4(p, end_of(bad)), 0xFFFF);
  EXPECT_EQ(p, bad + 2);
}

TEST(lexer, naturals) {
  const char* t = "12x";
  const char* p = t;
  EXPECT_EQ(str::consume_natural(p), 12u);
  EXPECT_EQ(*p, 'x');
  p = t;
  // The maximum comes before the minimum in the arguments: 12 is above 10.
  EXPECT_EQ(parse_error_of([&] { str::consume_natural(p, 10, 1); }), "natural greater than MAX");
  p = "0";
  EXPECT_EQ(parse_error_of([&] { str::consume_natural(p, 10, 1); }), "natural less than MIN");
  p = "x";
  EXPECT_EQ(parse_error_of([&] { str::consume_natural(p, 10, 1); }), "empty natural found");
  // A maximum below the minimum is a mistake of the caller, not of the text, so it has its own
  // exception type.
  EXPECT_THROW(str::consume_natural(p, 1, 10), invalid_argument_exception);
  {
    avoid_parsing_exception guard;
    EXPECT_THROW(str::consume_natural(p, 1, 10), invalid_argument_exception);  // always thrown
    p = t;
    // Under the guard a number out of range is returned unchanged and its digits are consumed; it
    // is not clamped to 10.
    EXPECT_EQ(str::consume_natural(p, 10, 1), 12u);
    EXPECT_EQ(*p, 'x');
    const char* x = "x";
    p = x;
    // Without a digit the result is the lower bound, and the cursor does not move.
    EXPECT_EQ(str::consume_natural(p, 10, 1), 1u);
    EXPECT_EQ(p, x);
    p = "5";
    EXPECT_EQ(str::consume_natural(p, 5, 5), 5u);
  }
  // Values of 2^32 and more are kept whole, and a run past 64 bits cannot wrap under a bound.
  p = "4294967296";
  // Cut to 32 bits this value would be 0 and pass the bounds 0 to 100.
  EXPECT_EQ(parse_error_of([&] { str::consume_natural(p, 100, 0); }), "natural greater than MAX");
  p = "4294967296";
  EXPECT_EQ(str::consume_natural(p), 4294967296u);
  p = "18446744073709551616";  // 2^64
  // In 64-bit arithmetic this one would wrap to 0, so the overflow has to be noticed while the
  // digits are read.
  EXPECT_EQ(parse_error_of([&] { str::consume_natural(p, 100, 0); }), "natural greater than MAX");
  // Other decimal digits that the scan takes are converted by their value.
  p = "\xd9\xa1\xd9\xa2";  // Arabic-Indic 1 2
  EXPECT_EQ(str::consume_natural(p), 12u);
}

TEST(lexer, the_marker_belongs_to_one_thread) {
  avoid_parsing_exception guard;
  std::string other;
  // Joined at once, so the guard is alive for the thread's whole run and other is complete before
  // it is read.
  std::thread([&] {
    const char* p = "x";
    other = parse_error_of([&] { str::consume(p, 'y'); });
  }).join();
  EXPECT_EQ(other, "Name does not match expected");
}

}  // namespace
