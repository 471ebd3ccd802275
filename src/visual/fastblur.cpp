// The three blurs of visual::fastblur. The tent filter keeps three running sums per line (the
// weighted window, its left half with the centre, its right half), so its cost per pixel does not
// depend on the radius; edge pixels repeat through the index tables.
#include "visual/fastblur.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace visual {

namespace {

// Blurs 32-bit pixels by filtering along the rows and then along the columns, with a second buffer
// holding the result in between. initialize comes first: it sizes the dib, the float buffers and
// the index tables for one width, height and radius, and blur refuses to run once the dib has
// another size. blur widens the bytes to floats in m_image, lets tent_pass go to m_work and back,
// and narrows the result into the dib. The byte box filter is static and works on its caller's
// buffers, while blur_three_boxes borrows m_work.
constexpr std::size_t quad_bytes = 4 * sizeof(float);
// Below 2^28 quads of 16 bytes the byte count stays under 2^32.
constexpr std::uint64_t max_quads = std::uint64_t{1} << 28;

// Gives zeroed quads, or null for a count of zero, a count at the limit or above, or a failed
// allocation. The size is a multiple of 16, as aligned_alloc requires, and the memory goes back
// through std::free.
float* aligned_quads(std::uint64_t count) {
  if (count == 0 || count >= max_quads) return nullptr;
  void* p = std::aligned_alloc(16, static_cast<std::size_t>(count) * quad_bytes);
  if (p != nullptr) std::memset(p, 0, static_cast<std::size_t>(count) * quad_bytes);
  return static_cast<float*>(p);
}

struct float_quad {
  float v[4];
  void add(const float* p) {
    for (int i = 0; i < 4; ++i) v[i] += p[i];
  }
  void sub(const float* p) {
    for (int i = 0; i < 4; ++i) v[i] -= p[i];
  }
};

}  // namespace

fastblur::fastblur(const ::object* owner) : dib_sp(owner) {}

fastblur::~fastblur() { free_buffers(); }

// The pointers are nulled so that a repeated call frees nothing twice and blur can tell that the
// buffers are gone.
void fastblur::free_buffers() {
  std::free(m_ring);
  std::free(m_image);
  std::free(m_work);
  m_ring = m_image = m_work = nullptr;
}

bool fastblur::initialize(int32 width, int32 height, int32 radius) {
  if (is_null()) return false;
  draw2d::dib* d = get();
  if (d->m_cx != width) {
    if (!d->create(width, height)) return false;
  } else if (d->m_cy == height && radius == m_radius && m_image != nullptr) {
    // A negative radius does not leave here, because m_radius is stored clamped to 0 or more; the
    // buffers are then rebuilt for radius 0.
    return true;
  } else if (d->m_cy != height && !d->create(width, height)) {
    return false;
  }
  radius = std::max(radius, 0);
  free_buffers();
  const std::uint64_t pixels = static_cast<std::uint64_t>(std::max(width, 0)) * static_cast<std::uint64_t>(std::max(height, 0));
  m_image = aligned_quads(pixels);
  m_work = aligned_quads(pixels);
  m_ring = aligned_quads(2 * static_cast<std::uint64_t>(radius) + 1);
  const int32 window = 2 * radius + 1;
  // Entry i is the column that enters after output i, held at the last column: for width 10 and
  // radius 2, entry 0 is 3, entry 6 is 9 and the later ones stay 9.
  m_column_table.assign(static_cast<std::size_t>(width + window + 100), 0);
  for (std::size_t i = 0; i < m_column_table.size(); ++i)
    m_column_table[i] = std::min(radius + 1 + static_cast<int32>(i), width - 1);
  m_row_table.assign(static_cast<std::size_t>(height + window + 100), 0);
  // These are quad offsets, row × width, so tent_pass has to divide by the width to get the row
  // number back.
  for (std::size_t i = 0; i < m_row_table.size(); ++i) m_row_table[i] = width * std::min(radius + 1 + static_cast<int32>(i), height - 1);
  m_radius = radius;
  // A window sum of bytes reaches at most 255 × window, so the table covers it: radius 1 gives 768
  // entries, and sum 765 maps to 255.
  m_division.resize(256 * static_cast<std::size_t>(window));
  for (std::size_t s = 0; s < m_division.size(); ++s) m_division[s] = static_cast<unsigned char>(std::min<std::size_t>(s / window, 255));
  m_width = width;
  m_height = height;
  d->map();
  m_byte_work.assign(static_cast<std::size_t>(d->m_scan) * static_cast<std::size_t>(std::max(height, 0)), 0);
  return true;
}

// One direction of the tent: `count` samples per line, `lines` lines; sample k of a line is at
// line × line_step + k × step quads; entering[k] / entering_scale is the sample entering the
// window when the output at k has been written.
void fastblur::tent_pass(const float* from, float* to, int32 count, int32 lines, std::ptrdiff_t step, std::ptrdiff_t line_step,
                         const std::vector<int32>& entering, int32 entering_scale) {
  const int32 r = m_radius;
  // The weights fall from r + 1 at the centre to 1 at the ends and add up to (r + 1)². Radius 1
  // has 1, 2, 1 over 4, so a lone 100 spreads to 25, 50, 25.
  const float norm = static_cast<float>(r + 1) * static_cast<float>(r + 1);
  for (int32 line = 0; line < lines; ++line) {
    const float* base = from + line * line_step * 4;
    float* out = to + line * line_step * 4;
    const auto at = [&](int32 k) { return base + static_cast<std::ptrdiff_t>(std::clamp(k, 0, count - 1)) * step * 4; };
    // For output k, left covers samples k - r to k and right covers k + 1 to k + r.
    float_quad w{}, left{}, right{};
    // The window of sample 0, kept in the ring in the order the samples leave it.
    for (int32 j = -r; j <= r; ++j) {
      const float* p = at(j);
      std::memcpy(m_ring + (j + r) * 4, p, quad_bytes);
      for (int c = 0; c < 4; ++c) w.v[c] += static_cast<float>(r + 1 - std::abs(j)) * p[c];
      if (j <= 0) left.add(p); else right.add(p);
    }
    int32 oldest = 0;
    for (int32 k = 0; k < count; ++k) {
      float* o = out + static_cast<std::ptrdiff_t>(k) * step * 4;
      for (int c = 0; c < 4; ++c) o[c] = w.v[c] / norm;
      const float* incoming = base + static_cast<std::ptrdiff_t>(entering[static_cast<std::size_t>(k)] / entering_scale) * step * 4;
      float leaving[4];
      // The leaving sample must be copied out first, since the incoming one takes its slot.
      std::memcpy(leaving, m_ring + oldest * 4, quad_bytes);
      std::memcpy(m_ring + oldest * 4, incoming, quad_bytes);
      oldest = oldest + 1 == 2 * r + 1 ? 0 : oldest + 1;
      const float* centre = at(k + 1);
      for (int c = 0; c < 4; ++c) {
        // One step on, the left half and centre each lose one weight, the right half gains one and
        // the incoming sample starts at 1. For radius 1, a + 2b + c, less a + b, plus c and d, is
        // b + 2c + d. This needs left and right as they were, so it precedes their updates.
        w.v[c] = w.v[c] - left.v[c] + right.v[c] + incoming[c];
        left.v[c] = left.v[c] - leaving[c] + centre[c];
        right.v[c] = right.v[c] + incoming[c] - centre[c];
      }
    }
  }
}

bool fastblur::blur(int32, int32) {
  if (is_null() || m_image == nullptr || m_work == nullptr || m_ring == nullptr) return false;
  draw2d::dib* d = get();
  if (d->m_cx != m_width || d->m_cy != m_height) return false;
  d->map();
  const std::size_t count = static_cast<std::size_t>(m_width);
  for (int32 y = 0; y < m_height; ++y) {
    const auto* row = reinterpret_cast<const unsigned char*>(d->pixel_row(y));
    float* to = m_image + static_cast<std::size_t>(y) * count * 4;
    for (std::size_t i = 0; i < count * 4; ++i) to[i] = row[i];
  }
  bool done = true;
  if (m_radius >= 1) {
    try {
      // The row pass steps 1 quad within a line and the column pass steps m_width quads. Two
      // passes bring the result back to m_image, which the write-back loop reads; with radius 0 it
      // still holds the unchanged pixels.
      tent_pass(m_image, m_work, m_width, m_height, 1, m_width, m_column_table, 1);
      tent_pass(m_work, m_image, m_height, m_width, m_width, 1, m_row_table, m_width);
    } catch (...) {
      done = false;
    }
  }
  for (int32 y = 0; y < m_height; ++y) {
    auto* row = reinterpret_cast<unsigned char*>(d->pixel_row(y));
    const float* from = m_image + static_cast<std::size_t>(y) * count * 4;
    // The fraction is dropped, not rounded: 25.75 becomes 25.
    for (std::size_t i = 0; i < count * 4; ++i) row[i] = static_cast<unsigned char>(static_cast<int>(from[i]));
  }
  return done;
}

bool fastblur::box_blur_bytes(unsigned char* pixels, int32 width, int32 height, int32 radius, unsigned char* work,
                              const unsigned char* division, int32 stride, int32 column_limit, int32 row_limit, bool bottom_up) {
  if (radius < 1) return false;
  if (pixels == nullptr || work == nullptr || division == nullptr) return true;
  const int32 rows = std::min(height, row_limit), columns = std::min(width, column_limit);
  // Moves past the rows left out, so the filtered ones are the last: with row_limit 100 and height
  // 60, it skips 40 rows in both buffers.
  if (bottom_up) {
    pixels += static_cast<std::ptrdiff_t>(stride) * (row_limit - rows);
    work += static_cast<std::ptrdiff_t>(stride) * (row_limit - rows);
  }
  if (rows <= 0 || columns <= 0) return true;
  const auto pass = [&](const unsigned char* from, unsigned char* to, int32 n, int32 lines, std::ptrdiff_t step, std::ptrdiff_t line_step) {
    for (int32 line = 0; line < lines; ++line) {
      const unsigned char* in = from + line * line_step;
      unsigned char* out = to + line * line_step;
      const auto at = [&](int32 k) { return in + std::clamp(k, 0, n - 1) * step; };
      int32 sum[4] = {0, 0, 0, 0};
      for (int32 j = -radius; j <= radius; ++j)
        for (int c = 0; c < 4; ++c) sum[c] += at(j)[c];
      for (int32 k = 0; k < n; ++k) {
        // The sum itself is the table index, so division must reach 255 × (2 × radius + 1). With
        // radius 1, samples 10, 20, 60 give sum 40 and output 13 at the first, then 90 and 30 at
        // the second.
        for (int c = 0; c < 4; ++c) out[k * step + c] = division[sum[c]];
        // Leaving samples are read again from the source, so a pass cannot write over its own
        // input; work has to be a separate buffer.
        const unsigned char* leaving = at(k - radius);
        const unsigned char* entering = at(k + radius + 1);
        for (int c = 0; c < 4; ++c) sum[c] += entering[c] - leaving[c];
      }
    }
  };
  pass(pixels, work, columns, rows, 4, stride);
  pass(work, pixels, rows, columns, stride, 4);
  return true;
}

bool fastblur::blur_three_boxes(float* pixels, int32 width, int32 height, int32 radius, int32 stride) {
  if (pixels == nullptr || m_work == nullptr || width <= 0 || height <= 0 || width > m_width || height > m_height) return true;
  // The box size grows with the radius: 4 gives 7, and 2 gives 4.
  const int32 n = std::max(radius, 0) * 3 / 2 + 1;
  const auto box = [](const float* from, float* to, int32 count, int32 lines, std::ptrdiff_t step, std::ptrdiff_t line_step, int32 size,
                      int32 a, int32 b) {
    const float scale = 1.0f / static_cast<float>(size);
    for (int32 line = 0; line < lines; ++line) {
      const float* in = from + line * line_step * 4;
      float* out = to + line * line_step * 4;
      // Samples outside the line count as 0 while the divisor stays the full size, which darkens
      // the edges: a box of 7 over a constant 100 yields 400 / 7, about 57, at the first sample.
      const auto value = [&](int32 k, int c) { return k >= 0 && k < count ? in[k * step * 4 + c] : 0.0f; };
      float sum[4] = {0, 0, 0, 0};
      // The window of output j is j - a up to but not including j + b, so a + b must equal size.
      for (int32 k = -a; k < b; ++k)
        for (int c = 0; c < 4; ++c) sum[c] += value(k, c);
      for (int32 j = 0; j < count; ++j) {
        for (int c = 0; c < 4; ++c) {
          out[j * step * 4 + c] = sum[c] * scale;
          sum[c] += value(j + b, c) - value(j - a, c);
        }
      }
    }
  };
  for (int round = 0; round < 3; ++round) {
    int32 size = n, a, b;
    if (n % 2 == 1) {
      a = (n - 1) / 2;
      b = (n + 1) / 2;
    } else if (round == 0) {
      // An even box has no centre sample. For n = 4 the rounds cover offsets -1 to 2, then -2 to
      // 1, then -2 to 2 with size 5, so the half-sample shifts of the first two cancel.
      a = n / 2 - 1;
      b = n / 2 + 1;
    } else if (round == 1) {
      a = b = n / 2;
    } else {
      size = n + 1;
      a = n / 2;
      b = n / 2 + 1;
    }
    box(pixels, m_work, width, height, 1, stride, size, a, b);
    box(m_work, pixels, height, width, stride, 1, size, a, b);
  }
  return true;
}

}  // namespace visual
