// bit_array: empty and full shortcut states, ranges by whole and partial words, set algebra.
#include "containers/bit_array.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

// Checks bit_array by setting up ranges, masks or shortcut states and then probing single bits,
// including bits past the stored width. The empty and full states answer for any index without
// relying on a width, so the tests cross between them and stored words in both directions. Range
// bounds are inclusive throughout, and this helper compares each probed bit with such a range,
// which catches stray bits as well as missing ones.
bool only_bits(const bit_array& set, int low, int high, int probe_to) {
  for (int i = 0; i < probe_to; ++i) {
    if (set.test(i) != (i >= low && i <= high)) return false;
  }
  return true;
}

}  // namespace

TEST(BitArray, NewSetIsEmptyEverywhere) {
  bit_array set;
  EXPECT_TRUE(set.is_empty());
  for (int i : {-1, 0, 31, 32, 1000}) EXPECT_FALSE(set.test(i)) << i;
}

TEST(BitArray, RangeCoveringEveryWordTurnsIntoTheShortcutStates) {
  bit_array set;
  set.set_size(256, false);
  set.set_range(0, 255);
  // Full is a state reached by a range covering the whole width, and it also answers for bit 300.
  // Sizing with set bits, as done below for the other set, does not enter it.
  EXPECT_TRUE(set.is_full());
  EXPECT_TRUE(set.test(0));
  EXPECT_TRUE(set.test(300));

  bit_array other;
  other.set_size(256, true);
  EXPECT_FALSE(other.is_full());
  other.clear_range(0, 255);
  EXPECT_TRUE(other.is_empty());
}

TEST(BitArray, RangesChangeExactlyTheirBits) {
  // In 32-bit words: inside one word, a single bit, across a boundary with no whole word, one
  // whole word between two single bits, exactly one word, and several whole words between partial
  // ends.
  struct range { int a, b; } const cases[] = {{0, 5}, {3, 3}, {30, 33}, {31, 64}, {32, 63}, {5, 200}};
  for (auto [a, b] : cases) {
    bit_array set;
    set.set_size(256, false);
    set.set_range(a, b);
    EXPECT_TRUE(only_bits(set, a, b, 256)) << a << ".." << b;

    bit_array cleared;
    cleared.set_size(256, true);
    cleared.clear_range(a, b);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(cleared.test(i), i < a || i > b) << a << ".." << b << " @" << i;
  }
}

TEST(BitArray, TestBeyondTheWidthIsClearUnlessFull) {
  bit_array set;
  set.set(3);
  // Widening must keep bit 3 and add only clear bits.
  set.set_size(256, false);
  EXPECT_TRUE(set.test(3));
  EXPECT_FALSE(set.test(300));
  set.set_range(0, 255);
  EXPECT_TRUE(set.test(300));
}

TEST(BitArray, ClearingAFullSetWidensWithSetBits) {
  bit_array set;
  set.set_size(0, true);
  ASSERT_TRUE(set.is_full());
  // A full set of size 0 has no width to clear in, so it must first gain stored bits, set up to
  // and beyond bit 40.
  set.clear(40);
  EXPECT_TRUE(set.test(0));
  EXPECT_TRUE(set.test(39));
  EXPECT_FALSE(set.test(40));
  EXPECT_FALSE(set.test(41));
}

TEST(BitArray, AlgebraWithShortcutStates) {
  bit_array empty, full;
  // Size 0 with a true fill gives the full state; a default-constructed set is already empty.
  full.set_size(0, true);

  bit_array a;
  a.set(7);
  a.and_with(empty);
  EXPECT_TRUE(a.is_empty());

  bit_array b;
  b.set(7);
  b.or_with(full);
  EXPECT_TRUE(b.is_full());

  bit_array c;
  c.set(7);
  c.and_not_with(full);
  EXPECT_TRUE(c.is_empty());

  bit_array d;
  d.set(7);
  d.and_with(full);
  EXPECT_TRUE(d.test(7));
}

TEST(BitArray, AlgebraWordByWord) {
  bit_array a, b;
  a.set_range(0, 9);
  b.set_range(5, 40);
  bit_array u;
  // The first call fills an empty set, and the second must widen it to reach bit 40.
  u.or_with(a);
  u.or_with(b);
  EXPECT_TRUE(only_bits(u, 0, 40, 64));

  a.and_with(b);
  EXPECT_TRUE(only_bits(a, 5, 9, 64));

  bit_array c;
  c.set_range(0, 40);
  c.and_not_with(b);
  EXPECT_TRUE(only_bits(c, 0, 4, 64));
}

TEST(BitArray, ByteMasks) {
  std::array<std::uint8_t, 32> mask{};
  // Bit i is bit i % 8 of byte i / 8, lowest first, so 0x80 in byte 31 is 31 * 8 + 7 = 255.
  mask[0] = 0x81;   // bits 0 and 7
  mask[31] = 0x80;  // bit 255
  bit_array set;
  set.or_bytes(mask.data());
  EXPECT_EQ(set.get_bit_count(), 256);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(set.test(i), i == 0 || i == 7 || i == 255) << i;

  bit_array full;
  full.set_size(0, true);
  // The full set has to become 256 stored bits before the mask can clear any, and the call returns
  // 32. An empty set has nothing to clear and returns 0.
  EXPECT_EQ(full.and_not_bytes(mask.data()), 32);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(full.test(i), !(i == 0 || i == 7 || i == 255)) << i;

  bit_array empty;
  EXPECT_EQ(empty.and_not_bytes(mask.data()), 0);
}

TEST(BitArray, SetSizeZero) {
  bit_array set;
  set.set(5);
  set.set_size(0, true);
  EXPECT_TRUE(set.is_full());
  set.set_size(0, false);
  EXPECT_TRUE(set.is_empty());
}

TEST(BitArray, WideningANarrowerArrayKeepsItsBitsBeyondTheWidthClear) {
  bit_array set;
  set.set_range(0, 9);
  // Bit 20 lies outside the range set so far. Bits gained on the way there must be clear, whereas
  // widening from the full state brings set bits.
  set.clear(20);
  EXPECT_FALSE(set.test(15));
  set.clear_range(30, 35);
  EXPECT_FALSE(set.test(25));
  EXPECT_TRUE(set.test(9));
}

TEST(BitArray, AndWithANarrowerSetClearsTheBitsBeyondIt) {
  bit_array wide, narrow;
  wide.set_range(0, 100);
  narrow.set_range(0, 10);
  wide.and_with(narrow);
  EXPECT_TRUE(wide.test(10));
  EXPECT_FALSE(wide.test(11));
  // Bit 64 lies in a word that the narrow set never needed; such words must count as zero, not be
  // skipped.
  EXPECT_FALSE(wide.test(64));
}
