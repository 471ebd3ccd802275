// draw2d::graphics helpers: rounded outlines built from paths, the logo mark and the
// window-button glyphs.
#include <algorithm>

#include "draw2d/brush.h"
#include "draw2d/graphics.h"
#include "draw2d/path.h"
#include "draw2d/pen.h"
#include "multithreading/mutex.h"
#include "multithreading/single_lock.h"
#include "object_model/exception/exception.h"

namespace draw2d {

// Draws rounded rectangles, the square logo mark with rings round it, and glyphs chosen by number,
// on top of the device's own fill and stroke calls. Rounded shapes go into a temporary path,
// closed or left open, which is passed to fill_path or draw_path. The logo methods share one cell
// size, size / 19 but at least 1, so that mark and rings line up. draw_glyph works with the
// device's current pen and brush under its mutex and puts their saved values back at the end.
smart_pointer<draw2d::pen> solid_pen_sp(const ::object* owner, uint32 color) {
  smart_pointer<draw2d::pen> made;
  made.alloc(owner);
  if (made.is_set()) made->create_solid(1.0, color);
  return made;
}

namespace {
void shrink(rect& r, int32 dx, int32 dy) { r = rect(r.left + dx, r.top + dy, r.right - dx, r.bottom - dy); }
}  // namespace

bool graphics::round_rect(const rect& r, int32 radius) {
  // The fill goes first so that the outline lies over its edge. Holding both results in variables
  // makes the outline run even when the fill failed.
  const bool filled = fill_round_rect(r, m_brush, radius);
  const bool drawn = draw_round_rect(r, m_pen, radius);
  return filled && drawn;
}

bool graphics::fill_round_rect(const rect& r, draw2d::brush* brush, int32 radius) {
  smart_pointer<draw2d::path> outline;
  outline.alloc(this);
  if (outline.is_null()) return false;
  outline->begin_figure(true, 0);
  // add_round_rect takes a corner diameter, hence twice the radius: a radius of 5 asks for corners
  // 10 wide.
  outline->add_round_rect(r, 2 * radius);
  outline->end_figure(true);
  fill_path(outline, brush);
  return true;
}

bool graphics::fill_round_rect(const rect& r, uint32 color, int32 radius) {
  smart_pointer<draw2d::brush> b;
  b.alloc(this);
  if (b.is_null()) return false;
  b->create_solid(color);
  return fill_round_rect(r, b, radius);
}

bool graphics::draw_round_rect(const rect& r, draw2d::pen* pen, int32 radius) {
  smart_pointer<draw2d::path> outline;
  outline.alloc(this);
  if (outline.is_null()) return false;
  outline->begin_figure(true, 0);
  outline->add_round_rect(r, 2 * radius);
  outline->end_figure(true);
  return draw_path(outline, pen);
}

// The thick outlines: the one-pixel outline, then per further pixel of width the outline again
// with its top-left corner one pixel in and then with its bottom-right corner one pixel in, the
// corner diameter growing by one each time (drawn rounded down to an even number).
bool graphics::draw_thick_outline(const rect& r, uint32 color, int32 radius, int32 width, rounded_outline part) {
  // One pen of width 1 serves all passes; the thickness comes from repeating the outline, not from
  // a wider pen.
  smart_pointer<draw2d::pen> p;
  p.alloc(this);
  if (p.is_null()) return false;
  p->create_solid(1.0, color);
  // A whole outline is a closed figure; the two partial ones stay open so that no closing line
  // joins their ends.
  const bool whole = part == rounded_outline::whole;
  auto outline = [&](const rect& box, int32 diameter) {
    smart_pointer<draw2d::path> figure;
    figure.alloc(this);
    if (figure.is_null()) return;
    figure->begin_figure(whole, 0);
    if (whole) figure->add_round_rect(box, diameter);
    else if (part == rounded_outline::bottom_right) figure->add_round_bottom_right(box, diameter);
    else figure->add_round_top_left(box, diameter);
    figure->end_figure(whole);
    draw_path(figure, p);
  };
  rect inner = r;
  int32 diameter = 2 * radius;
  outline(inner, diameter);
  // With radius 5 and width 3 the passes use diameters 10, then 10 twice (from 11), then 12 twice,
  // five outlines in all. A width of 1 or less leaves just the first outline.
  for (int32 i = 1; i < width; ++i) {
    ++diameter;
    ++inner.left, ++inner.top;
    outline(inner, diameter / 2 * 2);
    --inner.right, --inner.bottom;
    outline(inner, diameter / 2 * 2);
  }
  return true;
}

bool graphics::draw_round_rect(const rect& r, uint32 color, int32 radius, int32 width) {
  return draw_thick_outline(r, color, radius, width, rounded_outline::whole);
}

bool graphics::draw_round_bottom_right(const rect& r, uint32 color, int32 radius, int32 width) {
  return draw_thick_outline(r, color, radius, width, rounded_outline::bottom_right);
}

bool graphics::draw_round_top_left(const rect& r, uint32 color, int32 radius, int32 width) {
  return draw_thick_outline(r, color, radius, width, rounded_outline::top_left);
}

bool graphics::draw_round_bottom_right(const rect& r, draw2d::pen* pen, int32 radius) {
  smart_pointer<draw2d::path> outline;
  outline.alloc(this);
  if (outline.is_null()) return false;
  outline->begin_figure(false, 0);
  outline->add_round_bottom_right(r, 2 * radius);
  outline->end_figure(false);
  return draw_path(outline, pen);
}

bool graphics::draw_round_top_left(const rect& r, draw2d::pen* pen, int32 radius) {
  smart_pointer<draw2d::path> outline;
  outline.alloc(this);
  if (outline.is_null()) return false;
  outline->begin_figure(false, 0);
  outline->add_round_top_left(r, 2 * radius);
  outline->end_figure(false);
  return draw_path(outline, pen);
}

void graphics::draw_logo(int32 x, int32 y, int32 size, uint32 background, uint32 foreground) {
  // The mark is built from whole-pixel cells, so its real side is a multiple of 19: size 40 gives
  // cells of 2 and a side of 38, and a size below 19 still gives 19.
  const int32 u = std::max(1, size / 19);
  fill_solid_rect(x, y, 19 * u, 19 * u, background);
  // Our mark: three rising steps on the bottom rows of the grid.
  static constexpr int32 steps[][4] = {{2, 15, 5, 4}, {7, 13, 5, 6}, {12, 13, 5, 6}, {12, 16, 5, 3}};
  // Each entry is column, row, width and height in cells. With cells of 2, {7, 13, 5, 6} fills 10
  // by 12 pixels at x + 14, y + 26; the minimum keeps a step from passing row 19.
  for (const auto& s : steps) fill_solid_rect(x + s[0] * u, y + s[1] * u, s[2] * u, std::min(s[3], 19 - s[1]) * u, foreground);
}

// Rings one pixel apart round the logo square at (x, y), whose right and bottom edges are
// inclusive: each ring lies one pixel further out than the one before.
void graphics::draw_logo_rings(rect& square, int32 rings, uint32 color) {
  if (rings <= 0) return;
  smart_pointer<draw2d::pen> ring = solid_pen_sp(this, color);
  if (ring.is_null()) return;
  // Smoothing is switched off so that the one-pixel rings are not blurred, and the caller's mode
  // is put back after the loop.
  const e_smooth_mode previous = m_smooth_mode;
  set_smooth_mode(smooth_mode_none);
  for (int32 i = 0; i < rings; ++i) {
    // The square grows before each ring is drawn, so the first ring lies just outside the mark.
    // The caller's rect keeps the grown size, which lets a second call carry on outwards.
    square = rect(square.left - 1, square.top - 1, square.right + 1, square.bottom + 1);
    draw_rect(square, ring);
  }
  set_smooth_mode(previous);
}

void graphics::draw_logo_frame(int32 x, int32 y, int32 size, int32 outer, int32 inner, int32, int32, uint32 outer_color,
                               uint32 inner_color) {
  // This must match the side that draw_logo fills, or the rings would overlap the mark or leave a
  // gap.
  const int32 side = 19 * std::max(1, size / 19);
  // With x 0, size 19, outer 2 and inner 1 the mark spans 3 to 21. The inner ring then lies at 2
  // and 22, and the outer ones end at 0 and 24.
  rect square(x + outer + inner, y + outer + inner, x + outer + inner + side - 1, y + outer + inner + side - 1);
  // The inner rings must come first, because the outer ones start from the square they leave
  // behind.
  draw_logo_rings(square, inner, inner_color);
  draw_logo_rings(square, outer, outer_color);
}

void graphics::draw_framed_logo(int32 x, int32 y, int32 size, int32 outer, int32 inner, uint32 background,
                                uint32 foreground, uint32 outer_color, uint32 inner_color) {
  draw_logo(x + outer + inner, y + outer + inner, size, background, foreground);
  draw_logo_frame(x, y, size, outer, inner, 0, 0, outer_color, inner_color);
}

void graphics::draw_logo_ringed(int32 x, int32 y, int32 size, int32 rings, uint32 background, uint32 foreground,
                                uint32 ring_color) {
  draw_logo(x + rings, y + rings, size, background, foreground);
  const int32 side = 19 * std::max(1, size / 19);
  rect square(x + rings, y + rings, x + rings + side - 1, y + rings + side - 1);
  draw_logo_rings(square, rings, ring_color);
}

bool graphics::draw_glyph(const rect& box, int32 kind) {
  // Unknown kinds are refused before the lock is taken and before the pen is touched.
  if (kind < 1 || kind > 9) throw not_implemented(get_app());
  defer_create_mutex();
  single_lock hold(get_mutex());
  smart_pointer<draw2d::pen> saved_pen;
  smart_pointer<draw2d::brush> saved_brush;
  // The copies hold values, not second references, because the cases below change the current pen
  // object itself.
  if (m_pen.is_set()) {
    saved_pen.alloc(this);
    if (saved_pen.is_set()) *saved_pen = *m_pen;
  }
  if (m_brush.is_set()) {
    saved_brush.alloc(this);
    if (saved_brush.is_set()) *saved_brush = *m_brush;
  }
  const double w = m_pen.is_set() ? m_pen->m_width : 1.0;
  // Offsets scale with the pen width and drop the fraction: at width 3, k(0.5) is 1 and k(1.5) is
  // 4. The width is read before kind 1 doubles it.
  auto k = [w](double f) { return static_cast<int32>(f * w); };
  auto line = [this](int32 x1, int32 y1, int32 x2, int32 y2) {
    move_to(x1, y1);
    line_to(x2, y2);
  };
  rect r = box;
  const int32 W = r.width(), H = r.height();
  switch (kind) {
    case 1:
      shrink(r, W / 7, H / 7);
      // Clearing m_updated marks the changed pen for a rebuild, since update() returns at once
      // while the flag is true.
      if (m_pen.is_set()) m_pen->m_width *= 2, m_pen->m_updated = false;
      line(r.left, r.top, r.right, r.bottom);
      line(r.left, r.bottom, r.right, r.top);
      break;
    case 2:
    case 3: {
      shrink(r, H / 3, H / 3);
      const point up[] = {{r.left, r.bottom}, {r.right, r.bottom}, {(r.left + r.right) / 2, r.top}};
      const point down[] = {{r.left, r.top}, {r.right, r.top}, {(r.left + r.right) / 2, r.bottom}};
      polygon(kind == 2 ? up : down, 3);
      break;
    }
    case 4:
      shrink(r, 0, H / 7);
      // Five lines half a pen width apart merge into one thick bar along the bottom edge.
      for (const int32 y : {r.bottom - k(2), r.bottom - k(1.5), r.bottom - k(1), r.bottom - k(0.5), r.bottom})
        line(r.left, y, r.right, y);
      break;
    case 5: {
      shrink(r, 0, H / 7);
      const int32 L = r.left, T = r.top, R = r.right, B = r.bottom;
      const int32 R2 = R - (R - L) / 3, B2 = B - (B - T) / 3;
      // The front window takes the lower right two thirds of the area, and the back window's
      // visible parts are drawn round it.
      const rect front(L + (R - L) / 3, T + (B - T) / 3, R, B);
      draw_rect(front.left, front.top, front.right, front.bottom);
      // Flat caps stop the thickening lines at the frame's edge; square caps would stick out by
      // half a pen width.
      if (m_pen.is_set()) m_pen->set_start_cap(pen::cap_flat), m_pen->set_end_cap(pen::cap_flat);
      line(front.left, front.top + k(0.5), front.right, front.top + k(0.5));
      line(front.left, front.top + k(1), front.right, front.top + k(1));
      for (const int32 y : {T, T + k(0.5), T + k(1)}) line(L, y, R2, y);
      if (m_pen.is_set()) m_pen->set_start_cap(pen::cap_square), m_pen->set_end_cap(pen::cap_square);
      line(L, T + k(1), L, B2);
      // This continues from the point where the previous line ended, the lower left corner of the
      // back window.
      line_to(front.left, B2);
      line(R2, T + k(1), R2, front.top - k(1));
      break;
    }
    case 6:
      shrink(r, 0, H / 7);
      draw_rect(r.left, r.top, r.right, r.bottom);
      if (m_pen.is_set()) m_pen->set_start_cap(pen::cap_flat), m_pen->set_end_cap(pen::cap_flat);
      for (const int32 y : {r.top + k(0.5), r.top + k(1), r.top + k(1.5), r.top + k(2)}) line(r.left, y, r.right, y);
      break;
    case 7:
    case 9: {
      if (kind == 7) shrink(r, H / 2, H / 2);
      else shrink(r, H / 8, H / 8);
      draw_ellipse(r);
      rect inner = r;
      shrink(inner, k(0.5), k(0.5));
      draw_ellipse(inner);
      // Each inset starts again from r, so the three ellipses lie half a pen width apart and the
      // insets do not add up.
      inner = r;
      shrink(inner, k(1), k(1));
      draw_ellipse(inner);
      break;
    }
    case 8:
      // Kind 8 is accepted but draws nothing.
      break;
  }
  // This undoes the width and cap changes. A copy exists only if there was a pen at the start, so
  // m_pen is not dereferenced without one.
  if (saved_pen.is_set()) *m_pen = *saved_pen;
  if (saved_brush.is_set()) *m_brush = *saved_brush;
  return true;
}

}  // namespace draw2d
