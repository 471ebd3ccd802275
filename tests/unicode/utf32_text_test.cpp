// UTF-32 conversions, UTF-16 text routines, heap text blocks and number texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "object_model/exception/exception.h"
#include "text/string.h"
#include "text/unicode/text_block.h"
#include "text/unicode/utf32.h"
#include "text/unicode/wide_text.h"
#include "text/unicode/wstring.h"

namespace {

// Runs f and returns the message of the simple_exception it throws. Any other exception type
// passes through. The fixed text for a normal return matches none of the expected endings, so a
// missing throw fails the test.
template <typename F>
std::string thrown_by(F f) {
  try {
    f();
  } catch (const simple_exception& e) {
    return e.get_message_text();
  }
  return "nothing thrown";
}

TEST(Utf32, ToUtf16AndBack) {
  const uint32 values[] = {0x41, 0x1F600, 0};
  char16_t units[8];
  // One unit for U+0041 and two for U+1F600; no terminator is counted.
  EXPECT_EQ(str::utf32_to_utf16_len(values, 2), 3);
  ASSERT_EQ(str::utf32_to_utf16(units, values, 2), 3);
  EXPECT_EQ(std::u16string(units, 3), u"A\xD83D\xDE00");
  uint32 back[4];
  ASSERT_EQ(str::utf16_to_utf32(back, units, 3), 2);
  EXPECT_EQ(back[0], 0x41u);
  EXPECT_EQ(back[1], 0x1F600u);
  // A count of -1 reads up to the zero value.
  EXPECT_EQ(std::u16string(str::utf32_to_wide(values, -1).c_str()), u"A\xD83D\xDE00");

  const uint32 early_end[] = {0x41, 0, 0x42};
  // A zero ends the text even when the count reaches further, so 0x42 is not measured.
  EXPECT_EQ(str::utf32_to_utf16_len(early_end, 3), 1);

  const uint32 too_big[] = {0x110000, 0xD800};
  EXPECT_THAT(thrown_by([&] { str::utf32_to_utf16_len(too_big, 1); }),
              testing::EndsWith("utf32_to_utf16_len :: invalid code_point, do something ! "));
  // Measuring throws on a value above U+10FFFF, but converting replaces it and goes on.
  EXPECT_EQ(str::utf32_to_utf16(units, too_big, 2), 2);
  EXPECT_EQ(units[0], 0xFFFD);
  EXPECT_EQ(units[1], 0xFFFD);  // a surrogate value is never written as a lone surrogate
}

TEST(Utf32, LoneSurrogatesInUtf16Throw) {
  uint32 out[4];
  // A low surrogate with no high one before it cannot be paired.
  EXPECT_THAT(thrown_by([&] { str::utf16_to_utf32_len(u"\xDC00", -1); }), testing::EndsWith("utf16_to_utf32_len"));
  EXPECT_THAT(thrown_by([&] { str::utf16_to_utf32_len(u"a\xD83D\xDE00", 2); }),
              testing::EndsWith("utf16_to_utf32_len"));  // the pair is cut by the count
  // The conversion reports a bad pair with the same text as the length function.
  EXPECT_THAT(thrown_by([&] { str::utf16_to_utf32(out, u"\xD83Dz", -1); }), testing::EndsWith("utf16_to_utf32_len"));
  EXPECT_EQ(str::utf16_to_utf32_len(u"a\xD83D\xDE00", -1), 2);
}

TEST(Utf32, Utf8Forms) {
  const uint32 values[] = {0x41, 0xE9, 0x20AC, 0x1F600, 0x110000, 0x42};
  char out[16];
  // 1 + 2 + 3 + 4 bytes; the 0x42 after the bad value is not reached.
  EXPECT_EQ(str::utf32_to_utf8_len(values, 6), 10);  // stops at the value above U+10FFFF
  EXPECT_EQ(str::utf32_to_utf8(out, values, 6), 10);
  EXPECT_STREQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(str::utf32_to_utf8_len(nullptr, 1), -1);
  EXPECT_STREQ(str::from_code_point_at(&values[3]).c_str(), "\xF0\x9F\x98\x80");
  EXPECT_STREQ(str::from_code_point_at(&values[4]).c_str(), "");

  // The argument counts characters and the result bytes: 1 + 2 + 1 = 4. Asking for more characters
  // than there are stops at the terminator, as the next check shows.
  EXPECT_EQ(str::utf8_char_bytes("a\xC3\xA9z!", 3), 4);
  EXPECT_EQ(str::utf8_char_bytes("ab", 5), 2);
  uint32* array = str::utf8_to_utf32_array("a\xC3\xA9zq", 3);
  EXPECT_EQ(array[0], 0x61u);
  EXPECT_EQ(array[1], 0xE9u);
  EXPECT_EQ(array[2], 0x7Au);
  EXPECT_EQ(array[3], 0u);
  // Three values of four bytes each, plus four for the closing zero. The array is a heap text
  // block, so heap_capacity can read its size, and it goes back through utf32_array_free.
  EXPECT_EQ(str::heap_capacity(reinterpret_cast<const char*>(array)), 3 * 4 + 4);
  str::utf32_array_free(array);
  // A character cut by the byte count is not decoded from beyond it.
  uint32 v[4];
  // Only two of the three bytes may be read, so the cut character gives a single U+FFFD.
  EXPECT_EQ(str::utf8_to_utf32(2, v, "\xE2\x82\xAC"), 1);
  EXPECT_EQ(v[0], 0xFFFDu);

  uint32* wide = str::utf16_to_utf32_array(u"x\xD83D\xDE00", -1);
  EXPECT_EQ(wide[1], 0x1F600u);
  EXPECT_EQ(wide[2], 0u);
  str::utf32_array_free(wide);
  EXPECT_EQ(str::surrogate_pair_value(0xD83D, 0xDE00), 0x1F600u);
}

TEST(WideText, Routines) {
  char16_t b[80];
  EXPECT_EQ(std::u16string(wstr::itoa(255, b, 16)), u"ff");
  EXPECT_EQ(std::u16string(wstr::itoa(-5, b, 10)), u"-5");
  EXPECT_EQ(std::u16string(wstr::itoa(0, b, 10)), u"0");
  // The value is written as a subtraction because 2147483648 does not fit an int. Its magnitude
  // does not fit either, so simply negating it inside itoa would overflow.
  EXPECT_EQ(std::u16string(wstr::itoa(-2147483647 - 1, b, 10)), u"-2147483648");
  EXPECT_EQ(std::u16string(wstr::utoa(4294967295u, b, 16)), u"ffffffff");
  std::u16string(u"42").copy(b, 3);
  // std::u16string::copy writes no terminator, and zero_pad needs one to find the end.
  b[2] = 0;
  wstr::zero_pad(b, 5);
  EXPECT_EQ(std::u16string(b), u"00042");
  // Text already as long as the width is left alone, never shortened.
  wstr::zero_pad(b, 3);
  EXPECT_EQ(std::u16string(b), u"00042");
  wstr::cat(b, u"x");
  EXPECT_EQ(std::u16string(b), u"00042x");
  EXPECT_EQ(wstr::cat(b, nullptr), b);
  EXPECT_EQ(wstr::chr(b, u'4'), b + 3);
  EXPECT_EQ(wstr::chr(b, u'9'), nullptr);
  EXPECT_EQ(wstr::chr(nullptr, u'9'), nullptr);
  EXPECT_EQ(wstr::len(nullptr), 0);
  EXPECT_EQ(std::u16string(wstr::reverse(b)), u"x24000");
  EXPECT_TRUE(wstr::is_space('\r'));
  EXPECT_FALSE(wstr::is_space('\v'));
  EXPECT_TRUE(wstr::is_alnum('z'));
  // Only ASCII letters count here, unlike the table-based class tests: U+00E9 is a letter but is
  // refused.
  EXPECT_FALSE(wstr::is_alpha(0xE9));
}

TEST(TextBlocks, HeapBlocksAndCopies) {
  // The block is sized by the requested count, not by the shorter text: 5 + 1 = 6.
  char* left = str::heap_left("abc", 5);
  EXPECT_STREQ(left, "abc");
  EXPECT_EQ(str::heap_capacity(left), 6);
  str::heap_free(left);
  char* two = str::heap_left("abcdef", 2);
  EXPECT_STREQ(two, "ab");
  str::heap_free(two);
  char* dup = str::heap_dup("hello");
  EXPECT_STREQ(dup, "hello");
  EXPECT_EQ(str::heap_capacity(dup), 6);
  str::heap_free(dup);
  // A null source still gives a block of its own, holding an empty string, which has to be freed.
  char* none = str::heap_dup(nullptr);
  EXPECT_STREQ(none, "");
  str::heap_free(none);
  EXPECT_EQ(str::heap_capacity_or_zero(nullptr), 0);

  char* a = strcat_dup(nullptr, "x");
  a = strcat_dup(a, "yz");
  EXPECT_STREQ(a, "xyz");
  char* b = static_cast<char*>(malloc(2));
  b[0] = '!';
  b[1] = 0;
  a = strcat_dup_free(a, b);
  EXPECT_STREQ(a, "xyz!");
  free(a);
  // Two null parts also give an empty string that the caller must free.
  char* e = strcat_dup(nullptr, nullptr, false);
  EXPECT_STREQ(e, "");
  free(e);

  char buf[8] = "-------";
  // Exactly the two characters are copied. Neither a terminator nor padding follows, so the dashes
  // after them stay visible.
  str::copy_bounded(buf, "ab", 5);
  EXPECT_STREQ(buf, "ab-----");
  str::copy_checked(nullptr, "x");
  EXPECT_EQ(str::length_or_zero(nullptr), 0);
}

TEST(NumberText, RadixDecimalAndHex) {
  // Base 2 is the longest case: 64 digits, a sign and the terminator fit in 70.
  char b[70];
  char16_t w[70];
  EXPECT_STREQ(str::to_radix(255, 16, b), "ff");
  EXPECT_STREQ(str::to_radix(-10, 10, b), "-10");
  EXPECT_STREQ(str::to_radix(0, 10, b), "0");
  // The most negative value keeps its digits.
  EXPECT_STREQ(str::to_radix(INT64_MIN, 10, b), "-9223372036854775808");
  // Signed values are written as a sign and a magnitude, not as the two's complement pattern, in
  // bases other than ten too.
  EXPECT_EQ(std::u16string(str::to_radix(-255, 16, w)), u"-ff");
  EXPECT_STREQ(str::to_radix_unsigned(UINT64_MAX, 16, b), "ffffffffffffffff");
  EXPECT_STREQ(str::u64_to_decimal(0, b), "0");
  EXPECT_STREQ(str::i64_to_decimal(-42).c_str(), "-42");
  // Negative values are written with their sign, never as nothing.
  EXPECT_STREQ(str::i64_to_decimal_nosign(-42).c_str(), "-42");
  EXPECT_STREQ(str::i64_to_decimal_nosign(0).c_str(), "0");
  EXPECT_STREQ(str::i64_to_decimal_nosign(INT64_MIN).c_str(), "-9223372036854775808");

  EXPECT_EQ(str::hex_digit_value("F"), 15);
  EXPECT_EQ(str::hex_digit_value("a"), 10);
  EXPECT_EQ(str::hex_digit_value("7"), 7);
  EXPECT_EQ(str::hex_digit_value("g"), -1);
  // -1 is not the only answer for a character that is no hex digit: '!' is 0x21, so this gives
  // -15. Callers cannot detect every bad digit by comparing with -1.
  EXPECT_EQ(str::hex_digit_value("!"), '!' - 0x30);
  // Both letter cases mix freely: 1 * 256 + 10 * 16 + 15 = 431.
  EXPECT_EQ(str::hex_to_u64(string("1aF")), 0x1AFu);
  EXPECT_TRUE(str::is_hex_digit('B'));
  EXPECT_FALSE(str::is_hex_digit('g'));
  // Leading spaces are skipped before the sign is read.
  EXPECT_EQ(str::to_int64_wide(u"  -123"), -123);
}

}  // namespace
