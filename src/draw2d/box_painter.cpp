// box_painter: the painter's algorithm over the box's twelve edges and six faces.
#include "draw2d/box_painter.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "containers/smart_pointer.h"
#include "draw2d/bitmap.h"
#include "draw2d/dib.h"
#include "draw2d/graphics.h"
#include "draw2d/pen.h"
#include "values/color.h"
#include "values/geometry.h"

namespace draw2d {

namespace {
// Draws a box's edges or faces back to front, so that nearer elements cover farther ones, with the
// far and near halves painted by separate calls. Both draw methods copy the corners, shift z so
// that the smallest is 0, then repeatedly take out the element with the greatest z sum and draw it
// if its rank falls in the requested half. Its depth, scaled to 0..1, sets colour and opacity
// through element_color, whose hue follows the clock. Corners land on the device by x and y alone,
// without perspective.
constexpr int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
void add_once(std::vector<int>& out, int value) {
  if (std::find(out.begin(), out.end(), value) == out.end()) out.push_back(value);
}
}  // namespace

box_painter::box_painter(graphics* device)
    : m_clock_ms([] {
        // The steady clock keeps the hue from jumping when the system time is changed. The cast
        // keeps the low 32 bits, so the count wraps after about 49.7 days.
        return static_cast<uint32>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count());
      }),
      m_device(device) {}

uint32 box_painter::element_color(double d, bool hue_shift, double alpha) const {
  // The shift is half of the 55000 ms cycle: at 13750 ms the hue is 0.25, or 0.75 with the shift.
  // The sum is a double, so it cannot wrap.
  const double t = m_clock_ms() + (hue_shift ? 27500.0 : 0.0);
  color c;
  c.set_hls(std::fmod(t, 55000) / 55000, 0.84 - d / 2, 1 - d);
  const uint32 ref = c.get_colorref() & 0x00FFFFFFu;
  return ref | static_cast<uint32>(std::clamp(static_cast<int>(alpha), 0, 255)) << 24;
}

std::vector<int> box_painter::draw_edges(const box3d& box, bool hue_shift, int opacity, bool far_half) {
  std::vector<int> out;
  const double factor = opacity * 0.00392156862745098;
  m_device->set_alpha_mode(graphics::alpha_mode_blend);
  smart_pointer<pen> p;
  p.alloc(m_device);
  if (p.is_null()) return out;
  const array<point3d> corners = box.get_vertices();
  std::vector<point3d> c;
  for (int i = 0; i < corners.get_size(); ++i) c.push_back(corners[i]);
  double low = 1000000, high = -1000000;
  for (const auto& v : c) low = std::min(low, v.z), high = std::max(high, v.z);
  for (auto& v : c) v.z -= low;
  // Half, because an edge adds two corner depths: with both at the far end, 2 * (high - low) *
  // scale is 1. A flat box gets 0 instead of a division by zero.
  const double scale = high > low ? 0.5 / (high - low) : 0;
  std::vector<int> remaining(12);
  for (int i = 0; i < 12; ++i) remaining[static_cast<std::size_t>(i)] = i;
  for (int i = 0; i < 12; ++i) {
    auto farthest = remaining.begin();
    for (auto it = remaining.begin(); it != remaining.end(); ++it)
      if (c[static_cast<std::size_t>(edges[*it][0])].z + c[static_cast<std::size_t>(edges[*it][1])].z >
          c[static_cast<std::size_t>(edges[*farthest][0])].z + c[static_cast<std::size_t>(edges[*farthest][1])].z)
        farthest = it;
    const int e = *farthest;
    remaining.erase(farthest);
    // An edge of the other half has already left the list, so rank i means the same in both calls:
    // the far call draws ranks 0 to 5, the near call 6 to 11.
    if (!((far_half && i <= 5) || (!far_half && i >= 6))) continue;
    const point3d& a = c[static_cast<std::size_t>(edges[e][0])];
    const point3d& b = c[static_cast<std::size_t>(edges[e][1])];
    add_once(out, edges[e][0]);
    add_once(out, edges[e][1]);
    const double d = (a.z + b.z) * scale;
    // At opacity 255 the nearest depth (d = 0) gives width 10.5 and alpha 255, the farthest (d =
    // 1) width 0.5 and alpha 55.
    p->create_solid((1.05 - d) * 10, element_color(d, hue_shift, (255 - d * 200) * factor));
    p->m_type = i < 6 ? pen::type_dash : pen::type_solid;
    // The type was set directly on the pen after create_solid, so the flag is cleared to mark the
    // pen as changed.
    p->m_updated = false;
    m_device->select_pen(p);
    m_device->draw_line(static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(b.x), static_cast<float>(b.y));
  }
  return out;
}

std::vector<int> box_painter::draw_faces(const box3d& box, bool hue_shift, int opacity, bool far_half, dib* paint) {
  std::vector<int> out;
  const double factor = opacity * 0.00392156862745098;
  m_device->set_alpha_mode(graphics::alpha_mode_blend);
  const array<point3d> corners = box.get_vertices();
  const array<numeric_array<int>> faces = box.get_faces();
  std::vector<point3d> c;
  for (int i = 0; i < corners.get_size(); ++i) c.push_back(corners[i]);
  double low = 1000000, high = -1000000;
  for (int f = 0; f < faces.get_size(); ++f)
    for (int k = 0; k < faces[f].get_size(); ++k) low = std::min(low, c[static_cast<std::size_t>(faces[f][k])].z), high = std::max(high, c[static_cast<std::size_t>(faces[f][k])].z);
  for (auto& v : c) v.z -= low;
  // A third here, because depth adds up to three corners where an edge adds two.
  const double scale = high > low ? 0.3333333333333333 / (high - low) : 0;
  auto depth = [&](int f) {
    double sum = 0;
    for (int k = 0; k < 3 && k < faces[f].get_size(); ++k) sum += c[static_cast<std::size_t>(faces[f][k])].z;
    return sum;
  };
  std::vector<int> remaining;
  for (int f = 0; f < faces.get_size(); ++f) remaining.push_back(f);
  bitmap mask;
  for (int i = 0; !remaining.empty(); ++i) {
    auto farthest = remaining.begin();
    for (auto it = remaining.begin(); it != remaining.end(); ++it)
      if (depth(*it) > depth(*farthest)) farthest = it;
    const int f = *farthest;
    remaining.erase(farthest);
    if (!((far_half && i < 3) || (!far_half && i > 2))) continue;
    // Recorded before the paint test, so a null paint still yields the face order.
    add_once(out, f);
    if (paint == nullptr || faces[f].get_size() < 3) continue;
    const double d = depth(f) * scale;
    const uint32 k = element_color(d, hue_shift, 0);
    // Alpha is passed apart from the colour, hence the 0 given to element_color. At opacity 255 it
    // falls from 184 at d = 0 to 56 at d = 1.
    paint->fill_argb(static_cast<int32>((184 - d * 128) * factor), k & 0xFF, (k >> 8) & 0xFF, (k >> 16) & 0xFF);
    const point corners3[3] = {point(c[static_cast<std::size_t>(faces[f][0])].x, c[static_cast<std::size_t>(faces[f][0])].y),
                               point(c[static_cast<std::size_t>(faces[f][1])].x, c[static_cast<std::size_t>(faces[f][1])].y),
                               point(c[static_cast<std::size_t>(faces[f][2])].x, c[static_cast<std::size_t>(faces[f][2])].y)};
    // Three corners fix the parallelogram and the fourth follows from them. m_cx serves as both
    // width and height, which is why paint must be square.
    m_device->plg_blt(corners3, paint->get_graphics(), 0, 0, paint->m_cx, paint->m_cx, &mask, 0, 0);
  }
  return out;
}

}  // namespace draw2d
