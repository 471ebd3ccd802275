// Tests of the math department's random numbers and of its numeric helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <random>
#include <string>

#include "object_model/exception/exception.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_time.h"
#include "text/parse/number_digits.h"
#include "values/math.h"

namespace {

// A scripted source: hands out the queued 64-bit words (little-endian), failing when empty.
std::deque<uint64> g_words;
// Counts calls, not words: one call for 16 bytes takes two words.
int g_calls = 0;
// Each started group of 8 bytes uses up a whole word, so a shorter request drops the word's upper
// bytes. If the queue runs dry midway, the bytes already written stay in the buffer.
bool scripted_source(void* buffer, std::size_t length) {
  ++g_calls;
  auto* out = static_cast<unsigned char*>(buffer);
  for (std::size_t i = 0; i < length; i += 8) {
    if (g_words.empty()) return false;
    uint64 w = g_words.front();
    g_words.pop_front();
    for (std::size_t j = 0; j < 8 && i + j < length; ++j) out[i + j] = static_cast<unsigned char>(w >> (8 * j));
  }
  return true;
}
bool failing_source(void*, std::size_t) { return false; }

// The member m is constructed before SetUp runs, so whatever its constructor draws neither uses up
// scripted words nor counts in g_calls.
struct scripted : ::testing::Test {
  void SetUp() override {
    g_words.clear();
    g_calls = 0;
    m.set_random_source(scripted_source);
  }
  math::math m;
};

// The digits come without sign or decimal point; position receives where the point belongs,
// counted from the first digit. The sign is dropped here.
std::string digits_of(double v, int count, digits_mode mode, int* position) {
  char buffer[number_digits_buffer_size];
  int negative = 0;
  return number_to_digits(v, count, mode, position, &negative, buffer);
}
std::string gcvt(double v, int precision = 15) {
  char buffer[gcvt_text_buffer_size];
  gcvt_text(v, precision, buffer);
  return buffer;
}

}  // namespace

TEST(math_random, draws_come_from_the_system_source) {
  // With the kernel's fixed source selected, the department hands out exactly its bytes.
  platform::set_fixed_random_source(true, 77);
  unsigned char expected[8];
  ASSERT_TRUE(platform::random_bytes(expected, sizeof expected));
  platform::set_fixed_random_source(true, 77);
  math::math m;  // construction draws its initialisation vector first
  // Construction has already used up bytes, so selecting the same seed again rewinds the source to
  // the bytes in expected.
  platform::set_fixed_random_source(true, 77);
  uint64 want = 0;
  // Starting at byte 7 makes expected[0] the lowest byte, which is little-endian order.
  for (int i = 7; i >= 0; --i) want = (want << 8) | expected[i];
  EXPECT_EQ(m.random_uint64(), want);
  platform::set_fixed_random_source(false);

  // The system source: uniform enough that one chance in 21 shows about once in 21.
  int twenties = 0;
  bool seen3 = false, seen7 = false;
  for (int i = 0; i < 21000; ++i) {
    if (m.random_int64(0, 20) == 20) ++twenties;
    // Bounds given in reverse order mean the same inclusive range, 3 to 7.
    const int64 v = m.random_int64(7, 3);
    ASSERT_GE(v, 3);
    ASSERT_LE(v, 7);
    seen3 |= v == 3;
    seen7 |= v == 7;
  }
  EXPECT_TRUE(seen3 && seen7);
  // The mean is 21000 / 21 = 1000 with a standard deviation of about 31, so a uniform source
  // practically never leaves 800 to 1200.
  EXPECT_GT(twenties, 800);
  EXPECT_LT(twenties, 1200);
  EXPECT_NE(m.twister_random() | m.twister_random() | m.twister_random(), 0u);
}

TEST_F(scripted, equal_bounds_do_not_draw) {
  EXPECT_EQ(m.random_int64(5, 5), 5);
  EXPECT_EQ(m.random_double(2.0, 2.0), 2.0);
  EXPECT_EQ(g_calls, 0);
}

// 2^64 leaves remainder 1 when divided by 3, so only the value 2^64 - 1 is rejected. The next
// word, 5, gives 10 + 5 % 3 = 12 and accounts for the second call.
TEST_F(scripted, integer_draws_reject_the_biased_tail) {
  // For a span of 3 the top value of 2^64 lies in the incomplete last group and is drawn again.
  g_words = {~uint64{0}, 5};
  EXPECT_EQ(m.random_int64(10, 12), 12);
  EXPECT_EQ(g_calls, 2);
  // This is the largest word still accepted for a span of 3; the reversed bounds still count up
  // from 10.
  g_words = {~uint64{0} - 1};
  EXPECT_EQ(m.random_int64(12, 10), 10 + static_cast<int64>((~uint64{0} - 1) % 3));
  g_words = {0};
  EXPECT_EQ(m.random_int64(-4, 9), -4);
  // A range starting at the lowest int64 checks that computing the span and adding the offset do
  // not overflow.
  g_words = {13};
  EXPECT_EQ(m.random_int64(INT64_MIN, INT64_MIN + 20), INT64_MIN + 13);
}

// A word is reduced modulo 1000000001 and divided by 1000000000, which makes both ends reachable.
// The last word shows the reduction: 1250000001 becomes 250000000, thus 0.25.
TEST_F(scripted, double_draws_reach_both_ends) {
  g_words = {0, 1000000000, 500000000, 1000000001 + 250000000};
  EXPECT_EQ(m.random_double(1.0, 0.0), 0.0);
  EXPECT_EQ(m.random_double(1.0, 0.0), 1.0);
  EXPECT_DOUBLE_EQ(m.random_double(2.0, 4.0), 3.0);
  EXPECT_DOUBLE_EQ(m.random_fraction(), 0.25);
}

// random_bytes reports failure through its result, while the functions that return a value or fill
// a text throw. The bounds differ in each call because equal bounds would return without drawing.
TEST_F(scripted, failing_source_fails_loudly) {
  m.set_random_source(failing_source);
  unsigned char b[4];
  EXPECT_FALSE(m.random_bytes(b, sizeof b));
  EXPECT_THROW(m.random_int64(-4, 9), error_exception);
  EXPECT_THROW(m.random_double(0, 1), error_exception);
  EXPECT_THROW(m.random_uint64(), error_exception);
  EXPECT_THROW(m.twister_random(), error_exception);
  char text[8];
  EXPECT_THROW(m.random_base36_text(text, sizeof text), error_exception);
}

// 252 is 7 * 36, so bytes from 252 up would favour some characters. The first call takes 16 bytes
// from two words; the two redraws use one word each.
TEST_F(scripted, base36_text_uses_digits_and_letters_and_redraws_high_bytes) {
  char text[17] = {};
  g_words = {0xFFFCFBFAF9F8F7F6u, 0x0102030405060708u, 0x23, 0x24};
  m.random_base36_text(text, 16);
  for (int i = 0; i < 16; ++i) EXPECT_TRUE((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'z'));
  EXPECT_EQ(g_calls, 3);  // the bytes 252 and 255 were drawn again
  EXPECT_TRUE(g_words.empty());
}

// The untouched state starts from seed 0 and comes out as stored: word 1 is 0 * 1812433253 + 1 and
// word 2 is 1 * 1812433253 + 2.
TEST(math_twister, hands_out_seeded_words_then_regenerates) {
  math::twister t;
  EXPECT_EQ(t.next(), 0u);
  EXPECT_EQ(t.next(), 1u);
  EXPECT_EQ(t.next(), 1812433255u);
  // Three words are already taken, so this completes 624 and the position wraps to 0.
  for (int i = 3; i < 624; ++i) t.next();
  EXPECT_EQ(t.m_position, 0);
  t.seed(10, 5);
  EXPECT_EQ(t.m_state.get_size(), 407);
  EXPECT_EQ(t.next(), 5u);
  math::twister empty;
  // With no state words, next must return 0 and not index into the array.
  empty.m_state.set_size(0);
  EXPECT_EQ(empty.next(), 0u);
}

// The first bound is included and the second excluded, in either order: 10, 20 gives 10 to 19, and
// 20, 10 gives 11 to 20.
TEST(math_random, clock_based_values_stay_in_range) {
  const int32 v = math::math::timing_random(10, 20, 0);
  EXPECT_GE(v, 10);
  EXPECT_LT(v, 20);
  const int32 w = math::math::timing_random(20, 10, 1);
  EXPECT_LE(w, 20);
  EXPECT_GT(w, 10);
  EXPECT_LT(math::clock_seed(), 1000u);
  math::randomize();
}

TEST(math_conversions, checked_conversions_accept_the_maximum) {
  EXPECT_EQ(checked_int(0x7FFFFFFEu), 0x7FFFFFFE);
  EXPECT_EQ(checked_int(0x7FFFFFFFu), 0x7FFFFFFF);
  EXPECT_EQ(checked_int64(0x7FFFFFFFFFFFFFFFull), INT64_MAX);
  try {
    checked_int(0x80000000u);
    // FAIL returns from the test without throwing, so the handler below sees only the conversion's
    // own exception.
    FAIL();
  } catch (const char* text) {
    EXPECT_STREQ(text, "cast overflow");
  }
  EXPECT_THROW(checked_int64(0x8000000000000000ull), const char*);
  // Negative values are clamped to 0, for int and int64 alike.
  EXPECT_EQ(natural(-3), 0);
  EXPECT_EQ(natural(int64{-3}), 0);
  EXPECT_EQ(natural(4), 4);
}

TEST(math_functions, interval_and_bit_functions) {
  EXPECT_FALSE(math::is_power_of_two(0));
  // 1 is deliberately expected to be refused, although it is 2^0; callers must not rely on it.
  EXPECT_FALSE(math::is_power_of_two(1));
  EXPECT_TRUE(math::is_power_of_two(2));
  EXPECT_FALSE(math::is_power_of_two(6));
  EXPECT_TRUE(math::is_power_of_two(0x80000000u));
  EXPECT_EQ(math::reverse_bits(0b0011, 4), 0b1100u);
  EXPECT_EQ(math::reverse_bits(0b0011, 0), 0u);
  EXPECT_EQ(math::reverse_bits(0xF0000001u, 32), 0x8000000Fu);
  // Only the lowest 3 bits, 110, are reversed; the higher ones are dropped.
  EXPECT_EQ(math::reverse_bits(0b10110, 3), 0b011u);
  EXPECT_EQ(math::ceil_div32(33), 2);
  EXPECT_EQ(math::ceil_div32(32), 1);
  // Rounding goes up towards zero here: -33 / 32 is about -1.03, giving -1.
  EXPECT_EQ(math::ceil_div32(-33), -1);
  // The output range comes first, then the value, then the input range: 0 + 100 * 5 / 10 = 50.
  EXPECT_EQ(math::linear_map_round(0, 100, 5, 0, 10), 50);
  EXPECT_EQ(math::linear_map_round(0, 10, 1, 0, 3), 3);
  EXPECT_DOUBLE_EQ(math::linear_map(10, 20, 2, 0, 4), 15);
  EXPECT_EQ(math::lerp_int(10, 20, 0.55), 15);
  // The offset 5.5 loses its fraction before it is applied, so 10 + 5 and 20 - 5 both give 15.
  EXPECT_EQ(math::lerp_int(20, 10, 0.55), 15);
  // The period is 6.283, not an exact 2 pi: the wave peaks at a quarter, crosses zero at half and
  // bottoms at three quarters.
  EXPECT_DOUBLE_EQ(math::triangle_wave(6.283 / 4), 1.0);
  EXPECT_NEAR(math::triangle_wave(6.283 / 2), 0.0, 1e-12);
  EXPECT_NEAR(math::triangle_wave(6.283 * 3 / 4), -1.0, 1e-12);
  EXPECT_NEAR(math::triangle_wave(-1.0), -1.0 * 4 / 6.283, 1e-9);
}

TEST(math_clocks, readings_and_zone_offset) {
  EXPECT_DOUBLE_EQ(get_start_millis(), static_cast<double>(get_start_nanos()) * 1e-6);
  EXPECT_GE(get_millis_double(), get_start_millis());
  // POSIX zone texts count hours west of Greenwich as positive, so EST5 is an offset of -18000
  // seconds.
  platform::set_time_zone("EST5");
  EXPECT_EQ(get_local_utc_offset(), -5 * 3600);
  platform::set_time_zone("UTC0");
  EXPECT_EQ(get_local_utc_offset(), 0);
  platform::set_time_zone(nullptr);
}

TEST(math_digits, rounding_in_both_modes) {
  int p = 0;
  // In fixed mode the count means decimals. 0.125 is an exact binary tie and rounds up to 0.13;
  // position 0 puts the point before the first digit.
  EXPECT_EQ(digits_of(0.125, 2, digits_mode::fixed, &p), "13");
  EXPECT_EQ(p, 0);
  // The carry out of 9.96 adds a digit before the point. Significant mode still returns two
  // digits, while fixed mode below grows to three for 10.0.
  EXPECT_EQ(digits_of(9.96, 2, digits_mode::significant, &p), "10");
  EXPECT_EQ(p, 2);
  EXPECT_EQ(digits_of(9.96, 1, digits_mode::fixed, &p), "100");
  EXPECT_EQ(p, 2);
  EXPECT_EQ(digits_of(0.6, 0, digits_mode::fixed, &p), "1");
  EXPECT_EQ(p, 1);
  // Nothing remains at one decimal, so the text is empty, but the position still describes the
  // value: 0.001 is 0.1 * 10^-2.
  EXPECT_EQ(digits_of(0.001, 1, digits_mode::fixed, &p), "");
  EXPECT_EQ(p, -2);
  EXPECT_EQ(digits_of(0.0, 3, digits_mode::significant, &p), "000");
  EXPECT_EQ(p, 0);
  EXPECT_EQ(digits_of(1e308, 624, digits_mode::fixed, &p).size(), 625u);  // cut, not rounded
  int neg = 0;
  char buffer[number_digits_buffer_size];
  number_to_digits(-0.0, 2, digits_mode::significant, &p, &neg, buffer);
  EXPECT_EQ(neg, 0);
  number_to_digits(-1.5, 2, digits_mode::significant, &p, &neg, buffer);
  EXPECT_EQ(neg, 1);
  EXPECT_STREQ(buffer, "15");
}

TEST(math_digits, digits_are_exact_for_every_magnitude) {
  // The C library prints exact digits too; away from exact ties both must agree.
  std::mt19937_64 gen(12345);
  char mine[number_digits_buffer_size];
  char theirs[64];
  for (int i = 0; i < 3000; ++i) {
    // The mask clears the sign and the lowest exponent bit, so the exponent can never be all ones
    // and no infinity or NaN occurs.
    uint64 bits = gen() & 0x7FEFFFFFFFFFFFFFull;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    // Zero has position 0, which would break the exponent comparison below.
    if (v == 0) continue;
    int p = 0, neg = 0;
    number_to_digits(v, 17, digits_mode::significant, &p, &neg, mine);
    std::snprintf(theirs, sizeof theirs, "%.16e", v);
    // Joins the digit before the point with the 16 after it, skipping the point itself.
    std::string expect = std::string(1, theirs[0]) + std::string(theirs + 2, 16);
    ASSERT_EQ(std::string(mine), expect) << theirs;
    // The position counts digits before the point, one more than the scientific exponent.
    ASSERT_EQ(p - 1, std::atoi(std::strchr(theirs, 'e') + 1)) << theirs;
  }
  int p = 0;
  EXPECT_EQ(digits_of(2e150, 15, digits_mode::significant, &p), "200000000000000");
  // The smallest denormal is really about 4.94e-324, so exact digits differ from the literal.
  EXPECT_EQ(digits_of(5e-324, 3, digits_mode::significant, &p), "494");
  EXPECT_EQ(p, -323);
}

TEST(math_digits, general_text) {
  // Fractions have no leading zero, and a point stays before the exponent even without decimals.
  // At precision 6, 1234567 is rounded and padded with a zero, while the much larger 12345678901
  // switches to an exponent.
  struct {
    double value;
    int precision;
    const char* text;
  } cases[] = {
      {0.5, 15, ".5"},
      {100, 15, "100"},
      {987654321, 15, "987654321"},
      {1e20, 15, "1.e+20"},
      {1.5e-7, 15, "1.5e-07"},
      {-2.25, 15, "-2.25"},
      {0, 15, "0"},
      {0.00002, 15, "2.e-05"},
      {0.0002, 15, ".0002"},
      {1.0 / 3, 15, ".333333333333333"},
      {1e100, 15, "1.e+100"},
      {1.5e-120, 15, "1.5e-120"},
      {2e150, 15, "2.e+150"},
      {2e150, 6, "2.e+150"},
      {123456, 6, "123456"},
      {1234567, 6, "1234570"},
      {12345678901.0, 6, "1.23457e+10"},
      {12345.5, 15, "12345.5"},
      {1.0 / 0.0, 15, "inf"},
      {-1.0 / 0.0, 15, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(gcvt(c.value, c.precision), c.text) << c.value;
  EXPECT_EQ(gcvt(std::nan("")), "nan");

  char small[4];
  std::memcpy(small, "xyz", 4);
  // A buffer too small for the text is refused with a nonzero result and left as it was.
  EXPECT_EQ(gcvt_s(small, 15, 12.5, sizeof small), 22);
  EXPECT_STREQ(small, "xyz");
  char fits[32];
  EXPECT_EQ(gcvt_s(fits, 15, 12.5), 0);
  EXPECT_STREQ(fits, "12.5");
  int p = 0, neg = 0;
  char f[fcvt_buffer_size];
  // Two decimals of 3.14159 are the digits 314 with the point after the first.
  EXPECT_EQ(fcvt_s(f, 3.14159, 2, &p, &neg), 0);
  EXPECT_STREQ(f, "314");
  EXPECT_EQ(p, 1);
  EXPECT_EQ(number_to_digits_s(5, &p, &neg, digits_mode::significant, 1.0, small, sizeof small), 22);
}

#include "values/scalar_base.h"

// The base class hands back the caller's default as the rate and refuses to set one.
TEST(math_scalar_base, root_answers_defaults) {
  scalar_base s;
  EXPECT_EQ(s.get_rate(0.25), 0.25);
  EXPECT_FALSE(s.set_rate(0.5, 0));
}
