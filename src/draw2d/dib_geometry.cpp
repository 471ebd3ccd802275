// draw2d::dib: mirrored, flipped and rotated copies, pixelation, gradients, rectangles, lines,
// checkerboards, tiles and the decorated square images.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "draw2d/dib.h"
#include "draw2d/graphics.h"

namespace draw2d {

namespace {
using bytes = unsigned char*;
// Makes changed copies of pixel images and paints straight into their rows. The copying operations
// check the source, size this dib, map both and then move 32-bit pixels; rotations walk the
// destination and look up one source pixel for each position. Rectangles pass through a shared
// clipping helper, lines through a stepping helper that hands out points, and tiles through a
// helper that finds row pointers. Blends and fades work on single bytes in the memory order blue,
// green, red, alpha, while plain fills write whole packed pixels.
inline unsigned char geometry_clamp_byte(double v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<unsigned char>(v); }
// The remainder keeps the sign of a, so callers pass a value already made non-negative. A zero n
// gives 0 instead of a division by zero.
int32 mod(int32 a, int32 n) { return n == 0 ? 0 : a % n; }
}  // namespace

// Copies row i from source row m_cy - 1 - i, so the top and bottom change places. Rows are found
// through pixel_row on both sides, so the two dibs may have different strides. A null source
// returns false before this dib is resized.
bool dib::flip_copy(dib* source) {
  if (source == nullptr || !create(source->get_size())) return false;
  map();
  source->map();
  for (int32 i = 0; i < m_cy; ++i) std::memcpy(pixel_row(i), source->pixel_row(m_cy - 1 - i), static_cast<std::size_t>(m_cx) * 4);
  return true;
}

bool dib::mirror_copy(dib* source) {
  if (source == nullptr || !create(source->get_size())) return false;
  map();
  source->map();
  for (int32 i = 0; i < m_cy; ++i) {
    uint32* d = pixel_row(i);
    const uint32* s = source->pixel_row(i);
    // With a width of 4, column 0 takes source column 3 and column 3 takes source column 0.
    for (int32 j = 0; j < m_cx; ++j) d[j] = s[m_cx - 1 - j];
  }
  return true;
}

// The exact, case-sensitive name "horz-swap" reverses each row in place. Another name or null
// returns false and leaves the pixels as they were.
bool dib::apply_transform(const char* name) {
  if (name == nullptr || std::strcmp(name, "horz-swap") != 0) return false;
  map();
  for (int32 i = 0; i < m_cy; ++i) std::reverse(pixel_row(i), pixel_row(i) + m_cx);
  return true;
}

// Keeps this dib's own size and asks, for each destination position, which source pixel lands
// there. Positions are measured from both centres, so the picture turns about its middle.
void dib::rotate_from(dib* source, double degrees, double scale) {
  if (source == nullptr || source->m_cx <= 0 || source->m_cy <= 0) return;
  map();
  source->map();
  // The factor is 1/180, which turns degrees into radians: 90 becomes half of pi.
  const double theta = static_cast<double>(pi()) * degrees * 0.005555555555555556;
  // The scale multiplies the step taken through the source, so 2.0 moves two source pixels per
  // destination pixel and the picture looks half as large.
  const double c = std::cos(theta) * scale, s = std::sin(theta) * scale;
  const int32 w2 = m_cx / 2, h2 = m_cy / 2, scx = source->m_cx, scy = source->m_cy;
  for (int32 i = -h2; i < h2; ++i) {
    uint32* d = pixel_row(h2 + i);
    for (int32 j = -w2; j < w2; ++j) {
      // Positions outside the source fold back at zero and wrap at the far edge, so the index
      // stays in range. With a source width of 100, -3.4 gives 3 and 103.4 gives 103 and then 3.
      const int32 sx = mod(static_cast<int32>(std::fabs(c * j - s * i + scx / 2)), scx);
      const int32 sy = mod(static_cast<int32>(std::fabs(s * j + c * i + scy / 2)), scy);
      d[w2 + j] = source->pixel_row(sy)[sx];
    }
  }
}

// Sizes this dib to the box around the turned source and then samples at scale 1. A 100 × 40
// source at 30 degrees needs 86.6 + 20 by 50 + 34.6, which is cut to 106 × 84.
bool dib::rotate_copy(dib* source, double degrees) {
  if (source == nullptr) return false;
  const double theta = static_cast<double>(pi()) * degrees * 0.005555555555555556;
  const double scx = source->m_cx, scy = source->m_cy;
  // The absolute values matter because sine and cosine turn negative in other quadrants, which
  // would shrink the sum or make it negative.
  if (!create(static_cast<int32>(std::fabs(std::sin(theta) * scy) + std::fabs(scx * std::cos(theta))),
              static_cast<int32>(std::fabs(scx * std::sin(theta)) + std::fabs(scy * std::cos(theta)))))
    return false;
  rotate_from(source, degrees, 1.0);
  return true;
}

namespace {
// Samples the source as an endless plane of tiles in which neighbours are mirror images, so edges
// meet without a seam. x0 and y0 move the sampled position, while the offsets move the written
// one. The caller maps both dibs first and makes sure the source is not empty, because its sizes
// are divisors here.
void mirrored_sample(dib& d, dib* source, int32 x0, int32 y0, int32 i_from, int32 i_to, int32 j_from, int32 j_to,
                     double degrees, double scale, int32 cx_offset, int32 cy_offset) {
  const double theta = static_cast<double>(d.pi()) * degrees * 0.005555555555555556;
  const double c = std::cos(theta) * scale, s = std::sin(theta) * scale;
  const int32 w2 = d.m_cx / 2, h2 = d.m_cy / 2;
  for (int32 i = i_from; i < i_to; ++i) {
    const int32 row = h2 + cy_offset + i;
    // The offsets can push a row or column outside the dib, so such positions are skipped before
    // pixel_row is used.
    if (row < 0 || row >= d.m_cy) continue;
    for (int32 j = j_from; j < j_to; ++j) {
      const int32 column = w2 + cx_offset + j;
      if (column < 0 || column >= d.m_cx) continue;
      const int32 X = static_cast<int32>(std::fabs(c * j - s * i + w2 + x0));
      const int32 Y = static_cast<int32>(std::fabs(s * j + c * i + h2 + y0));
      int32 x = X % source->m_cx, y = Y % source->m_cy;
      // Odd tiles run backwards. With a source width of 100, X = 130 lies in tile 1 at 30 and
      // reads column 69, while X = 100 reads column 99 again.
      if ((X / source->m_cx) % 2 == 1) x = source->m_cx - 1 - x;
      if ((Y / source->m_cy) % 2 == 1) y = source->m_cy - 1 - y;
      d.pixel_row(row)[column] = source->pixel_row(y)[x];
    }
  }
}
}  // namespace

// Requires equal sizes, since the sampler takes this dib's centre as the source's centre too. On a
// mismatch, a null or an empty source nothing is drawn.
void dib::rotate_mirrored(dib* source, double degrees, double scale) {
  if (source == nullptr || source->m_cx <= 0 || source->m_cy <= 0 || !same_size(source)) return;
  map();
  source->map();
  const int32 w2 = m_cx / 2, h2 = m_cy / 2;
  // Adding the remainder covers the last row and column of odd sizes: for a width of 5, j runs
  // from -2 to 2 and fills columns 0 to 4.
  mirrored_sample(*this, source, 0, 0, -h2, h2 + m_cy % 2, -w2, w2 + m_cx % 2, degrees, scale, 0, 0);
}

// The left and top of r shift both the written block and the sampled position. Sizes need not
// match, and pixels shifted outside this dib are dropped by the sampler.
void dib::rotate_mirrored_at(dib* source, const rect& r, double degrees, double scale) {
  if (source == nullptr || source->m_cx <= 0 || source->m_cy <= 0) return;
  map();
  source->map();
  const int32 w2 = m_cx / 2, h2 = m_cy / 2;
  mirrored_sample(*this, source, r.left, r.top, -h2, h2, -w2, w2, degrees, scale, r.left, r.top);
}

// Replaces each n × n block by its average colour. All four channel averages of a block are taken
// before it is filled, because the fill overwrites the samples. An n of 1 or less counts as
// success and changes nothing.
bool dib::pixelate(int32 n) {
  if (n <= 1) return true;
  map();
  for (int32 by = 0; by < m_cy; by += n) {
    for (int32 bx = 0; bx < m_cx; bx += n) {
      // Blocks at the right and bottom edges may be smaller: with a width of 10 and n = 4 the
      // third block starts at 8 and is 2 wide.
      const int32 w = std::min(n, m_cx - bx), h = std::min(n, m_cy - by);
      int64 average[4] = {0, 0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        int64 sum = 0, count = 0, folded = 0, a = 0;
        for (int32 x = bx; x < bx + w; ++x)
          for (int32 y = by; y < by + h; ++y) {
            sum += reinterpret_cast<const unsigned char*>(pixel_row(y) + x)[k];
            if (++count == 64) {
              // Samples are averaged in groups of 64, and each group mean is folded into a running
              // mean. A first group of 100 and a second of 200 give (1 × 100 + 200) / 2 = 150.
              a = (folded * a + sum / 64) / (folded + 1);
              ++folded, sum = 0, count = 0;
            }
          }
        // A last group of fewer than 64 samples is folded in with the same weight as a full one.
        if (count >= 1) a = (folded * a + sum / count) / (folded + 1);
        average[k] = a;
      }
      const uint32 pixel = make_pixel(static_cast<int32>(average[3]), static_cast<int32>(average[2]),
                                      static_cast<int32>(average[1]), static_cast<int32>(average[0]));
      for (int32 y = by; y < by + h; ++y) std::fill_n(pixel_row(y) + bx, w, pixel);
    }
  }
  return true;
}

namespace {
// Mixes the four bytes separately, so byte order does not matter. f = 0 gives c1 and f = 1 gives
// c2; fractions are cut, so 0 and 255 at 0.5 give 127.
uint32 mix_pixels(uint32 c1, uint32 c2, double f) {
  uint32 out = 0;
  for (int k = 0; k < 4; ++k) {
    const double b1 = (c1 >> (8 * k)) & 0xFF, b2 = (c2 >> (8 * k)) & 0xFF;
    out |= static_cast<uint32>(geometry_clamp_byte(b1 * (1 - f) + b2 * f)) << (8 * k);
  }
  return out;
}
}  // namespace

void dib::horizontal_gradient(uint32 c1, uint32 c2) { horizontal_gradient(c1, c2, 0, m_cx - 1); }

void dib::horizontal_gradient(uint32 c1, uint32 c2, int32 x1, int32 x2) {
  // Colours swap together with the ends, so a reversed range still shows each colour at its own
  // end.
  if (x2 < x1) std::swap(x1, x2), std::swap(c1, c2);
  map();
  // A range that passes the right edge is shortened, so c2 is reached at the last column: for a
  // width of 100 and a range of 0 to 199, e is 99.
  const int32 e = std::min(x2, m_cx - 1);
  for (int32 y = 0; y < m_cy; ++y) {
    uint32* row = pixel_row(y);
    for (int32 x = 0; x < std::min(x1, m_cx); ++x) row[x] = c1;
    // The loop runs only while x is at least x1 and below e, so the divisor e - x1 is positive
    // here.
    for (int32 x = std::max(x1, 0); x < e; ++x) row[x] = mix_pixels(c1, c2, static_cast<double>(x - x1) / (e - x1));
    // Starting no earlier than x1 keeps the c1 fill intact when the whole gradient lies to the
    // right of the dib.
    for (int32 x = std::max({e, x1, 0}); x < m_cx; ++x) row[x] = c2;
  }
}

void dib::vertical_gradient(uint32 c1, uint32 c2) { vertical_gradient(c1, c2, 0, m_cy - 1); }

void dib::vertical_gradient(uint32 c1, uint32 c2, int32 y1, int32 y2) {
  if (y2 < y1) std::swap(y1, y2), std::swap(c1, c2);
  map();
  const int32 e = std::min(y2, m_cy - 1);
  for (int32 y = 0; y < m_cy; ++y) {
    uint32 value = c2;
    // Rows above the start are tested first. What reaches the mixing branch then satisfies y1 <= y
    // < e, so its divisor is positive.
    if (y < y1) value = c1;
    else if (y < e) value = mix_pixels(c1, c2, static_cast<double>(y - y1) / (e - y1));
    std::fill_n(pixel_row(y), m_cx, value);
  }
}

// Axis-aligned segments go to the row or column forms, and two equal points fill the dib with the
// average of both colours. The projection below therefore has a segment of non-zero length.
void dib::linear_gradient(uint32 c1, uint32 c2, int32 x1, int32 y1, int32 x2, int32 y2) {
  if (x1 == x2 && y1 != y2) return vertical_gradient(c1, c2, y1, y2);
  if (y1 == y2 && x1 != x2) return horizontal_gradient(c1, c2, x1, x2);
  if (x1 == x2 && y1 == y2) {
    auto avg = [&](int k) { return static_cast<int32>(geometry_clamp_byte((((c1 >> (8 * k)) & 0xFF) + ((c2 >> (8 * k)) & 0xFF)) / 2.0)); };
    return fill_argb(avg(3), avg(2), avg(1), avg(0));
  }
  // A gradient along the line: each pixel's share is its projection on the segment.
  map();
  // length is the squared length, which scales the projection to 0 at the first point and 1 at the
  // second. For (0,0) to (30,40), pixel (15,20) gives (450 + 800) / 2500 = 0.5.
  const double dx = x2 - x1, dy = y2 - y1, length = dx * dx + dy * dy;
  for (int32 y = 0; y < m_cy; ++y) {
    uint32* row = pixel_row(y);
    for (int32 x = 0; x < m_cx; ++x) row[x] = mix_pixels(c1, c2, std::clamp(((x - x1) * dx + (y - y1) * dy) / length, 0.0, 1.0));
  }
}

// Paints the square around the centre, clipped to the dib, and leaves pixels outside it alone. The
// first colour sits at the centre; from the radius outwards, including the corners, the second
// colour is written unmixed.
void dib::radial_gradient(int32 a1, int32 r1, int32 g1, int32 b1, int32 a2, int32 r2, int32 g2, int32 b2, int32 x, int32 y,
                          int32 radius) {
  if (radius == 0) return;
  map();
  for (int32 py = std::max(0, y - radius); py < std::min(m_cy, y + radius); ++py) {
    bytes p = reinterpret_cast<bytes>(pixel_row(py));
    for (int32 px = std::max(0, x - radius); px < std::min(m_cx, x + radius); ++px) {
      const double d = std::sqrt(static_cast<double>(px - x) * (px - x) + static_cast<double>(py - y) * (py - y));
      // w and W add up to 255, so equal colours stay unchanged. With a radius of 100 and a
      // distance of 50, w is 127 and W is 128.
      const int32 w = std::min(255, static_cast<int32>(255.0 / radius * d)), W = 255 - w;
      bytes q = p + 4 * px;
      q[0] = static_cast<unsigned char>((b2 * w + b1 * W) / 255);
      q[1] = static_cast<unsigned char>((g2 * w + g1 * W) / 255);
      q[2] = static_cast<unsigned char>((r2 * w + r1 * W) / 255);
      q[3] = static_cast<unsigned char>((a2 * w + a1 * W) / 255);
    }
  }
}

// Overwrites a square with a spot that fades from the full colour at the centre to zero.
// Intensities are computed for one quadrant and reused for the other three through absolute
// distances.
void dib::radial_spot(int32 alpha, int32 red, int32 green, int32 blue, int32 x, int32 y, int32 radius) {
  if (radius <= 0) return;
  std::vector<unsigned char> table(static_cast<std::size_t>(radius) * static_cast<std::size_t>(radius));
  for (int32 i = 0; i < radius; ++i)
    for (int32 j = 0; j < radius; ++j) {
      // Distance is scaled so that the radius maps to 255. With radius 4, an offset of 2 gives 127
      // and an intensity of 128; beyond the radius the intensity is 0.
      const int32 g = static_cast<int32>(std::sqrt(static_cast<double>(i * i + j * j)) * 255 * (1.0 / radius));
      table[static_cast<std::size_t>(i) * static_cast<std::size_t>(radius) + static_cast<std::size_t>(j)] =
          static_cast<unsigned char>(g < 256 ? 255 - g : 0);
    }
  // The reach is radius - 1 on each side because the table has radius entries per side.
  for (int32 py = std::max(0, y - (radius - 1)); py <= std::min(m_cy - 1, y + (radius - 1)); ++py)
    for (int32 px = std::max(0, x - (radius - 1)); px <= std::min(m_cx - 1, x + (radius - 1)); ++px) {
      const int32 u = table[static_cast<std::size_t>(std::abs(py - y)) * static_cast<std::size_t>(radius) + static_cast<std::size_t>(std::abs(px - x))];
      bytes q = reinterpret_cast<bytes>(pixel_row(py) + px);
      // Colour and alpha are scaled by the same intensity, so the faded pixels are premultiplied.
      q[0] = static_cast<unsigned char>(blue * u / 255), q[1] = static_cast<unsigned char>(green * u / 255);
      q[2] = static_cast<unsigned char>(red * u / 255), q[3] = static_cast<unsigned char>(alpha * u / 255);
    }
}

namespace {
// The rectangle clipped to the dib; false when nothing is left.
bool clip_rect(const dib& d, int32& x, int32& y, int32& cx, int32& cy) {
  // A negative extent means the rectangle runs backwards: x = 10 with cx = -4 becomes x = 6 with
  // cx = 4.
  if (cx < 0) x += cx, cx = -cx;
  if (cy < 0) y += cy, cy = -cy;
  const int32 l = std::max(x, 0), t = std::max(y, 0);
  const int32 r = std::min(x + cx, d.m_cx), b = std::min(y + cy, d.m_cy);
  if (r <= l || b <= t) return false;
  // The clipped values go back through the references, so callers can index rows with them without
  // another test.
  x = l, y = t, cx = r - l, cy = b - t;
  return true;
}
}  // namespace

void dib::fill_rect_argb(int32 x, int32 y, int32 cx, int32 cy, int32 alpha, int32 red, int32 green, int32 blue) {
  if (!clip_rect(*this, x, y, cx, cy)) return;
  const uint32 pixel = make_pixel(alpha, red, green, blue);
  for (int32 j = 0; j < cy; ++j) std::fill_n(pixel_row(y + j) + x, cx, pixel);
}

// Writes an alpha byte of 0 along with the colour, unlike the blending form, which leaves alpha
// alone.
void dib::fill_rect_rgb(int32 x, int32 y, int32 cx, int32 cy, int32 red, int32 green, int32 blue) {
  fill_rect_argb(x, y, cx, cy, 0, red, green, blue);
}

// Moves each colour byte by amount/256 of its distance to the target: 100 towards 200 with 128
// gives 150. The alpha byte is not touched.
void dib::blend_rect_rgb(int32 x, int32 y, int32 cx, int32 cy, int32 red, int32 green, int32 blue, int32 amount) {
  if (!clip_rect(*this, x, y, cx, cy)) return;
  for (int32 j = 0; j < cy; ++j) {
    bytes p = reinterpret_cast<bytes>(pixel_row(y + j) + x);
    for (int32 i = 0; i < cx; ++i, p += 4) {
      p[0] = static_cast<unsigned char>(p[0] + (amount * (blue - p[0]) >> 8));
      p[1] = static_cast<unsigned char>(p[1] + (amount * (green - p[1]) >> 8));
      p[2] = static_cast<unsigned char>(p[2] + (amount * (red - p[2]) >> 8));
    }
  }
}

// Sets every second pixel and leaves the others as they were. The pattern starts at the clipped
// corner, so its phase follows the visible part.
void dib::checkerboard_rect(int32 x, int32 y, int32 cx, int32 cy, int32 red, int32 green, int32 blue) {
  if (!clip_rect(*this, x, y, cx, cy)) return;
  const uint32 pixel = make_pixel(0, red, green, blue);
  for (int32 j = 0; j < cy; ++j)
    for (int32 i = (j % 2); i < cx; i += 2) pixel_row(y + j)[x + i] = pixel;
}

void dib::checkerboard(int32 red, int32 green, int32 blue) {
  const uint32 pixel = make_pixel(0, red, green, blue);
  for (int32 y = 0; y < m_cy; ++y)
    for (int32 x = y % 2; x < m_cx; x += 2) pixel_row(y)[x] = pixel;
}

// Both ends are inclusive and wrap around the width, so -1 means the last column. If the start
// lies right of the end after wrapping, nothing is drawn.
void dib::horizontal_line(int32 y, int32 red, int32 green, int32 blue, int32 alpha, int32 x1, int32 x2) {
  map();
  if (m_cx == 0 || y < 0 || y >= m_cy) return;
  // The remainder of a negative number is negative in C++, hence the added width and second
  // remainder: for 100 columns, -1 becomes 99.
  x1 = ((x1 % m_cx) + m_cx) % m_cx;
  x2 = ((x2 % m_cx) + m_cx) % m_cx;
  if (x1 > x2) return;
  std::fill(pixel_row(y) + x1, pixel_row(y) + x2 + 1, make_pixel(alpha, red, green, blue));
}

namespace {
// Walks from the first point towards the second with integer error terms and calls set for each
// point except the last. Joined segments therefore do not touch their shared point twice, which
// matters when blending. (0,0) to (4,2) yields (0,0), (1,1), (2,1), (3,2); equal points yield
// nothing.
template <class F>
void step_line(int32 x, int32 y, int32 x2, int32 y2, F set) {
  // Doubled distances make the half-step start value of e a whole number.
  const int32 dx = 2 * std::abs(x2 - x), dy = 2 * std::abs(y2 - y);
  const int32 sx = x2 > x ? 1 : -1, sy = y2 > y ? 1 : -1;
  if (dy < dx) {
    int32 e = dy - dx / 2;
    while (x != x2) {
      set(x, y);
      if (e >= 0) y += sy, e += dy - dx;
      else e += dy;
      x += sx;
    }
  } else {
    int32 e = dx - dy / 2;
    while (y != y2) {
      set(x, y);
      y += sy;
      if (e >= 0) x += sx, e += dx - dy;
      else e += dx;
    }
  }
}
}  // namespace

void dib::line(int32 x1, int32 y1, int32 x2, int32 y2, int32 red, int32 green, int32 blue) {
  const uint32 pixel = make_pixel(0, red, green, blue);
  // Points outside the dib are skipped rather than written past its memory.
  step_line(x1, y1, x2, y2, [&](int32 x, int32 y) {
    if (x >= 0 && y >= 0 && x < m_cx && y < m_cy) pixel_row(y)[x] = pixel;
  });
}

void dib::blend_line(int32 x1, int32 y1, int32 x2, int32 y2, int32 red, int32 green, int32 blue, int32 amount) {
  step_line(x1, y1, x2, y2, [&](int32 x, int32 y) {
    if (x < 0 || y < 0 || x >= m_cx || y >= m_cy) return;
    bytes p = reinterpret_cast<bytes>(pixel_row(y) + x);
    p[0] = static_cast<unsigned char>(p[0] + (amount * (blue - p[0]) >> 8));
    p[1] = static_cast<unsigned char>(p[1] + (amount * (green - p[1]) >> 8));
    p[2] = static_cast<unsigned char>(p[2] + (amount * (red - p[2]) >> 8));
  });
}

namespace {
// The grid is square and the root is cut: 16 tiles give 4 per side and 10 give 3. Counts below 1
// are treated as 1.
int32 tiles_per_side(int32 count) { return std::max(1, static_cast<int32>(std::sqrt(static_cast<double>(std::max(1, count))))); }
}  // namespace

bool dib::create_tile(int32 cx, int32 cy, int32 tile_count) {
  const int32 t = tiles_per_side(tile_count);
  return create(cx / t, cy / t);
}

namespace {
// Calls f(row pointer, value index) for each row of tile k, top to bottom or bottom to top.
template <class F>
void each_tile_row(dib& d, int32 k, int32 tile_count, std::size_t values, bool bottom_up, F f) {
  const int32 t = tiles_per_side(tile_count);
  const int32 tw = d.m_cx / t, th = d.m_cy / t;
  // Tiles are numbered left to right, then downwards: with 4 per side, tile 6 is in column 2 of
  // row 1.
  const int32 x = (k % t) * tw, y = (k / t) * th;
  if (tw <= 0 || th <= 0 || x + tw > d.m_cx || y + th > d.m_cy) return;
  for (int32 r = 0; r < th; ++r) {
    const std::size_t first = static_cast<std::size_t>(r) * static_cast<std::size_t>(tw);
    // A vector that is too short ends the walk at its last complete row, and the remaining rows
    // keep their pixels.
    if (first + static_cast<std::size_t>(tw) > values) return;
    f(d.pixel_row(bottom_up ? y + th - 1 - r : y + r) + x, first, tw);
  }
}
}  // namespace

void dib::write_tile(const std::vector<uint32>& v, int32 index, int32 count) {
  each_tile_row(*this, index, count, v.size(), false, [&](uint32* row, std::size_t at, int32 tw) { std::copy_n(v.data() + at, tw, row); });
}
void dib::write_tile_bottom_up(const std::vector<uint32>& v, int32 index, int32 count) {
  each_tile_row(*this, index, count, v.size(), true, [&](uint32* row, std::size_t at, int32 tw) { std::copy_n(v.data() + at, tw, row); });
}
// Applying the same values twice restores the tile.
void dib::xor_tile_bottom_up(const std::vector<uint32>& v, int32 index, int32 count) {
  each_tile_row(*this, index, count, v.size(), true, [&](uint32* row, std::size_t at, int32 tw) {
    for (int32 i = 0; i < tw; ++i) row[i] ^= v[at + static_cast<std::size_t>(i)];
  });
}
// Appends to v without clearing it. SIZE_MAX switches off the length test, since here the vector
// is the output.
void dib::read_tile(std::vector<uint32>& v, int32 index, int32 count) {
  each_tile_row(*this, index, count, SIZE_MAX, false, [&](uint32* row, std::size_t, int32 tw) { v.insert(v.end(), row, row + tw); });
}

// Stretches the source over an a × a square, or paints it opaque black, and then replaces each
// alpha byte to cut out a disc. Colour bytes keep their values, also outside the disc.
bool dib::create_circle(dib* source, int32 a) {
  if (!create(a, a)) return false;
  if (source != nullptr && source->m_cx * source->m_cy > 0) {
    graphics* g = get_graphics();
    g->set_alpha_mode(graphics::alpha_mode_set);
    g->stretch_blt_raw(0, 0, a, a, source->get_graphics(), 0, 0, source->m_cx, source->m_cy, SRCCOPY);
  } else {
    fill_argb(255, 0, 0, 0);
  }
  map();
  const double r = a * 0.5;
  for (int32 j = 0; j < a; ++j) {
    bytes p = reinterpret_cast<bytes>(pixel_row(j));
    for (int32 i = 0; i < a; ++i) {
      // Alpha falls from 255 to 0 across one pixel, which softens the edge. With a = 100 the
      // radius is 50: a distance of 48 gives 255, 48.5 gives 127 and 49 gives 0.
      const int32 v = static_cast<int32>((r - 1 - std::sqrt((i - r) * (i - r) + (j - r) * (j - r))) * 255);
      p[4 * i + 3] = static_cast<unsigned char>(v < 1 ? 0 : v >= 255 ? 255 : v);
    }
  }
  return true;
}

// The border of width b surrounds an a × a picture: a = 32 and b = 2 give 36 × 36 with the picture
// at (2, 2). Without a source the square stays one colour.
bool dib::create_framed(dib* source, int32 a, int32 b, uint32 pixel) {
  if (!create(a + 2 * b, a + 2 * b)) return false;
  fill(pixel);
  if (source != nullptr) get_graphics()->stretch_blt_raw(b, b, a, a, source->get_graphics(), 0, 0, source->m_cx, source->m_cy, SRCCOPY);
  return true;
}

}  // namespace draw2d
