// UTF-8 stepping, decoding, encoding and UTF-8 <-> UTF-16 conversions, checked against iconv.
#include "text/unicode/utf8.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <optional>
#include <string>

#include "object_model/exception/exception.h"
#include "text/string.h"

namespace {

using bytes = std::string;

// What iconv makes of the input; nullopt when it rejects it.
std::optional<std::u16string> iconv_to_utf16(const bytes& in) {
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  // A UTF-8 byte never gives more than one UTF-16 unit, so this is ample and iconv cannot fail for
  // lack of room.
  std::u16string out(in.size() * 2 + 4, u'\0');
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = reinterpret_cast<char*>(out.data());
  size_t dst_left = out.size() * 2;
  const size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  // iconv also returns -1 when the input ends inside a character, so cut text counts as rejected
  // as well.
  if (r == static_cast<size_t>(-1)) return std::nullopt;
  // dst_left is in bytes while the string is sized in units, hence the division by two.
  out.resize((out.size() * 2 - dst_left) / 2);
  return out;
}

// The reference for the other direction. A unit needs at most three bytes, and a pair needs four
// for its two units, so four per unit is enough.
std::optional<bytes> iconv_to_utf8(const std::u16string& in) {
  iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
  bytes out(in.size() * 4 + 4, '\0');
  // iconv takes a non-const pointer but does not change the input, which makes the const_cast
  // acceptable.
  char* src = reinterpret_cast<char*>(const_cast<char16_t*>(in.data()));
  size_t src_left = in.size() * 2;
  char* dst = out.data();
  size_t dst_left = out.size();
  const size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return std::nullopt;
  out.resize(out.size() - dst_left);
  return out;
}

// Decodes through the terminating form and checks it against the measuring function. The buffer is
// filled with 0x7777 first, so a zero at out[n] proves that the decoder wrote the terminator
// itself. One unit per byte plus the terminator is the most it can need.
std::u16string decode(const bytes& in) {
  std::u16string out(in.size() + 1, u'\x7777');
  const strsize n = str::decode_utf8_n(in.data(), out.data(), static_cast<int>(in.size()));
  EXPECT_EQ(out[n], 0);
  EXPECT_EQ(n, str::utf16_length_of_utf8(in.data(), static_cast<strsize>(in.size())));
  out.resize(n);
  return out;
}

// The mirror of decode: the 'x' filling exposes a missing terminator, and the written length must
// equal the measured one.
bytes encode(const std::u16string& in) {
  bytes out(in.size() * 4 + 1, 'x');
  const strsize n = str::utf8_encode_units(out.data(), in.data(), static_cast<strsize>(in.size()));
  EXPECT_EQ(out[n], 0);
  EXPECT_EQ(n, str::utf8_length_of_units(in.data(), static_cast<strsize>(in.size())));
  out.resize(n);
  return out;
}

// Runs the system form in its two steps: a null buffer of size 0 asks for the length, then a
// buffer of exactly that size must be filled. This form adds no terminator to counted input, so
// need is the whole size.
std::u16string system_to_utf16(const bytes& in) {
  const auto count = static_cast<strsize>(in.size());
  const strsize need = str::utf8_to_utf16_system(in.data(), count, nullptr, 0);
  std::u16string out(need, u'\0');
  EXPECT_EQ(str::utf8_to_utf16_system(in.data(), count, out.data(), need), need);
  // With need equal to 1 the shortened size would be 0, which asks for the length again instead of
  // failing, so that case is skipped.
  if (need > 1) {
    EXPECT_EQ(str::utf8_to_utf16_system(in.data(), count, out.data(), need - 1), 0) << "too small";
  }
  return out;
}

// The samples sit on the edges where the encoded length changes and on both sides of the surrogate
// gap, where a wrong comparison in a decoder would show.
const bytes valid_texts[] = {
    "plain ascii",
    "\x7F",
    "caf\xC3\xA9",                        // U+00E9
    "\xDF\xBF",                           // U+07FF, largest two-byte
    "\xE0\xA0\x80",                       // U+0800, smallest three-byte
    "\xE2\x82\xAC",                       // euro sign
    "\xED\x9F\xBF",                       // U+D7FF, just below the surrogates
    "\xEE\x80\x80",                       // U+E000, just above them
    "\xEF\xBF\xBD\xEF\xBF\xBF",           // U+FFFD U+FFFF
    "\xF0\x90\x80\x80",                   // U+10000
    "a\xF0\x9F\x98\x80z",                 // U+1F600 between letters
    "\xF4\x8F\xBF\xBF",                   // U+10FFFF
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",  // CJK
};

TEST(Utf8Conversion, ValidTextMatchesIconvBothWays) {
  for (const bytes& text : valid_texts) {
    SCOPED_TRACE(text);
    const auto expected = iconv_to_utf16(text);
    // Guards the sample itself: if iconv refused it, there would be nothing to compare with.
    ASSERT_TRUE(expected);
    EXPECT_TRUE(str::is_valid_utf8(text.data(), static_cast<strsize>(text.size())));
    EXPECT_EQ(decode(text), *expected);
    EXPECT_EQ(system_to_utf16(text), *expected);
    // Back to UTF-8: surrogate pairs give one four-byte sequence, never CESU-8.
    EXPECT_EQ(iconv_to_utf8(*expected), text);
    EXPECT_EQ(encode(*expected), text);
    // The buffer is larger than needed, so only the first n bytes are compared.
    bytes out(expected->size() * 4, '\0');
    const strsize n = str::utf16_to_utf8_system(expected->data(), static_cast<strsize>(expected->size()),
                                                out.data(), static_cast<strsize>(out.size()));
    EXPECT_EQ(out.substr(0, n), text);
  }
}

// Ill-formed input: iconv rejects it; the conversions replace each maximal ill-formed prefix
// by one U+FFFD and keep everything else.
TEST(Utf8Conversion, IllFormedInputBecomesReplacementCharacters) {
  // How many replacements appear depends on whether a byte could continue the sequence. After
  // 0xE2, 0x82 is a legal second byte, so the cut pair is one prefix and gives one U+FFFD. After
  // 0xE0, 0x80 is not legal, so 0xE0 fails alone and each later continuation byte fails by itself,
  // giving three.
  const struct {
    bytes in;
    std::u16string out;
  } cases[] = {
      {"\xC0\xAF", u"\xFFFD\xFFFD"},                 // overlong "/" never decodes to "/"
      {"\xE0\x80\xAF", u"\xFFFD\xFFFD\xFFFD"},       // overlong three-byte "/"
      {"\xF0\x80\x80\xAF", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"\xC1\xBF", u"\xFFFD\xFFFD"},
      {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},       // an encoded surrogate (CESU-8 half)
      {"\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},  // above U+10FFFF
      {"\xF5\x80", u"\xFFFD\xFFFD"},
      {"\xF8\x88\x80\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"a\x80z", u"a\xFFFDz"},                       // stray continuation byte
      {"\xE2\x82", u"\xFFFD"},                       // cut at the end: one replacement
      {"\xE2\x82z", u"\xFFFDz"},
      {"\xC3", u"\xFFFD"},
      {"\xFF", u"\xFFFD"},
      // The Unicode standard's own example of maximal subparts.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       u"\x0061\xFFFD\xFFFD\xFFFD\x0062\xFFFD\x0063\xFFFD\xFFFD\x0064"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // Confirms that every row really is ill-formed, independently of the code being tested.
    EXPECT_FALSE(iconv_to_utf16(c.in));
    EXPECT_FALSE(str::is_valid_utf8(c.in.data(), static_cast<strsize>(c.in.size())));
    EXPECT_EQ(decode(c.in), c.out);
    EXPECT_EQ(system_to_utf16(c.in), c.out);
  }
}

TEST(Utf8Conversion, LoneSurrogatesEncodeAsReplacementCharacter) {
  // Each surrogate without a partner becomes its own U+FFFD, so a reversed pair gives two. iconv
  // refuses such text, so the expected bytes are written out by hand.
  const struct {
    std::u16string in;
    bytes out;
  } cases[] = {
      {u"a\xD83Dz", "a\xEF\xBF\xBDz"},          // high without low
      {u"\xDE00", "\xEF\xBF\xBD"},               // low alone
      {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // reversed pair
      {u"\xD83D", "\xEF\xBF\xBD"},               // high at the end
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(iconv_to_utf8(c.in));
    EXPECT_EQ(encode(c.in), c.out);
  }
  // A pair split by the unit count is not joined across it.
  char out[16];
  const char16_t pair[] = u"\xD83D\xDE00";
  // With a count of 1 only the high half is visible, and its replacement takes three bytes.
  EXPECT_EQ(str::utf8_encode_units(out, pair, 1), 3);
  EXPECT_STREQ(out, "\xEF\xBF\xBD");
}

TEST(Utf8Conversion, SystemFormsCountTheTerminatorWhenNulTerminated) {
  EXPECT_EQ(str::utf8_to_utf16_system("ab", -1, nullptr, 0), 3);
  char16_t w[3];
  ASSERT_EQ(str::utf8_to_utf16_system("ab", -1, w, 3), 3);
  // The length is passed explicitly because the literal contains a zero, at which a plain
  // constructor would stop.
  EXPECT_EQ(std::u16string(w, 3), std::u16string(u"ab\0", 3));
  // Two bytes for U+00E9 and one for the terminator.
  EXPECT_EQ(str::utf16_to_utf8_system(u"\xE9", -1, nullptr, 0), 3);
  // Embedded NULs inside a counted input are characters.
  EXPECT_EQ(str::utf8_to_utf16_system("a\0b", 3, nullptr, 0), 3);
  EXPECT_EQ(str::utf8_to_utf16_system("", 0, nullptr, 0), 0);
  // Null input gives 0, even with a count that asks for the terminator.
  EXPECT_EQ(str::utf8_to_utf16_system(nullptr, -1, nullptr, 0), 0);
}

TEST(Utf8Encoding, UnitsAllKeepsNulUnitsAndTextStopsAtThem) {
  const char16_t units[] = {u'a', 0, u'b'};
  char out[8];
  EXPECT_EQ(str::utf8_encode_units_all(out, units, 3), 3);
  // Four bytes are compared, the three written and the terminator. memcmp is needed since a string
  // comparison would end at the inner zero.
  EXPECT_EQ(std::memcmp(out, "a\0b\0", 4), 0);
  // This form treats the zero unit as the end, so only the first letter is written.
  EXPECT_EQ(str::utf8_encode_units(out, units, 3), 1);
  EXPECT_EQ(str::utf8_encode_text(out, u"\x20AC"), 3);
  EXPECT_EQ(str::utf8_length_of_text(u"\xD83D\xDE00"), 4);
  // Null is answered differently by the two functions: -1 when measuring, 0 when encoding.
  EXPECT_EQ(str::utf8_length_of_text(nullptr), -1);
  EXPECT_EQ(str::utf8_encode_text(out, nullptr), 0);
}

TEST(Utf8Encoding, CodePoints) {
  char out[8] = {};
  // A value above U+10FFFF gives 0 bytes instead of a replacement character, whereas the surrogate
  // value below is replaced.
  EXPECT_EQ(str::utf8_encode_code_point(out, 0x110000), 0);
  EXPECT_EQ(str::utf8_encode_code_point(out, 0x1F600), 4);
  EXPECT_EQ(bytes(out, 4), "\xF0\x9F\x98\x80");
  EXPECT_EQ(str::utf8_encode_code_point(out, 0x41), 1);
  // The multi form covers only characters of two or more bytes; 0 tells the caller that a one-byte
  // character is still to be handled.
  EXPECT_EQ(str::utf8_encode_code_point_multi(out, 0x41), 0);
  EXPECT_EQ(str::utf8_encode_code_point_multi(out, 0xE9), 2);
  EXPECT_EQ(str::utf8_encode_code_point(out, 0xD800), 3);  // no lone surrogate is ever written
  EXPECT_EQ(bytes(out, 3), "\xEF\xBF\xBD");
}

TEST(Utf8Decoding, UncheckedDecoderFollowsTheLeadByte) {
  int used = 0;
  // The lead byte gives the upper bits and the next byte the lower six: 0x03 << 6 is 0xC0, and
  // adding 0x29 gives 0xE9.
  EXPECT_EQ(str::utf8_decode_unchecked("\xC3\xA9", &used), 0xE9);
  EXPECT_EQ(used, 2);
  EXPECT_EQ(str::utf8_decode_unchecked("\xF0\x9F\x98\x80", &used), 0x1F600);
  EXPECT_EQ(used, 4);
  // The terminator arrives where the third byte should be, which is reported as -1.
  EXPECT_EQ(str::utf8_decode_unchecked("\xE2\x82", &used), -1);
  // A stray continuation byte comes back as its own value with one byte used, so a caller can
  // still move on.
  EXPECT_EQ(str::utf8_decode_unchecked("\x80", &used), 0x80);
  EXPECT_EQ(used, 1);
}

TEST(Utf8Stepping, LeadTableAndCounting) {
  // The table gives the number of bytes that follow a lead byte, with -1 for the terminator. It
  // says nothing about validity: 0xC0 promises one more byte although decoding rejects it, and
  // 0xF8 to 0xFF have the longer counts of four and five.
  EXPECT_EQ(str::utf8_trailing_bytes[0], -1);
  EXPECT_EQ(str::utf8_trailing_bytes[0x80], 0);
  EXPECT_EQ(str::utf8_trailing_bytes[0xBF], 0);
  EXPECT_EQ(str::utf8_trailing_bytes[0xC0], 1);
  EXPECT_EQ(str::utf8_trailing_bytes[0xEF], 2);
  EXPECT_EQ(str::utf8_trailing_bytes[0xF7], 3);
  EXPECT_EQ(str::utf8_trailing_bytes[0xFB], 4);
  EXPECT_EQ(str::utf8_trailing_bytes[0xFF], 5);

  EXPECT_EQ(str::utf8_count("a\xC3\xA9\xE2\x82\xAC"), 3);
  EXPECT_EQ(str::utf8_count("ab\xE2\x82"), 2);  // the cut last character is left out
  EXPECT_EQ(str::utf8_count(nullptr), -1);
  EXPECT_EQ(str::utf8_count_n("abcdef", 4), 4);
  EXPECT_EQ(str::utf8_count("\x80\x80"), 2);  // stray continuation bytes count one each

  const char* t = "a\xC3\xA9";
  EXPECT_EQ(str::utf8_next(t), t + 1);
  EXPECT_EQ(str::utf8_next(t + 1), t + 3);
  // Null means there is no further character, both at the terminator and before a character cut by
  // it.
  EXPECT_EQ(str::utf8_next(t + 3), nullptr);
  EXPECT_EQ(str::utf8_next("\xE2\x82"), nullptr);
}

TEST(Utf8Stepping, Previous) {
  // Offsets: the letter is at 0, U+00E9 at 1-2, U+1F600 at 3-6, the z at 7 and the stray byte at
  // 8.
  const char* t = "a\xC3\xA9\xF0\x9F\x98\x80z\x80";
  EXPECT_EQ(str::utf8_prev(t, t), nullptr);
  EXPECT_EQ(str::utf8_prev(t, t + 1), t);
  EXPECT_EQ(str::utf8_prev(t, t + 3), t + 1);
  EXPECT_EQ(str::utf8_prev(t, t + 7), t + 3);
  EXPECT_EQ(str::utf8_prev(t, t + 8), t + 7);
  // Right after a lone continuation byte: the byte before the position.
  EXPECT_EQ(str::utf8_prev(t, t + 9), t + 8);
  // Never looks before the start.
  EXPECT_EQ(str::utf8_prev(t + 4, t + 7), t + 6);

  str::utf8_char c;
  EXPECT_EQ(str::utf8_prev_char(t, t + 7, c), t + 3);
  EXPECT_EQ(c.length, 4);
  EXPECT_STREQ(c.bytes, "\xF0\x9F\x98\x80");
  EXPECT_EQ(str::utf8_prev_char(t, t, c), nullptr);
  // A length of 255 marks that no character was stored, which keeps it apart from real lengths.
  EXPECT_EQ(c.length, 255);
}

TEST(Utf8Surrogates, RoundTrip) {
  char16_t u[2];
  // 0x1F600 - 0x10000 is 0xF600. Its upper ten bits, 0x3D, go onto 0xD800 and its lower ten,
  // 0x200, onto 0xDC00.
  str::to_surrogates(0x1F600, u);
  EXPECT_EQ(u[0], 0xD83D);
  EXPECT_EQ(u[1], 0xDE00);
  EXPECT_EQ(str::from_surrogates(u[0], u[1]), 0x1F600u);
}

}  // namespace

namespace {

TEST(Utf8Stepping, ThrowingStepsAndCharactersAtOffsets) {
  int counter = 0;
  const char* t = "a\xC3\xA9";
  // The counter grows by the bytes stepped over, here two for one character.
  EXPECT_EQ(str::utf8_step_or_throw(t + 1, counter), t + 3);
  EXPECT_EQ(counter, 2);
  // At the terminator the position stays put without an exception; only a cut character throws.
  EXPECT_EQ(str::utf8_step_or_throw(t + 3, counter), t + 3);
  EXPECT_THROW(str::utf8_step_or_throw("\xE2\x82", counter), invalid_character);
  char out[8] = {};
  int remaining = 8;
  EXPECT_EQ(str::utf8_copy_char(out, remaining, t + 1), t + 3);
  // The room left falls by the bytes copied: 8 - 2 = 6.
  EXPECT_EQ(remaining, 6);
  EXPECT_STREQ(out, "\xC3\xA9");

  const char* s = "x\xC3\xA9y";
  // The offset counts characters from the second argument, while the first marks the start of the
  // text. From s + 3, which is the y, an offset of -1 therefore lands on U+00E9.
  EXPECT_STREQ(str::utf8_char_at_offset(s, s, 1).c_str(), "\xC3\xA9");
  EXPECT_STREQ(str::utf8_char_at_offset(s, s + 3, -1).c_str(), "\xC3\xA9");
  EXPECT_STREQ(str::utf8_char_at_offset(s, s, 0).c_str(), "x");
  // Running past the end, or back before the start as in the next check, gives an empty string.
  EXPECT_STREQ(str::utf8_char_at_offset(s, s, 5).c_str(), "");
  EXPECT_STREQ(str::utf8_char_at_offset(s, s + 1, -2).c_str(), "");
  // Returns the character after the one at the offset: offset 1 is U+00E9, so the result is y.
  EXPECT_STREQ(str::utf8_next_char(s, s, 1).c_str(), "y");
}

}  // namespace
