// Colour packings, HLS conversion, hue rotation and colour texts.
#include "values/color.h"

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "text/str.h"
#include "text/parse/number_parse.h"

namespace {
// The reciprocal of 255, which scales a byte channel to a double from 0 to 1.
constexpr double kByteToDouble = 0.00392156862745098;

// NaN fails both tests and comes back as NaN.
double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Answers false past the end of the text, so parse can probe positions without checking the length
// first.
bool is_hex(const std::string& s, std::size_t i) { return i < s.size() && str::is_hex_digit(s[i]); }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// As the runtime's atoi: white space, an optional sign, digits up to the first other character,
// no digits giving 0; values beyond 32 bits saturate rather than being undefined.
int32 atoi_like(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && is_space(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int64 v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    // Held at 2^31, one above INT32_MAX, so that a minus sign can still reach INT32_MIN and the
    // next multiplication by 10 cannot overflow 64 bits. The positive case is cut to INT32_MAX
    // after the sign is applied.
    if (v > int64{INT32_MAX} + 1) v = int64{INT32_MAX} + 1;
  }
  if (negative) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  return static_cast<int32>(v);
}

// Each channel is masked to its low byte, so set_argb may pass shifted words with higher bits
// still in them. A number above 255 wraps rather than clips: 256 becomes 0.
uint32 pack_colorref(uint32 a, uint32 r, uint32 g, uint32 b) {
  return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16) | ((a & 0xFF) << 24);
}
}  // namespace

byte byte_clip(double value) {
  // The negated test also catches NaN, which a plain "value < 0" would let through to the cast.
  if (!(value >= 0)) return 0;
  if (value > 255) return 255;
  return static_cast<byte>(value);
}

int32 nearest_integer(double value) {
  if (std::isnan(value)) return 0;
  // The limits are tested before the cast, because converting a double outside the int32 range is
  // undefined.
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  const double whole = std::trunc(value), fraction = value - whole;
  int32 n = static_cast<int32>(whole);
  // 2.5 stays 2, 2.6 becomes 3 and -2.6 becomes -3.
  if (fraction > 0.5 && n < INT32_MAX) ++n;
  else if (fraction < -0.5 && n > INT32_MIN) --n;
  return n;
}

color& color::set_argb(uint32 argb) {
  return set_colorref(pack_colorref(argb >> 24, argb >> 16, argb >> 8, argb));
}

color& color::set_colorref(uint32 c) {
  byte_red = static_cast<byte>(c), byte_green = static_cast<byte>(c >> 8);
  byte_blue = static_cast<byte>(c >> 16), byte_alpha = static_cast<byte>(c >> 24);
  red = byte_red * kByteToDouble, green = byte_green * kByteToDouble;
  blue = byte_blue * kByteToDouble, alpha = byte_alpha * kByteToDouble;
  return *this;
}

uint32 color::get_argb() const {
  return (uint32{byte_alpha} << 24) | (uint32{byte_red} << 16) | (uint32{byte_green} << 8) | byte_blue;
}

void color::get_argb_bytes(byte* out) const {
  out[0] = byte_blue, out[1] = byte_green, out[2] = byte_red, out[3] = byte_alpha;
}

uint32 color::get_colorref() const { return pack_colorref(byte_alpha, byte_red, byte_green, byte_blue); }
uint32 color::get_rgb() const { return pack_colorref(0, byte_red, byte_green, byte_blue); }
uint32 color::get_rgb_hex() const { return (uint32{byte_red} << 16) | (uint32{byte_green} << 8) | byte_blue; }

void color::get_hls(double& h, double& l, double& s) const {
  h = l = s = 0;
  const double mx = std::fmax(red, std::fmax(green, blue)), mn = std::fmin(red, std::fmin(green, blue));
  l = (mx + mn) * 0.5;
  // Black keeps all three at 0, and a grey returns below with only its lightness set; both returns
  // keep the divisions from having a zero divisor.
  if (l <= 0) return;
  const double d = mx - mn;
  if (d <= 0) return;
  s = l <= 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
  const double dr = (mx - red) / d, dg = (mx - green) / d, db = (mx - blue) / d;
  // The hue is counted in sixths of the circle from the largest channel. Red 1, green 0.5, blue 0
  // has dg = 0.5, so h = 0.5 before scaling and about 0.083 after. Pure red takes the first form
  // and gives 5 + 1 = 6, a hue of 1, which set_hls wraps to 0.
  if (red == mx) h = green == mn ? 5 + db : 1 - dg;
  else if (green == mx) h = blue == mn ? 1 + dr : 3 - db;
  else h = red == mn ? 3 + dg : 5 - dr;
  h *= 0.16666666666666666;
}

void color::set_hls(double h, double l, double s) {
  if (h >= 1 || !(h >= 0)) h = 0;
  l = clamp01(l), s = clamp01(s);
  // The whole part of t picks the sixth of the circle and f is the position within it. A hue of
  // 0.5 gives t = 3 and f = 0, which is cyan.
  const double t = h * 6, f = t - std::trunc(t);
  double r, g, b;
  if (t < 1) r = 1, g = f, b = 0;
  else if (t < 2) r = 1 - f, g = 1, b = 0;
  else if (t < 3) r = 0, g = 1, b = f;
  else if (t < 4) r = 0, g = 1 - f, b = 1;
  else if (t < 5) r = f, g = 0, b = 1;
  else r = 1, g = 0, b = 1 - f;
  // base is the smallest channel and base + span the largest. Lightness 0.25 with saturation 1
  // gives base 0 and span 0.5.
  double base, span;
  if (l < 0.5) base = l - l * s, span = 2 * l * s;
  else base = l - s + l * s, span = 2 * s - 2 * l * s;
  red = span * r + base, green = span * g + base, blue = span * b + base;
  // The doubles keep the exact result while the bytes are rounded, halves toward zero: 0.5 * 255 =
  // 127.5 becomes 127.
  byte_red = byte_clip(nearest_integer(red * 255));
  byte_green = byte_clip(nearest_integer(green * 255));
  byte_blue = byte_clip(nearest_integer(blue * 255));
}

void color::hls_rate(double rh, double rl, double rs) {
  hls v;
  get_hls(v);
  // A component of 0.4 becomes 0.7 at rate 0.5 and 0.2 at rate -0.5.
  auto move = [](double x, double r) { return clamp01(r >= 0 ? x + (1 - x) * r : x * (1 + r)); };
  set_hls(move(v.h, rh), move(v.l, rl), move(v.s, rs));
}

void color::hls_mult(double mh, double ml, double ms) {
  hls v;
  get_hls(v);
  set_hls(clamp01(v.h * mh), clamp01(v.l * ml), clamp01(v.s * ms));
}

void color::hue_offset(double angle) {
  // Brings the angle into one turn, with 6.283 standing for two pi; -1 becomes 5.283.
  angle = angle >= 0 ? std::fmod(angle, 6.283) : 6.283 - std::fmod(-angle, 6.283);
  const double c = std::cos(angle), s = std::sin(angle);
  // The old bytes are copied first, since each result needs all three and the bytes are
  // overwritten one by one.
  const double R = byte_red, G = byte_green, B = byte_blue;
  byte_red = byte_clip((0.299 + 0.701 * c + 0.168 * s) * R + (0.587 - 0.587 * c + 0.330 * s) * G +
                       (0.114 - 0.114 * c - 0.497 * s) * B);
  byte_green = byte_clip((0.299 - 0.299 * c - 0.328 * s) * R + (0.587 + 0.413 * c + 0.035 * s) * G +
                         (0.114 - 0.114 * c + 0.292 * s) * B);
  byte_blue = byte_clip((0.299 - 0.300 * c + 1.250 * s) * R + (0.587 - 0.588 * c - 1.050 * s) * G +
                        (0.114 + 0.886 * c - 0.203 * s) * B);
}

bool color::parse(const char* text) {
  // One space closes every form, so the character after the last digit always exists.
  const std::string t = std::string(str::trim(str::view_or_empty(text), str::c_spaces)) + " ";
  auto hex2 = [&](std::size_t i) { return static_cast<uint32>(str::hex_digit_value(t[i]) * 16 + str::hex_digit_value(t[i + 1])); };
  // One digit times 17 repeats it in both halves of the byte: 8 becomes 0x88.
  auto hex1 = [&](std::size_t i) { return static_cast<uint32>(str::hex_digit_value(t[i]) * 17); };
  // The long forms are tried first, because six digits also begin with three.
  if (t[0] == '#' && t.size() >= 7 && is_hex(t, 1) && is_hex(t, 2) && is_hex(t, 3) && is_hex(t, 4) &&
      is_hex(t, 5) && is_hex(t, 6)) {
    if (t.size() >= 9 && is_hex(t, 7) && is_hex(t, 8) && !is_hex(t, 9)) {
      set_colorref(pack_colorref(hex2(1), hex2(3), hex2(5), hex2(7)));
      return true;
    }
    // Seven digits, or more than eight, match no form.
    if (is_hex(t, 7)) return false;
    set_colorref(pack_colorref(255, hex2(1), hex2(3), hex2(5)));
    return true;
  }
  if (t[0] == '#' && t.size() >= 4 && is_hex(t, 1) && is_hex(t, 2) && is_hex(t, 3)) {
    if (t.size() >= 5 && is_hex(t, 4) && !is_hex(t, 5)) {
      set_colorref(pack_colorref(hex1(1), hex1(2), hex1(3), hex1(4)));
      return true;
    }
    if (is_hex(t, 4)) return false;
    set_colorref(pack_colorref(255, hex1(1), hex1(2), hex1(3)));
    return true;
  }
  std::string rest;
  if (str::istarts_with(t, "rgb")) rest = std::string(str::trim(std::string_view(t).substr(3), str::c_spaces));
  else if (str::istarts_with(t, "argb")) rest = std::string(str::trim(std::string_view(t).substr(4), str::c_spaces));
  else return false;
  if (rest.empty() || rest.front() != '(') return false;
  rest = std::string(str::trim(rest.substr(1), str::c_spaces));
  if (rest.empty() || rest.back() != ')') return false;
  rest = std::string(str::trim(rest.substr(0, rest.size() - 1), str::c_spaces));
  std::vector<int32> n;
  for (std::size_t start = 0;;) {
    const std::size_t comma = rest.find(',', start);
    // An empty part reads as 0, so "rgb(1,,3)" gives 1, 0, 3.
    n.push_back(atoi_like(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  auto u = [](int32 v) { return static_cast<uint32>(v); };
  // The colour is set only once the count is known to fit, so a refused text leaves it unchanged.
  if (n.size() == 3) set_colorref(pack_colorref(255, u(n[0]), u(n[1]), u(n[2])));
  else if (n.size() == 4) set_colorref(pack_colorref(u(n[0]), u(n[1]), u(n[2]), u(n[3])));
  else return false;
  return true;
}
