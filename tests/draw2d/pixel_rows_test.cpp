// The saver's row operations against the per-channel formula, over rows of every length up to a
// few blocks and pixels of every kind: clear, opaque, partly clear, and channels above alpha; the
// composition over black against a fill and a composition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "draw2d/pixel_rows.h"

namespace {

// d := s + round(d × (255 − source alpha) / 255), held to 255, channel by channel.
uint32 reference_over(uint32 d, uint32 s) {
  const uint32 keep = 255 - (s >> 24);
  uint32 out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32 dc = (d >> shift) & 0xFF, sc = (s >> shift) & 0xFF;
    const uint32 t = dc * keep + 128;
    const uint32 scaled = (t + (t >> 8)) >> 8;
    out |= std::min<uint32>(255, scaled + sc) << shift;
  }
  return out;
}

TEST(pixel_rows, ComposeOverGivesTheFormulasBytesAtEveryLengthAndMix) {
  uint32 seed = 7;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int length = 0; length <= 37; ++length) {
    for (int round = 0; round < 40; ++round) {
      std::vector<uint32> target(static_cast<std::size_t>(length)), source(target.size());
      for (std::size_t i = 0; i < target.size(); ++i) {
        target[i] = next();
        // Runs of one kind, so that whole blocks of clear or opaque pixels occur too.
        const uint32 kind = (round + static_cast<int>(i) / 5) % 4;
        const uint32 r = next();
        source[i] = kind == 0 ? 0u : kind == 1 ? (r | 0xFF000000u) : kind == 2 ? (r & 0x7FFFFFFFu) : r;
      }
      std::vector<uint32> expected(target);
      for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = reference_over(expected[i], source[i]);
      draw2d::compose_over_row(target.data(), source.data(), length);
      ASSERT_EQ(target, expected) << "length " << length << ", round " << round;
    }
  }
}

// Over opaque black in one pass, the same bytes as a fill of black and a composition: for every
// alpha and channels below, at and above it, at every length.
TEST(pixel_rows, ComposeOverBlackGivesWhatAFillAndACompositionGive) {
  uint32 seed = 11;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int length = 0; length <= 37; ++length) {
    for (uint32 a = 0; a < 256; a += length == 37 ? 1 : 17) {
      std::vector<uint32> source(static_cast<std::size_t>(length));
      for (uint32& p : source) p = (a << 24) | (next() & 0xFFFFFFu);
      std::vector<uint32> expected(source.size() + 2, 0xFF000000u), target(source.size() + 2, 0x55555555u);
      draw2d::compose_over_row(expected.data() + 1, source.data(), length);
      expected.front() = expected.back() = 0x55555555u;
      draw2d::compose_over_black_row(target.data() + 1, source.data(), length);
      ASSERT_EQ(target, expected) << "length " << length << ", alpha " << a;
    }
  }
}

TEST(pixel_rows, FillWritesExactlyTheCountAtEveryLength) {
  for (int length = 0; length <= 37; ++length) {
    std::vector<uint32> row(static_cast<std::size_t>(length) + 3, 0x11223344u);
    draw2d::fill_pixels(row.data() + 1, length, 0xFF000000u);
    EXPECT_EQ(row.front(), 0x11223344u);
    for (int i = 0; i < length; ++i) EXPECT_EQ(row[static_cast<std::size_t>(i) + 1], 0xFF000000u) << length;
    EXPECT_EQ(row[static_cast<std::size_t>(length) + 1], 0x11223344u) << length;
  }
  draw2d::fill_pixels(nullptr, -1, 0);  // a negative count writes nothing
}

}  // namespace
