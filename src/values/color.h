// The colour value: channels as doubles and as bytes, the colorref and argb packings, HLS
// conversion and adjustments, hue rotation and the reading of colour texts.
#pragma once

#include "object_model/types.h"

// A double to a byte: below 0 gives 0, above 255 gives 255 (NaN gives 0), else truncated.
byte byte_clip(double value);
// The integer part, plus 1 when the fraction exceeds 0.5, minus 1 when below -0.5 (halves go
// toward zero).
int32 nearest_integer(double value);

// Hue, lightness and saturation, each normally 0 to 1.
struct hls {
  double h = 0;
  double l = 0;
  double s = 0;
};

class color {
 public:
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 0;
  byte byte_red = 0;
  byte byte_green = 0;
  byte byte_blue = 0;
  byte byte_alpha = 0;

  // Transparent black, so that no channel is ever read undefined.
  color() = default;
  // 0xAARRGGBB.
  static color from_argb(uint32 argb) { color c; c.set_argb(argb); return c; }
  // 0xAABBGGRR.
  static color from_colorref(uint32 colorref) { color c; c.set_colorref(colorref); return c; }
  color(const color&) = default;
  color& operator=(const color&) = default;
  virtual ~color() = default;

  // Both set all four bytes and the doubles = byte / 255.
  color& set_argb(uint32 argb);
  color& set_colorref(uint32 colorref);
  uint32 get_argb() const;
  // Blue, green, red, alpha: the argb value in little-endian memory order.
  void get_argb_bytes(byte* out) const;
  uint32 get_colorref() const;
  // The colorref packing with the alpha bits zero.
  uint32 get_rgb() const;
  // (red << 16) + (green << 8) + blue, the digit order of a six-digit hash text.
  uint32 get_rgb_hex() const;

  // Red, green and blue (doubles and bytes) from HLS; alpha untouched. A hue of 1 wraps to 0.
  void set_hls(double h, double l, double s);
  void set_hls(const hls& v) { set_hls(v.h, v.l, v.s); }
  // HLS of the red, green and blue doubles.
  void get_hls(double& h, double& l, double& s) const;
  void get_hls(hls& v) const { get_hls(v.h, v.l, v.s); }
  // Each component moved toward 1 (rate > 0) or 0 (rate < 0) by the rate, then set back.
  void hls_rate(double rh, double rl, double rs);
  void hls_rate(const hls& r) { hls_rate(r.h, r.l, r.s); }
  // Each component multiplied and clamped to 0..1, then set back.
  void hls_mult(double mh, double ml, double ms);
  void hls_mult(const hls& m) { hls_mult(m.h, m.l, m.s); }
  // Rotates the hue of the bytes by an angle in radians; the doubles are left as they were.
  void hue_offset(double angle);

  // "#rgb", "#argb", "#rrggbb", "#aarrggbb", "rgb(r, g, b)", "argb(a, r, g, b)" (either keyword
  // with three or four numbers); true and the colour set, or false and the colour unchanged.
  bool parse(const char* text);

  friend bool operator==(const color& a, const color& b) {
    return a.get_colorref() == b.get_colorref() && a.red == b.red && a.green == b.green && a.blue == b.blue &&
           a.alpha == b.alpha;
  }
};
