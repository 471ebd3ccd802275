// Pixel operations on 24-bit buffers and 32-bit dibs, the web palette and the water ripple.
#include "visual/image_operations.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "draw2d/dib.h"
#include "values/color.h"

namespace visual {

namespace {

using bytes = unsigned char*;

// Filters, blends and recolours pixels held in raw 24-bit rows or 32-bit dibs, fills a colour
// palette and simulates waves on water. The buffer functions trust the caller's sizes and strides,
// whereas the two-dib filters insist on equal, nonempty sizes through same_size. The glow and
// spread filters share disc masks cached in filter_maps. The water keeps two height buffers: drops
// disturb one of them, render draws a displaced picture from the heights, then advances the waves
// and swaps the roles of the buffers.
bool same_size(draw2d::dib* a, draw2d::dib* b) {
  return a != nullptr && b != nullptr && a->m_cx == b->m_cx && a->m_cy == b->m_cy && a->m_cx > 0 && a->m_cy > 0;
}

// Seen as bytes, a pixel is blue, green, red, alpha, so the channel numbers 0 to 3 used below
// follow that order.
unsigned char* at(draw2d::dib* d, int32 x, int32 y) { return reinterpret_cast<unsigned char*>(d->pixel_row(y) + x); }

// The offset is computed in pointer width, so a large buffer does not overflow 32 bits and a
// negative stride works for rows stored bottom-up.
unsigned char* at24(unsigned char* bits, int32 stride, int32 x, int32 y) {
  return bits + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * 3;
}
const unsigned char* at24(const unsigned char* bits, int32 stride, int32 x, int32 y) {
  return bits + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * 3;
}

}  // namespace

// Builds a square mask of side 2 × radius + 1 with 1 inside the disc, once for each radius, and
// hands out the cached one afterwards. The radius must not be negative; callers in this file check
// that first. Radius 1 gives a 3 × 3 mask whose corners are 0, because 1 + 1 exceeds 1, leaving a
// plus of five cells.
const std::vector<unsigned char>& filter_maps::get(int32 radius) {
  auto found = m_maps.find(radius);
  if (found != m_maps.end()) return found->second;
  const int32 side = 2 * radius + 1;
  std::vector<unsigned char> mask(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
  for (int32 i = 0; i < side; ++i)
    for (int32 j = 0; j < side; ++j) mask[static_cast<std::size_t>(i) * side + j] = (i - radius) * (i - radius) + (j - radius) * (j - radius) <= radius * radius;
  return m_maps.emplace(radius, std::move(mask)).first->second;
}

// ---- 24-bit buffers ----

bool pixelate(unsigned char* destination, int32 destination_stride, int32 width, int32 height, const unsigned char* source,
              int32 source_stride, int32 n) {
  if (destination == nullptr || source == nullptr || n < 1) return false;
  // Keeps every block inside the image. With n 3 and width 10 the margin is 2, blocks start at 0,
  // 3 and 6, and column 9 is left as the destination had it.
  const int32 margin = 2 * (n / 2);
  for (int32 y = 0; y < height - margin; y += n)
    for (int32 x = 0; x < width - margin; x += n) {
      // A block is summed completely before it is written and blocks do not overlap, so the source
      // may be the destination itself.
      int64_t sums[3] = {0, 0, 0};
      for (int32 i = 0; i < n; ++i)
        for (int32 j = 0; j < n; ++j)
          for (int k = 0; k < 3; ++k) sums[k] += at24(source, source_stride, x + j, y + i)[k];
      for (int32 i = 0; i < n; ++i)
        for (int32 j = 0; j < n; ++j)
          for (int k = 0; k < 3; ++k) at24(destination, destination_stride, x + j, y + i)[k] = static_cast<unsigned char>(sums[k] / (n * n));
    }
  return true;
}

// Averages the same block in both pictures and mixes the averages, with opacity weighting the
// second picture and the rest of 255 the first. Opacity has to lie between 0 and 255, as it is not
// clamped and the result must fit a byte.
bool pixelate_blend(unsigned char* destination, int32 destination_stride, int32 width, int32 height,
                    const unsigned char* second, int32 second_stride, const unsigned char* first, int32 first_stride,
                    int32 n, int32 opacity) {
  if (destination == nullptr || second == nullptr || first == nullptr || n < 1) return false;
  const int32 margin = 2 * (n / 2);
  for (int32 y = 0; y < height - margin; y += n)
    for (int32 x = 0; x < width - margin; x += n) {
      int64_t s1[3] = {0, 0, 0}, s2[3] = {0, 0, 0};
      for (int32 i = 0; i < n; ++i)
        for (int32 j = 0; j < n; ++j)
          for (int k = 0; k < 3; ++k) {
            s1[k] += at24(first, first_stride, x + j, y + i)[k];
            s2[k] += at24(second, second_stride, x + j, y + i)[k];
          }
      // Block sum and weights are divided out in one step, which rounds only once. With averages
      // of 200 in the second picture and 100 in the first, opacity 51 gives (200 × 51 + 100 × 204)
      // / 255 = 120.
      for (int32 i = 0; i < n; ++i)
        for (int32 j = 0; j < n; ++j)
          for (int k = 0; k < 3; ++k)
            at24(destination, destination_stride, x + j, y + i)[k] =
                static_cast<unsigned char>((s2[k] * opacity + s1[k] * (255 - opacity)) / (int64_t(n) * n * 255));
    }
  return true;
}

// Turns a pixel white when a bright source pixel lies within the disc around it. Other destination
// pixels are not written, so the destination should already hold the picture. It must be a
// separate buffer, because freshly whitened pixels would otherwise count as bright for the pixels
// after them.
bool glow(unsigned char* destination, int32 destination_stride, int32 width, int32 height, const unsigned char* source,
          int32 source_stride, int32 threshold, int32 radius, filter_maps& maps) {
  if (destination == nullptr || source == nullptr || radius < 0) return false;
  const auto& mask = maps.get(radius);
  const int32 side = 2 * radius + 1;
  for (int32 y = 0; y < height; ++y)
    for (int32 x = 0; x < width; ++x) {
      bool bright = false;
      // The window is clipped to the image by starting inside the mask: at y 1 with radius 3, i
      // starts at 2, which is row 0. The bright flag ends this outer loop, as the break leaves
      // only the inner one.
      for (int32 i = std::max(0, radius - y); i < side && !bright && y - radius + i < height; ++i)
        for (int32 j = std::max(0, radius - x); j < side && x - radius + j < width; ++j) {
          if (!mask[static_cast<std::size_t>(i) * side + j]) continue;
          const unsigned char* p = at24(source, source_stride, x - radius + j, y - radius + i);
          // Comparing the sum with three times the threshold avoids a division: a threshold of 200
          // needs a sum above 600.
          if (p[0] + p[1] + p[2] > 3 * threshold) {
            bright = true;
            break;
          }
        }
      if (bright) std::memset(at24(destination, destination_stride, x, y), 255, 3);
    }
  return true;
}

// Searches the full 5 × 5 square instead of a disc. The two outermost rows and columns on each
// side are skipped, so the window needs no clipping; as in glow, the source must be a separate
// buffer.
bool glow_5x5(unsigned char* destination, int32 destination_stride, int32 width, int32 height, const unsigned char* source,
              int32 source_stride, int32 threshold) {
  if (destination == nullptr || source == nullptr) return false;
  for (int32 y = 2; y < height - 2; ++y)
    for (int32 x = 2; x < width - 2; ++x) {
      bool bright = false;
      for (int32 i = 0; i < 5 && !bright; ++i)
        for (int32 j = 0; j < 5; ++j) {
          const unsigned char* p = at24(source, source_stride, x - 2 + j, y - 2 + i);
          if (p[0] + p[1] + p[2] > 3 * threshold) {
            bright = true;
            break;
          }
        }
      if (bright) std::memset(at24(destination, destination_stride, x, y), 255, 3);
    }
  return true;
}

bool tint_by_mask(unsigned char* destination, int32 x, int32 y, int32 stride, int32 width, int32 height, COLORREF colour,
                  const unsigned char* mask, int32 mask_x, int32 mask_y, int32 mask_stride) {
  if (destination == nullptr || mask == nullptr) return false;
  // The tint is reordered from COLORREF to the blue, green, red order of the pixels, so that index
  // k means the same channel in tint, mask and picture.
  const int32 tint[3] = {static_cast<int32>(colour >> 16 & 0xFF), static_cast<int32>(colour >> 8 & 0xFF), static_cast<int32>(colour & 0xFF)};
  for (int32 i = 0; i < height; ++i)
    for (int32 j = 0; j < width; ++j) {
      unsigned char* p = at24(destination, stride, x + j, y + i);
      const unsigned char* m = at24(mask, mask_stride, mask_x + j, mask_y + i);
      // The mask weighs each channel by itself: 0 keeps the picture, 255 gives the tint, and 51
      // with tint 200 over 100 gives (10200 + 20400) / 255 = 120.
      for (int k = 0; k < 3; ++k) p[k] = static_cast<unsigned char>((m[k] * tint[k] + (255 - m[k]) * p[k]) / 255);
    }
  return true;
}

bool blend_24(unsigned char* destination, int32 x, int32 y, int32 stride, int32 width, int32 height,
              const unsigned char* source, int32 source_x, int32 source_y, int32 source_stride, int32 opacity) {
  if (destination == nullptr || source == nullptr) return false;
  for (int32 i = 0; i < height; ++i) {
    unsigned char* d = at24(destination, stride, x, y + i);
    const unsigned char* s = at24(source, source_stride, source_x, source_y + i);
    if (opacity >= 255) {
      // memmove allows the two rows to overlap, as they may when a picture is copied within its
      // own buffer.
      std::memmove(d, s, static_cast<std::size_t>(width) * 3);
      continue;
    }
    for (int32 k = 0; k < width * 3; ++k) {
      int32 product = opacity * (s[k] - d[k]);
      // Toward zero, as a division would.
      if (product < 0) product += 255;
      // The shift divides by 256: opacity 128 from 100 toward 200 adds 12800 >> 8 = 50. From 101
      // toward 100 the product is -128, which the added 255 turns into 127 and so into no change,
      // where a bare shift would subtract 1.
      d[k] = static_cast<unsigned char>(d[k] + (product >> 8));
    }
  }
  return true;
}

bool blend_24_by_mask(unsigned char* destination, int32 x, int32 y, int32 stride, int32 width, int32 height,
                      const unsigned char* source, int32 source_x, int32 source_y, int32 source_stride,
                      const unsigned char* mask, int32 mask_x, int32 mask_y, int32 mask_stride) {
  if (destination == nullptr || source == nullptr || mask == nullptr) return false;
  for (int32 i = 0; i < height; ++i) {
    unsigned char* d = at24(destination, stride, x, y + i);
    const unsigned char* s = at24(source, source_stride, source_x, source_y + i);
    const unsigned char* m = at24(mask, mask_stride, mask_x, mask_y + i);
    // Every colour byte has its own mask byte as its opacity, 0 keeping the destination and 255
    // taking the source.
    for (int32 k = 0; k < width * 3; ++k) d[k] = static_cast<unsigned char>(((255 - m[k]) * d[k] + m[k] * s[k]) / 255);
  }
  return true;
}

// ---- 32-bit dibs ----

bool blur(draw2d::dib* destination, draw2d::dib* source, int32 r) {
  if (!same_size(destination, source) || r < 0) return false;
  destination->map();
  source->map();
  const int32 w = source->m_cx, h = source->m_cy, area = (2 * r + 1) * (2 * r + 1);
  // Only pixels whose whole window fits are written. A border r wide keeps what the destination
  // held, and an image smaller than the window is left unchanged with a true result.
  for (int32 y = r; y < h - r; ++y)
    for (int32 x = r; x < w - r; ++x) {
      // All four channels are averaged alike, alpha included. The sums are read from the source
      // while the destination is being written, so the two must be different dibs.
      int32 sums[4] = {0, 0, 0, 0};
      for (int32 i = -r; i <= r; ++i)
        for (int32 j = -r; j <= r; ++j) {
          const unsigned char* p = at(source, x + j, y + i);
          for (int k = 0; k < 4; ++k) sums[k] += p[k];
        }
      unsigned char* out = at(destination, x, y);
      for (int k = 0; k < 4; ++k) out[k] = static_cast<unsigned char>(sums[k] / area);
    }
  return true;
}

bool blur_5x5(draw2d::dib* destination, draw2d::dib* source) { return blur(destination, source, 2); }

// Averages one channel over kr rows and kc columns and writes the result as grey, taking alpha
// from the source pixel. Pixels near the edges, where the window does not fit, are not written.
bool channel_blur_grey(draw2d::dib* destination, draw2d::dib* source, int32 c, int32 kr, int32 kc) {
  if (!same_size(destination, source) || c < 0 || c > 3 || kr < 1 || kc < 1) return false;
  destination->map();
  source->map();
  const int32 w = source->m_cx, h = source->m_cy, e = kr / 2;
  for (int32 y = e; y < h - e; ++y)
    for (int32 x = e; x < w - e; ++x) {
      // The window's corner is (x − e, y − e) in both directions: a kernel wider than high would
      // reach past the right edge, so such pixels are left alone.
      if (x - e + kc > w || y - e + kr > h) continue;
      int32 sum = 0;
      for (int32 i = 0; i < kr; ++i)
        for (int32 j = 0; j < kc; ++j) sum += at(source, x - e + j, y - e + i)[c];
      unsigned char* out = at(destination, x, y);
      out[0] = out[1] = out[2] = static_cast<unsigned char>(sum / (kr * kc));
      out[3] = at(source, x, y)[3];
    }
  return true;
}

namespace {
// Averages only the part of the window that lies in the image, so edges do not darken. At a corner
// with r 1, four cells are summed and divided by 4. The centre is always inside the image here,
// which keeps the divisor above 0.
int32 clipped_average(draw2d::dib* source, int32 x, int32 y, int32 c, int32 r) {
  const int32 top = std::max(0, y - r), bottom = std::min(source->m_cy - 1, y + r);
  const int32 left = std::max(0, x - r), right = std::min(source->m_cx - 1, x + r);
  int32 sum = 0;
  for (int32 i = top; i <= bottom; ++i)
    for (int32 j = left; j <= right; ++j) sum += at(source, j, i)[c];
  return sum / ((bottom - top + 1) * (right - left + 1));
}
}  // namespace

bool channel_blur(draw2d::dib* destination, draw2d::dib* source, int32 c, int32 r) {
  // No radius means no work: this succeeds before the dibs are checked and leaves the destination
  // as it was.
  if (r <= 0) return true;
  if (!same_size(destination, source) || c < 0 || c > 3) return false;
  destination->map();
  source->map();
  // All averages are finished before the first write, so source and destination may be the same
  // dib.
  std::vector<unsigned char> averages(static_cast<std::size_t>(source->m_cx) * static_cast<std::size_t>(source->m_cy));
  for (int32 y = 0; y < source->m_cy; ++y)
    for (int32 x = 0; x < source->m_cx; ++x) averages[static_cast<std::size_t>(y) * source->m_cx + x] = static_cast<unsigned char>(clipped_average(source, x, y, c, r));
  // The average goes into all four bytes, so alpha is replaced along with the colours.
  for (int32 y = 0; y < source->m_cy; ++y)
    for (int32 x = 0; x < source->m_cx; ++x) std::memset(at(destination, x, y), averages[static_cast<std::size_t>(y) * source->m_cx + x], 4);
  return true;
}

// Computes the averages as channel_blur does, again before writing anything, but puts them only
// into the colour bytes.
bool channel_blur_keep_alpha(draw2d::dib* destination, draw2d::dib* source, int32 c, int32 r) {
  if (r <= 0) return true;
  if (!same_size(destination, source) || c < 0 || c > 3) return false;
  destination->map();
  source->map();
  const int32 w = source->m_cx, h = source->m_cy;
  std::vector<unsigned char> averages(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int32 y = 0; y < h; ++y)
    for (int32 x = 0; x < w; ++x) averages[static_cast<std::size_t>(y) * w + x] = static_cast<unsigned char>(clipped_average(source, x, y, c, r));
  for (int32 y = 0; y < h; ++y)
    for (int32 x = 0; x < w; ++x) {
      unsigned char* out = at(destination, x, y);
      out[0] = out[1] = out[2] = averages[static_cast<std::size_t>(y) * w + x];
      // Within r pixels of an edge the destination keeps its own alpha: with r 2 and width 10
      // these are columns 0, 1, 8 and 9. Elsewhere alpha comes from the source.
      const bool border = x < r || y < r || x >= w - r || y >= h - r;
      if (!border) out[3] = at(source, x, y)[3];
    }
  return true;
}

namespace {
// Shared body of the two spread functions: copies the source and turns a pixel fully white when
// the predicate holds for some pixel of the disc around it. With r 0 the disc is the pixel itself.
template <class On>
bool spread(draw2d::dib* destination, draw2d::dib* source, int32 r, filter_maps& maps, On on) {
  if (!same_size(destination, source) || r < 0) return false;
  destination->map();
  source->map();
  const int32 w = source->m_cx, h = source->m_cy, side = 2 * r + 1;
  // Tests run on this copy, so a pixel whitened earlier does not spread further and the
  // destination may be the source.
  std::vector<uint32> copy(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int32 y = 0; y < h; ++y) std::memcpy(&copy[static_cast<std::size_t>(y) * w], source->pixel_row(y), static_cast<std::size_t>(w) * 4);
  const auto& mask = maps.get(r);
  for (int32 y = 0; y < h; ++y) {
    uint32* row = destination->pixel_row(y);
    std::memcpy(row, &copy[static_cast<std::size_t>(y) * w], static_cast<std::size_t>(w) * 4);
    for (int32 x = 0; x < w; ++x) {
      // An already white pixel cannot change, so its search is skipped.
      if (row[x] == 0xFFFFFFFFu) continue;
      bool found = false;
      // Clipped to the image in the same way as in glow, with the flag ending the outer loop.
      for (int32 i = std::max(0, r - y); i < side && !found && y - r + i < h; ++i)
        for (int32 j = std::max(0, r - x); j < side && x - r + j < w; ++j)
          if (mask[static_cast<std::size_t>(i) * side + j] && on(copy[static_cast<std::size_t>(y - r + i) * w + (x - r + j)])) {
            found = true;
            break;
          }
      if (found) row[x] = 0xFFFFFFFFu;
    }
  }
  return true;
}
}  // namespace

bool spread_channel(draw2d::dib* destination, draw2d::dib* source, int32 c, int32 r, filter_maps& maps) {
  if (c < 0 || c > 3) return false;
  // The channel number selects a byte by shifting, so 3 shifts by 24 and tests alpha. Sizes and
  // radius are checked in spread.
  return spread(destination, source, r, maps, [c](uint32 p) { return (p >> (8 * c) & 0xFF) != 0; });
}

bool spread_alpha(draw2d::dib* destination, draw2d::dib* source, int32 r, filter_maps& maps) {
  // The whole pixel is tested, so one with colour but alpha 0 spreads as well.
  return spread(destination, source, r, maps, [](uint32 p) { return p != 0; });
}

void colorize(draw2d::dib* target, double a, COLORREF colour) {
  if (target == nullptr || target->m_cx <= 0 || target->m_cy <= 0) return;
  // A result depends only on a pixel's grey level, so the 256 possible colours are worked out once
  // instead of converting for each pixel.
  uint32 table[256];
  const color base = color::from_colorref(colour);
  double h = 0, l = 0, s = 0;
  base.get_hls(h, l, s);
  for (int i = 0; i < 256; ++i) {
    color level = base;
    // Hue and saturation stay fixed while lightness runs from a × l at black to l at white. With a
    // 0.25 and l 0.6, level 0 gets 0.15 and level 255 gets 0.6.
    level.set_hls(h, l * (i / 255.0 * (1.0 - a) + a), s);
    table[i] = uint32(level.byte_red) << 16 | uint32(level.byte_green) << 8 | level.byte_blue;
  }
  target->map();
  for (int32 y = 0; y < target->m_cy; ++y) {
    uint32* row = target->pixel_row(y);
    for (int32 x = 0; x < target->m_cx; ++x) {
      const uint32 p = row[x];
      // The grey level is the plain average of the three colour bytes, so 30, 60 and 90 select
      // entry 60. Alpha is kept.
      row[x] = (p & 0xFF000000u) | table[((p & 0xFF) + (p >> 8 & 0xFF) + (p >> 16 & 0xFF)) / 3];
    }
  }
}

void rgb_quad_array::create_web_palette() {
  resize(216);
  for (int b = 0; b < 6; ++b)
    for (int g = 0; g < 6; ++g)
      for (int r = 0; r < 6; ++r) {
        // Red varies fastest and blue slowest. Index 51 is 1 × 36 + 2 × 6 + 3, which gives blue
        // 51, green 102 and red 153; level 5 reaches 255.
        RGBQUAD& q = (*this)[static_cast<std::size_t>(b * 36 + g * 6 + r)];
        q.rgbBlue = static_cast<BYTE>(51 * b);
        q.rgbGreen = static_cast<BYTE>(51 * g);
        q.rgbRed = static_cast<BYTE>(51 * r);
        q.rgbReserved = 0;
      }
}

// ---- the water ripple ----

bool water_routine::create(int32 w, int32 h) {
  // The old surface is dropped before the new size is checked, so a refused size leaves width and
  // height at 0 and the other methods do nothing.
  buffers[0].clear();
  buffers[1].clear();
  width = height = 0;
  // The product is formed in 64 bits, so it cannot overflow before the comparison; the limit keeps
  // cell indexes within int32.
  if (w <= 0 || h <= 0 || static_cast<int64_t>(w) * h >= (int64_t(1) << 30)) return false;
  const std::size_t cells = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  buffers[0].assign(cells, 0);
  buffers[1].assign(cells, 0);
  width = w, height = h, page = 0;
  return true;
}

// Flattens the water but keeps its size and page, so it can go on being rendered at once.
void water_routine::clear() {
  std::fill(buffers[0].begin(), buffers[0].end(), 0);
  std::fill(buffers[1].begin(), buffers[1].end(), 0);
}

// Advances the wave by one step, reading one buffer and overwriting the other, which holds the
// state before it. p 1 reads buffers[0] and writes buffers[1]; other values do the reverse. The
// outermost cells are never written, so they act as a fixed edge and the eight neighbours always
// exist.
void water_routine::step(int32 p, int32 d) {
  if (width < 3 || height < 3) return;
  const int32* current = (p == 1 ? buffers[0] : buffers[1]).data();
  int32* previous = (p == 1 ? buffers[1] : buffers[0]).data();
  const int32 w = width;
  for (int32 y = 1; y < height - 1; ++y)
    for (int32 x = 1; x < w - 1; ++x) {
      const int32 i = y * w + x;
      const int32 sum = current[i - w - 1] + current[i - w] + current[i - w + 1] + current[i - 1] + current[i + 1] +
                        current[i + w - 1] + current[i + w] + current[i + w + 1];
      // A quarter of the neighbour sum is twice their average; taking away the older height
      // carries the motion on. A sum of 400 and an older height of 20 give 80.
      const int32 v = (sum >> 2) - previous[i];
      // Damping removes 1/2^d of the height, so a larger d lets waves last longer: 80 with d 4
      // becomes 75. Without it the waves would not die down.
      previous[i] = v - (v >> d);
    }
}

// The same step over a wider neighbourhood of twenty cells, in which nearer cells weigh more. It
// reaches two cells out, hence the minimum size of 5 and the two untouched rows and columns on
// each side.
void water_routine::step_smooth(int32 p, int32 d) {
  if (width < 5 || height < 5) return;
  const int32* c = (p == 1 ? buffers[0] : buffers[1]).data();
  int32* previous = (p == 1 ? buffers[1] : buffers[0]).data();
  const int32 w = width;
  for (int32 y = 2; y < height - 2; ++y)
    for (int32 x = 2; x < w - 2; ++x) {
      const int32 i = y * w + x;
      const int32 knight = c[i - 2 * w - 1] + c[i - 2 * w + 1] + c[i + 2 * w - 1] + c[i + 2 * w + 1] + c[i - w - 2] + c[i - w + 2] +
                           c[i + w - 2] + c[i + w + 2];
      const int32 direct = c[i - w] + c[i + w] + c[i - 1] + c[i + 1];
      const int32 axis2 = c[i - 2 * w] + c[i + 2 * w] + c[i - 2] + c[i + 2];
      const int32 diagonal = c[i - w - 1] + c[i - w + 1] + c[i + w - 1] + c[i + w + 1];
      // The weights match those of step. If the surrounding cells are all 100, the groups give 200
      // + 800 + 200 + 400 = 1600, and the shift by 3 leaves 200, just as 800 >> 2 does there.
      const int32 v = (((knight >> 2) + 2 * direct + (axis2 >> 1) + diagonal) >> 3) - previous[i];
      previous[i] = v - (v >> d);
    }
}

// Blends the neighbours' average from one buffer into the other, without the wave motion or
// damping of step. The parameter picks the buffers as it does in step.
void water_routine::smooth(int32 p) {
  if (width < 3 || height < 3) return;
  const int32* current = (p == 1 ? buffers[0] : buffers[1]).data();
  int32* previous = (p == 1 ? buffers[1] : buffers[0]).data();
  const int32 w = width;
  for (int32 y = 1; y < height - 1; ++y)
    for (int32 x = 1; x < w - 1; ++x) {
      const int32 i = y * w + x;
      const int32 sum = current[i - w - 1] + current[i - w] + current[i - w + 1] + current[i - 1] + current[i + 1] +
                        current[i + w - 1] + current[i + w] + current[i + w + 1];
      // With a neighbour sum of 800 and a held height of 50, the result is (100 + 50) >> 1 = 75.
      previous[i] = ((sum >> 3) + previous[i]) >> 1;
    }
}

void water_routine::render(const uint32* source, uint32* destination) {
  if (source == nullptr || destination == nullptr || width < 3 || height < 3) return;
  if (interpolate) render_shaded(source, destination);
  else render_plain(source, destination);
  // The waves advance only after the picture is drawn. Flipping the page makes the next step read
  // the buffer this one has just written.
  step(page, density);
  page = page == 0 ? 1 : 0;
}

void water_routine::render_plain(const uint32* source, uint32* destination) {
  const int32* h = buffers[0].data();
  const int64_t cells = int64_t(width) * height;
  for (int32 y = 1; y < height - 1; ++y)
    for (int32 c = 1; c <= width - 2; c += 2)
      for (int32 i = y * width + c, end = i + 2; i < end; ++i) {
        // The slope toward the right and lower neighbours bends the view: a height difference of
        // 16 fetches the source pixel two places away.
        const int32 dx = (h[i] - h[i + 1]) >> 3, dy = (h[i] - h[i + width]) >> 3;
        const int64_t from = int64_t(i) + dx + int64_t(dy) * width;
        // A displaced position outside the picture is skipped, and that pixel keeps what the
        // destination held. The first and last rows are never written.
        if (from >= 0 && from < cells) destination[i] = source[from];
      }
}

void water_routine::render_shaded(const uint32* source, uint32* destination) {
  const int32* h = buffers[0].data();
  const int64_t cells = int64_t(width) * height;
  for (int32 y = 1; y < height - 2; ++y)
    for (int32 c = 1; c <= width - 2; c += 2)
      for (int32 i = y * width + c, end = i + 2; i < end; ++i) {
        // The horizontal slope serves twice, shifted as a displacement and unshifted as the amount
        // of shading.
        const int32 s = h[i] - h[i + 1];
        const int64_t from = int64_t(i) + int64_t(width) * ((h[i] - h[i + width]) >> 3) + (s >> 3);
        if (from <= 0 || from >= cells) continue;
        const uint32 p = source[from];
        // A slope of 16 darkens 200 to 184 and 10 to 0, while a negative slope brightens up to
        // 255; without the clamp a channel would spill into its neighbours.
        auto shade = [s](uint32 v) { return static_cast<uint32>(std::clamp(static_cast<int32>(v & 0xFF) - s, 0, 255)); };
        // Only the three colour bytes are put together, so the top byte becomes 0, whereas
        // render_plain copies the pixel whole.
        destination[i] = shade(p >> 16) << 16 | shade(p >> 8) << 8 | shade(p);
      }
}

int32 water_routine::random_place(int32 extent, int32 r) const {
  const int32 room = extent - 2 * r - 1;
  // A drop as wide as the surface has no room to wander: it falls in the middle.
  if (room <= 0) return extent / 2;
  // Keeps the whole drop off the edge: extent 100 and r 10 leave room for 79 places, from 11 to
  // 89.
  return r + 1 + std::rand() % room;
}

template <class F>
void water_routine::each_in_drop(int32 x, int32 y, int32 r, bool p, F f) {
  if (width < 3 || height < 3 || r < 0) return;
  // A negative coordinate asks for a random place, chosen for x and y separately.
  if (x < 0) x = random_place(width, r);
  if (y < 0) y = random_place(height, r);
  std::vector<int32>& buffer = buffers[p ? 1 : 0];
  // The bounds keep the outermost cells untouched and clip a drop that hangs over the edge; one
  // wholly outside visits nothing. The upper bound is exclusive, so offsets run from -r to r - 1.
  for (int32 i = std::max(-r, 1 - y); i < std::min(r, height - y - 1); ++i)
    for (int32 j = std::max(-r, 1 - x); j < std::min(r, width - x - 1); ++j) f(buffer[static_cast<std::size_t>(y + i) * width + (x + j)], i, j);
}

void water_routine::drop_disc(int32 x, int32 y, int32 r, int32 h, bool p) {
  each_in_drop(x, y, r, p, [r, h](int32& cell, int32 i, int32 j) {
    // The height is added, so drops pile up on waves already there. The strict comparison excludes
    // the rim, and r 1 raises only the centre cell.
    if (i * i + j * j < r * r) cell += h;
  });
}

void water_routine::drop_flat(int32 x, int32 y, int32 r, int32 value, bool p) {
  // Sets the whole square rather than a disc and replaces the old heights: r 2 covers 4 × 4 cells.
  each_in_drop(x, y, r, p, [value](int32& cell, int32, int32) { cell = value; });
}

void water_routine::drop_cone(int32 x, int32 y, int32 r, int32 h, bool p) {
  each_in_drop(x, y, r, p, [r, h](int32& cell, int32 i, int32 j) {
    // The height falls evenly from the centre to the rim. The division h / 64 is in integers: h
    // 640 with r 10 adds (10 - 5) × 10 = 50 at distance 5, and an h between -63 and 63 adds
    // nothing.
    if (i * i + j * j < r * r) cell += static_cast<int32>(std::floor((r - std::sqrt(double(i * i + j * j))) * (h / 64)));
  });
}

void water_routine::drop_cosine(int32 x, int32 y, int32 r, int32 h, bool p) {
  each_in_drop(x, y, r, p, [r, h](int32& cell, int32 i, int32 j) {
    if (i * i + j * j >= r * r) return;
    const double k = std::floor(std::sqrt(double(i * i + j * j)) * 1024 / r);
    cell += static_cast<int32>(static_cast<int64_t>((std::cos(k) + 65535) * h) >> 19);
  });
}

}  // namespace visual
