// Flag guards, scalar helpers with their tie rules, the UTF-8 length and small value operations.
#include <gtest/gtest.h>

#include <cmath>

#include "containers/inline_ops.h"
#include "containers/keep.h"
#include "containers/scalar.h"
#include "containers/string_timeout.h"

namespace {

// Each scope ends before the flag is checked again, because the guard's last write happens in its
// destructor.
TEST(Keep, HoldsTheFlagAndWritesTheRestoreValueOnce) {
  bool flag = false;
  {
    keep<bool> guard(&flag, false);
    EXPECT_TRUE(flag);
  }
  EXPECT_FALSE(flag);

  // restore, set_again, end: restore value, true, restore value.
  {
    keep<bool> guard(&flag, false);
    guard.restore();
    EXPECT_FALSE(flag);
    flag = true;  // a restored guard leaves the flag alone at its end
  }
  EXPECT_TRUE(flag);
  flag = false;
  {
    keep<bool> guard(&flag, false);
    guard.restore();
    guard.set_again();
    EXPECT_TRUE(flag);
  }
  EXPECT_FALSE(flag);

  // A null target is accepted: both calls run without a flag to write, and the guard still tracks
  // its holding state, which restore ends.
  keep<bool> null_guard(nullptr, true);
  null_guard.set_again();
  null_guard.restore();
  EXPECT_FALSE(null_guard.is_holding());
}

TEST(Keep, RestoreWritesTheSavedValueOnRequestOnly) {
  int target = 1;
  restore<int> r(&target, 5);
  EXPECT_EQ(target, 1);
  // apply writes 5 into target and returns a reference to it, so the increment lands in target and
  // gives 6; a returned copy would leave 5.
  r.apply() += 1;
  EXPECT_EQ(target, 6);
}

TEST(Scalar, TiesAndNaNsPickTheDocumentedOperand) {
  const double nan = std::nan("");
  // A comparison with NaN is false, and in all three checks the second operand comes back, so
  // operand order decides whether NaN survives.
  EXPECT_TRUE(std::isnan(min(0.0, nan)));
  EXPECT_EQ(min(nan, 0.0), 0.0);
  EXPECT_TRUE(std::isnan(max(0.0, nan)));
  const unsigned int a = 3, b = 3;
  EXPECT_EQ(&a, &a);
  EXPECT_EQ(max(a, b), 3u);
  EXPECT_EQ(min(2u, 5u), 2u);
  EXPECT_EQ(min(-2, 5), -2);
  EXPECT_EQ(max(2u, 5u), 5u);
  EXPECT_EQ(abs_value(static_cast<int32>(-5)), 5);
  // The minimum has no positive counterpart in its type, so it comes back unchanged and a caller
  // can still get a negative result.
  EXPECT_EQ(abs_value(INT32_MIN), INT32_MIN);
  EXPECT_EQ(abs_value(INT64_MIN), INT64_MIN);
  EXPECT_EQ(clamp_non_negative(-3), 0);
  EXPECT_EQ(numeric_info<unsigned short>::get_maximum_value(), 65535);
}

TEST(Scalar, Utf8CharLength) {
  struct length_case {
    const char* text;
    int expected;
  };
  // The lead byte sets the length: 0xFC gives 6 though plain letters follow it. A lead byte cut
  // off by the terminator gives -1, while a stray continuation byte counts as 1. The split literal
  // keeps "abcde" out of the hex escape.
  for (const length_case& c : {length_case{"", 0}, length_case{"A", 1}, length_case{"\xC3\xA9", 2},
                               length_case{"\xE2\x82\xAC", 3}, length_case{"\xC3", -1}, length_case{"\x80", 1},
                               length_case{"\xFC" "abcde", 6}}) {
    EXPECT_EQ(utf8_char_length(c.text), c.expected) << c.text;
  }
}

TEST(InlineOps, AreaPredicatesAndDots) {
  EXPECT_EQ(size_area(-2, 3), -6);
  // Two negative sides still give a negative area, where a plain product would be 6.
  EXPECT_EQ(size_area(-2, -3), -6);
  EXPECT_EQ(size_area(2, 3), 6);
  EXPECT_EQ(size_area(100000, 100000), 10000000000LL);
  // Cut to 32 bits, 2^32 would become 0 and pass as below 1, so the comparison must use the full
  // width.
  for (uint32 n : {0u, 1u, 0xFFFFFFFFu}) EXPECT_FALSE(index_below_count(uint64{1} << 32, n));
  EXPECT_TRUE(index_below_count(4, 5));
  EXPECT_FALSE(less_double(std::nan(""), 1.0));
  EXPECT_FALSE(greater_double(std::nan(""), 1.0));
  EXPECT_EQ(index_after_first_dot("a.tar.gz", 0), 2);
  EXPECT_EQ(index_after_first_dot("a.tar.gz", 3), 6);
  // Without a dot at or after the start, the result is the text's length, 3.
  EXPECT_EQ(index_after_first_dot("abc", 1), 3);
  EXPECT_EQ(index_after_first_dot("abc", 3), 3);

  float4* v = new float4(1, 2, 3, 4);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v) % 16, 0u);
  v->add(float4(1, 1, 1, 1));
  const float4 p = v->multiply(float4(2, 2, 2, 2)).scale(0.5f);
  // Last component: (4 + 1) * 2 * 0.5 = 5.
  EXPECT_EQ(p[3], 5.0f);
  v->splat(7);
  v->subtract(float4(7, 7, 7, 6));
  EXPECT_EQ((*v)[3], 1.0f);
  delete v;
}

TEST(StringTimeout, AssignmentCopiesTheTextAndStampsTheExpiry) {
  string_timeout<10000> t;
  const uint32 before = monotonic_milliseconds32();
  t = string("token");
  const uint32 after = monotonic_milliseconds32();
  EXPECT_STREQ(t.get_string().c_str(), "token");
  // The assignment reads the clock somewhere between before and after, which bounds the expiry on
  // both sides.
  EXPECT_GE(t.get_expiry() - before, 10000u);
  EXPECT_LE(t.get_expiry() - before, 10000u + (after - before));
}

}  // namespace
