// Hexadecimal digits, bytes as hexadecimal text and back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "text/parse/number_parse.h"
#include "text/parse/number_text.h"
#include "text/string.h"

namespace {

// Turns bytes into hexadecimal text and back, taking the expected text from snprintf so the two
// directions are not merely checked against each other. The second test compares the digit
// functions with a plain search for each of the 256 byte values, then feeds the decoder odd counts
// and refused characters.
TEST(hex_text, every_byte_value_round_trips_in_both_cases) {
  unsigned char all[256];
  std::string upper, lower;
  for (int b = 0; b < 256; ++b) {
    all[b] = static_cast<unsigned char>(b);
    char two[3];
    std::snprintf(two, sizeof two, "%02X", b);
    upper += two;
    std::snprintf(two, sizeof two, "%02x", b);
    lower += two;
  }
  EXPECT_STREQ(str::hex_text(all, 256, true).c_str(), upper.c_str());
  EXPECT_STREQ(str::hex_text(all, 256, false).c_str(), lower.c_str());
  EXPECT_TRUE(str::hex_text(nullptr, 0, true).is_empty());
  for (const std::string& text : {upper, lower}) {
    // Declared inside the loop so that the bytes decoded from the upper-case text cannot satisfy
    // the check for the lower-case one.
    unsigned char back[256] = {};
    ASSERT_TRUE(str::bytes_from_hex(text.data(), text.size(), back));
    EXPECT_EQ(std::memcmp(back, all, sizeof all), 0) << text.substr(0, 8);
  }
}

TEST(hex_text, digits_odd_counts_and_refused_texts) {
  static const char lower[] = "0123456789abcdef";
  static const char upper[] = "0123456789ABCDEF";
  for (int b = 0; b < 256; ++b) {
    // Where char is signed, bytes from 128 up become negative here, and the digit functions must
    // refuse those too.
    const char c = static_cast<char>(b);
    int value = -1;
    // Stops at 16 to leave out the arrays' terminators; otherwise byte 0 would count as a digit.
    for (int d = 0; d < 16; ++d)
      if (c == lower[d] || c == upper[d]) value = d;
    EXPECT_EQ(str::hex_digit_value(c), value) << b;
    EXPECT_EQ(str::is_hex_digit(c), value >= 0) << b;
  }

  struct {
    std::string text;
    bool ok;
    std::string bytes;  // all of them when ok; those before the refused digit otherwise
  } cases[] = {
      {"", true, ""},
      {"f", true, "\x0f"},                       // an odd count starts with a low half
      {"abc", true, std::string("\x0a\xbc")},
      {"0aBc9", true, std::string("\x00\xab\xc9", 3)},
      {"0g", false, ""},
      {"g0", false, ""},
      {" 12", false, ""},                        // the lone first digit is checked too
      {"1 2", false, "\x01"},
      {"12zz", false, "\x12"},
      {std::string("12\0" "4", 4), false, "\x12"},  // a NUL inside the count is no digit
      {"9:", false, ""}, {"@A", false, ""}, {"`a", false, ""}, {"fG", false, ""}, {"0x12", false, ""},
  };
  for (const auto& c : cases) {
    // Rounds up for the odd digit: five digits need (5 + 1) / 2 = 3 bytes. The filler 0x55 is in
    // no expected result, so an unwritten byte shows.
    std::string out((c.text.size() + 1) / 2, '\x55');
    EXPECT_EQ(str::bytes_from_hex(c.text.data(), c.text.size(), out.data()), c.ok) << c.text;
    EXPECT_EQ(out.substr(0, c.bytes.size()), c.bytes) << c.text;
  }
}

}  // namespace
