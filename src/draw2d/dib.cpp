// draw2d::dib: making, filling, copying and transferring pixels, and the stream form.
#include "draw2d/dib.h"

#include <algorithm>
#include <cstring>

#include "draw2d/bitmap.h"
#include "draw2d/graphics.h"
#include "object_model/exception/exception.h"
#include "streams/istream.h"
#include "streams/ostream.h"

namespace draw2d {

// Implements the buffer's life cycle, fills, copies and stream form over m_data, and leaves what
// needs a native bitmap or drawing context to overrides, with base versions that throw or return a
// fixed answer. Pixel code calls map first in most places, then walks rows through pixel_row,
// because m_scan may exceed the width in bytes. Transfers take one of two roads: a blit between
// drawing contexts, or a clipped row copy in memory, with m_mapped deciding in `from`. The region
// copies clip first so that the row loops need no bounds tests.
dib::dib() = default;

// A copy has the source's description and none of its pixels: the back end's copy fills them.
dib::dib(const dib& source)
    : ::object(source), file::serializable(source), m_origin(source.m_origin),
      m_graphics_double(source.m_graphics_double), m_alpha_mode(source.m_alpha_mode) {}

dib::~dib() = default;

draw2d::graphics* dib::get_graphics() { throw interface_only_exception(get_app()); }
draw2d::bitmap* dib::get_bitmap() { throw interface_only_exception(get_app()); }
draw2d::bitmap* dib::detach_bitmap() { throw interface_only_exception(get_app()); }

// While the pixels are mapped the drawing context is left alone and the origin is just recorded;
// the memory road of `from` reads it from m_origin.
void dib::set_origin(int32 x, int32 y) {
  m_origin = point(x, y);
  if (!m_mapped) get_graphics()->set_viewport_org(x, y);
}

void dib::set_graphics_double(double value) {
  m_graphics_double = value;
  if (!m_mapped) get_graphics()->m_scale = value;
}

void dib::set_alpha_mode(int32 mode) {
  m_alpha_mode = mode;
  if (!m_mapped) get_graphics()->set_alpha_mode(static_cast<graphics::e_alpha_mode>(mode));
}

void dib::build_opacity_masks() {
  const std::size_t plane = static_cast<std::size_t>(std::max(0, m_cx)) * static_cast<std::size_t>(std::max(0, m_cy));
  // Two planes of one byte per pixel: opaque run lengths first, clear ones after them. A pixel
  // with partial alpha gets 0 in both.
  m_work.assign(2 * plane, 0);
  if (plane == 0) return;
  map();
  for (int32 y = 0; y < m_cy; ++y) {
    const uint32* row = pixel_row(y);
    unsigned char* opaque = m_work.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_cx);
    unsigned char* clear = opaque + plane;
    // Runs counted from their end, cut every 240 pixels.
    int32 run_opaque = 0, run_clear = 0;
    // Going right to left lets each byte hold the length of the run that starts there. In an
    // opaque row of 242 pixels, x = 241 gets 1, x = 2 gets 240, x = 1 starts again at 1 and x = 0
    // gets 2, so a reader steps 2, then 240, and lands on the row's end.
    for (int32 x = m_cx - 1; x >= 0; --x) {
      const uint32 a = row[x] >> 24;
      run_opaque = a == 255 ? (run_opaque == 240 ? 1 : run_opaque + 1) : 0;
      run_clear = a == 0 ? (run_clear == 240 ? 1 : run_clear + 1) : 0;
      opaque[x] = static_cast<unsigned char>(run_opaque);
      clear[x] = static_cast<unsigned char>(run_clear);
    }
  }
}

void dib::reset() { throw interface_only_exception(get_app()); }

void dib::stretch(dib* source) {
  if (source == nullptr) return;
  get_graphics()->stretch_blt_raw(0, 0, m_cx, m_cy, source->get_graphics(), 0, 0, source->m_cx, source->m_cy, SRCCOPY);
}

bool dib::verify(void*) { throw interface_only_exception(get_app()); }

bool dib::draw_to(draw2d::graphics* graphics, const RECT& r) {
  return graphics->bit_blt(r.left, r.top, r.right - r.left, r.bottom - r.top, get_graphics(), 0, 0, SRCCOPY);
}

bool dib::copy_pixels(int32 cx, int32 cy, dib* source, int32 mode) {
  if (source == nullptr) return false;
  map();
  source->map();
  // Mode 1 with equal sizes and scans copies whole rows and ignores cx; otherwise it falls through
  // to the clipped copy that mode 0 uses. Other modes copy nothing and still answer true.
  if (mode == 1 && same_size(source) && m_scan == source->m_scan) {
    const int32 rows = std::min({cy, source->m_cy, m_cy});
    if (rows >= 1) std::memcpy(m_data, source->m_data, static_cast<std::size_t>(rows) * static_cast<std::size_t>(m_scan));
    return true;
  }
  if (mode != 0 && mode != 1) return true;
  if (cx <= 0 || cy <= 0) return true;
  cx = std::min({cx, source->m_cx, m_cx});
  cy = std::min({cy, source->m_cy, m_cy});
  if (cx <= 0 || cy <= 0) return true;
  // A source without a positive scan is taken as tightly packed at the clipped width.
  const int32 pitch = source->m_scan > 0 ? source->m_scan : cx * 4;
  if (pitch == m_scan && m_scan == source->m_scan) {
    std::memcpy(m_data, source->m_data, static_cast<std::size_t>(cy) * static_cast<std::size_t>(m_scan));
  } else {
    for (int32 y = 0; y < cy; ++y)
      std::memcpy(pixel_row(y), reinterpret_cast<unsigned char*>(source->m_data) + static_cast<std::ptrdiff_t>(pitch) * y,
                  static_cast<std::size_t>(cx) * 4);
  }
  return true;
}

// Code 123 runs copy_from; other codes are answered with false and leave the pixels alone.
bool dib::copy_on_code(dib* source, int32 code) { return code == 123 ? copy_from(source) : false; }
bool dib::unnamed_a() { throw interface_only_exception(get_app()); }
bool dib::unnamed_b() { throw interface_only_exception(get_app()); }
bool dib::unnamed_c() { throw interface_only_exception(get_app()); }
bool dib::unnamed_d() { throw interface_only_exception(get_app()); }

void dib::map(bool) { m_mapped = true; }
void dib::unmap() { m_mapped = false; }
void dib::release_map() { m_mapped = false; }

void dib::set_rgb(int32 red, int32 green, int32 blue) { fill_rgb(red, green, blue); }
// Takes red from the lowest byte, the reverse of the pixel layout: 0x00332211 gives red 0x11,
// green 0x22, blue 0x33. The alpha already in the pixels is kept.
void dib::set_color(uint32 c) { set_rgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

bool dib::create_icon_alpha_map(visual::icon*, int32, int32) { throw todo(get_app()); }

// Counts y from the bottom row and returns red in the low byte with the premultiplication undone.
// The pixel 0x80400000 has alpha 128 and red 64; 64 * 255 / 128 is 127, so the result is
// 0x8000007F. Coordinates are not checked and must lie inside the buffer.
uint32 dib::get_pixel(int32 x, int32 y) {
  const uint32 p = pixel_row(m_cy - 1 - y)[x];
  const uint32 a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  // With alpha 0 there is nothing to divide by, so the channels are only put in the other order.
  if (a == 0) return b << 16 | g << 8 | r;
  return a << 24 | ((b * 255 / a) & 0xFF) << 16 | ((g * 255 / a) & 0xFF) << 8 | ((r * 255 / a) & 0xFF);
}

bool dib::create_from_graphics(draw2d::graphics* graphics) {
  if (graphics != nullptr && graphics->get_current_bitmap().is_set()) throw not_implemented(get_app());
  return false;
}

bool dib::create(int32 cx, int32 cy) { return create(size(cx, cy)); }
// The two forms call each other in the abstract class; a back end replaces at least one.
bool dib::create(size s) { return create(s.cx, s.cy); }
bool dib::create_over(uint32*, int32, int32, int32) { return false; }
bool dib::destroy() { return true; }
bool dib::realize(draw2d::graphics*) { return true; }
bool dib::unrealize() { return true; }
bool dib::is_realized() { return true; }
// The base is_realized answers true, so realize runs only where an override reports false.
bool dib::ensure_realized(draw2d::graphics* graphics) { return is_realized() || realize(graphics); }

// The shorter forms all end here, so a back end needs to override just this one to serve them.
bool dib::to(draw2d::graphics*, int32, int32, int32, int32, int32, int32) { throw interface_only_exception(get_app()); }
bool dib::to(draw2d::graphics* graphics, const rect& r) { return to(graphics, r.left, r.top, r.width(), r.height()); }
bool dib::to(draw2d::graphics* graphics, int32 x, int32 y, int32 cx, int32 cy) { return to(graphics, x, y, cx, cy, 0, 0); }
bool dib::to(draw2d::graphics* graphics, size s) { return to(graphics, 0, 0, s.cx, s.cy); }
bool dib::to(draw2d::graphics* graphics, point p) { return to(graphics, p.x, p.y, m_cx, m_cy); }
bool dib::to(draw2d::graphics* graphics) { return to(graphics, 0, 0, m_cx, m_cy); }

int32 dib::copy_to(dib* target) { return target == nullptr ? 0 : (target->copy_from(this) ? 1 : 0); }

bool dib::clip_block(block& b, const dib* source, bool with_origin, bool& answer) const {
  // The memory road writes straight to the pixels, past the context's viewport origin, so the
  // origin is added by hand.
  if (with_origin) b.x += m_origin.x, b.y += m_origin.y;
  // A negative source start moves the destination by the same amount, which keeps source and
  // destination pixels paired.
  if (b.x_src < 0) b.x -= b.x_src, b.x_src = 0;
  if (b.y_src < 0) b.y -= b.y_src, b.y_src = 0;
  if (b.x < 0) {
    // The order matters: width and source start use the negative x before it is zeroed. With x =
    // -5, x_src = 0 and cx = 10, this leaves x = 0, x_src = 5 and cx = 5.
    b.cx += b.x, b.x_src -= b.x, b.x = 0;
    // The comma expression sets the caller's answer and then returns false, meaning there is
    // nothing to copy. A block wholly left of the target counts as success.
    if (b.cx < 0) return answer = true, false;
  }
  if (b.y < 0) {
    b.cy += b.y, b.y_src -= b.y, b.y = 0;
    if (b.cy < 0) return answer = true, false;
  }
  b.cx = std::min({b.cx, source->m_cx - b.x_src, m_cx - b.x});
  b.cy = std::min({b.cy, source->m_cy - b.y_src, m_cy - b.y});
  // A start exactly on the right or bottom edge leaves 0 and is answered true by the next line;
  // one pixel further leaves -1 and is answered false.
  if (b.cx < 0 || b.cy < 0) return answer = false, false;
  if (b.cx == 0 || b.cy == 0) return answer = true, false;
  return true;
}

bool dib::from(int32 x, int32 y, dib* source, int32 x_src, int32 y_src, int32 cx, int32 cy) {
  if (source == nullptr) return false;
  bool memory = m_mapped && source->m_mapped;
  // With just one side mapped, the mapped dib's context decides whether the memory road can be
  // taken; with neither mapped, the blit is used.
  if (m_mapped != source->m_mapped) memory = (m_mapped ? get_graphics() : source->get_graphics())->has_pixel_access();
  if (!memory) {
    graphics* g = get_graphics();
    // set_alpha_mode skips the context while the dib is mapped, so the recorded mode is applied
    // again before drawing.
    g->set_alpha_mode(static_cast<graphics::e_alpha_mode>(m_alpha_mode));
    return g->bit_blt(x, y, cx, cy, source->get_graphics(), x_src, y_src, SRCCOPY);
  }
  return copy_rows_from(x, y, source, x_src, y_src, cx, cy);
}

// The memory road of `from`: the clipped block row by row.
bool dib::copy_rows_from(int32 x, int32 y, dib* source, int32 x_src, int32 y_src, int32 cx, int32 cy) {
  map();
  source->map();
  block b{x, y, x_src, y_src, cx, cy};
  bool answer = true;
  if (!clip_block(b, source, true, answer)) return answer;
  for (int32 j = 0; j < b.cy; ++j)
    std::memcpy(pixel_row(b.y + j) + b.x, source->pixel_row(b.y_src + j) + b.x_src, static_cast<std::size_t>(b.cx) * 4);
  return true;
}

bool dib::from(int32 x, int32 y, draw2d::graphics* graphics, int32 x_src, int32 y_src, int32 cx, int32 cy) {
  return get_graphics()->bit_blt(x, y, cx, cy, graphics, x_src, y_src, SRCCOPY);
}

bool dib::from_graphics_bitmap(draw2d::graphics*) { throw interface_only_exception(get_app()); }

bool dib::copy_from(dib* source) {
  if (source == nullptr) return false;
  // A target of another size is recreated first, so its old pixels are not kept.
  if (!same_size(source)) create(source->get_size());
  source->ensure_realized(source->get_graphics());
  ensure_realized(source->get_graphics());
  map();
  source->map();
  if (m_data == nullptr || source->m_data == nullptr) return true;
  const int32 rows = std::min(m_cy, source->m_cy);
  // Equal scans allow one block copy, padding included; otherwise the shorter scan limits each row
  // so that neither buffer is overrun.
  if (m_scan == source->m_scan) {
    std::memcpy(m_data, source->m_data, static_cast<std::size_t>(m_scan) * static_cast<std::size_t>(rows));
  } else {
    for (int32 y = 0; y < rows; ++y)
      std::memcpy(pixel_row(y), source->pixel_row(y), static_cast<std::size_t>(std::min(m_scan, source->m_scan)));
  }
  return true;
}

int64 dib::map_pixels(int32, int32) {
  map(true);
  return get_pixel_count();
}

void dib::fill_byte(int32 value) {
  if (static_cast<int64>(m_cx) * m_cy <= 0 || m_data == nullptr) return;
  map();
  std::memset(m_data, value & 0xFF, static_cast<std::size_t>(m_scan) * static_cast<std::size_t>(m_cy));
}

void dib::fill_argb(int32 alpha, int32 red, int32 green, int32 blue) {
  // Four equal values make one repeated byte, so a call with four zeros becomes a plain memset.
  if (alpha == red && red == green && green == blue) return fill_byte(alpha);
  fill(make_pixel(alpha, red, green, blue));
}

void dib::fill(uint32 pixel) {
  map();
  if (m_data == nullptr) return;
  const uint32 b = pixel & 0xFF;
  // 0x80808080 repeats one byte and goes to memset; 0xFF000000 does not and is written pixel by
  // pixel. Both ways cover the row padding too.
  if ((pixel >> 8 & 0xFF) == b && (pixel >> 16 & 0xFF) == b && (pixel >> 24) == b) {
    std::memset(m_data, static_cast<int>(b), static_cast<std::size_t>(m_scan) * static_cast<std::size_t>(m_cy));
    return;
  }
  std::fill_n(m_data, static_cast<std::size_t>(get_pixel_count()), pixel);
}

void dib::fill_rgb(int32 red, int32 green, int32 blue) {
  if (m_data == nullptr) return;
  const uint32 colour = static_cast<uint32>(red & 0xFF) << 16 | static_cast<uint32>(green & 0xFF) << 8 | (blue & 0xFF);
  uint32* p = m_data;
  // The mask keeps the old alpha byte and replaces the three colour bytes.
  for (int64 i = 0, n = get_pixel_count(); i < n; ++i) p[i] = (p[i] & 0xFF000000u) | colour;
}

bool dib::copy_region_to(dib* target, int32 x, int32 y) {
  if (target == nullptr) return false;
  // From a width of 100 with a target 30 wide, x = 80 gives 20 columns; x = -5 gives min(30, 105)
  // - 5 = 25, read from column 0.
  int32 w = std::min(target->m_cx, m_cx - x) - (x < 0 ? -x : 0);
  int32 h = std::min(target->m_cy, m_cy - y) - (y < 0 ? -y : 0);
  if (w <= 0 || h <= 0) return false;
  // The target is resized to the part that exists, so it may end up smaller than the caller made
  // it.
  if (target->m_cx != w || target->m_cy != h) {
    if (!target->create(w, h)) return false;
  }
  map();
  target->map();
  const int32 sx = std::max(x, 0), sy = std::max(y, 0);
  for (int32 j = 0; j < h; ++j) std::memcpy(target->pixel_row(j), pixel_row(sy + j) + sx, static_cast<std::size_t>(w) * 4);
  return true;
}

bool dib::paste(dib* source, int32 x, int32 y) {
  if (source == nullptr) return false;
  // A negative x drops source columns: 30 wide at x = -5 on a 100 wide dib copies 25 columns, from
  // source column 5 to column 0. Neither dib is mapped here, so both must already have their
  // pixels in memory.
  const int32 w = std::min(source->m_cx, m_cx - x) - (x < 0 ? -x : 0);
  const int32 h = std::min(source->m_cy, m_cy - y) - (y < 0 ? -y : 0);
  if (w <= 0 || h <= 0) return false;
  const int32 dx = std::max(x, 0), dy = std::max(y, 0), sx = x < 0 ? -x : 0, sy = y < 0 ? -y : 0;
  for (int32 j = 0; j < h; ++j) std::memcpy(pixel_row(dy + j) + dx, source->pixel_row(sy + j) + sx, static_cast<std::size_t>(w) * 4);
  return true;
}

uint32 dib::make_pixel(int32 alpha, int32 red, int32 green, int32 blue) const {
  return static_cast<uint32>(alpha & 0xFF) << 24 | static_cast<uint32>(red & 0xFF) << 16 |
         static_cast<uint32>(green & 0xFF) << 8 | static_cast<uint32>(blue & 0xFF);
}

bool dib::load_thumbnail(const char*) { return false; }

void dib::write(file::ostream& stream) const {
  stream.write(m_cx);
  stream.write(m_cy);
  if (static_cast<int64>(m_cx) * m_cy < 1) return;
  // map is not const, yet writing has to have the pixels in memory, hence the cast.
  const_cast<dib*>(this)->map();
  const std::size_t row = static_cast<std::size_t>(m_cx) * 4;
  // The stream holds rows without padding. When the scan equals the row they go out in one block;
  // a 3 pixel row with a scan of 16 is packed to 12 bytes first.
  if (static_cast<std::size_t>(m_scan) == row) {
    stream.write(static_cast<const void*>(m_data), row * static_cast<std::size_t>(m_cy));
    return;
  }
  std::vector<unsigned char> packed(row * static_cast<std::size_t>(m_cy));
  for (int32 y = 0; y < m_cy; ++y) std::memcpy(packed.data() + row * static_cast<std::size_t>(y), pixel_row(y), row);
  stream.write(static_cast<const void*>(packed.data()), packed.size());
}

void dib::read(file::istream& stream) {
  int32 cx = 0, cy = 0;
  stream.read(cx);
  if (stream.fail() || cx < 1) return;
  stream.read(cy);
  if (stream.fail() || cy < 1) return;
  // Sizes a damaged or crafted stream could claim: refused before any memory is asked for.
  if (cx > max_side || cy > max_side || static_cast<int64>(cx) * cy > max_pixels) {
    // Marks the stream as failed, so the caller can tell a refused size from an empty image.
    stream.set_state_bits(file::state_fail);
    return;
  }
  const std::size_t row = static_cast<std::size_t>(cx) * 4;
  if (!stream.check_count(static_cast<uint64>(row) * static_cast<uint64>(cy))) return;
  // Pixels go into a temporary buffer first, since create would replace the current image before
  // the stream proved long enough.
  std::vector<unsigned char> packed(row * static_cast<std::size_t>(cy));
  stream.read_block(packed.data(), packed.size());
  // A short stream leaves the dib as it was.
  if (stream.fail()) return;
  // A failed create throws a plain int, which a handler for class exceptions does not catch.
  if (!create(cx, cy)) throw 0;
  map();
  for (int32 y = 0; y < cy; ++y) std::memcpy(pixel_row(y), packed.data() + row * static_cast<std::size_t>(y), row);
}

}  // namespace draw2d
