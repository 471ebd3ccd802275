// draw2d::graphics: the base behaviour of the drawing device: forwarding between overload
// forms, the alpha-mask transfers, the wavy error line, Bézier flattening and SVG drawing.
#include "draw2d/graphics.h"

#include <algorithm>
#include <cmath>

#include "draw2d/bitmap.h"
#include "draw2d/brush.h"
#include "draw2d/dib.h"
#include "draw2d/font.h"
#include "draw2d/palette.h"
#include "draw2d/path.h"
#include "draw2d/pen.h"
#include "draw2d/region.h"
#include "draw2d/svg_image.h"
#include "multithreading/mutex.h"
#include "multithreading/single_lock.h"
#include "object_model/exception/exception.h"
#include "platform/gdiplus/svg.h"

namespace draw2d {

// Supplies the shared part of a drawing device. Primitive operations throw until a back end
// overrides them, while convenience forms convert rectangles, points and number types and pass
// them on to a primitive. Block, stretch, blend and text output first try a route through the
// alpha mask, which fills a temporary dib, fades it and draws it with the raw transfer; when that
// route returns false, the raw call runs directly. Pen, brush, font, alpha mode and current
// position are shared state, so helpers that switch the mode put it back.
graphics::graphics() = default;

// Each member is listed by hand, so a member added later starts at its default in copies until it
// is named here.
graphics::graphics(const graphics& source)
    : ::object(source), m_flag_a(source.m_flag_a), m_aux_pointer_a(source.m_aux_pointer_a),
      m_aux_pointer_b(source.m_aux_pointer_b), m_alpha_blend_dib(source.m_alpha_blend_dib),
      m_alpha_blend_origin(source.m_alpha_blend_origin), m_value_a(source.m_value_a), m_value_b(source.m_value_b),
      m_bitmap(source.m_bitmap), m_pen(source.m_pen), m_brush(source.m_brush), m_font(source.m_font),
      m_region(source.m_region), m_current_position(source.m_current_position), m_alpha_mode(source.m_alpha_mode),
      m_smooth_mode(source.m_smooth_mode), m_text_rendering(source.m_text_rendering), m_scale(source.m_scale),
      m_state_flag(source.m_state_flag), m_printing(source.m_printing) {}

graphics::~graphics() {
  m_region.release();
  m_font.release();
  m_brush.release();
  m_pen.release();
  m_bitmap.release();
}

// Throws, which is why the value-returning functions built on it need no return statement. A back
// end replaces those functions; calling one that it left alone raises this exception.
void graphics::interface_only() const { throw interface_only_exception(get_app()); }
void graphics::verify() { interface_only(); }
dump_context& graphics::dump(dump_context&) const { interface_only(); }

// ---- life cycle, settings and selected objects ----

bool graphics::is_set() { return get_os_data() != nullptr; }
void* graphics::get_os_data() { interface_only(); }
// Kind 0 is the ordinary native object; other kinds give null rather than an exception, so callers
// can probe for them. The matching release does nothing here.
void* graphics::get_os_data_ex(int32 kind) { return kind == 0 ? get_os_data() : nullptr; }
void graphics::release_os_data_ex(int32, void*) {}
bool graphics::attach(void*) { interface_only(); }
void* graphics::detach() { interface_only(); }
bool graphics::is_implemented() { return false; }
// Just records the mode. The helpers below read m_alpha_mode to save and restore it, so an
// override must keep that member up to date.
void graphics::set_alpha_mode(e_alpha_mode mode) { m_alpha_mode = mode; }
void graphics::set_smooth_mode(e_smooth_mode mode) { m_smooth_mode = mode; }
void graphics::set_text_rendering(e_text_rendering) {}

// Makes the pen on first use and later changes that same pen in place. False means that no pen
// could be made or that the pen rejected the values.
bool graphics::set_solid_pen(double width, uint32 color) {
  if (m_pen.is_null()) m_pen.alloc(this);
  if (m_pen.is_null()) return false;
  return m_pen->create_solid(width, color);
}

bool graphics::get_state_flag() { interface_only(); }
smart_pointer<draw2d::pen> graphics::get_current_pen() { interface_only(); }
smart_pointer<draw2d::brush> graphics::get_current_brush() { interface_only(); }
smart_pointer<draw2d::palette> graphics::get_current_palette() { interface_only(); }
smart_pointer<draw2d::font> graphics::get_current_font() { interface_only(); }
smart_pointer<draw2d::bitmap> graphics::get_current_bitmap() { interface_only(); }
bool graphics::create_dc(const char*, const char*, const char*, const void*) { interface_only(); }
bool graphics::create_ic(const char*, const char*, const char*, const void*) { interface_only(); }
bool graphics::create_compatible_dc(draw2d::graphics*) { interface_only(); }
bool graphics::delete_dc() { interface_only(); }
int32 graphics::save_dc() { interface_only(); }
bool graphics::restore_dc(int32) { interface_only(); }
int32 graphics::get_device_caps(int32) { interface_only(); }
point graphics::get_brush_org() { interface_only(); }
point graphics::set_brush_org(int32, int32) { interface_only(); }
point graphics::set_brush_org(point p) { return set_brush_org(p.x, p.y); }

// Builds a new brush for each call instead of recolouring the current one. A null result from
// select_brush is reported as failure, so an override has to return a non-null brush on success.
bool graphics::select_solid_brush(uint32 color) {
  smart_pointer<draw2d::brush> b;
  b.alloc(this);
  if (b.is_null()) return false;
  b->create_solid(color);
  return select_brush(b) != nullptr;
}

void* graphics::select_object(draw2d::object*) { interface_only(); }
draw2d::bitmap* graphics::select_bitmap(draw2d::bitmap*) { interface_only(); }

// Returns the font now selected, not the previous one as GDI's SelectObject does, so the result
// can't be used to restore the old font.
draw2d::font* graphics::select_font(draw2d::font* font) {
  set_font(font);
  return m_font;
}

draw2d::brush* graphics::select_brush(draw2d::brush*) { interface_only(); }
draw2d::pen* graphics::select_pen(draw2d::pen*) { interface_only(); }
uint32 graphics::get_nearest_color(uint32) { interface_only(); }
draw2d::palette* graphics::select_palette(draw2d::palette*, bool) { interface_only(); }
int32 graphics::get_poly_fill_mode() { interface_only(); }
int32 graphics::get_rop2() { interface_only(); }
int32 graphics::get_stretch_blt_mode() { interface_only(); }
// The base answer for a device that does not report its own resolution.
double graphics::get_dpi() { return 96.0; }
int32 graphics::set_poly_fill_mode(int32) { interface_only(); }
int32 graphics::set_rop2(int32) { interface_only(); }
int32 graphics::set_stretch_blt_mode(int32) { interface_only(); }
int32 graphics::set_interpolation_mode(int32) { interface_only(); }

bool graphics::flush() {
  // The mutex is made on demand, so this must come before get_mutex is used for the lock.
  defer_create_mutex();
  // Taking the lock waits until another holder has finished; it is released again on return.
  // Nothing else is done at this level.
  single_lock hold(get_mutex());
  return true;
}

bool graphics::sync() { return flush(); }
bool graphics::has_pixel_access() { return false; }

// ---- device colours, world transform and mapping ----

uint32 graphics::get_dc_brush_color() { interface_only(); }
uint32 graphics::set_dc_brush_color(uint32) { interface_only(); }
uint32 graphics::get_dc_pen_color() { interface_only(); }
uint32 graphics::set_dc_pen_color(uint32) { interface_only(); }
bool graphics::set_world_transform(const XFORM&) { interface_only(); }
bool graphics::get_world_transform(XFORM&) { interface_only(); }
int32 graphics::get_map_mode() { interface_only(); }
int32 graphics::set_map_mode(int32) { interface_only(); }
point graphics::get_viewport_org() { interface_only(); }
point graphics::set_viewport_org(point p) { return set_viewport_org(p.x, p.y); }
point graphics::set_viewport_org(int32, int32) { interface_only(); }

// A zero shift returns the current origin without writing it. Otherwise the result is whatever
// set_viewport_org returns.
point graphics::offset_viewport_org(int32 dx, int32 dy) {
  const point origin = get_viewport_org();
  if (dx == 0 && dy == 0) return origin;
  return set_viewport_org(origin.x + dx, origin.y + dy);
}

size graphics::set_viewport_ext(int32, int32) { interface_only(); }
point graphics::get_window_org() { interface_only(); }
point graphics::set_window_org(int32, int32) { interface_only(); }
void graphics::dp_to_lp(::size&) { interface_only(); }
void graphics::lp_to_dp(::size&) { interface_only(); }

// ---- regions and clipping ----

int32 graphics::get_clip_box(rect64& box) {
  rect r;
  // The integer form fills r and its region code is passed on unchanged; the edges are then
  // widened one by one.
  const int32 result = get_clip_box(r);
  box = rect64(r.left, r.top, r.right, r.bottom);
  return result;
}
int32 graphics::get_clip_box(rect&) { interface_only(); }
int32 graphics::select_clip_region(draw2d::region*, int32) { interface_only(); }
int32 graphics::select_clip_region(draw2d::region*) { interface_only(); }
int32 graphics::exclude_clip_rect(const rect&) { interface_only(); }
// The circle of the two forms ends here: a back end that misses the rectangle form gets the
// interface exception instead of endless recursion.
int32 graphics::intersect_clip_rect(const rect&) { interface_only(); }
int32 graphics::intersect_clip_rect(int32 left, int32 top, int32 right, int32 bottom) {
  return intersect_clip_rect(rect(left, top, right, bottom));
}

// Draws either a straight line two units below y or a small wave. The wave is built in its own
// dib, 6 rows high, and then blended over the device, so this needs no per-pixel access to the
// target.
bool graphics::draw_error_line(int32 x1, int32 y, int32 x2, bool smooth) {
  if (!smooth) return draw_line(x1, y + 2, x2, y + 2);
  smart_pointer<draw2d::dib> wave;
  wave.alloc(this);
  // Both end columns count: x1 = 10 and x2 = 20 need 11. A reversed range gives no usable width
  // and ends here.
  if (wave.is_null() || !wave->create(x2 - x1 + 1, 6) || wave->m_cx <= 0 || wave->m_cy <= 0) return false;
  wave->fill(0);
  // Without a pen the wave is opaque black.
  const uint32 c = m_pen.is_set() ? m_pen->m_color : 0xFF000000u;
  // Red is the lowest byte of the colour and alpha the highest, the reverse of the pixel layout
  // for red and blue; p[0] below therefore takes blue.
  const int32 red = c & 0xFF, green = (c >> 8) & 0xFF, blue = (c >> 16) & 0xFF, alpha = (c >> 24) & 0xFF;
  auto plot = [&](double l, double row_value, double weight) {
    // Columns are counted from x1 because the dib starts there, while rows are already relative to
    // the dib. The range test after this keeps rounded positions inside the dib.
    const int32 column = static_cast<int32>(std::lround(l)) - x1;
    const int32 row = static_cast<int32>(std::lround(row_value));
    if (column < 0 || column >= wave->m_cx || row < 0 || row >= wave->m_cy) return;
    const double fr = std::fmod(std::fabs(row_value), 1.0), fl = std::fmod(std::fabs(l), 1.0);
    unsigned char* p = reinterpret_cast<unsigned char*>(wave->pixel_row(row) + column);
    // Adds the new share to the alpha already stored, so overlapping samples grow denser up to
    // 255. Samples nearer a whole position contribute more.
    const int32 coverage = std::min(255, static_cast<int32>((1 - fl) * (1 - fr) * weight + p[3]));
    p[3] = static_cast<unsigned char>(coverage * alpha / 255);
    p[0] = static_cast<unsigned char>(blue), p[1] = static_cast<unsigned char>(green), p[2] = static_cast<unsigned char>(red);
  };
  // Steps of one eighth place several samples in each column, and their shares add up to a smooth
  // curve.
  for (double l = x1; l < x2; l += 0.125) {
    // Shifts the position within a 7-pixel period to -3.5 up to 3.5, so that 12.25 - w * w
    // describes a half circle of radius 3.5.
    const double w = std::fmod(l, 7.0) - 3.5;
    const double s = std::fmod(l, 7.0) < 3.5 ? 1 : -1;
    // For a negative l, std::fmod is negative and w can fall below -3.5; the maximum then keeps
    // the argument of the square root from turning negative.
    const double t = (std::sin(2 * 0.4487857142857143 * l) - std::fmod(l, 3.5) * 0.06211180124223603 +
                      std::sqrt(std::max(0.0, 12.25 - w * w)) * s * 0.05) * 1.33;
    // Two fainter passes above and below the stronger middle one at 2.5 give the line its
    // thickness and soft edges.
    plot(l, t + 1.8, 31.875 * 1.02);
    plot(l, t + 3.2, 31.875 * 1.02);
    plot(l, t + 2.5, 146.625);
  }
  // Blending is needed so that empty wave pixels let the background through. The transfer uses
  // bit_blt, so an alpha mask on this device applies to the wave too.
  const e_alpha_mode previous = m_alpha_mode;
  set_alpha_mode(alpha_mode_blend);
  const bool drawn = bit_blt(x1, y, wave->m_cx, wave->m_cy, wave->get_graphics(), 0, 0, SRCCOPY);
  // The caller's mode stays as it was.
  set_alpha_mode(previous);
  return drawn;
}

// ---- current position and lines ----

bool graphics::draw_line(float, float, float, float, draw2d::pen*) { interface_only(); }
// Draws in two steps, moving the current position and then calling line_to, so a line drawn this
// way disturbs a position that the caller had set.
bool graphics::draw_line(float x1, float y1, float x2, float y2) {
  move_to(static_cast<double>(x1), static_cast<double>(y1));
  return line_to(static_cast<double>(x2), static_cast<double>(y2));
}
// The pen forms meet in the float overload, which gets the pen directly and leaves the stored
// position out of it.
bool graphics::draw_line(int32 x1, int32 y1, int32 x2, int32 y2, draw2d::pen* pen) {
  return draw_line(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2), static_cast<float>(y2), pen);
}
bool graphics::draw_line(int32 x1, int32 y1, int32 x2, int32 y2) {
  move_to(point(x1, y1));
  return line_to(point(x2, y2));
}
bool graphics::draw_rect(const rect&, draw2d::pen*) { interface_only(); }
bool graphics::draw_rect(int32 left, int32 top, int32 right, int32 bottom) {
  draw_rect(rect(left, top, right, bottom), m_pen);
  return true;
}
point graphics::get_current_position() { interface_only(); }

// The position is kept as doubles, so the previous one is narrowed to integers for the return
// value; callers that need its fractions use the double form.
point graphics::move_to(int32 x, int32 y) {
  const pointd previous = move_to(static_cast<double>(x), static_cast<double>(y));
  return point(previous.x, previous.y);
}

// The old position is read and the new one stored under the same lock, so two threads can't both
// get the same previous point.
pointd graphics::move_to(double x, double y) {
  defer_create_mutex();
  single_lock hold(get_mutex());
  const pointd previous = m_current_position;
  m_current_position = pointd(x, y);
  return previous;
}

point graphics::move_to(point p) { return move_to(p.x, p.y); }
// The integer and point forms end in the double form, which is the one a back end has to override.
bool graphics::line_to(int32 x, int32 y) { return line_to(static_cast<double>(x), static_cast<double>(y)); }
bool graphics::line_to(double, double) { interface_only(); }
bool graphics::line_to(point p) { return line_to(static_cast<double>(p.x), static_cast<double>(p.y)); }

bool graphics::draw_arc(const rectd& r, double start, double sweep) {
  return draw_arc(r.left, r.top, r.right - r.left, r.bottom - r.top, start, sweep);
}

// Turns angles in degrees into points on the ellipse. For a box at (0,0) of 100 × 50, start 0 and
// sweep 90 give (100,25) and (50,50); since y grows downwards, a positive sweep runs clockwise on
// the screen.
bool graphics::draw_arc(double x, double y, double w, double h, double start, double sweep) {
  const double a = start * 3.141592653589793 / 180, b = (start + sweep) * 3.141592653589793 / 180;
  // arc takes right and bottom edges rather than a size, hence x + w and y + h.
  return arc(x, y, x + w, y + h, x + w / 2 + std::cos(a) * w / 2, y + h / 2 + std::sin(a) * h / 2,
             x + w / 2 + std::cos(b) * w / 2, y + h / 2 + std::sin(b) * h / 2);
}

bool graphics::draw_arc(const rectd& r, pointd start, pointd end) {
  return arc(r.left, r.top, r.right, r.bottom, start.x, start.y, end.x, end.y);
}
bool graphics::arc(double, double, double, double, double, double, double, double) { interface_only(); }
bool graphics::draw_arc(const rect& r, double start, double sweep) {
  return draw_arc(r.left, r.top, r.width(), r.height(), start, sweep);
}
bool graphics::draw_arc(int32 x, int32 y, int32 w, int32 h, double start, double sweep) {
  const double a = start * 3.141592653589793 / 180, b = (start + sweep) * 3.141592653589793 / 180;
  // Dividing by 2.0 keeps the half pixel of an odd size, so a width of 5 has its centre at 2.5;
  // the finished point is cut to whole pixels afterwards.
  return arc(x, y, x + w, y + h, static_cast<int32>(x + w / 2.0 + std::cos(a) * w / 2),
             static_cast<int32>(y + h / 2.0 + std::sin(a) * h / 2), static_cast<int32>(x + w / 2.0 + std::cos(b) * w / 2),
             static_cast<int32>(y + h / 2.0 + std::sin(b) * h / 2));
}
bool graphics::arc(int32, int32, int32, int32, int32, int32, int32, int32) { interface_only(); }
bool graphics::polyline(const point*, int32) { interface_only(); }
bool graphics::poly_bezier(const point*, int32) { interface_only(); }

// ---- rectangles and shapes ----

void graphics::fill_rect(const rect&, draw2d::brush*) { interface_only(); }
bool graphics::draw_icon(int32, int32, visual::icon*, int32, int32, int32, HBRUSH, uint32) { interface_only(); }
// Fills first so that the outline lies on top. Both results are stored before they are combined,
// so a failed fill does not stop the outline from being tried.
bool graphics::ellipse(const rectd& r) {
  const bool filled = fill_ellipse(r);
  const bool drawn = draw_ellipse(r);
  return filled && drawn;
}
bool graphics::ellipse(double l, double t, double r, double b) { return ellipse(rectd(l, t, r, b)); }
bool graphics::ellipse(const rect& r) {
  const bool filled = fill_ellipse(r);
  const bool drawn = draw_ellipse(r);
  return filled && drawn;
}
bool graphics::ellipse(int32 l, int32 t, int32 r, int32 b) { return ellipse(rect(l, t, r, b)); }
bool graphics::draw_ellipse(const rectd&) { interface_only(); }
bool graphics::draw_ellipse(double l, double t, double r, double b) { return draw_ellipse(rectd(l, t, r, b)); }
// Integer rectangles are widened to doubles, so a back end that supplies the rectd form serves the
// integer callers too.
bool graphics::draw_ellipse(const rect& r) { return draw_ellipse(rectd(r)); }
bool graphics::draw_ellipse(int32 l, int32 t, int32 r, int32 b) { return draw_ellipse(rect(l, t, r, b)); }
bool graphics::fill_ellipse(const rectd&) { interface_only(); }
bool graphics::fill_ellipse(double l, double t, double r, double b) { return fill_ellipse(rectd(l, t, r, b)); }
bool graphics::fill_ellipse(const rect& r) { return fill_ellipse(rectd(r)); }
bool graphics::fill_ellipse(int32 l, int32 t, int32 r, int32 b) { return fill_ellipse(rect(l, t, r, b)); }
bool graphics::fill_polygon(const point*, int32) { interface_only(); }
bool graphics::fill_polygon(const pointd*, int32) { interface_only(); }
bool graphics::draw_polygon(const pointd*, int32) { interface_only(); }
bool graphics::draw_polygon(const point*, int32) { interface_only(); }
bool graphics::polygon(const pointd*, int32) { interface_only(); }
// Follows the order used for ellipses: fill, then outline, with both attempted whatever the first
// one returns.
bool graphics::polygon(const point* points, int32 count) {
  const bool filled = fill_polygon(points, count);
  const bool drawn = draw_polygon(points, count);
  return filled && drawn;
}
bool graphics::rectangle(const rect& r) { return rectangle(r.left, r.top, r.right, r.bottom); }
bool graphics::rectangle(int32, int32, int32, int32) { interface_only(); }
bool graphics::draw_rectangle(int32, int32, int32, int32) { interface_only(); }
bool graphics::fill_rectangle(int32, int32, int32, int32) { interface_only(); }

// ---- block transfers and blends ----

bool graphics::draw(int32 cx, int32 cy, draw2d::graphics* source, uint32 rop) { return draw(0, 0, cx, cy, source, 0, 0, rop); }
bool graphics::draw(int32 cx, int32 cy, draw2d::graphics* source, int32 x_src, int32 y_src, uint32 rop) {
  return draw(0, 0, cx, cy, source, x_src, y_src, rop);
}
// The draw forms collect here and continue into bit_blt, so they respect the alpha mask as well.
bool graphics::draw(int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src, int32 y_src, uint32 rop) {
  return bit_blt(x, y, cx, cy, source, x_src, y_src, rop);
}
bool graphics::bit_blt(const rect& r, draw2d::graphics* source, int32 x_src, int32 y_src, uint32 rop) {
  return bit_blt(r.left, r.top, r.width(), r.height(), source, x_src, y_src, rop);
}
// False from the mask route means that no mask applies or that a step of it failed; the block is
// then copied unmasked. A back end that overrides only bit_blt_raw keeps this mask handling.
bool graphics::bit_blt(int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src, int32 y_src, uint32 rop) {
  if (bit_blt_alpha_mask(x, y, cx, cy, source, x_src, y_src, rop)) return true;
  return bit_blt_raw(x, y, cx, cy, source, x_src, y_src, rop);
}
// False tells callers that nothing was drawn, unlike the primitives that throw.
bool graphics::bit_blt_raw(int32, int32, int32, int32, draw2d::graphics*, int32, int32, uint32) { return false; }

namespace {
// The part of the block that the mask covers, in device positions; empty when none.
rect mask_overlap(const dib* mask, point origin, int32 x, int32 y, int32 cx, int32 cy) {
  const rect block(x, y, x + cx, y + cy);
  // The mask has its own origin on the device, so both rectangles are compared in device
  // positions. A block at (10,10) of 20 × 20 and a mask at (20,0) of 50 × 50 overlap from (20,10)
  // to (30,30).
  const rect area(origin.x, origin.y, origin.x + mask->m_cx, origin.y + mask->m_cy);
  rect overlap(std::max(block.left, area.left), std::max(block.top, area.top), std::min(block.right, area.right),
               std::min(block.bottom, area.bottom));
  // Rectangles that only touch at an edge share no pixels and count as separate.
  if (overlap.right <= overlap.left || overlap.bottom <= overlap.top) return rect();
  return overlap;
}

// The dib a transfer through the alpha mask works in: the block's size, made through the
// device's factory, and the part of the block the mask covers (device positions). Null when no
// mask is set, the mask misses the block or no dib could be made.
smart_pointer<dib> mask_block(graphics& device, int32 x, int32 y, int32 cx, int32 cy, rect& overlap) {
  if (device.m_alpha_blend_dib == nullptr) return smart_pointer<dib>();
  overlap = mask_overlap(device.m_alpha_blend_dib, device.m_alpha_blend_origin, x, y, cx, cy);
  // Equal left and right edges are how mask_overlap reports that nothing is covered.
  if (overlap.right == overlap.left) return smart_pointer<dib>();
  smart_pointer<dib> block;
  block.alloc(&device);
  if (block.is_null() || !block->create(cx, cy)) return smart_pointer<dib>();
  return block;
}
}  // namespace

// Copies the source into a temporary block, fades that block by the mask and draws the result.
// Working on the copy leaves the source device unchanged.
bool graphics::bit_blt_alpha_mask(int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src, int32 y_src,
                                  uint32 rop) {
  if (source == nullptr) return false;
  rect overlap;
  smart_pointer<draw2d::dib> block = mask_block(*this, x, y, cx, cy, overlap);
  if (block.is_null()) return false;
  // In this mode the source pixels replace the block's content, alpha included, instead of being
  // mixed with what a new dib holds.
  block->get_graphics()->set_alpha_mode(alpha_mode_set);
  if (!block->from(0, 0, source, x_src, y_src, cx, cy)) return false;
  // Mask and block meet where they overlap: read and write the same device pixels.
  block->blend(overlap.left - x, overlap.top - y, m_alpha_blend_dib, overlap.left - m_alpha_blend_origin.x,
               overlap.top - m_alpha_blend_origin.y, overlap.width(), overlap.height(), 255);
  // The raw transfer is required here: bit_blt would come back to this function and apply the mask
  // again without end.
  return bit_blt_raw(x, y, cx, cy, block->get_graphics(), 0, 0, rop);
}

// Works like bit_blt, with a separate source size: first the mask route, then the raw stretch when
// that returns false.
bool graphics::stretch_blt(int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src, int32 y_src,
                           int32 cx_src, int32 cy_src, uint32 rop) {
  if (stretch_blt_alpha_mask(x, y, cx, cy, source, x_src, y_src, cx_src, cy_src, rop)) return true;
  return stretch_blt_raw(x, y, cx, cy, source, x_src, y_src, cx_src, cy_src, rop);
}
bool graphics::stretch_blt_raw(int32, int32, int32, int32, draw2d::graphics*, int32, int32, int32, int32, uint32) { return false; }

namespace {
// Scales every byte of the block by the mask's alpha where the mask lies over it and by the
// opacity everywhere: the block stays premultiplied.
void apply_mask(dib* block, const dib* mask, const rect& overlap, int32 x, int32 y, point origin, double opacity) {
  // Opacity becomes a byte factor and is held within 0 to 255, so 0.5 gives 127 and values above 1
  // act as 1.
  const int32 o = std::clamp(static_cast<int32>(opacity * 255), 0, 255);
  for (int32 j = 0; j < block->m_cy; ++j) {
    unsigned char* row = reinterpret_cast<unsigned char*>(block->pixel_row(j));
    for (int32 i = 0; i < block->m_cx; ++i) {
      const int32 dx = x + i, dy = y + j;
      // Pixels that the mask does not reach use the full factor, so they are faded by the opacity
      // alone.
      int32 m = 255;
      if (dx >= overlap.left && dx < overlap.right && dy >= overlap.top && dy < overlap.bottom)
        m = reinterpret_cast<const unsigned char*>(mask->pixel_row(dy - origin.y) + (dx - origin.x))[3];
      // The product of two byte factors is at most 65025, which is also the divisor below. A byte
      // of 200 with mask 128 and full opacity gives 200 × 32640 / 65025 = 100. The largest
      // intermediate value, 255 × 65025, fits in 32 bits.
      const int32 f = m * o;
      for (int k = 0; k < 4; ++k) row[4 * i + k] = static_cast<unsigned char>(row[4 * i + k] * f / 65025);
    }
  }
}
}  // namespace

bool graphics::stretch_blt_alpha_mask(int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src,
                                      int32 y_src, int32 cx_src, int32 cy_src, uint32) {
  // Stretching through a mask is the blend with an opacity of 1, so both share one implementation.
  return alpha_blend_alpha_mask(x, y, cx, cy, source, x_src, y_src, cx_src, cy_src, 1.0);
}

uint32 graphics::get_pixel(int32, int32) { interface_only(); }
uint32 graphics::set_pixel(int32, int32, uint32) { interface_only(); }
bool graphics::plg_blt(const point*, draw2d::graphics*, int32, int32, int32, int32, draw2d::bitmap*, int32, int32) {
  interface_only();
}

// The shorter forms fill in defaults step by step: a target origin of (0,0), a source origin of
// (0,0) and finally a source size equal to the target size.
bool graphics::alpha_blend(int32 cx, int32 cy, draw2d::graphics* source, double opacity) {
  return alpha_blend(cx, cy, source, 0, 0, opacity);
}
bool graphics::alpha_blend(int32 cx, int32 cy, draw2d::graphics* source, int32 x_src, int32 y_src, double opacity) {
  return alpha_blend(0, 0, cx, cy, source, x_src, y_src, opacity);
}
bool graphics::alpha_blend(const rect& r, draw2d::graphics* source, double opacity) {
  return alpha_blend(r.left, r.top, r.width(), r.height(), source, opacity);
}
bool graphics::alpha_blend(int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, double opacity) {
  return alpha_blend(x, y, cx, cy, source, 0, 0, opacity);
}
bool graphics::alpha_blend(int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src, int32 y_src,
                           double opacity) {
  return alpha_blend(x, y, cx, cy, source, x_src, y_src, cx, cy, opacity);
}
bool graphics::alpha_blend(int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src, int32 y_src,
                           int32 cx_src, int32 cy_src, double opacity) {
  // An exact 1.0 needs no fading, so it takes the plain copy or, for different sizes, the stretch.
  // Those apply the mask themselves; other opacities go on to the mask and raw blend below.
  if (opacity == 1.0) {
    if (cx == cx_src && cy == cy_src) return bit_blt(x, y, cx, cy, source, x_src, y_src, SRCCOPY);
    return stretch_blt(x, y, cx, cy, source, x_src, y_src, cx_src, cy_src, SRCCOPY);
  }
  if (alpha_blend_alpha_mask(x, y, cx, cy, source, x_src, y_src, cx_src, cy_src, opacity)) return true;
  return alpha_blend_raw(x, y, cx, cy, source, x_src, y_src, cx_src, cy_src, opacity);
}
bool graphics::alpha_blend_raw(int32, int32, int32, int32, draw2d::graphics*, int32, int32, int32, int32, double) { return false; }

// Fills a block of the target size from the source, fades it by mask and opacity together, and
// draws it unscaled. Opacity is already in the pixels by then, so the last transfer needs no
// factor.
bool graphics::alpha_blend_alpha_mask(int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src,
                                      int32 y_src, int32 cx_src, int32 cy_src, double opacity) {
  if (source == nullptr) return false;
  rect overlap;
  smart_pointer<draw2d::dib> block = mask_block(*this, x, y, cx, cy, overlap);
  if (block.is_null()) return false;
  graphics* target = block->get_graphics();
  target->set_alpha_mode(alpha_mode_set);
  // The source is scaled to the block and faded by the opacity, then cut by the mask.
  const bool filled = cx == cx_src && cy == cy_src ? target->bit_blt_raw(0, 0, cx, cy, source, x_src, y_src, SRCCOPY)
                                                   : target->stretch_blt_raw(0, 0, cx, cy, source, x_src, y_src, cx_src, cy_src, SRCCOPY);
  // Nothing has reached the device yet, so the caller can still fall back to the raw blend.
  if (!filled) return false;
  // The block was filled through its graphics, so it is mapped before its bytes are changed
  // directly.
  block->map();
  apply_mask(block, m_alpha_blend_dib, overlap, x, y, m_alpha_blend_origin, opacity);
  return bit_blt_raw(x, y, cx, cy, block->get_graphics(), 0, 0, SRCCOPY);
}

// ---- text ----

bool graphics::text_out(double x, double y, const string& text) {
  return text_out(x, y, text.c_str(), static_cast<int32>(text.get_length()));
}
// The other text forms convert to this one. The masked route comes first, and the raw output draws
// when that returns false.
bool graphics::text_out(double x, double y, const char* text, int32 count) {
  if (text_out_alpha_mask(x, y, text, count)) return true;
  return text_out_raw(x, y, text, count);
}
bool graphics::text_out(int32 x, int32 y, const string& text) { return text_out(static_cast<double>(x), static_cast<double>(y), text); }
// Integer positions are widened, so integer callers get the mask handling of the double form.
bool graphics::text_out(int32 x, int32 y, const char* text, int32 count) {
  return text_out(static_cast<double>(x), static_cast<double>(y), text, count);
}
bool graphics::text_out_raw(double, double, const char*, int32) { return false; }

bool graphics::text_out_alpha_mask(double x, double y, const char* text, int32 count) {
  // Tested before measuring, so without a mask no text extent is computed.
  if (m_alpha_blend_dib == nullptr) return false;
  const sized extent = get_text_extent(text, count);
  // The block sits on whole device pixels, so fractions of the position are cut and both the mask
  // and the final transfer use the same corner.
  const int32 bx = static_cast<int32>(x), by = static_cast<int32>(y);
  const int32 bw = static_cast<int32>(extent.cx), bh = static_cast<int32>(extent.cy);
  rect overlap;
  smart_pointer<draw2d::dib> block = mask_block(*this, bx, by, bw, bh, overlap);
  if (block.is_null()) return false;
  // The block must start fully transparent, because just the glyph pixels are drawn into it and
  // the rest is blended over the device later.
  block->fill(0);
  graphics* g = block->get_graphics();
  // The block's device has its own selection, so the font and brush are handed over; without this
  // the text would not take this device's look.
  g->select_font(m_font);
  g->select_brush(m_brush);
  g->text_out(0, 0, text, count);
  block->map();
  apply_mask(block, m_alpha_blend_dib, overlap, bx, by, m_alpha_blend_origin, 1.0);
  const e_alpha_mode previous = m_alpha_mode;
  // The previous transfer mode could copy the transparent surroundings over the background, so the
  // block is blended and the mode is put back.
  set_alpha_mode(alpha_mode_blend);
  const bool drawn = bit_blt_raw(bx, by, bw, bh, block->get_graphics(), 0, 0, SRCCOPY);
  set_alpha_mode(previous);
  return drawn;
}

// Pointer and integer-rectangle forms are turned into a string and a rectd, so they meet in one
// overload.
int32 graphics::draw_text(const char* text, int32 count, const rectd& box, int32 format) {
  return draw_text(string(text, count), box, format);
}
int32 graphics::draw_text(const string& text, const rect& box, int32 format) { return draw_text(text, rectd(box), format); }
int32 graphics::draw_text(const char* text, int32 count, const rect& box, int32 format) {
  return draw_text(string(text, count), box, format);
}

// Returns true whenever the measurement returns; a device that can't measure reports it by
// throwing.
bool graphics::get_text_extent(sized& out, const string& text) {
  out = get_text_extent(text);
  return true;
}
bool graphics::get_text_extent(sized& out, const char* text, int32 count) {
  out = get_text_extent(text, count);
  return true;
}
bool graphics::get_text_extent(sized& out, const char* text, int32 count, int32 upto) {
  out = get_text_extent(text, count, upto);
  return true;
}
bool graphics::get_text_offset(sized& out, const char* text, int32 count, int32 upto) {
  out = get_text_extent(text, count, upto);
  return true;
}
sized graphics::get_text_extent(const string& text) {
  return get_text_extent(text.c_str(), static_cast<int32>(text.get_length()));
}
sized graphics::get_text_extent(const char*, int32) { interface_only(); }
// Measures the first upto bytes: with count 10 and upto 4, the extent covers four. The total count
// plays no part in the result.
sized graphics::get_text_extent(const char* text, int32, int32 upto) { return get_text_extent(text, upto); }
bool graphics::get_text_metrics(text_metric&) { interface_only(); }
int32 graphics::get_text_face(string&) { interface_only(); }
uint32 graphics::get_glyph_outline(uint32, uint32, void*, uint32, void*, const void*) { interface_only(); }

// ---- printing ----

int32 graphics::start_doc(const DOCINFOA&) { interface_only(); }
int32 graphics::start_doc(const char* name) {
  // The structure begins with its own size, as Win32 requires. A null output name sends the
  // document to the device instead of a file.
  DOCINFOA info{static_cast<int>(sizeof(DOCINFOA)), name, nullptr, nullptr, 0};
  return start_doc(info);
}
int32 graphics::start_page() { interface_only(); }
int32 graphics::end_page() { interface_only(); }
int32 graphics::abort_doc() { interface_only(); }
int32 graphics::end_doc() { interface_only(); }
bool graphics::play_metafile(HMETAFILE) { interface_only(); }

// ---- paths ----

bool graphics::abort_path() { interface_only(); }
bool graphics::begin_path() { interface_only(); }
bool graphics::close_figure() { interface_only(); }
bool graphics::end_path() { interface_only(); }
bool graphics::fill_path() { interface_only(); }
bool graphics::flatten_path() { interface_only(); }
bool graphics::stroke_and_fill_path() { interface_only(); }
bool graphics::stroke_path() { interface_only(); }
bool graphics::widen_path() { interface_only(); }
bool graphics::draw_path(draw2d::path*) { interface_only(); }
bool graphics::draw_path(draw2d::path*, draw2d::pen*) { interface_only(); }
bool graphics::fill_path(draw2d::path*) { interface_only(); }
bool graphics::fill_path(draw2d::path*, draw2d::brush*) { interface_only(); }
// The outline goes over the fill, and it is tried even when the fill fails.
bool graphics::path(draw2d::path* p) {
  const bool filled = fill_path(p);
  const bool drawn = draw_path(p);
  return filled && drawn;
}

// ---- solid fills, frames, font and native device contexts ----

// The int form ends the circle of the int and double forms for a back end that misses both.
void graphics::fill_solid_rect(int32, int32, int32, int32, uint32) { interface_only(); }
// Position and size are cut separately: x = 1.6 with cx = 2.6 becomes x = 1 with a width of 2.
void graphics::fill_solid_rect(double x, double y, double cx, double cy, uint32 color) {
  fill_solid_rect(static_cast<int32>(x), static_cast<int32>(y), static_cast<int32>(cx), static_cast<int32>(cy), color);
}
void graphics::fill_solid_rect(const rect& r, uint32 color) { fill_solid_rect(r.left, r.top, r.width(), r.height(), color); }
void graphics::fill_solid_rect(const rect64& r, uint32 color) {
  rect narrow;
  // Nothing is drawn when from_rect64 reports that the rectangle can't be taken over into 32-bit
  // edges.
  if (narrow.from_rect64(r)) fill_solid_rect(narrow, color);
}
void graphics::draw_3d_rect(int32, int32, int32, int32, uint32, uint32) { interface_only(); }
void graphics::draw_3d_rect(const rect& r, uint32 top_left, uint32 bottom_right) {
  draw_3d_rect(r.left, r.top, r.width(), r.height(), top_left, bottom_right);
}

bool graphics::set_font(draw2d::font* font) {
  // Selecting the font that is already set skips the assignment.
  if (m_font.get() != font) m_font = font;
  return true;
}

int32 graphics::draw_text_ellipsis(const string& text, const rect& box, int32 flags, draw2d::font* emphasis) {
  return draw_text_ellipsis(text.c_str(), static_cast<int32>(text.get_length()), box, flags, emphasis);
}

// The four calls on native handles throw not_implemented, a different exception type from the
// other primitives, so a handler for one does not catch the other by name.
bool graphics::attach_hdc(HDC) { throw not_implemented(get_app()); }
HDC graphics::detach_hdc() { throw not_implemented(get_app()); }
bool graphics::set_hdc(HDC) { throw not_implemented(get_app()); }
HDC graphics::release_hdc() { throw not_implemented(get_app()); }

// Text takes its colour from the current brush, so this selects a new one. Shapes filled
// afterwards with the selected brush get that colour too.
bool graphics::set_text_color(uint32 color) { return select_solid_brush(color); }

// ---- vector helpers ----

float graphics::distance_to_segment_squared(float px, float py, float ax, float ay, float bx, float by) {
  const float dx = bx - ax, dy = by - ay;
  // This is the squared length, so dividing the dot product by it gives the position along the
  // segment, from 0 at a to 1 at b.
  const float length = dx * dx + dy * dy;
  float u = (px - ax) * dx + (py - ay) * dy;
  // When both ends coincide the dot product is 0 as well; skipping the division leaves u at 0 and
  // measures the distance to a.
  if (length != 0) u /= length;
  // Beyond either end the nearest point is the end itself. For (5,3) and the segment (0,0) to
  // (10,0), u is 0.5 and the result is 9.
  u = std::clamp(u, 0.0f, 1.0f);
  const float qx = ax + u * dx - px, qy = ay + u * dy - py;
  return qx * qx + qy * qy;
}

// Splits the curve at its middle until the middle lies close to the straight chord, then draws
// that chord. The current position must already be the first point, since only end points are
// passed to line_to.
void graphics::draw_bezier_flattened(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                     float tolerance, int32 level) {
  // Halving stops after level 12, so one curve gives at most 4096 pieces even with a tolerance of
  // 0.
  if (level > 12) return;
  const float x12 = (x1 + x2) / 2, y12 = (y1 + y2) / 2, x23 = (x2 + x3) / 2, y23 = (y2 + y3) / 2;
  const float x34 = (x3 + x4) / 2, y34 = (y3 + y4) / 2;
  const float x123 = (x12 + x23) / 2, y123 = (y12 + y23) / 2, x234 = (x23 + x34) / 2, y234 = (y23 + y34) / 2;
  // Repeated midpoints lead to the point in the middle of the curve: (0,0), (0,4), (4,4), (4,0)
  // give (2,3). The midpoints found on the way are the control points of the two halves.
  const float mx = (x123 + x234) / 2, my = (y123 + y234) / 2;
  // The distance is squared, so the tolerance is squared too and no root is needed.
  if (distance_to_segment_squared(mx, my, x1, y1, x4, y4) > tolerance * tolerance) {
    // The first half has to be drawn before the second, because each line starts where the last
    // one ended.
    draw_bezier_flattened(x1, y1, x12, y12, x123, y123, mx, my, tolerance, level + 1);
    draw_bezier_flattened(mx, my, x234, y234, x34, y34, x4, y4, tolerance, level + 1);
  } else {
    line_to(static_cast<double>(x4), static_cast<double>(y4));
  }
}

// p holds x and y in turn, and count is the number of points, not floats. A start point is
// followed by three points per curve.
bool graphics::draw_bezier_path(const float* p, int32 count, bool closed, float tolerance, uint32) {
  begin_path();
  if (count >= 1) move_to(static_cast<double>(p[0]), static_cast<double>(p[1]));
  if (count >= 2) {
    const int32 segments = (count - 2) / 3 + 1;
    // The second condition drops a curve whose points are incomplete: with 5 points, segments is 2
    // but the second curve would need point 6.
    for (int32 i = 0; i < segments && 3 * i + 3 < count; ++i) {
      // Neighbouring curves share an end point, so each one starts three points, or six floats,
      // after the last.
      const float* s = p + 6 * i;
      draw_bezier_flattened(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], tolerance, 0);
    }
  }
  if (closed && count >= 1) move_to(static_cast<double>(p[0]), static_cast<double>(p[1]));
  end_path();
  return true;
}

// Connects each group of four points with straight lines, control points included, so this shows
// the control polygon and not the curve.
bool graphics::draw_bezier_polyline(const float* p, uint32 count) {
  begin_path();
  // Adding to i rather than subtracting from count keeps the test right for fewer than 3 points,
  // where the unsigned subtraction would wrap to a huge number.
  for (uint32 i = 0; i + 3 < count; i += 3) {
    move_to(static_cast<double>(p[2 * i]), static_cast<double>(p[2 * i + 1]));
    for (uint32 k = 1; k <= 3; ++k) line_to(static_cast<double>(p[2 * (i + k)]), static_cast<double>(p[2 * (i + k) + 1]));
  }
  end_path();
  return true;
}

// SVG draws as the picture it describes, not as outlines; text that is no SVG draws nothing
// and says so.
bool graphics::draw_svg(const string& svg, int32 x, int32 y, int32 cx, int32 cy) {
  const draw2d::svg_image image(svg);
  // Drawing is attempted only when the text was read as a picture; otherwise the result is false
  // and the device stays unchanged.
  return image.is_set() && draw_svg_image(image, x, y, cx, cy);
}

// The picture is rendered into a dib of the block's size and blended over the device.
bool graphics::draw_svg_image(const draw2d::svg_image& image, int32 x, int32 y, int32 cx, int32 cy) {
  if (!image.is_set()) return false;
  smart_pointer<draw2d::dib> picture;
  picture.alloc(this);
  if (picture.is_null() || !picture->create(cx, cy)) return false;
  picture->map();
  // Cleared to transparent so that parts the picture does not cover leave the background visible
  // after blending.
  picture->fill(0);
  // The renderer writes straight into the pixel memory, so it gets the row stride m_scan as well
  // as the size. If it fails, nothing has been drawn on the device.
  if (!platform::svg::render_picture(image.picture(), picture->m_data, picture->m_cx, picture->m_cy, picture->m_scan, 0, 0))
    return false;
  const e_alpha_mode previous = m_alpha_mode;
  set_alpha_mode(alpha_mode_blend);
  // Going through bit_blt applies the alpha mask of this device to the picture as well.
  const bool drawn = bit_blt(x, y, cx, cy, picture->get_graphics(), 0, 0, SRCCOPY);
  set_alpha_mode(previous);
  return drawn;
}

}  // namespace draw2d

namespace draw2d {

// ---- further device-context operations ----

bool graphics::device_hook_a(uint32, uint32, uint32, uint32) { interface_only(); }
void* graphics::query_hook_a() { interface_only(); }
void* graphics::query_hook_b(uint32) { interface_only(); }
void* graphics::select_stock_object(int32) { interface_only(); }
uint32 graphics::set_bounds_rect(const rect*, uint32) { interface_only(); }
uint32 graphics::get_bounds_rect(rect&, uint32) { interface_only(); }
bool graphics::reset_dc(const DEVMODEA*) { interface_only(); }
uint32 graphics::realize_palette() { interface_only(); }
void graphics::update_colors() { interface_only(); }
int32 graphics::set_graphics_mode(int32) { interface_only(); }
int32 graphics::get_graphics_mode() { interface_only(); }
size graphics::get_viewport_ext() { interface_only(); }
// Size forms unpack into the two-integer form, which is the primitive to override.
size graphics::set_viewport_ext(::size s) { return set_viewport_ext(s.cx, s.cy); }
size graphics::scale_viewport_ext(int32, int32, int32, int32) { interface_only(); }
size graphics::get_window_ext() { interface_only(); }
size graphics::set_window_ext(int32, int32) { interface_only(); }
size graphics::set_window_ext(::size s) { return set_window_ext(s.cx, s.cy); }
size graphics::scale_window_ext(int32, int32, int32, int32) { interface_only(); }
point graphics::offset_window_org(int32, int32) { interface_only(); }
void graphics::dp_to_himetric(::size&) { interface_only(); }
void graphics::himetric_to_dp(::size&) { interface_only(); }

// Converts in place by way of device units, since both available steps have those on one side. The
// order can't be changed: the second step reads the device size that the first one wrote.
void graphics::lp_to_himetric(::size& s) {
  lp_to_dp(s);
  dp_to_himetric(s);
}

// The same route backwards: himetric to device units, then to logical units, again in place.
void graphics::himetric_to_lp(::size& s) {
  himetric_to_dp(s);
  dp_to_lp(s);
}

bool graphics::pt_visible(int32, int32) { interface_only(); }
bool graphics::pt_visible(point p) { return pt_visible(p.x, p.y); }
bool graphics::rect_visible(const rect&) { interface_only(); }
int32 graphics::offset_clip_region(int32, int32) { interface_only(); }
bool graphics::fill_region(draw2d::region*, draw2d::brush*) { interface_only(); }
bool graphics::frame_region(draw2d::region*, draw2d::brush*, int32, int32) { interface_only(); }
bool graphics::invert_region(draw2d::region*) { interface_only(); }
bool graphics::paint_region(draw2d::region*) { interface_only(); }
int32 graphics::get_arc_direction() { interface_only(); }
int32 graphics::set_arc_direction(int32) { interface_only(); }
bool graphics::angle_arc(int32, int32, int32, float, float) { interface_only(); }
// Passes the edges of the rectangle, not its width and height, followed by the two points; chord
// and pie unpack their arguments the same way.
bool graphics::arc_to(const rect& r, point from, point to) {
  return arc_to(r.left, r.top, r.right, r.bottom, from.x, from.y, to.x, to.y);
}
bool graphics::arc_to(int32, int32, int32, int32, int32, int32, int32, int32) { interface_only(); }
bool graphics::poly_draw(const point*, const BYTE*, int32) { interface_only(); }
bool graphics::polyline_to(const point*, int32) { interface_only(); }
bool graphics::poly_polyline(const point*, const uint32*, int32) { interface_only(); }
bool graphics::poly_bezier_to(const point*, int32) { interface_only(); }
bool graphics::poly_polygon(const point*, const int32*, int32) { interface_only(); }
bool graphics::frame_rect(const rect&, draw2d::brush*) { interface_only(); }
bool graphics::draw_icon_handle(int32, int32, HICON) { interface_only(); }
bool graphics::draw_icon_handle(point p, HICON icon) { return draw_icon_handle(p.x, p.y, icon); }
bool graphics::invert_rect(const rect&) { interface_only(); }
bool graphics::draw_focus_rect(const rect&) { interface_only(); }
bool graphics::chord(int32, int32, int32, int32, int32, int32, int32, int32) { interface_only(); }
bool graphics::chord(const rect& r, point from, point to) {
  return chord(r.left, r.top, r.right, r.bottom, from.x, from.y, to.x, to.y);
}
bool graphics::pie(int32, int32, int32, int32, int32, int32, int32, int32) { interface_only(); }
bool graphics::pie(const rect& r, point from, point to) { return pie(r.left, r.top, r.right, r.bottom, from.x, from.y, to.x, to.y); }
bool graphics::round_rect(int32, int32, int32, int32, int32, int32) { interface_only(); }
// The corner point carries the width and height of the corner ellipse as x and y.
bool graphics::round_rect(const rect& r, point corner) { return round_rect(r.left, r.top, r.right, r.bottom, corner.x, corner.y); }
bool graphics::pat_blt(int32, int32, int32, int32, uint32) { interface_only(); }
bool graphics::mask_blt(int32, int32, int32, int32, draw2d::graphics*, int32, int32, draw2d::bitmap*, int32, int32, uint32) {
  interface_only();
}
bool graphics::gradient_fill(const void*, uint32, const void*, uint32, uint32) { interface_only(); }
bool graphics::transparent_blt(int32, int32, int32, int32, draw2d::graphics*, int32, int32, int32, int32, uint32) {
  interface_only();
}
bool graphics::flood_fill(int32, int32, uint32) { interface_only(); }
bool graphics::ext_flood_fill(int32, int32, uint32, uint32) { interface_only(); }
bool graphics::set_pixel_v(int32, int32, uint32) { interface_only(); }
// The point form reaches the coordinate form, so an override of that one covers both.
bool graphics::set_pixel_v(point p, uint32 color) { return set_pixel_v(p.x, p.y, color); }
int32 graphics::escape(int32, int32, const char*, void*) { interface_only(); }
int32 graphics::ext_escape(int32, int32, const char*, int32, char*) { interface_only(); }
int32 graphics::draw_escape(int32, int32, const char*) { interface_only(); }
bool graphics::add_metafile_comment(uint32, const BYTE*) { interface_only(); }
int32 graphics::set_abort_proc(ABORTPROC) { interface_only(); }
float graphics::get_miter_limit() { interface_only(); }
bool graphics::set_miter_limit(float) { interface_only(); }
int32 graphics::get_path(point*, BYTE*, int32) { interface_only(); }
bool graphics::select_clip_path(int32) { interface_only(); }
uint32 graphics::get_text_align() { interface_only(); }
uint32 graphics::set_text_align(uint32) { interface_only(); }
int32 graphics::get_text_character_extra() { interface_only(); }
int32 graphics::set_text_character_extra(int32) { interface_only(); }
int32 graphics::set_text_justification(int32, int32) { interface_only(); }
uint32 graphics::set_mapper_flags(uint32) { interface_only(); }
bool graphics::get_text_extent_ex_point_i(WORD*, int32, int32, INT*, INT*, ::size*) { interface_only(); }
bool graphics::get_text_extent_point_i(WORD*, int32, ::size*) { interface_only(); }
bool graphics::get_char_abc_widths_i(uint32, uint32, WORD*, ABC*) { interface_only(); }
bool graphics::get_char_width_i(uint32, uint32, WORD*, INT*) { interface_only(); }

}  // namespace draw2d

namespace draw2d {

// ---- platform text output and measuring, drawn controls, enumeration, hooks ----

bool graphics::ext_text_out(int32, int32, uint32, const rect*, const string&, const int32*) { interface_only(); }
// The string and pointer forms in this group throw separately and do not forward to each other, so
// a back end has to override each form that it wants to support.
bool graphics::ext_text_out(int32, int32, uint32, const rect*, const char*, uint32, const int32*) { interface_only(); }
size graphics::tabbed_text_out(int32, int32, const string&, int32, const int32*, int32) { interface_only(); }
size graphics::tabbed_text_out(int32, int32, const char*, int32, int32, const int32*, int32) { interface_only(); }
int32 graphics::draw_text_ex(const string&, const rect&, int32, DRAWTEXTPARAMS*) { interface_only(); }
size graphics::get_output_text_extent(const string&) { interface_only(); }
size graphics::get_output_text_extent(const char*, int32) { interface_only(); }
size graphics::get_tabbed_text_extent(const string&, int32, const int32*) { interface_only(); }
size graphics::get_tabbed_text_extent(const char*, int32, int32, const int32*) { interface_only(); }
size graphics::get_output_tabbed_text_extent(const string&, int32, const int32*) { interface_only(); }
size graphics::get_output_tabbed_text_extent(const char*, int32, int32, const int32*) { interface_only(); }
bool graphics::gray_string(draw2d::brush*, GRAYSTRINGPROC, LPARAM, int32, int32, int32, int32, int32) { interface_only(); }
// This buffer form is independent of the one that fills a string; overriding one does not supply
// the other.
int32 graphics::get_text_face(int32, char*) { interface_only(); }
bool graphics::get_output_text_metrics(text_metric&) { interface_only(); }
bool graphics::draw_edge(const rect&, uint32, uint32) { interface_only(); }
bool graphics::draw_frame_control(const rect&, uint32, uint32) { interface_only(); }
bool graphics::get_char_width_float(uint32, uint32, float*) { interface_only(); }
bool graphics::get_char_width(uint32, uint32, int32*) { interface_only(); }
bool graphics::get_output_char_width(uint32, uint32, int32*) { interface_only(); }
size graphics::get_aspect_ratio_filter() { interface_only(); }
bool graphics::get_char_abc_widths_float(uint32, uint32, ABCFLOAT*) { interface_only(); }
bool graphics::get_char_abc_widths(uint32, uint32, ABC*) { interface_only(); }
uint32 graphics::get_font_data(uint32, uint32, void*, uint32) { interface_only(); }
uint32 graphics::get_kerning_pairs(int32, KERNINGPAIR*) { interface_only(); }
uint32 graphics::get_outline_text_metrics(uint32, OUTLINETEXTMETRICW*) { interface_only(); }
uint32 graphics::get_font_language_info() { interface_only(); }
uint32 graphics::get_character_placement(const string&, int32, GCP_RESULTSW*, uint32) { interface_only(); }
uint32 graphics::get_character_placement(const char*, int32, int32, GCP_RESULTSW*, uint32) { interface_only(); }
bool graphics::draw_state(point, ::size, HBITMAP, uint32, HBRUSH) { interface_only(); }
// The draw_state overloads differ in the kind of picture and in taking a native or a wrapped
// brush. None converts to another, so each needs its own override.
bool graphics::draw_state(point, ::size, draw2d::bitmap*, uint32, draw2d::brush*) { interface_only(); }
bool graphics::draw_state(point, ::size, HICON, uint32, HBRUSH) { interface_only(); }
bool graphics::draw_state(point, ::size, HICON, uint32, draw2d::brush*) { interface_only(); }
bool graphics::draw_state(point, ::size, const char*, uint32, bool, int32, HBRUSH) { interface_only(); }
bool graphics::draw_state(point, ::size, const string&, uint32, bool, int32, draw2d::brush*) { interface_only(); }
bool graphics::draw_state(point, ::size, DRAWSTATEPROC, LPARAM, uint32, HBRUSH) { interface_only(); }
bool graphics::draw_state(point, ::size, DRAWSTATEPROC, LPARAM, uint32, draw2d::brush*) { interface_only(); }
int32 graphics::enum_objects(int32, GOBJENUMPROC, LPARAM) { interface_only(); }
// Throws not_implemented rather than the interface exception, and leaves the three output arrays
// untouched.
void graphics::enum_fonts(string_array<>&, string_array<>&, array<draw2d::font::e_cs>&) { throw not_implemented(get_app()); }
bool graphics::get_color_adjustment(COLORADJUSTMENT&) { interface_only(); }
bool graphics::set_color_adjustment(const COLORADJUSTMENT&) { interface_only(); }
bool graphics::modify_world_transform(const XFORM&, uint32) { interface_only(); }
// The hooks from here on throw like the other primitives instead of returning false, so a caller
// can't use them to ask whether a device supports them.
bool graphics::device_hook_b(uint32) { interface_only(); }
bool graphics::ui_hook_a(uint32, uint32, uint32, uint32, uint32, uint32) { interface_only(); }
bool graphics::text_hook_a(uint32, uint32, uint32, uint32) { interface_only(); }
bool graphics::text_hook_b(uint32) { interface_only(); }
bool graphics::text_hook_c(uint32) { interface_only(); }
bool graphics::path_hook_a(uint32) { interface_only(); }
bool graphics::path_hook_b(uint32) { interface_only(); }

}  // namespace draw2d
