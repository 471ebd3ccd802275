// Truth of texts, number texts, zero padding and the backslash-escape test.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "text/parse/c_string.h"
#include "text/parse/number_text.h"
#include "text/string.h"

namespace {

// Checks how values become text and how text is judged: the truth of a text, decimal, signed,
// fixed and hexadecimal forms, zero padding, and whether a character is escaped. The results are
// library strings, which number_str copies by their stored length into a std::string, so a wrong
// length or a stray NUL shows up in the comparison. The fixed-text test also switches the process
// locale for a while and restores it.
std::string number_str(const string& v) { return std::string(v.c_str(), static_cast<size_t>(v.get_length())); }

TEST(number_text, truth_of_texts) {
  // The bytes e2 80 83 are the em space in UTF-8, so trimming is not limited to ASCII blanks. The
  // twenty nines exceed 64 bits and must still count as true.
  for (const char* yes : {" Yes ", "ENABLED", "true", "On", "check", "Checked", "1", "007", "+3", "-3",
                          "\xe2\x80\x83on\t", "99999999999999999999"})
    EXPECT_TRUE(str::to_bool(yes)) << yes;
  // Twenty zeros are the counterpart of the twenty nines: the length of a number alone does not
  // make it true. "1.5" is not zero, yet it is false because it is not a plain run of digits.
  for (const char* no : {"", "   ", "0", "+0", "-000", "no", "1.5", "x", "--3", "+", "yes!", "00000000000000000000"})
    EXPECT_FALSE(str::to_bool(no)) << no;
}

TEST(number_text, decimal_and_signed_texts) {
  EXPECT_EQ(number_str(str::from(0)), "0");
  // The literal 2147483648 does not fit an int, so -2147483648 would have a wider type and select
  // another overload. The subtraction keeps the argument an int.
  EXPECT_EQ(number_str(str::from(-2147483647 - 1)), "-2147483648");
  EXPECT_EQ(number_str(str::from(4294967295u)), "4294967295");
  EXPECT_EQ(number_str(str::from(int64{-9223372036854775807LL - 1})), "-9223372036854775808");
  const uint64 max = 18446744073709551615ULL;
  EXPECT_EQ(number_str(str::from(max)), "18446744073709551615");
  EXPECT_EQ(number_str(str::signed_text(7)), "+7");
  EXPECT_EQ(number_str(str::signed_text(-7)), "-7");
  EXPECT_EQ(number_str(str::signed_text(0)), "0");
  EXPECT_EQ(number_str(str::signed_text(1.5)), "+1.500000");
  EXPECT_EQ(number_str(str::signed_text(-1.5)), "-1.500000");
  EXPECT_EQ(number_str(str::signed_text(0.0)), "0.0");
  EXPECT_EQ(number_str(str::signed_text(std::nan(""))), "0.0");
  EXPECT_STREQ(str::int64_format, "%lli");
}

TEST(number_text, fixed_texts) {
  const double d = 1.5;
  EXPECT_EQ(number_str(str::from(d)), "1.500000");
  const float f = 0.1f;
  EXPECT_EQ(number_str(str::from(f)), "0.100000");  // the double nearest the float, six decimals
  const double tenth = 0.1;
  EXPECT_EQ(number_str(str::from(tenth)), "0.100000");
  // Values whose text exceeds 256 characters are printed whole.
  const double huge = 1e300;
  const string text = str::from(huge);
  EXPECT_EQ(text.get_length(), 301 + 7);
  // Just the leading digits are compared, because the double nearest 1e300 is not exactly a one
  // followed by 300 zeros.
  EXPECT_EQ(number_str(text).substr(0, 2), "10");
  const double biggest = std::numeric_limits<double>::max();
  EXPECT_EQ(str::from(biggest).get_length(), 309 + 7);
  // The process locale never changes the decimal point.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
    EXPECT_EQ(number_str(str::from(d)), "1.500000");
    EXPECT_EQ(number_str(str::signed_text(-2.25)), "-2.250000");
    std::setlocale(LC_ALL, saved.c_str());
  }
}

TEST(number_text, hexadecimal_texts_and_bits) {
  EXPECT_EQ(number_str(str::to_hex(0u)), "0");
  EXPECT_EQ(number_str(str::to_hex(4294967295u)), "FFFFFFFF");
  // 2748 is 10 * 256 + 11 * 16 + 12, which gives the digits a, b and c.
  EXPECT_EQ(number_str(str::to_lower_hex(2748u)), "abc");
  EXPECT_EQ(number_str(str::to_hex(uint64{1} << 32)), "100000000");
  EXPECT_EQ(number_str(str::to_lower_hex(18446744073709551615ULL)), "ffffffffffffffff");
  EXPECT_EQ(str::highest_bit(1), 0);
  EXPECT_EQ(str::highest_bit(0x80000000u), 31);
  // The F fills bits 20 to 23, so the highest set bit is 23, counted from 0.
  EXPECT_EQ(str::highest_bit(0x00F00000u), 23);
  EXPECT_EQ(str::highest_bit(0), -1);
}

TEST(number_text, zero_padding) {
  EXPECT_EQ(number_str(str::zero_pad("42", 5)), "00042");
  EXPECT_EQ(number_str(str::zero_pad("42", 1)), "42");
  string t("7");
  str::zero_pad_in_place(t, 3);
  EXPECT_EQ(number_str(t), "007");
}

TEST(number_text, escaped_characters) {
  EXPECT_FALSE(str::is_escaped("\"", 0));
  EXPECT_TRUE(str::is_escaped("\\\"", 1));
  // Two backslashes form a pair, which leaves the quote at index 2 unescaped. In the next case a
  // third one is left over and escapes the quote at index 3.
  EXPECT_FALSE(str::is_escaped("\\\\\"", 2));
  EXPECT_TRUE(str::is_escaped("\\\\\\\"", 3));
  EXPECT_FALSE(str::is_escaped("a\"", 1));
}

}  // namespace
