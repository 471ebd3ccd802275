// draw2d::dib: blends, copies with opacity, mixes and blend modes, premultiplication, alpha
// from channels, colour transforms, channel copies and averages, all on the pixel bytes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "draw2d/dib.h"
#include "draw2d/thread_tool.h"
#include "values/color.h"

namespace draw2d {

namespace {

using bytes = unsigned char*;

// Truncates instead of rounding, so 254.9 becomes 254; the limits are tested first because casting
// a double outside the byte range is undefined.
inline unsigned char clamp_byte(double v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<unsigned char>(v); }

// Every pixel of the pixel count, as bytes.
template <class F>
void each(dib& d, F f) {
  // A dib without pixels is skipped quietly. The walk does not call `map`, so methods that need it
  // call it before coming here.
  if (d.m_data == nullptr) return;
  bytes p = reinterpret_cast<bytes>(d.m_data);
  for (int64 i = 0, n = d.get_pixel_count(); i < n; ++i, p += 4) f(p);
}

// Every pixel of two dibs at the same position.
template <class F>
void each2(dib& d, dib& s, F f) {
  if (d.m_data == nullptr || s.m_data == nullptr) return;
  bytes p = reinterpret_cast<bytes>(d.m_data);
  bytes q = reinterpret_cast<bytes>(s.m_data);
  // The shorter of the two counts bounds the walk, so dibs of different size do not overrun, but
  // their rows then no longer line up.
  const int64 n = std::min(d.get_pixel_count(), s.get_pixel_count());
  for (int64 i = 0; i < n; ++i, p += 4, q += 4) f(p, q);
}

// The source placed with its top-left corner at (x, y), clipped as `paste` clips.
template <class F>
bool each_at(dib& d, dib* s, int32 x, int32 y, F f) {
  if (s == nullptr) return false;
  // A negative x moves the start into the source and shortens the run by as much. With x = -10, a
  // source 100 wide and a destination 50 wide, w is min(100, 60) - 10 = 50, dx is 0 and sx is 10.
  const int32 w = std::min(s->m_cx, d.m_cx - x) - (x < 0 ? -x : 0);
  const int32 h = std::min(s->m_cy, d.m_cy - y) - (y < 0 ? -y : 0);
  if (w <= 0 || h <= 0) return false;
  const int32 dx = std::max(x, 0), dy = std::max(y, 0), sx = x < 0 ? -x : 0, sy = y < 0 ? -y : 0;
  for (int32 j = 0; j < h; ++j) {
    bytes p = reinterpret_cast<bytes>(d.pixel_row(dy + j) + dx);
    bytes q = reinterpret_cast<bytes>(s->pixel_row(sy + j) + sx);
    for (int32 i = 0; i < w; ++i, p += 4, q += 4) f(p, q);
  }
  return true;
}

// Draws one row of premultiplied source pixels over the destination, dividing by 256. `blend_rows`
// hands it rows that are already clipped and an opacity from 1 to 255.
void blend_256(bytes d, const unsigned char* s, int32 cx, int32 o) {
  for (int32 i = 0; i < cx; ++i, d += 4, s += 4) {
    const int32 sa = s[3];
    if (o == 255) {
      // There is no clamp at full opacity: the sum fits a byte only while no source colour exceeds
      // its own alpha, which premultiplied pixels ensure.
      for (int k = 0; k < 4; ++k) d[k] = static_cast<unsigned char>(d[k] * (255 - sa) / 256 + s[k]);
    } else {
      // This is 256 minus the effective alpha rounded up. For o from 1 to 254 the rounded value
      // lies between 1 and 254, so the negated byte lies between 2 and 255 and does not wrap to 0.
      // With sa = 255 and o = 128 it is 256 - 128 = 128.
      const int32 w = static_cast<int32>(static_cast<unsigned char>(-(((sa + 1) * o + 255) >> 8)));
      for (int k = 0; k < 4; ++k) d[k] = static_cast<unsigned char>(std::min(255, (s[k] * o + d[k] * w) / 256));
    }
  }
}

// Same contract as `blend_256`, but dividing by 255, so at full opacity a clear source pixel
// leaves the destination exactly as it was.
void blend_255(bytes d, const unsigned char* s, int32 cx, int32 o) {
  for (int32 i = 0; i < cx; ++i, d += 4, s += 4) {
    const int32 sa = s[3];
    if (o == 255) {
      for (int k = 0; k < 4; ++k) d[k] = static_cast<unsigned char>(d[k] * (255 - sa) / 255 + s[k]);
    } else {
      // 256 − ⌊(sa + 1) × o / 255⌋ as a number: kept to a byte, a faint source over a clear one
      // would weigh the destination 0 and erase it.
      const int32 w = 256 - (sa + 1) * o / 255;
      // The clamp is needed because w can reach 256: a clear source over 255 gives 255 * 256 / 255
      // = 256, which would wrap to 0 in a byte.
      for (int k = 0; k < 4; ++k) d[k] = static_cast<unsigned char>(std::min(255, (s[k] * o + d[k] * w) / 255));
    }
  }
}

}  // namespace

// Lets callers outside use the private `each` template through a plain function pointer. `context`
// is passed on untouched, and `op` may change the four bytes in place.
void dib::for_each_pixel(void (*op)(unsigned char* p, const void* context), const void* context) {
  each(*this, [&](bytes p) { op(p, context); });
}

// ---- blends and copies ----

// The two blends differ only in their rounding: one clipping and row walk serves both.
bool dib::blend_rows(int32 x, int32 y, dib* source, int32 x_src, int32 y_src, int32 cx, int32 cy, int32 opacity,
                     void (*rows)(unsigned char*, const unsigned char*, int32, int32)) {
  if (source == nullptr) return false;
  map();
  source->map();
  block b{x, y, x_src, y_src, cx, cy};
  bool answer = true;
  // When `clip_block` returns false there is nothing to draw, and `answer` holds the result to
  // hand back.
  if (!clip_block(b, source, true, answer)) return answer;
  // Only the low byte counts, so an opacity of 256 acts as 0 and draws nothing.
  const int32 o = opacity & 0xFF;
  // Zero has to stop here: in `blend_256` it would make both weights 0 and clear the destination
  // instead of leaving it alone.
  if (o == 0) return true;
  for (int32 j = 0; j < b.cy; ++j)
    rows(reinterpret_cast<bytes>(pixel_row(b.y + j) + b.x),
         reinterpret_cast<const unsigned char*>(source->pixel_row(b.y_src + j) + b.x_src), b.cx, o);
  return true;
}

bool dib::blend(int32 x, int32 y, dib* source, int32 x_src, int32 y_src, int32 cx, int32 cy, int32 opacity) {
  return blend_rows(x, y, source, x_src, y_src, cx, cy, opacity, blend_256);
}

bool dib::blend(int32 x, int32 y, dib* source, int32 x_src, int32 y_src, int32 cx, int32 cy) {
  return blend(x, y, source, x_src, y_src, cx, cy, 255);
}

bool dib::blend_exact(int32 x, int32 y, dib* source, int32 x_src, int32 y_src, int32 cx, int32 cy, int32 opacity) {
  return blend_rows(x, y, source, x_src, y_src, cx, cy, opacity, blend_255);
}

bool dib::blend_exact(int32 x, int32 y, dib* source, int32 x_src, int32 y_src, int32 cx, int32 cy) {
  return blend_exact(x, y, source, x_src, y_src, cx, cy, 255);
}

// Shares the rows among the jobs of the calling thread's toolset. Zero opacity returns true before
// any clipping, and a block with nothing left after clipping returns false.
bool dib::blend_threaded(int32 x, int32 y, dib* source, int32 x_src, int32 y_src, int32 cx, int32 cy, int32 opacity) {
  if (source == nullptr) return false;
  const int32 o = opacity & 0xFF;
  if (o == 0) return true;
  map();
  source->map();
  block b{x, y, x_src, y_src, cx, cy};
  bool answer = true;
  if (!clip_block(b, source, true, answer) || b.cx < 1 || b.cy < 1) return false;
  // Tools belong to a `thread` object; a caller without one, or without tools, ends up with n = 0
  // and the single-threaded blend.
  thread* caller = dynamic_cast<thread*>(get_thread_object());
  thread_tools* tools = caller != nullptr ? caller->tools() : nullptr;
  thread_toolset* jobs = tools != nullptr && tools->get_count() > 0 ? blend_toolset(caller, tools) : nullptr;
  const int32 n = jobs != nullptr ? jobs->get_size() : 0;
  // The original arguments are passed on, not the clipped block, because `blend` clips for itself.
  if (n == 0) return blend(x, y, source, x_src, y_src, cx, cy, opacity);
  const std::size_t plane = static_cast<std::size_t>(source->m_cx) * static_cast<std::size_t>(source->m_cy);
  // `m_work` is used as masks only when it holds exactly two planes of one byte per source pixel:
  // the opaque mask first, the transparent mask after it.
  const bool masks = source->m_work.size() == 2 * plane && plane > 0;
  // The masks are packed by `m_cx`, not by `m_scan`. In a 100 by 50 source, a block starting at
  // (10, 2) has offset 210 in the opaque mask and 5000 + 210 = 5210 in the transparent one.
  const std::size_t mask_at = static_cast<std::size_t>(b.y_src) * static_cast<std::size_t>(source->m_cx) + static_cast<std::size_t>(b.x_src);
  tools->prepare(b.cy);
  tools->set_active_toolset(jobs);
  for (int32 k = 0; k < n; ++k) {
    auto* job = dynamic_cast<thread_tool*>(jobs->element_at(k).get());
    // The jobs interleave: job k gets first row k and step n, so with 4 jobs, job 1 is set up for
    // rows 1, 5, 9 and so on. All of them receive the same base pointers and the full row count.
    job->step = n, job->first_row = k, job->row_count = b.cy, job->start_offset = 0, job->width = b.cx;
    job->destination = reinterpret_cast<bytes>(pixel_row(b.y) + b.x);
    job->source = reinterpret_cast<const unsigned char*>(source->pixel_row(b.y_src) + b.x_src);
    job->opaque_mask = masks ? source->m_work.data() + mask_at : nullptr;
    job->transparent_mask = masks ? source->m_work.data() + plane + mask_at : nullptr;
    job->mask_stride = source->m_cx, job->source_height = source->m_cy, job->skip = 0;
    job->source_stride = source->m_scan, job->destination_stride = m_scan, job->opacity = static_cast<unsigned char>(o);
  }
  // If the tools do not start, the prepared jobs run one after another on this thread, so the
  // block is still drawn.
  if (!tools->start()) {
    for (int32 k = 0; k < n; ++k) jobs->element_at(k)->run();
    return true;
  }
  // The jobs hold raw pointers into both dibs, so the method must not return before they are done.
  tools->wait();
  return true;
}

bool dib::blend_threaded(int32 x, int32 y, dib* source, int32 x_src, int32 y_src, int32 cx, int32 cy) {
  return blend_threaded(x, y, source, x_src, y_src, cx, cy, 255);
}

// Blends a source whose colours are not premultiplied: each colour byte moves toward the source in
// proportion to the source alpha.
bool dib::blend_straight(int32 x, int32 y, dib* source, int32 x_src, int32 y_src, dib* mask, int32, int32, int32 cx, int32 cy) {
  if (source == nullptr) return false;
  map();
  source->map();
  if (mask != nullptr) mask->map();
  block b{x, y, x_src, y_src, cx, cy};
  bool answer = true;
  if (!clip_block(b, source, false, answer)) return answer;
  for (int32 j = 0; j < b.cy; ++j) {
    bytes d = reinterpret_cast<bytes>(pixel_row(b.y + j) + b.x);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(source->pixel_row(b.y_src + j) + b.x_src);
    for (int32 i = 0; i < b.cx; ++i, d += 4, s += 4) {
      const int32 B = s[3], D = d[3];
      if (B == 0) continue;
      // Moves the alpha toward B by B / 255, but does not let it fall below D. With B = 128, a
      // clear destination gets 128 * 128 / 255 = 64, while an opaque one stays at 255.
      d[3] = static_cast<unsigned char>(std::max(D, (B * (B - D) + D * 255) / 255));
      // With s = 200, d = 100 and B = 128 this gives (100 * 128 + 25500) / 255 = 150.
      for (int k = 0; k < 3; ++k) d[k] = static_cast<unsigned char>(((s[k] - d[k]) * B + d[k] * 255) / 255);
    }
  }
  return true;
}

// Overwrites the destination with the scaled source, without blending. Unlike the blends, an
// opacity of 0 does not return early but clears the block.
bool dib::copy_with_opacity(int32 x, int32 y, dib* source, int32 x_src, int32 y_src, int32 cx, int32 cy, int32 opacity) {
  if (source == nullptr) return false;
  map();
  source->map();
  block b{x, y, x_src, y_src, cx, cy};
  bool answer = true;
  if (!clip_block(b, source, true, answer)) return answer;
  const int32 o = opacity & 0xFF;
  for (int32 j = 0; j < b.cy; ++j) {
    bytes d = reinterpret_cast<bytes>(pixel_row(b.y + j) + b.x);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(source->pixel_row(b.y_src + j) + b.x_src);
    // All four bytes are scaled alike, so premultiplied pixels stay premultiplied. The shift
    // divides by 256, so at opacity 255 a byte of 255 is stored as 254.
    for (int32 i = 0; i < 4 * b.cx; ++i) d[i] = static_cast<unsigned char>(s[i] * o >> 8);
  }
  return true;
}

// A stencil copy: pixels with zero alpha are skipped, and the others replace the destination
// whole, partial alpha included.
bool dib::copy_opaque(int32 x, int32 y, dib* source, int32 x_src, int32 y_src, int32 cx, int32 cy) {
  if (source == nullptr) return false;
  block b{x, y, x_src, y_src, cx, cy};
  bool answer = true;
  if (!clip_block(b, source, false, answer)) return answer;
  for (int32 j = 0; j < b.cy; ++j) {
    uint32* d = pixel_row(b.y + j) + b.x;
    const uint32* s = source->pixel_row(b.y_src + j) + b.x_src;
    for (int32 i = 0; i < b.cx; ++i)
      if ((s[i] >> 24) != 0) d[i] = s[i];
  }
  return true;
}

// ---- whole-image mixes ----

bool dib::mix(dib* source, int32 amount) {
  if (!same_size(source)) return false;
  each2(*this, *source, [amount](bytes c, bytes s) {
    // `amount` runs from 0, which keeps the pixel, to 256, which takes the source exactly. The
    // added 255 rounds the step up: with c = 200, s = 100 and amount 128 the step is 13055 >> 8 =
    // 50, giving 150. Alpha is untouched.
    for (int k = 0; k < 3; ++k) c[k] = static_cast<unsigned char>(c[k] - ((amount * (c[k] - s[k]) + 255) >> 8));
  });
  return true;
}

// Each byte, alpha included, has its own weight in the matching byte of `weights`: 0 keeps this
// image and 255 takes the source.
bool dib::mix_by_weights(dib* source, dib* weights) {
  if (!same_size(source) || !same_size(weights)) return false;
  const unsigned char* w = reinterpret_cast<const unsigned char*>(weights->m_data);
  each2(*this, *source, [&w](bytes c, bytes s) {
    for (int k = 0; k < 4; ++k) c[k] = static_cast<unsigned char>((w[k] * (s[k] - c[k]) + c[k] * 255) / 255);
    // The weight pointer is captured by reference and advances with each call, which relies on
    // `each2` visiting the pixels in order and skipping none.
    w += 4;
  });
  return true;
}

bool dib::mix_by_alpha(dib* source, dib* weights) { return mix_by_channel(source, weights, -1); }

bool dib::mix_by_channel(dib* source, dib* weights, int32 channel) {
  if (!same_size(source) || !same_size(weights)) return false;
  map();
  source->map();
  weights->map();
  // Channels count here from red: 0 picks byte 2, 1 picks byte 1, 2 picks byte 0 and 3 picks the
  // alpha, as -1 does. The other channel methods use `channel & 3` directly as the byte index, so
  // numbers are not interchangeable.
  const int32 index = channel == -1 ? 3 : (2 - channel) & 3;
  // Read after `map`, since the pointer is kept for the whole walk.
  const unsigned char* w = reinterpret_cast<const unsigned char*>(weights->m_data);
  each2(*this, *source, [&w, index](bytes c, bytes s) {
    for (int k = 0; k < 3; ++k) c[k] = static_cast<unsigned char>((c[k] * 256 + w[index] * (s[k] - c[k])) >> 8);
    w += 4;
  });
  return true;
}

bool dib::darken(dib* s) {
  if (!same_size(s)) return false;
  each2(*this, *s, [](bytes c, bytes q) { for (int k = 0; k < 3; ++k) c[k] = std::min(c[k], q[k]); });
  return true;
}
bool dib::lighten(dib* s) {
  if (!same_size(s)) return false;
  each2(*this, *s, [](bytes c, bytes q) { for (int k = 0; k < 3; ++k) c[k] = std::max(c[k], q[k]); });
  return true;
}
bool dib::difference(dib* s) {
  if (!same_size(s)) return false;
  each2(*this, *s, [](bytes c, bytes q) { for (int k = 0; k < 3; ++k) c[k] = static_cast<unsigned char>(std::abs(q[k] - c[k])); });
  return true;
}
// The shift divides by 256, so 255 times 255 gives 254.
bool dib::multiply(dib* s) {
  if (!same_size(s)) return false;
  each2(*this, *s, [](bytes c, bytes q) { for (int k = 0; k < 3; ++k) c[k] = static_cast<unsigned char>(c[k] * q[k] >> 8); });
  return true;
}
// Multiplies the inverted bytes and inverts the result, so the image gets lighter: 128 with 128
// gives 255 - (127 * 127 >> 8) = 192.
bool dib::screen(dib* s) {
  if (!same_size(s)) return false;
  each2(*this, *s, [](bytes c, bytes q) {
    for (int k = 0; k < 3; ++k) c[k] = static_cast<unsigned char>(255 - ((255 - c[k]) * (255 - q[k]) >> 8));
  });
  return true;
}

// The `_at` variants use the same formulas as the whole-image modes, but on the overlap only; they
// answer false for a null source or when nothing overlaps.
bool dib::mix_at(dib* s, int32 x, int32 y, int32 amount) {
  return each_at(*this, s, x, y, [amount](bytes c, bytes q) {
    for (int k = 0; k < 3; ++k) c[k] = static_cast<unsigned char>(c[k] - ((amount * (c[k] - q[k]) + 255) >> 8));
  });
}
bool dib::darken_at(dib* s, int32 x, int32 y) {
  return each_at(*this, s, x, y, [](bytes c, bytes q) { for (int k = 0; k < 3; ++k) c[k] = std::min(c[k], q[k]); });
}
bool dib::lighten_at(dib* s, int32 x, int32 y) {
  return each_at(*this, s, x, y, [](bytes c, bytes q) { for (int k = 0; k < 3; ++k) c[k] = std::max(c[k], q[k]); });
}
bool dib::difference_at(dib* s, int32 x, int32 y) {
  return each_at(*this, s, x, y, [](bytes c, bytes q) { for (int k = 0; k < 3; ++k) c[k] = static_cast<unsigned char>(std::abs(q[k] - c[k])); });
}
bool dib::multiply_at(dib* s, int32 x, int32 y) {
  return each_at(*this, s, x, y, [](bytes c, bytes q) { for (int k = 0; k < 3; ++k) c[k] = static_cast<unsigned char>(c[k] * q[k] >> 8); });
}
bool dib::screen_at(dib* s, int32 x, int32 y) {
  return each_at(*this, s, x, y, [](bytes c, bytes q) {
    for (int k = 0; k < 3; ++k) c[k] = static_cast<unsigned char>(255 - ((255 - c[k]) * (255 - q[k]) >> 8));
  });
}

// ---- alpha ----

void dib::premultiply() {
  map();
  each(*this, [](bytes p) { for (int k = 0; k < 3; ++k) p[k] = static_cast<unsigned char>(p[k] * p[3] / 255); });
}
// Dividing by 256 also lowers opaque pixels a little: 200 at alpha 255 becomes 199.
void dib::premultiply_fast(int32, int32) {
  each(*this, [](bytes p) { for (int k = 0; k < 3; ++k) p[k] = static_cast<unsigned char>(p[k] * p[3] >> 8); });
}
void dib::premultiply_trimmed() {
  map();
  each(*this, [](bytes p) {
    // Clear pixels lose any leftover colour, and opaque ones are skipped, since the shift would
    // take one off their colours.
    if (p[3] == 0) std::memset(p, 0, 4);
    else if (p[3] != 255)
      for (int k = 0; k < 3; ++k) p[k] = static_cast<unsigned char>(p[k] * p[3] >> 8);
  });
}

namespace {
template <class F>
void each_in_rect(dib& d, int32 x, int32 y, int32 cx, int32 cy, F f) {
  // A negative origin is cut off the size first: x = -5 with cx = 20 becomes x = 0 with cx = 15. A
  // rectangle beyond the right or bottom edge ends with a size of zero or less, and the loops do
  // nothing.
  if (x < 0) cx += x, x = 0;
  if (y < 0) cy += y, y = 0;
  if (cx < 0 || cy < 0) return;
  cx = std::min(cx, d.m_cx - x);
  cy = std::min(cy, d.m_cy - y);
  for (int32 j = 0; j < cy; ++j) {
    bytes p = reinterpret_cast<bytes>(d.pixel_row(y + j) + x);
    for (int32 i = 0; i < cx; ++i, p += 4) f(p);
  }
}
void unpremultiply_pixel(bytes p) {
  // Alpha 0 would divide by zero, and the colour cannot be recovered from it anyway.
  if (p[3] == 0) {
    p[0] = p[1] = p[2] = 0;
    return;
  }
  // The clamp catches colours greater than their alpha. Truncation makes the round trip inexact:
  // 100 at alpha 128 becomes 199, and premultiplying that gives 99.
  for (int k = 0; k < 3; ++k) p[k] = static_cast<unsigned char>(std::min(255, p[k] * 255 / p[3]));
}
}  // namespace

void dib::premultiply_rect(int32 x, int32 y, int32 cx, int32 cy) {
  map();
  each_in_rect(*this, x, y, cx, cy, [](bytes p) { for (int k = 0; k < 3; ++k) p[k] = static_cast<unsigned char>(p[k] * p[3] / 255); });
}
void dib::unpremultiply() {
  map();
  each(*this, unpremultiply_pixel);
}
void dib::unpremultiply_rect(int32 x, int32 y, int32 cx, int32 cy) {
  map();
  each_in_rect(*this, x, y, cx, cy, unpremultiply_pixel);
}

// The channel is a byte index: 0 blue, 1 green, 2 red, 3 alpha, which leaves the pixel as it is.
void dib::alpha_from_channel(int32 channel) {
  each(*this, [channel](bytes p) { p[3] = p[channel & 3]; });
}
void dib::alpha_from_channel_colored(int32 channel, uint32 k) {
  each(*this, [channel, k](bytes p) {
    // The alpha must be taken before the colour bytes are overwritten, as it may come from one of
    // them. `k` carries red in its low byte, hence the reversed shifts.
    p[3] = p[channel & 3];
    p[0] = static_cast<unsigned char>(k >> 16), p[1] = static_cast<unsigned char>(k >> 8), p[2] = static_cast<unsigned char>(k);
  });
}
void dib::alpha_from_blue_tinted(uint32 k) {
  each(*this, [k](bytes p) {
    // The blue byte is saved because it is replaced below and scales all three colours. The result
    // is premultiplied: with d = 128, a component of 255 becomes 127.
    const int32 d = p[0];
    p[3] = static_cast<unsigned char>(d);
    p[0] = static_cast<unsigned char>(d * ((k >> 16) & 0xFF) >> 8);
    p[1] = static_cast<unsigned char>(d * ((k >> 8) & 0xFF) >> 8);
    p[2] = static_cast<unsigned char>(d * (k & 0xFF) >> 8);
  });
}
void dib::grey_from_alpha() {
  each(*this, [](bytes p) { p[0] = p[1] = p[2] = p[3]; });
}

bool dib::colorize_from_alpha(dib* source, int32 red, int32 green, int32 blue) {
  // `create` gives this dib the size of the source before anything is written.
  if (source == nullptr || !create(source->get_size())) return false;
  map();
  source->map();
  each2(*this, *source, [=](bytes p, bytes s) {
    const int32 e = s[3];
    if (e == 0) {
      std::memset(p, 0, 4);
    } else if (e == 255) {
      // Stored directly because the shift used for partial alpha would lose one: 200 * 255 >> 8 is
      // 199.
      p[3] = 255, p[2] = static_cast<unsigned char>(red), p[1] = static_cast<unsigned char>(green), p[0] = static_cast<unsigned char>(blue);
    } else {
      p[3] = static_cast<unsigned char>(e);
      p[2] = static_cast<unsigned char>(red * e >> 8), p[1] = static_cast<unsigned char>(green * e >> 8), p[0] = static_cast<unsigned char>(blue * e >> 8);
    }
  });
  return true;
}

// Keeps the shape given by the alpha but scales it by `opacity`, and stores the three values,
// premultiplied, in bytes 0, 1 and 2. Arguments up to 255 keep the product below 2^24, well inside
// an int32.
void dib::set_color_keep_alpha(int32 first, int32 second, int32 third, int32 opacity) {
  map();
  each(*this, [=](bytes p) {
    const int32 l = p[3];
    // With opacity 128, first 200 and alpha 255 this is 6528000 >> 16 = 99, and the new alpha is
    // 127.
    p[0] = static_cast<unsigned char>(opacity * first * l >> 16);
    p[1] = static_cast<unsigned char>(opacity * second * l >> 16);
    p[2] = static_cast<unsigned char>(opacity * third * l >> 16);
    p[3] = static_cast<unsigned char>(opacity * l >> 8);
  });
}

void dib::color_key_mask(const color& key) {
  each(*this, [&key](bytes p) { p[3] = p[0] == key.byte_red && p[1] == key.byte_green && p[2] == key.byte_blue ? 255 : 0; });
}

// ---- colour and channel operations ----

bool dib::tint_toward(uint32 k, int32 keep) {
  const int32 d = keep & 0xFF;
  const int32 blue = (k >> 16) & 0xFF, green = (k >> 8) & 0xFF, red = k & 0xFF;
  each(*this, [=](bytes p) {
    p[0] = static_cast<unsigned char>((blue * 256 + (p[0] - blue) * d) >> 8);
    p[1] = static_cast<unsigned char>((green * 256 + (p[1] - green) * d) >> 8);
    p[2] = static_cast<unsigned char>((red * 256 + (p[2] - red) * d) >> 8);
  });
  return true;
}

// Here `amount` weighs the new colour, the reverse of `tint_toward`: 0 changes nothing and 256
// replaces the colour fully.
void dib::tint_rgb(int32 red, int32 green, int32 blue, int32 amount) {
  each(*this, [=](bytes p) {
    p[0] = static_cast<unsigned char>(p[0] + (amount * (blue - p[0]) >> 8));
    p[1] = static_cast<unsigned char>(p[1] + (amount * (green - p[1]) >> 8));
    p[2] = static_cast<unsigned char>(p[2] + (amount * (red - p[2]) >> 8));
  });
}

void dib::rotate_hue(double angle) {
  // The angle is in radians, with 6.283 standing in for a full turn; negative angles are wrapped
  // to the matching positive one.
  const double a = angle >= 0 ? std::fmod(angle, 6.283) : 6.283 - std::fmod(-angle, 6.283);
  const double c = std::cos(a), s = std::sin(a);
  // At angle 0 this is the identity to within about 0.001. In each row the cosine and the sine
  // terms nearly cancel, so greys stay almost unchanged at any angle.
  const double m[3][3] = {{0.299 + 0.701 * c + 0.168 * s, 0.587 - 0.587 * c + 0.330 * s, 0.114 - 0.114 * c - 0.497 * s},
                          {0.299 - 0.299 * c - 0.328 * s, 0.587 + 0.413 * c + 0.035 * s, 0.114 - 0.114 * c + 0.292 * s},
                          {0.299 - 0.3 * c + 1.25 * s, 0.587 - 0.588 * c - 1.05 * s, 0.114 + 0.886 * c - 0.203 * s}};
  each(*this, [&m](bytes p) {
    // All three inputs are copied first because each output byte depends on every one of them.
    const double B = p[0], G = p[1], R = p[2];
    for (int k = 0; k < 3; ++k) p[k] = clamp_byte(m[k][0] * B + m[k][1] * G + m[k][2] * R);
  });
}

void dib::saturate(double factor) {
  map();
  // The factor becomes a fixed-point number with 65025 as one, so the pixel loop works in
  // integers.
  const int64 d = static_cast<int64>(factor * 65025);
  each(*this, [d](bytes p) {
    // L is the midpoint of the largest and smallest colour byte. A factor of 0 turns the pixel
    // grey at L, 1 leaves it, and values between keep the result in range. For (200, 100, 50) L is
    // 125, and factor 0.5 takes 200 to 162.
    const int32 L = (std::max({p[0], p[1], p[2]}) + std::min({p[0], p[1], p[2]})) >> 1;
    for (int k = 0; k < 3; ++k) p[k] = static_cast<unsigned char>(L + d * (p[k] - L) / 65025);
  });
}

void dib::invert() {
  each(*this, [](bytes p) { for (int k = 0; k < 3; ++k) p[k] = static_cast<unsigned char>(255 - p[k]); });
}

void dib::invert_rect(const rect* r) {
  if (r == nullptr) return invert();
  // Clamping the edges keeps the walk inside the image; a rectangle that is reversed or lies
  // outside runs no iterations.
  const int32 l = std::clamp(r->left, 0, m_cx), rt = std::clamp(r->right, 0, m_cx);
  const int32 t = std::clamp(r->top, 0, m_cy), b = std::clamp(r->bottom, 0, m_cy);
  for (int32 y = t; y < b; ++y) {
    bytes p = reinterpret_cast<bytes>(pixel_row(y) + l);
    for (int32 x = l; x < rt; ++x, p += 4)
      for (int k = 0; k < 3; ++k) p[k] = static_cast<unsigned char>(255 - p[k]);
  }
}

void dib::invert_channel(int32 channel) {
  each(*this, [channel](bytes p) { p[channel & 3] = static_cast<unsigned char>(255 - p[channel & 3]); });
}

void dib::set_channel(int32 value, int32 channel) {
  map();
  each(*this, [=](bytes p) { p[channel & 3] = static_cast<unsigned char>(value); });
}

void dib::replace_channel_value(int32 value, int32 if_equal, int32 otherwise, int32 channel) {
  each(*this, [=](bytes p) {
    // The comparison is made before the store, so the reference can serve as both input and
    // output.
    unsigned char& b = p[channel & 3];
    b = static_cast<unsigned char>(b == (value & 0xFF) ? if_equal : otherwise);
  });
}

void dib::replace_first_byte(int32 new_value, int32 old_value) {
  each(*this, [=](bytes p) {
    if (p[0] == (old_value & 0xFF)) p[0] = static_cast<unsigned char>(new_value);
  });
}

void dib::map_two_colors(uint32 match, uint32 then, uint32 otherwise) {
  // Swaps red and blue to match the pixel layout, so 0x0000FF becomes 0xFF0000, and leaves the top
  // byte 0. The whole 32-bit value is compared, so a pixel matches only with alpha 0, and the
  // stored pixels have alpha 0 too.
  auto convert = [](uint32 k) { return (k & 0xFF) << 16 | (k & 0xFF00) | ((k >> 16) & 0xFF); };
  const uint32 m = convert(match), t = convert(then), o = convert(otherwise);
  if (m_data == nullptr) return;
  for (int64 i = 0, n = get_pixel_count(); i < n; ++i) m_data[i] = m_data[i] == m ? t : o;
}

// Divides all four bytes, keeping colour and alpha in proportion. Only the low byte of the divisor
// counts; when it is 0, as for 256, the image is left alone.
void dib::divide(int32 divisor) {
  const int32 d = divisor & 0xFF;
  if (d == 0) return;
  each(*this, [d](bytes p) { for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(p[k] / d); });
}
void dib::divide_rgb(int32 divisor) {
  const int32 d = divisor & 0xFF;
  if (d == 0) return;
  each(*this, [d](bytes p) { for (int k = 0; k < 3; ++k) p[k] = static_cast<unsigned char>(p[k] / d); });
}
void dib::divide_alpha(int32 divisor) {
  const int32 d = divisor & 0xFF;
  if (d == 0) return;
  each(*this, [d](bytes p) { p[3] = static_cast<unsigned char>(p[3] / d); });
}

bool dib::multiply_channel(int32 channel, dib* source, bool raw) {
  if (source == nullptr) return false;
  map();
  source->map();
  // Premultiplied colours depend on the alpha, so before it changes they are restored, and
  // afterwards scaled by the new value. `raw` skips this, as do the colour channels.
  const bool alpha = !raw && (channel & 3) == 3;
  if (alpha) unpremultiply();
  each2(*this, *source, [channel](bytes p, bytes s) { p[channel & 3] = static_cast<unsigned char>(s[channel & 3] * p[channel & 3] / 255); });
  if (alpha) premultiply();
  return true;
}

// The rectangle applies at the same coordinates in both images. It is clipped first so that both
// alpha conversions cover exactly the pixels that are multiplied.
bool dib::multiply_channel_rect(int32 channel, dib* source, const rect& r, bool raw) {
  if (source == nullptr) return false;
  map();
  source->map();
  const int32 l = std::max({r.left, 0}), t = std::max({r.top, 0});
  const int32 rt = std::min({r.right, m_cx, source->m_cx}), b = std::min({r.bottom, m_cy, source->m_cy});
  if (rt <= l || b <= t) return false;
  const bool alpha = !raw && (channel & 3) == 3;
  if (alpha) unpremultiply_rect(l, t, rt - l, b - t);
  const int32 c = channel & 3;
  for (int32 y = t; y < b; ++y) {
    bytes p = reinterpret_cast<bytes>(pixel_row(y) + l);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(source->pixel_row(y) + l);
    for (int32 x = l; x < rt; ++x, p += 4, s += 4) p[c] = static_cast<unsigned char>(s[c] * p[c] / 255);
  }
  if (alpha) premultiply_rect(l, t, rt - l, b - t);
  return true;
}

bool dib::scale_channel(int32 channel, double factor, bool raw) {
  if (factor < 0) return false;
  const bool alpha = !raw && (channel & 3) == 3;
  if (alpha) unpremultiply();
  // Fixed point with 65536 as one. Factors above 1 saturate: 1.5 times 200 is 300, stored as 255.
  const int64 m = static_cast<int64>(factor * 65536);
  each(*this, [=](bytes p) { p[channel & 3] = static_cast<unsigned char>(std::min<int64>(255, m * p[channel & 3] / 65536)); });
  if (alpha) premultiply();
  return true;
}

bool dib::max_channel(int32 channel, dib* source) {
  if (source == nullptr) return false;
  each2(*this, *source, [channel](bytes p, bytes s) { p[channel & 3] = std::max(p[channel & 3], s[channel & 3]); });
  return true;
}
bool dib::min_channel(int32 channel, dib* source) {
  if (source == nullptr) return false;
  each2(*this, *source, [channel](bytes p, bytes s) { p[channel & 3] = std::min(p[channel & 3], s[channel & 3]); });
  return true;
}

bool dib::copy_channel(int32 channel, dib* source) {
  if (source == nullptr) return false;
  map();
  source->map();
  each2(*this, *source, [channel](bytes p, bytes s) { p[channel & 3] = s[channel & 3]; });
  return true;
}

// Clips like `multiply_channel_rect`, but an empty overlap still returns true, and alpha is copied
// without adjusting the colours.
bool dib::copy_channel_rect(int32 channel, dib* source, const rect& r) {
  if (source == nullptr) return false;
  map();
  source->map();
  const int32 l = std::max(r.left, 0), t = std::max(r.top, 0);
  const int32 rt = std::min({r.right, m_cx, source->m_cx}), b = std::min({r.bottom, m_cy, source->m_cy});
  const int32 c = channel & 3;
  for (int32 y = t; y < b; ++y) {
    bytes p = reinterpret_cast<bytes>(pixel_row(y) + l);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(source->pixel_row(y) + l);
    for (int32 x = l; x < rt; ++x, p += 4, s += 4) p[c] = s[c];
  }
  return true;
}

bool dib::copy_channel_from(int32 channel, int32 source_channel, dib* source) {
  if (!same_size(source)) return false;
  map();
  source->map();
  // Tested after `map`, so a dib still without pixels gives false and not a silent success from
  // `each2`.
  if (m_data == nullptr || source->m_data == nullptr) return false;
  each2(*this, *source, [=](bytes p, bytes s) { p[channel & 3] = s[source_channel & 3]; });
  return true;
}

bool dib::copy_channel_within(int32 channel, int32 source_channel) {
  map();
  if ((channel & 3) == (source_channel & 3)) return true;
  each(*this, [=](bytes p) { p[channel & 3] = p[source_channel & 3]; });
  return true;
}

bool dib::copy_rgb_to(dib* target) {
  if (target == nullptr || !create(target->get_size())) return false;
  each2(*target, *this, [](bytes t, bytes s) { t[0] = s[0], t[1] = s[1], t[2] = s[2]; });
  return true;
}

// ---- tests and averages ----

uint32 dib::get_average_color() {
  map();
  const int64 n = static_cast<int64>(m_cx) * m_cy;
  if (n <= 0 || m_data == nullptr) return 0;
  // The sums need 64 bits: 5000 by 5000 white pixels add up to about 6.4 billion per channel.
  uint64 r = 0, g = 0, b = 0;
  for (int32 y = 0; y < m_cy; ++y) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pixel_row(y));
    for (int32 x = 0; x < m_cx; ++x, p += 4) b += p[0], g += p[1], r += p[2];
  }
  const uint64 count = static_cast<uint64>(n);
  return static_cast<uint32>((r / count) & 0xFF) | static_cast<uint32>((g / count) & 0xFF) << 8 | static_cast<uint32>((b / count) & 0xFF) << 16;
}

// Only fully opaque pixels add to the sums, but the divisor is the full pixel count, so all others
// count as black: half opaque white and half clear gives 127 per channel.
uint32 dib::get_average_opaque_color() {
  map();
  const int64 n = static_cast<int64>(m_cx) * m_cy;
  if (n <= 0 || m_data == nullptr) return 0;
  double r = 0, g = 0, b = 0;
  const double scale = 1.0 / static_cast<double>(n);
  for (int32 y = 0; y < m_cy; ++y) {
    int64 rr = 0, gg = 0, bb = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pixel_row(y));
    for (int32 x = 0; x < m_cx; ++x, p += 4)
      if (p[3] == 255) bb += p[0], gg += p[1], rr += p[2];
    r += rr * scale, g += gg * scale, b += bb * scale;
  }
  return (static_cast<uint32>(static_cast<int32>(r)) & 0xFF) | (static_cast<uint32>(static_cast<int32>(g)) & 0xFF) << 8 |
         (static_cast<uint32>(static_cast<int32>(b)) & 0xFF) << 16;
}

// Alpha is ignored, and an image without pixels counts as black.
bool dib::is_black() {
  if (m_data == nullptr) return true;
  for (int64 i = 0, n = get_pixel_count(); i < n; ++i)
    if ((m_data[i] & 0x00FFFFFFu) != 0) return false;
  return true;
}

// Works on all 32 bits, alpha included: identical images give zero, and applying the same source
// twice restores the pixels.
bool dib::xor_with(dib* source) {
  if (!same_size(source)) return false;
  for (int64 i = 0, n = std::min(get_pixel_count(), source->get_pixel_count()); i < n; ++i) m_data[i] ^= source->m_data[i];
  return true;
}

}  // namespace draw2d
