// Integer readers: radix rules, limits, signs, end pointers, the UTF-16 readers and try forms.
#include <gtest/gtest.h>

#include <clocale>

#include "text/parse/number_parse.h"
#include "text/string.h"

namespace {

TEST(number_parse, radix_reader_stops_at_the_first_non_digit) {
  struct {
    const char* text;
    int radix;
    int value;
    int used;
  } cases[] = {
      {"1fz", 16, 0x1F, 2},  {"1FZ", 16, 0x1F, 2}, {"178", 8, 15, 2},  {"0012x", 10, 12, 4},
      {"zz", 36, 1295, 2},   {"101", 2, 5, 3},     {"001", 1, 0, 2},   {"-5", 10, 0, 0},
      {"+5", 10, 0, 0},      {"12", 0, 0, 0},      {"12", 37, 0, 0},   {"a", 10, 0, 0},
      {"4294967297", 10, 1, 10},  // wraps in 32 bits
  };
  for (const auto& c : cases) {
    const char* end = nullptr;
    EXPECT_EQ(str::to_int(c.text, &end, c.radix), c.value) << c.text << " radix " << c.radix;
    EXPECT_EQ(end - c.text, c.used) << c.text;
  }
  EXPECT_EQ(str::to_int(nullptr), 0);
  const char* untouched = "x";
  EXPECT_EQ(str::to_int(nullptr, &untouched), 0);
  EXPECT_STREQ(untouched, "x");
}

TEST(number_parse, counted_and_64_bit_forms) {
  const char* end = nullptr;
  EXPECT_EQ(str::to_int_n("12345", &end, 3), 123);
  EXPECT_STREQ(end, "45");
  EXPECT_EQ(str::to_int_n("ffff", &end, 16, 2), 0xFF);
  EXPECT_EQ(str::to_int_n("123", 0), 0);
  EXPECT_EQ(str::to_uint64("18446744073709551615", &end), 18446744073709551615ULL);
  EXPECT_EQ(str::to_uint64("18446744073709551616", &end), 0u);  // wraps
  EXPECT_EQ(str::to_uint64("FFFFFFFFFFFFFFFF", &end, 16), 18446744073709551615ULL);
  EXPECT_EQ(str::to_uint64_n("99999", &end, 10, 2), 99u);
  EXPECT_EQ(str::to_uint64_n("99999", 4), 9999u);
  EXPECT_EQ(str::to_uint64_digits(" 12"), 0u);
  EXPECT_EQ(str::to_uint64_digits("123456789012"), 123456789012u);
}

TEST(number_parse, white_space_and_the_thirty_byte_limit) {
  EXPECT_EQ(str::to_uint64("  \t\n42x"), 42u);
  EXPECT_EQ(str::to_uint64(""), 0u);
  EXPECT_EQ(str::to_uint64("                             123"), 1u);  // 29 spaces: 30 bytes examined
  const std::string padded = std::string(40, ' ') + "7";
  EXPECT_EQ(str::to_uint64(padded.c_str()), 0u);  // the 30-byte limit
  EXPECT_EQ(str::to_uint64(string(padded.c_str())), 7u);  // the string form reads to its length
  EXPECT_EQ(str::to_uint64(string("12", 1)), 1u);  // only the string's own bytes
  EXPECT_EQ(str::to_int64("   -42"), -42);
  EXPECT_EQ(str::to_int64("+42"), 0);
  EXPECT_EQ(str::to_int64("-9223372036854775808"), INT64_MIN);
  // the minus does not count against the limit
  EXPECT_EQ(str::to_int64("                             -123"), -1);
}

TEST(number_parse, utf16_readers_take_a_sign_and_count_the_buffer) {
  EXPECT_EQ(wstr::to_int64(u" \t-1A"), -1);
  EXPECT_EQ(wstr::to_int64(u"+77"), 77);
  EXPECT_EQ(wstr::to_int(u"\r\n-2147483648"), INT32_MIN);
  EXPECT_EQ(wstr::to_int(u"1\u0661"), 1);  // an Arabic-Indic digit (unit >= 256) ends the digits
  EXPECT_EQ(wstr::to_int_n(u"123", 3), 12);
  EXPECT_EQ(wstr::to_int_n(u"   5", 4), 0);  // the count is used up by white space
  EXPECT_EQ(wstr::to_int_n(u" -5", 3), 0);   // the sign is in the last counted unit
  const char16_t* text = u"-ff g";
  const char16_t* end = nullptr;
  EXPECT_EQ(wstr::to_int64_n(text, 10, 16, &end), -255);
  EXPECT_EQ(end - text, 3);
}

TEST(number_parse, try_forms_report_whether_a_digit_was_read) {
  int v = -1;
  EXPECT_TRUE(str::try_to_int("zz", v, 36));
  EXPECT_EQ(v, 1295);
  v = -1;
  EXPECT_FALSE(str::try_to_int("zz", v, 0));
  EXPECT_FALSE(str::try_to_int("1", v, 1));
  EXPECT_FALSE(str::try_to_int("1", v, -2));
  EXPECT_FALSE(str::try_to_int("x", v));
  EXPECT_EQ(v, -1);
  int64 w = 0;
  EXPECT_TRUE(str::try_to_int64("123456789012", w));
  EXPECT_EQ(w, 123456789012);

  EXPECT_TRUE(str::try_parse_int("0x10", v, 0));
  EXPECT_EQ(v, 16);
  EXPECT_TRUE(str::try_parse_int("010", v, 0));
  EXPECT_EQ(v, 8);
  EXPECT_TRUE(str::try_parse_int("  -12", v, 10));
  EXPECT_EQ(v, -12);
  EXPECT_TRUE(str::try_parse_int("0x1f", v, 16));
  EXPECT_EQ(v, 31);
  v = 5;
  EXPECT_FALSE(str::try_parse_int("2147483648", v, 10));
  EXPECT_FALSE(str::try_parse_int("x", v, 10));
  EXPECT_FALSE(str::try_parse_int("1", v, 37));
  EXPECT_EQ(v, 5);
  EXPECT_TRUE(str::try_parse_int("-3000000000", v, 10));  // stored in 32 bits
  EXPECT_EQ(v, static_cast<int>(static_cast<uint32>(-3000000000LL)));
  EXPECT_TRUE(str::try_parse_int64("-9223372036854775808", w, 10));
  EXPECT_EQ(w, INT64_MIN);
  EXPECT_FALSE(str::try_parse_int64("9223372036854775808", w, 10));  // overflow is detected
}

TEST(number_parse, independent_of_the_process_locale) {
  // A locale with other digit grouping and white space must not change any reader.
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous ? previous : "C";
  const bool switched = std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "C.UTF-8");
  int v = 0;
  EXPECT_TRUE(str::try_parse_int(" 1234", v, 10));
  EXPECT_EQ(v, 1234);
  EXPECT_EQ(str::to_uint64("\xa0" "5"), 0u);  // a no-break byte is never white space here
  EXPECT_EQ(str::to_int64("\v-7"), -7);
  std::setlocale(LC_ALL, saved.c_str());
  (void)switched;
}

}  // namespace
