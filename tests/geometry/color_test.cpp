// Tests of colour packings, HLS conversion (checked against an independent HLS reference),
// hue rotation and colour texts.
#include "values/color.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Folds the outcome into one number: the parsed ARGB value on success, 0 when the text is rejected
// and the seeded colour survives, and 1 when it is rejected but the colour was altered. An
// accepted text worth 0 or 1 would look like a failure, so the table uses none.
uint32 parsed(const char* text) {
  color c;
  c.set_colorref(0x12345678);
  return c.parse(text) ? c.get_argb() : 0x12345678u == c.get_colorref() ? 0u : 1u;  // 0: rejected, unchanged
}

TEST(Color, Packings) {
  color c;
  EXPECT_EQ(c.get_colorref(), 0u);  // default: transparent black
  // In ARGB order this is alpha 80, red FF, green 40, blue 20. The colorref form keeps alpha on
  // top but swaps red and blue, giving 802040FF.
  c.set_argb(0x80FF4020);
  EXPECT_EQ(c.byte_alpha, 0x80);
  EXPECT_EQ(c.byte_red, 0xFF);
  EXPECT_EQ(c.get_colorref(), 0x802040FFu);
  EXPECT_EQ(c.get_rgb(), 0x002040FFu);
  EXPECT_EQ(c.get_rgb_hex(), 0x00FF4020u);
  EXPECT_DOUBLE_EQ(c.red, 1.0);
  EXPECT_DOUBLE_EQ(c.green, 0x40 * 0.00392156862745098);
  byte b[4];
  // The bytes come out blue first and alpha last, the reverse of how the hex value reads.
  c.get_argb_bytes(b);
  EXPECT_EQ(b[0], 0x20);
  EXPECT_EQ(b[3], 0x80);
  EXPECT_EQ(color::from_colorref(0xFF0000FF).get_argb(), 0xFFFF0000u);
  color copy = c;
  EXPECT_EQ(copy, c);
}

TEST(Color, Texts) {
  struct {
    const char* text;
    // Short forms double each digit, so #8f00 becomes 88FF0000. In the bracketed forms the number
    // of values, not the name, decides whether alpha is present: rgb(1,2,3,4) takes 1 as alpha.
    // Only the low byte of a value is kept, so 256 gives 0 and -1 gives FF.
    uint32 argb;  // 0: rejected
  } cases[] = {
      {"#ff0000", 0xFFFF0000}, {"#80ff0000", 0x80FF0000}, {"#8f00", 0x88FF0000},    {"#abc", 0xFFAABBCC},
      {"  #abc \t", 0xFFAABBCC}, {"#102030xyz", 0xFF102030}, {"#fedcb", 0},          {"#fedcba9", 0},
      {"#fedcba987", 0},        {"#ab", 0},                {"rgb(255, 0, 0)", 0xFFFF0000},
      {"RGB( 255 ,0,0 )", 0xFFFF0000}, {"argb(255,255,0,0)", 0xFFFF0000}, {"rgb(1,2,3,4)", 0x01020304},
      {"argb(1,2,3)", 0xFF010203}, {"rgba(255,0,0,1)", 0},  {"rgb(1,2)", 0},          {"rgb(256,0,0)", 0xFF000000},
      {"rgb(-1,0,0)", 0xFFFF0000}, {"rgb(,x,7)", 0xFF000007}, {"rgb(1,2,3", 0},      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.argb) << c.text;
  color n;
  EXPECT_FALSE(n.parse(nullptr));
}

TEST(Color, HlsAgainstReference) {
  // r, g, b -> h, l, s, from an independent HLS implementation.
  const double to_hls[][6] = {
      {0.2, 0.4, 0.6, 0.583333333333333, 0.4, 0.5},  {0.9, 0.1, 0.3, 0.958333333333333, 0.5, 0.8},
      {0.5, 0.5, 0.1, 0.166666666666667, 0.3, 0.666666666666667}, {0.3, 0.8, 0.8, 0.5, 0.55, 0.555555555555556},
      {1.0, 0.5, 0.0, 0.083333333333333, 0.5, 1.0},  {0.6, 0.2, 0.9, 0.761904761904762, 0.55, 0.777777777777778},
  };
  for (const auto& row : to_hls) {
    color c;
    // Only the double channels are written, so get_hls must work from them. In the first row the
    // extremes 0.6 and 0.2 give lightness 0.4 and saturation 0.4 / 0.8 = 0.5.
    c.red = row[0], c.green = row[1], c.blue = row[2];
    hls v;
    c.get_hls(v);
    EXPECT_NEAR(v.h, row[3], 1e-12);
    EXPECT_NEAR(v.l, row[4], 1e-12);
    EXPECT_NEAR(v.s, row[5], 1e-12);
  }
  // h, l, s -> r, g, b.
  const double to_rgb[][6] = {
      {0.1, 0.3, 0.7, 0.51, 0.342, 0.09}, {0.45, 0.6, 0.5, 0.4, 0.8, 0.68}, {0.7, 0.8, 0.9, 0.692, 0.62, 0.98},
      {0.95, 0.25, 1.0, 0.5, 0.0, 0.15},  {0.5, 0.5, 0.0, 0.5, 0.5, 0.5},
  };
  for (const auto& row : to_rgb) {
    color c;
    c.set_hls(row[0], row[1], row[2]);
    EXPECT_NEAR(c.red, row[3], 1e-12);
    EXPECT_NEAR(c.green, row[4], 1e-12);
    EXPECT_NEAR(c.blue, row[5], 1e-12);
    // set_hls must refresh the bytes along with the doubles; 0.51 * 255 = 130.05 is stored as 130.
    EXPECT_EQ(c.byte_red, nearest_integer(row[3] * 255));
  }
}

TEST(Color, HlsEdgesAndAdjustments) {
  double h, l, s;
  color::from_argb(0xFF000000).get_hls(h, l, s);
  EXPECT_EQ(h + l + s, 0.0);
  color::from_argb(0xFFFFFFFF).get_hls(h, l, s);
  EXPECT_EQ(h, 0.0);
  EXPECT_EQ(l, 1.0);
  EXPECT_EQ(s, 0.0);
  color red = color::from_argb(0x40FF0000);
  red.get_hls(h, l, s);
  EXPECT_EQ(h, 1.0);  // not 0
  EXPECT_EQ(l, 0.5);
  EXPECT_EQ(s, 1.0);
  red.set_hls(h, l, s);  // hue 1 reads as 0
  EXPECT_EQ(red.get_argb(), 0x40FF0000u);
  color c = color::from_argb(0x7F123456);
  c.set_hls(1, 0.5, 1);
  EXPECT_EQ(c.get_argb(), 0x7FFF0000u);  // alpha unchanged
  c.set_hls(-3, 2, -1);                  // clamped: hue 0, lightness 1
  EXPECT_EQ(c.get_argb(), 0x7FFFFFFFu);
  c = color::from_argb(0xFF336699);
  c.hls_rate(0, 1, 0);
  EXPECT_EQ(c.get_argb(), 0xFFFFFFFFu);
  c = color::from_argb(0xFF336699);
  c.hls_rate(0, -1, 0);
  EXPECT_EQ(c.get_argb(), 0xFF000000u);
  c.set_hls(0.3, 0.7, 0.5);
  // Lightness 0.7 doubled is 1.4, which is held at 1.
  c.hls_mult(1, 2, 1);
  c.get_hls(h, l, s);
  EXPECT_EQ(l, 1.0);
  // Exact halves round towards zero for both signs, whereas byte_clip drops the fraction after
  // limiting the range.
  EXPECT_EQ(nearest_integer(127.5), 127);
  EXPECT_EQ(nearest_integer(127.6), 128);
  EXPECT_EQ(nearest_integer(-127.5), -127);
  EXPECT_EQ(nearest_integer(-127.6), -128);
  EXPECT_EQ(byte_clip(-1), 0);
  EXPECT_EQ(byte_clip(300), 255);
  EXPECT_EQ(byte_clip(254.9), 254);
  EXPECT_EQ(byte_clip(std::nan("")), 0);
}

TEST(Color, HueOffsetChangesOnlyTheBytes) {
  color w = color::from_argb(0x80FFFFFF);
  w.hue_offset(0);
  // A zero angle is not an exact identity: the blue byte drops to FE while the blue double stays
  // 1.0.
  EXPECT_EQ(w.get_argb(), 0x80FFFFFEu);
  EXPECT_EQ(w.blue, 1.0);
  color a = color::from_argb(0xFF804020), b = a;
  a.hue_offset(1.0);
  // 6.283 falls about 0.0002 short of a full turn in radians, too little to alter a byte here.
  b.hue_offset(1.0 - 6.283);  // a negative angle comes round to the same
  EXPECT_EQ(a.get_argb(), b.get_argb());
  EXPECT_NE(a.get_argb(), 0xFF804020u);
}

}  // namespace
