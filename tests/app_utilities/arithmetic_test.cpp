// Wide arithmetic against the compiler's 128-bit integers, the run-time library's generator, the
// stopwatch, query parameters and form decoding.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "quelm/process_utilities.h"
#include "quelm/url_query.h"
#include "text/escape.h"
#include "quelm/wide_arithmetic.h"

namespace {

using u128 = unsigned __int128;
using i128 = __int128;
constexpr uint64 u64_max = std::numeric_limits<uint64>::max();

// Edge values around 32 and 63 bits, where carries between half words and sign bits matter, and 40
// pseudo-random ones. Shifting by 0 to 39 spreads the latter over different bit lengths. The fixed
// seed gives the same list on each call, so a failure can be repeated.
std::vector<uint64> interesting_values() {
  std::vector<uint64> values = {0, 1, 2, 3, 7, 0xFFFFFFFFull, 0x100000000ull, 0x123456789ABCDEFull,
                                uint64{1} << 63, (uint64{1} << 63) - 1, u64_max, u64_max - 1};
  std::mt19937_64 random(42);
  for (int i = 0; i < 40; ++i) values.push_back(random() >> (i % 64));
  return values;
}

TEST(WideArithmetic, UnsignedProductMatchesInt128) {
  for (uint64 a : interesting_values())
    for (uint64 b : interesting_values()) {
      uint64 high = 0, low = 0;
      quelm::mul64x64_to_128(a, b, high, low);
      // One factor is widened before the multiplication; otherwise the product would wrap at 64
      // bits and the high half would be lost.
      const u128 expected = static_cast<u128>(a) * b;
      ASSERT_EQ(high, static_cast<uint64>(expected >> 64)) << a << " * " << b;
      ASSERT_EQ(low, static_cast<uint64>(expected)) << a << " * " << b;
    }
}

TEST(WideArithmetic, SignedProductMatchesInt128) {
  std::vector<int64> values = {0, 1, -1, 2, -3, std::numeric_limits<int64>::min(), std::numeric_limits<int64>::max()};
  // The conversion keeps the bits, so values from 2^63 up become negative: u64_max turns into -1.
  for (uint64 v : interesting_values()) values.push_back(static_cast<int64>(v));
  for (int64 a : values)
    for (int64 b : values) {
      int64 high = 0;
      uint64 low = 0;
      quelm::mul64x64_to_128(a, b, high, low);
      const i128 expected = static_cast<i128>(a) * b;
      ASSERT_EQ(static_cast<uint64>(high), static_cast<uint64>(static_cast<u128>(expected) >> 64)) << a << " * " << b;
      ASSERT_EQ(low, static_cast<uint64>(expected)) << a << " * " << b;
    }
  int64 high = 0;
  uint64 low = 0;
  quelm::mul64x64_to_128(int64{-1}, int64{1}, high, low);
  // -1 in 128 bits is all ones, so the high half reads as -1 and the unsigned low half as u64_max.
  EXPECT_EQ(high, -1);
  EXPECT_EQ(low, u64_max);
}

TEST(WideArithmetic, DivisionMatchesInt128AndRefusesOverflow) {
  for (uint64 high : interesting_values())
    for (uint64 low : {uint64{0}, uint64{1}, u64_max, uint64{0x8000000000000001ull}})
      for (uint64 divisor : interesting_values()) {
        uint64 remainder = 0;
        const uint64 quotient = quelm::div128_by_64(high, low, divisor, remainder);
        // The quotient fits in 64 bits only while high is below the divisor: high 1, low 0 and
        // divisor 1 would give 2^64. Skipping these cases also keeps the 128-bit division below
        // from dividing by zero.
        if (divisor == 0 || high >= divisor) {
          ASSERT_EQ(quotient, u64_max);
          // A real remainder is smaller than its divisor and so at most u64_max - 1, which makes
          // this value an unmistakable sign of refusal.
          ASSERT_EQ(remainder, u64_max);
          continue;
        }
        const u128 dividend = (static_cast<u128>(high) << 64) | low;
        ASSERT_EQ(quotient, static_cast<uint64>(dividend / divisor));
        ASSERT_EQ(remainder, static_cast<uint64>(dividend % divisor));
      }
}

TEST(WideArithmetic, SignedDivisionTable) {
  struct row {
    i128 dividend;
    int64 divisor;
  };
  const i128 big = static_cast<i128>(1) << 100;
  // The last three rows do not fit: the smallest int64 divided by -1 is 2^63, one more than the
  // maximum, 2^100 / 3 is far too large, and 5 has a zero divisor. The row dividing the smallest
  // int64 by 1 just fits.
  const row rows[] = {{100, 7}, {-100, 7}, {100, -7}, {-100, -7}, {big + 5, std::numeric_limits<int64>::max()},
                      {-big, 1LL << 40}, {static_cast<i128>(std::numeric_limits<int64>::min()), 1},
                      {static_cast<i128>(std::numeric_limits<int64>::min()), -1}, {big, 3}, {5, 0}};
  for (const row& r : rows) {
    uint64 remainder = 0;
    // The dividend is passed as the two halves of its two's complement bits: -100 becomes high -1
    // and low 2^64 - 100.
    const u128 bits = static_cast<u128>(r.dividend);
    const int64 quotient = quelm::div128_by_64(static_cast<int64>(bits >> 64), static_cast<uint64>(bits), r.divisor, remainder);
    const i128 expected = r.divisor == 0 ? 0 : r.dividend / r.divisor;
    const bool fits = r.divisor != 0 && expected >= std::numeric_limits<int64>::min() && expected <= std::numeric_limits<int64>::max();
    if (!fits) {
      EXPECT_EQ(quotient, std::numeric_limits<int64>::min()) << static_cast<long long>(r.dividend);
      // The quotient alone is ambiguous, since the smallest int64 divided by 1 gives the same
      // number properly; there the remainder is 0, here u64_max.
      EXPECT_EQ(remainder, u64_max);
      continue;
    }
    EXPECT_EQ(quotient, static_cast<int64>(expected)) << static_cast<long long>(r.dividend) << " / " << r.divisor;
    // The remainder is that of the magnitudes and carries no sign: -100 / 7 gives quotient -14 and
    // remainder 2, not -2.
    const u128 magnitude = static_cast<u128>(r.dividend < 0 ? -r.dividend : r.dividend);
    // Negated as unsigned, because the smallest int64 has no positive counterpart and negating it
    // as signed would overflow.
    const uint64 divisor_magnitude = r.divisor < 0 ? uint64{0} - static_cast<uint64>(r.divisor) : static_cast<uint64>(r.divisor);
    EXPECT_EQ(remainder, static_cast<uint64>(magnitude % divisor_magnitude));
  }
}

TEST(WideArithmetic, MulDivIsExactAndSaturatesWhenTheQuotientDoesNotFit) {
  // The product needs 65 bits, so the right answer of 3 shows that the intermediate result is not
  // cut to 64.
  EXPECT_EQ(quelm::muldiv64(uint64{1} << 63, 3, uint64{1} << 63), 3u);
  // A zero divisor gives 0 and not the saturated maximum.
  EXPECT_EQ(quelm::muldiv64(12345, 678, 0), 0u);
  EXPECT_EQ(quelm::muldiv64(u64_max, u64_max, u64_max), u64_max);
  for (uint64 a : interesting_values())
    for (uint64 b : {uint64{3}, uint64{1000000000}, u64_max / 7})
      for (uint64 d : {uint64{1}, uint64{7}, uint64{1000000007}, u64_max}) {
        const u128 exact = static_cast<u128>(a) * b / d;
        const uint64 expected = exact > u64_max ? u64_max : static_cast<uint64>(exact);
        ASSERT_EQ(quelm::muldiv64(a, b, d), expected) << a << " " << b << " " << d;
      }
  EXPECT_EQ(quelm::mul_shr64(3, 5, 1), 7);
  // The shift rounds down, not toward zero: -15 shifted right by one is -8, where -15 / 2 would be
  // -7.
  EXPECT_EQ(quelm::mul_shr64(-3, 5, 1), -8);
}

TEST(RandomGenerator, SequenceFromSeedOne) {
  quelm::random_seed(1);
  const int expected[] = {41, 18467, 6334, 26500, 19169};
  for (int value : expected) EXPECT_EQ(quelm::random_next(), value);
  // Seeding again with the same number restarts the sequence, so nothing of the five earlier draws
  // remains in the state.
  quelm::random_seed(1);
  EXPECT_EQ(quelm::random_next(), 41);
}

TEST(Stopwatch, StoppedWatchKeepsItsReading) {
  quelm::stopwatch watch;
  quelm::stopwatch_init(watch);
  EXPECT_EQ(watch.start, 0u);
  quelm::stopwatch_start(watch);
  quelm::stopwatch_stop(watch);
  const double first = quelm::stopwatch_elapsed_micros(watch);
  EXPECT_GE(first, 0.0);
  // Exact equality holds because a stopped watch computes from stored times; a running one would
  // have moved on between the two readings.
  EXPECT_EQ(quelm::stopwatch_elapsed_micros(watch), first);
  EXPECT_DOUBLE_EQ(quelm::stopwatch_elapsed_millis(watch), first * 0.001);
  // Both clocks count from the same origin, and the extra millisecond covers the time between the
  // two readings.
  EXPECT_LE(quelm::clock_seconds() * 1e3, quelm::clock_millis() + 1.0);
  EXPECT_EQ(quelm::abs_int(-4), 4);
  // The smallest int has no positive counterpart, so it comes back unchanged and the result can be
  // negative.
  EXPECT_EQ(quelm::abs_int(std::numeric_limits<int>::min()), std::numeric_limits<int>::min());
  EXPECT_EQ(quelm::abs_double(-2.5), 2.5);
}

TEST(UrlQuery, ParameterTable) {
  struct row {
    const char* url;
    bool found;
    const char* value;
  };
  // The name must match as a whole: neither ab nor ba counts as a. A parameter without an equals
  // sign is found with an empty value, and one that is missing leaves the caller's string as it
  // was.
  const row rows[] = {{"x?a=1&b=2", true, "1"}, {"x?b=2&a=3", true, "3"}, {"x?a&b=1", true, ""},
                      {"x?ab=1", false, "unchanged"}, {"x?b=1&a&c=2", true, ""}, {"x?a=", true, ""},
                      {"x", false, "unchanged"}, {"x?ba=1&a=5", true, "5"}};
  for (const row& r : rows) {
    string value = "unchanged";
    EXPECT_EQ(quelm::url_query_get_param(value, "a", r.url), r.found) << r.url;
    EXPECT_STREQ(value.c_str(), r.value) << r.url;
  }
}

TEST(UrlQuery, DecodeTableKeepsIncompleteAndInvalidEscapes) {
  struct row {
    const char* text;
    const char* decoded;
  };
  // A doubled percent sign becomes a single one, while an escape lacking two hex digits stays as
  // text. Digits may be in either case, and the decoded bytes are not checked as UTF-8: a lone E9
  // passes through.
  const row rows[] = {{"a+b%41%%c", "a bA%c"}, {"%00", ""}, {"%", "%"}, {"abc%", "abc%"}, {"%4", "%4"},
                      {"%zz", "%zz"}, {"%4g1", "%4g1"}, {"%e9t%C3%A9", "\xE9t\xC3\xA9"}, {"", ""}};
  for (const row& r : rows) {
    // The old content must be gone afterwards, even for the empty input in the last row.
    string out = "old";
    quelm::url_decode(out, r.text);
    EXPECT_STREQ(out.c_str(), r.decoded) << r.text;
  }
}

TEST(UrlQuery, TheQueryDecoderDropsANulEscapeWhereTheFormDecoderKeepsIt) {
  string query_form;
  quelm::url_decode(query_form, "a%00b+%41");
  // The b after the escape survives, so the NUL is left out and does not end the text.
  EXPECT_STREQ(query_form.c_str(), "ab A");
  EXPECT_STREQ(::url_decode("a%00b+%41").c_str(), "a%00b A");
  EXPECT_STREQ(::url_decode("a%00b", -1, url_nul::drop).c_str(), "ab");
}

}  // namespace

namespace {

// Copies the arguments into strings, because the split keeps them in shared storage that the next
// line can replace. The array must end with a null pointer after the last argument; it is not read
// when the count is 0.
std::vector<std::string> split_into_arguments(const char* line) {
  std::vector<std::string> out;
  const int count = quelm::split_command_line(line);
  const char* const* arguments = quelm::command_line_arguments();
  for (int i = 0; i < count; ++i) out.emplace_back(arguments[i]);
  if (count > 0) {
    EXPECT_EQ(arguments[count], nullptr);
  }
  return out;
}

TEST(SplitCommandLine, Table) {
  using list = std::vector<std::string>;
  EXPECT_EQ(split_into_arguments("prog a  b\tc"), (list{"prog", "a", "b", "c"}));
  EXPECT_EQ(split_into_arguments("\"C:/Program Files/x.exe\" \"two words\" end"), (list{"C:/Program Files/x.exe", "two words", "end"}));
  // An unclosed quote around the program name gives no arguments at all, whereas in a later
  // argument it takes the rest of the line, even if that is empty.
  EXPECT_EQ(split_into_arguments("\"unclosed program"), list{});
  EXPECT_EQ(split_into_arguments("prog \"rest of line"), (list{"prog", "rest of line"}));
  EXPECT_EQ(split_into_arguments("prog \""), (list{"prog", ""}));
  EXPECT_EQ(split_into_arguments("prog   "), (list{"prog"}));
  std::string forty = "p";
  for (int i = 1; i < 40; ++i) forty += " w" + std::to_string(i);
  // The line has 40 words, p and w1 to w39, but the split stops at 32. The helper also checks that
  // a null pointer still follows the last one kept.
  EXPECT_EQ(split_into_arguments(forty.c_str()).size(), 32u);
  quelm::free_command_line();
  EXPECT_EQ(quelm::command_line_arguments(), nullptr);
}

}  // namespace
