// GDI shapes, regions, pixel fills and masked transfers over cairo image surfaces. GDI draws
// without antialiasing, so every shape here is rasterised aliased: outlines run through pixel
// centres one device pixel wide, fills cover the pixels whose centres lie inside.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "platform/gdi/gdi_internal.h"

namespace gdi_shapes {

BOOL bad_parameter() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// A cairo context on the DC's surface in logical units, aliased; flushed when it goes. Shapes
// take points as pixels, so their coordinates name pixel centres (the device is shifted by half a
// pixel); rectangles of pixels (frames, inversions) keep whole-pixel edges.
enum class grid : int { centres, edges };
struct shape_context {
  explicit shape_context(HDC dc, grid on = grid::centres) : d(platform::gdi::checked_dc(dc)) {
    if (d != nullptr) cr = platform::gdi::logical_context(d);
    if (cr == nullptr) return;
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    if (on == grid::centres) {
      cairo_matrix_t logical;
      cairo_get_matrix(cr, &logical);
      cairo_identity_matrix(cr);
      cairo_translate(cr, 0.5, 0.5);
      cairo_transform(cr, &logical);
    }
  }
  ~shape_context() {
    if (cr == nullptr) return;
    cairo_destroy(cr);
    cairo_surface_flush(d->surface);
  }
  shape_context(const shape_context&) = delete;
  shape_context& operator=(const shape_context&) = delete;
  explicit operator bool() const { return cr != nullptr; }
  BOOL answer() const { return cairo_status(cr) == CAIRO_STATUS_SUCCESS ? TRUE : FALSE; }

  // The current path outlined in the pen colour, one device pixel wide whatever the transform.
  void outline() {
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_line_width(cr, 1.0);
    platform::gdi::set_colorref(cr, d->attributes.dc_pen);
    cairo_stroke_preserve(cr);
    cairo_restore(cr);
  }
  // Filled with the selected brush (none for a hollow one) in the DC's polygon fill mode, then
  // outlined.
  void fill_and_outline() {
    COLORREF fill = 0;
    if (platform::gdi::fill_color(d, fill)) {
      cairo_set_fill_rule(cr, d->attributes.poly_fill == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
      platform::gdi::set_colorref(cr, fill);
      cairo_fill_preserve(cr);
    }
    outline();
  }
  void move_position(double x, double y) {
    d->attributes.position = POINT{static_cast<LONG>(std::lround(x)), static_cast<LONG>(std::lround(y))};
  }

  dc_handle_tag* d = nullptr;
  cairo_t* cr = nullptr;
};

// The outline of l, t, r, b runs through the centres of its edge pixels, the last ones at r - 1
// and b - 1.
struct box {
  box(int l, int t, int r, int b) : left(std::min(l, r)), top(std::min(t, b)), right(std::max(l, r) - 1), bottom(std::max(t, b) - 1) {}
  double cx() const { return (left + right) / 2; }
  double cy() const { return (top + bottom) / 2; }
  double rx() const { return (right - left) / 2; }
  double ry() const { return (bottom - top) / 2; }
  bool empty() const { return right <= left || bottom <= top; }
  double left, top, right, bottom;
};

// The parameter angle on the box's ellipse of the radial through (x, y).
double radial_angle(const box& b, double x, double y) { return std::atan2((y - b.cy()) / b.ry(), (x - b.cx()) / b.rx()); }

// Adds the arc of the box's ellipse from the radial through (x1, y1) to the one through (x2, y2),
// in the DC's direction; equal radials give the whole ellipse. A line joins it to the current
// point when there is one.
void add_arc(cairo_t* cr, const box& b, int x1, int y1, int x2, int y2, int direction) {
  const double a1 = radial_angle(b, x1, y1);
  double a2 = radial_angle(b, x2, y2);
  const bool clockwise = direction == AD_CLOCKWISE;  // on a y-down screen: cairo's positive turn
  if (a2 == a1) a2 = clockwise ? a1 + 2 * std::numbers::pi : a1 - 2 * std::numbers::pi;
  cairo_save(cr);
  cairo_translate(cr, b.cx(), b.cy());
  cairo_scale(cr, b.rx(), b.ry());
  if (clockwise)
    cairo_arc(cr, 0, 0, 1, a1, a2);
  else
    cairo_arc_negative(cr, 0, 0, 1, a1, a2);
  cairo_restore(cr);
}

enum class closing : int { arc_only, chord, pie };

BOOL ellipse_part(HDC dc, int l, int t, int r, int b, int x1, int y1, int x2, int y2, closing how, bool from_position) {
  shape_context s(dc);
  if (!s) return FALSE;
  const box shape(l, t, r, b);
  cairo_t* cr = s.cr;
  if (from_position) cairo_move_to(cr, s.d->attributes.position.x, s.d->attributes.position.y);
  if (!shape.empty()) {
    add_arc(cr, shape, x1, y1, x2, y2, s.d->attributes.arc_direction);
    if (how == closing::pie) cairo_line_to(cr, shape.cx(), shape.cy());
    if (how != closing::arc_only) cairo_close_path(cr);
  }
  if (how == closing::arc_only)
    s.outline();
  else
    s.fill_and_outline();
  if (from_position && cairo_has_current_point(cr)) {
    double x = 0, y = 0;
    cairo_get_current_point(cr, &x, &y);
    s.move_position(x, y);
  }
  return s.answer();
}

// The four pixel rectangles of a frame w wide and h high inside r, as one even-odd path.
void add_frame(cairo_t* cr, const RECT& r, int w, int h) {
  cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
  const int il = r.left + w, it = r.top + h, ir = r.right - w, ib = r.bottom - h;
  if (ir > il && ib > it) cairo_rectangle(cr, il, it, ir - il, ib - it);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
}

// Inverting: a white source under the difference operator turns each opaque colour into its
// complement and leaves alpha opaque.
void invert_current_path(cairo_t* cr) {
  cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill(cr);
}

const brush_handle_tag* brush_of(HBRUSH brush) {
  gdi_object* o = platform::gdi::checked_object(brush);
  return o != nullptr && o->kind == gdi_kind::brush ? static_cast<const brush_handle_tag*>(o) : nullptr;
}

region_handle_tag* region_of(HRGN region) {
  gdi_object* o = platform::gdi::checked_object(region);
  return o != nullptr && o->kind == gdi_kind::region ? static_cast<region_handle_tag*>(o) : nullptr;
}

// Regions are in device pixels: the context drops the DC's logical mapping.
void add_region(cairo_t* cr, const pixman_region32_t& pixels) {
  cairo_identity_matrix(cr);
  int n = 0;
  const pixman_box32_t* boxes = pixman_region32_rectangles(const_cast<pixman_region32_t*>(&pixels), &n);
  for (int i = 0; i < n; ++i) cairo_rectangle(cr, boxes[i].x1, boxes[i].y1, boxes[i].x2 - boxes[i].x1, boxes[i].y2 - boxes[i].y1);
}

BOOL fill_pixels(HDC dc, const pixman_region32_t& pixels, COLORREF color) {
  shape_context s(dc, grid::edges);
  if (!s) return FALSE;
  add_region(s.cr, pixels);
  platform::gdi::set_colorref(s.cr, color);
  cairo_fill(s.cr);
  return s.answer();
}

// What a pixel of an ARGB32 surface reads as a COLORREF (as GetPixel answers).
COLORREF colorref_of(uint32_t pixel) { return ((pixel >> 16) & 0xFF) | (pixel & 0xFF00) | ((pixel & 0xFF) << 16); }
uint32_t pixel_of(COLORREF color) { return 0xFF000000u | ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF); }

struct pixel_view {
  explicit pixel_view(HBITMAP b) {
    if (b == nullptr || b->surface == nullptr) return;
    cairo_surface_flush(b->surface);
    data = cairo_image_surface_get_data(b->surface);
    width = b->width;
    height = b->height;
    stride = b->stride;
    surface = b->surface;
  }
  uint32_t* at(int x, int y) const {
    if (data == nullptr || x < 0 || y < 0 || x >= width || y >= height) return nullptr;
    return reinterpret_cast<uint32_t*>(data + static_cast<std::size_t>(stride) * static_cast<std::size_t>(y)) + x;
  }
  void done() const {
    if (surface != nullptr) cairo_surface_mark_dirty(surface);
  }
  unsigned char* data = nullptr;
  int width = 0, height = 0, stride = 0;
  cairo_surface_t* surface = nullptr;
};

// The ternary raster operation `index` (its truth table over pattern, source and destination
// bits) applied to 24-bit colours.
uint32_t rop3(uint32_t index, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t out = 0;
  for (uint32_t k = 0; k < 8; ++k) {
    if ((index >> k & 1u) == 0) continue;
    out |= ((k & 4u) != 0 ? p : ~p) & ((k & 2u) != 0 ? s : ~s) & ((k & 1u) != 0 ? d : ~d);
  }
  return out & 0x00FFFFFFu;
}

// One pixel of a raster operation on premultiplied pixels: copying the source or keeping the
// destination keeps their alpha; every other result is opaque.
uint32_t rop_pixel(uint32_t index, uint32_t pattern, uint32_t source, uint32_t dest) {
  if (index == 0xCC) return source;
  if (index == 0xAA) return dest;
  return 0xFF000000u | rop3(index, pattern, source, dest);
}

}  // namespace gdi_shapes

using namespace gdi_shapes;

BOOL Chord(HDC dc, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
  return ellipse_part(dc, l, t, r, b, x1, y1, x2, y2, closing::chord, false);
}

BOOL Pie(HDC dc, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
  return ellipse_part(dc, l, t, r, b, x1, y1, x2, y2, closing::pie, false);
}

BOOL ArcTo(HDC dc, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
  return ellipse_part(dc, l, t, r, b, x1, y1, x2, y2, closing::arc_only, true);
}

// Angles in degrees counter-clockwise from the x axis, as on paper; a negative sweep turns the
// other way.
BOOL AngleArc(HDC dc, int x, int y, DWORD radius, float start, float sweep) {
  shape_context s(dc);
  if (!s) return FALSE;
  if (static_cast<int>(radius) < 0) return bad_parameter();
  const double to_radians = std::numbers::pi / 180.0;
  const double a1 = -start * to_radians, a2 = -(static_cast<double>(start) + sweep) * to_radians;
  cairo_t* cr = s.cr;
  cairo_move_to(cr, s.d->attributes.position.x, s.d->attributes.position.y);
  if (sweep >= 0)
    cairo_arc_negative(cr, x, y, radius, a1, a2);
  else
    cairo_arc(cr, x, y, radius, a1, a2);
  s.outline();
  double ex = 0, ey = 0;
  cairo_get_current_point(cr, &ex, &ey);
  s.move_position(ex, ey);
  return s.answer();
}

BOOL RoundRect(HDC dc, int l, int t, int r, int b, int w, int h) {
  shape_context s(dc);
  if (!s) return FALSE;
  const box shape(l, t, r, b);
  if (shape.empty()) return TRUE;
  cairo_t* cr = s.cr;
  // The corner ellipse covers w x h pixels, as an ellipse of that box would.
  const double ex = std::min((std::abs(w) - 1) / 2.0, shape.rx()), ey = std::min((std::abs(h) - 1) / 2.0, shape.ry());
  if (ex <= 0 || ey <= 0) {
    cairo_rectangle(cr, shape.left, shape.top, shape.right - shape.left, shape.bottom - shape.top);
  } else {
    // Each corner a quarter of the w x h ellipse, clockwise from the top edge.
    const double pi = std::numbers::pi;
    const double corners[4][3] = {{shape.right - ex, shape.top + ey, -pi / 2},
                                  {shape.right - ex, shape.bottom - ey, 0},
                                  {shape.left + ex, shape.bottom - ey, pi / 2},
                                  {shape.left + ex, shape.top + ey, pi}};
    for (const auto& c : corners) {
      cairo_save(cr);
      cairo_translate(cr, c[0], c[1]);
      cairo_scale(cr, ex, ey);
      cairo_arc(cr, 0, 0, 1, c[2], c[2] + pi / 2);
      cairo_restore(cr);
    }
    cairo_close_path(cr);
  }
  s.fill_and_outline();
  return s.answer();
}

BOOL PolyPolygon(HDC dc, const POINT* points, const INT* counts, int count) {
  if (points == nullptr || counts == nullptr || count <= 0) return bad_parameter();
  for (int i = 0; i < count; ++i)
    if (counts[i] < 2) return bad_parameter();
  shape_context s(dc);
  if (!s) return FALSE;
  const POINT* p = points;
  for (int i = 0; i < count; ++i) {
    cairo_move_to(s.cr, p[0].x, p[0].y);
    for (int k = 1; k < counts[i]; ++k) cairo_line_to(s.cr, p[k].x, p[k].y);
    cairo_close_path(s.cr);
    p += counts[i];
  }
  s.fill_and_outline();
  return s.answer();
}

BOOL PolyPolyline(HDC dc, const POINT* points, const DWORD* counts, DWORD count) {
  if (points == nullptr || counts == nullptr || count == 0) return bad_parameter();
  for (DWORD i = 0; i < count; ++i)
    if (counts[i] < 2) return bad_parameter();
  shape_context s(dc);
  if (!s) return FALSE;
  const POINT* p = points;
  for (DWORD i = 0; i < count; ++i) {
    cairo_move_to(s.cr, p[0].x, p[0].y);
    for (DWORD k = 1; k < counts[i]; ++k) cairo_line_to(s.cr, p[k].x, p[k].y);
    p += counts[i];
  }
  s.outline();
  return s.answer();
}

BOOL PolylineTo(HDC dc, const POINT* points, DWORD count) {
  if (points == nullptr && count > 0) return bad_parameter();
  shape_context s(dc);
  if (!s) return FALSE;
  if (count == 0) return TRUE;
  cairo_move_to(s.cr, s.d->attributes.position.x, s.d->attributes.position.y);
  for (DWORD i = 0; i < count; ++i) cairo_line_to(s.cr, points[i].x, points[i].y);
  s.outline();
  s.d->attributes.position = points[count - 1];
  return s.answer();
}

namespace gdi_shapes {
BOOL bezier_run(HDC dc, const POINT* points, DWORD count, bool from_position) {
  if (points == nullptr || count % 3 != (from_position ? 0u : 1u)) return bad_parameter();
  shape_context s(dc);
  if (!s) return FALSE;
  const POINT start = from_position ? s.d->attributes.position : points[0];
  const POINT* p = from_position ? points : points + 1;
  const DWORD curves = count / 3;
  cairo_move_to(s.cr, start.x, start.y);
  for (DWORD i = 0; i < curves; ++i, p += 3) cairo_curve_to(s.cr, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
  s.outline();
  if (from_position && curves > 0) s.d->attributes.position = points[count - 1];
  return s.answer();
}
}  // namespace gdi_shapes

BOOL PolyBezier(HDC dc, const POINT* points, DWORD count) { return bezier_run(dc, points, count, false); }
BOOL PolyBezierTo(HDC dc, const POINT* points, DWORD count) { return bezier_run(dc, points, count, true); }

// Moves, lines and Bézier triples, each point of them closing its figure when it carries
// PT_CLOSEFIGURE; an unknown type or a cut-short triple draws nothing.
BOOL PolyDraw(HDC dc, const POINT* points, const BYTE* types, int count) {
  if (count < 0 || (count > 0 && (points == nullptr || types == nullptr))) return bad_parameter();
  for (int i = 0; i < count; ++i) {
    const BYTE kind = types[i] & static_cast<BYTE>(~PT_CLOSEFIGURE);
    if (kind == PT_BEZIERTO) {
      if (i + 2 >= count || (types[i + 1] & ~PT_CLOSEFIGURE) != PT_BEZIERTO || (types[i + 2] & ~PT_CLOSEFIGURE) != PT_BEZIERTO)
        return bad_parameter();
      i += 2;
    } else if (kind != PT_MOVETO && kind != PT_LINETO) {
      return bad_parameter();
    }
  }
  shape_context s(dc);
  if (!s) return FALSE;
  if (count == 0) return TRUE;
  cairo_t* cr = s.cr;
  cairo_move_to(cr, s.d->attributes.position.x, s.d->attributes.position.y);
  for (int i = 0; i < count; ++i) {
    const BYTE kind = types[i] & static_cast<BYTE>(~PT_CLOSEFIGURE);
    if (kind == PT_MOVETO) {
      cairo_move_to(cr, points[i].x, points[i].y);
    } else if (kind == PT_LINETO) {
      cairo_line_to(cr, points[i].x, points[i].y);
    } else {
      cairo_curve_to(cr, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, points[i + 2].x, points[i + 2].y);
      i += 2;
    }
    if ((types[i] & PT_CLOSEFIGURE) != 0) cairo_close_path(cr);
  }
  s.outline();
  s.d->attributes.position = points[count - 1];
  return s.answer();
}

int FrameRect(HDC dc, const RECT* r, HBRUSH brush) {
  const brush_handle_tag* b = brush_of(brush);
  if (r == nullptr || b == nullptr) return bad_parameter();
  shape_context s(dc, grid::edges);
  if (!s) return FALSE;
  if (b->hollow || r->right <= r->left || r->bottom <= r->top) return TRUE;
  add_frame(s.cr, *r, 1, 1);
  platform::gdi::set_colorref(s.cr, b->color);
  cairo_fill(s.cr);
  return s.answer();
}

BOOL InvertRect(HDC dc, const RECT* r) {
  if (r == nullptr) return bad_parameter();
  shape_context s(dc, grid::edges);
  if (!s) return FALSE;
  cairo_rectangle(s.cr, r->left, r->top, r->right - r->left, r->bottom - r->top);
  invert_current_path(s.cr);
  return s.answer();
}

// Every other pixel of the rectangle's one-pixel frame inverted, from its top-left corner, so a
// second call takes the frame away again.
BOOL DrawFocusRect(HDC dc, const RECT* r) {
  if (r == nullptr) return bad_parameter();
  shape_context s(dc, grid::edges);
  if (!s) return FALSE;
  if (r->right <= r->left || r->bottom <= r->top) return TRUE;
  cairo_t* cr = s.cr;
  add_frame(cr, *r, 1, 1);
  cairo_clip(cr);
  cairo_surface_t* dots = cairo_image_surface_create(CAIRO_FORMAT_A8, 2, 2);
  cairo_surface_flush(dots);
  unsigned char* row = cairo_image_surface_get_data(dots);
  const int stride = cairo_image_surface_get_stride(dots);
  row[0] = 0xFF, row[1] = 0, row[stride] = 0, row[stride + 1] = 0xFF;
  cairo_surface_mark_dirty(dots);
  cairo_pattern_t* mask = cairo_pattern_create_for_surface(dots);
  cairo_pattern_set_extend(mask, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(mask, CAIRO_FILTER_NEAREST);
  cairo_matrix_t at;
  cairo_matrix_init_translate(&at, -r->left, -r->top);
  cairo_pattern_set_matrix(mask, &at);
  cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_mask(cr, mask);
  cairo_pattern_destroy(mask);
  cairo_surface_destroy(dots);
  return s.answer();
}

// ---- regions --------------------------------------------------------------------------------

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  auto* made = new (std::nothrow) region_handle_tag;
  if (made == nullptr) return nullptr;
  const int l = std::min(left, right), t = std::min(top, bottom);
  pixman_region32_init_rect(&made->pixels, l, t, static_cast<unsigned>(std::abs(right - left)),
                            static_cast<unsigned>(std::abs(bottom - top)));
  platform::gdi::track_handle(made);
  return made;
}

namespace gdi_shapes {
int region_kind(const pixman_region32_t& pixels) {
  int n = 0;
  pixman_region32_rectangles(const_cast<pixman_region32_t*>(&pixels), &n);
  return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}
}  // namespace gdi_shapes

int OffsetRgn(HRGN region, int x, int y) {
  region_handle_tag* r = region_of(region);
  if (r == nullptr) return 0;  // ERROR
  pixman_region32_translate(&r->pixels, x, y);
  return region_kind(r->pixels);
}

BOOL PtInRegion(HRGN region, int x, int y) {
  region_handle_tag* r = region_of(region);
  return r != nullptr && pixman_region32_contains_point(&r->pixels, x, y, nullptr) ? TRUE : FALSE;
}

BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush) {
  const region_handle_tag* r = region_of(region);
  const brush_handle_tag* b = brush_of(brush);
  if (r == nullptr || b == nullptr) return bad_parameter();
  if (b->hollow) return platform::gdi::checked_dc(dc) != nullptr ? TRUE : FALSE;
  return fill_pixels(dc, r->pixels, b->color);
}

BOOL PaintRgn(HDC dc, HRGN region) {
  const region_handle_tag* r = region_of(region);
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  if (r == nullptr || d == nullptr) return r == nullptr ? bad_parameter() : FALSE;
  COLORREF fill = 0;
  if (!platform::gdi::fill_color(d, fill)) return TRUE;
  return fill_pixels(dc, r->pixels, fill);
}

// The frame is what the region loses when it shrinks by w on the left and right and by h at
// the top and bottom: each pixel of it lies within w (or h) of the region's edge.
BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int w, int h) {
  const region_handle_tag* r = region_of(region);
  const brush_handle_tag* b = brush_of(brush);
  if (r == nullptr || b == nullptr || w < 0 || h < 0) return bad_parameter();
  pixman_region32_t inner, moved, frame;
  pixman_region32_init(&inner);
  pixman_region32_init(&moved);
  pixman_region32_init(&frame);
  pixman_region32_copy(&inner, const_cast<pixman_region32_t*>(&r->pixels));
  const int shifts[4][2] = {{w, 0}, {-w, 0}, {0, h}, {0, -h}};
  for (const auto& shift : shifts) {
    pixman_region32_copy(&moved, const_cast<pixman_region32_t*>(&r->pixels));
    pixman_region32_translate(&moved, shift[0], shift[1]);
    pixman_region32_intersect(&inner, &inner, &moved);
  }
  pixman_region32_subtract(&frame, const_cast<pixman_region32_t*>(&r->pixels), &inner);
  const BOOL answer = b->hollow ? (platform::gdi::checked_dc(dc) != nullptr ? TRUE : FALSE) : fill_pixels(dc, frame, b->color);
  pixman_region32_fini(&inner);
  pixman_region32_fini(&moved);
  pixman_region32_fini(&frame);
  return answer;
}

BOOL InvertRgn(HDC dc, HRGN region) {
  const region_handle_tag* r = region_of(region);
  if (r == nullptr) return bad_parameter();
  shape_context s(dc, grid::edges);
  if (!s) return FALSE;
  add_region(s.cr, r->pixels);
  invert_current_path(s.cr);
  return s.answer();
}

// ---- pixel fills and transfers -----------------------------------------------------------------

// Fills, in the DC brush colour, the four-connected pixels around (x, y) that are not the border
// colour (FLOODFILLBORDER) or that are the surface colour (FLOODFILLSURFACE). A start pixel
// outside the bitmap or not fillable fails, as on Windows.
BOOL ExtFloodFill(HDC dc, int x, int y, COLORREF color, UINT type) {
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  if (d == nullptr) return FALSE;
  if (type != FLOODFILLBORDER && type != FLOODFILLSURFACE) return bad_parameter();
  if (d->bitmap == nullptr || d->technology != DT_RASDISPLAY) return bad_parameter();
  const pixel_view view(d->bitmap);
  x -= d->attributes.window_org.x;
  y -= d->attributes.window_org.y;
  color &= 0x00FFFFFF;
  const auto fillable = [&](uint32_t pixel) { return (colorref_of(pixel) == color) == (type == FLOODFILLSURFACE); };
  const uint32_t* start = view.at(x, y);
  if (start == nullptr || !fillable(*start)) return FALSE;
  COLORREF fill = 0;
  if (!platform::gdi::fill_color(d, fill)) return TRUE;
  const uint32_t paint = pixel_of(fill);
  std::vector<unsigned char> seen(static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.height), 0);
  std::vector<POINT> pending{POINT{x, y}};
  // Span by span: each popped seed fills its whole row run and seeds the rows above and below.
  while (!pending.empty()) {
    const POINT p = pending.back();
    pending.pop_back();
    const auto index = [&](int px) { return static_cast<std::size_t>(p.y) * static_cast<std::size_t>(view.width) + static_cast<std::size_t>(px); };
    if (seen[index(p.x)] != 0 || !fillable(*view.at(p.x, p.y))) continue;
    int left = p.x, right = p.x;
    while (left > 0 && seen[index(left - 1)] == 0 && fillable(*view.at(left - 1, p.y))) --left;
    while (right + 1 < view.width && seen[index(right + 1)] == 0 && fillable(*view.at(right + 1, p.y))) ++right;
    for (int px = left; px <= right; ++px) {
      seen[index(px)] = 1;
      *view.at(px, p.y) = paint;
      for (const int ny : {p.y - 1, p.y + 1}) {
        const uint32_t* n = view.at(px, ny);
        if (n != nullptr && seen[static_cast<std::size_t>(ny) * static_cast<std::size_t>(view.width) + static_cast<std::size_t>(px)] == 0 &&
            fillable(*n))
          pending.push_back(POINT{px, ny});
      }
    }
  }
  view.done();
  return TRUE;
}

BOOL FloodFill(HDC dc, int x, int y, COLORREF color) { return ExtFloodFill(dc, x, y, color, FLOODFILLBORDER); }

BOOL MaskBlt(HDC dest, int x, int y, int cx, int cy, HDC source, int x_source, int y_source, HBITMAP mask, int x_mask,
             int y_mask, DWORD rop) {
  dc_handle_tag* d = platform::gdi::checked_dc(dest);
  if (d == nullptr) return FALSE;
  const uint32_t fore = (rop >> 16) & 0xFF, back = (rop >> 24) & 0xFF;
  const auto uses_source = [](uint32_t index) { return ((index >> 2) & 0x33u) != (index & 0x33u); };
  dc_handle_tag* s = source != nullptr ? platform::gdi::checked_dc(source) : nullptr;
  if (d->bitmap == nullptr || d->technology != DT_RASDISPLAY) return bad_parameter();
  if ((uses_source(fore) || (mask != nullptr && uses_source(back))) && (s == nullptr || s->bitmap == nullptr)) return bad_parameter();
  if (mask != nullptr && !platform::gdi::is_bitmap(mask)) return bad_parameter();
  const pixel_view to(d->bitmap);
  const pixel_view from(s != nullptr ? s->bitmap : nullptr);
  const pixel_view bits(mask);
  COLORREF brush = 0;
  platform::gdi::fill_color(d, brush);  // a hollow brush's pattern is its colour, black
  const uint32_t pattern = pixel_of(brush) & 0x00FFFFFFu;
  for (int row = 0; row < cy; ++row) {
    for (int col = 0; col < cx; ++col) {
      uint32_t* out = to.at(x + col, y + row);
      if (out == nullptr) continue;
      uint32_t index = fore;
      if (mask != nullptr) {
        const uint32_t* m = bits.at(x_mask + col, y_mask + row);
        index = m != nullptr && (*m & 0x00FFFFFFu) != 0 ? fore : back;
      }
      const uint32_t* in = from.at(x_source + col, y_source + row);
      if (uses_source(index) && in == nullptr) continue;
      *out = rop_pixel(index, pattern, in != nullptr ? *in : 0u, *out);
    }
  }
  to.done();
  return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  gdi_object* o = platform::gdi::checked_object(icon);
  if (d == nullptr) return FALSE;
  if (o == nullptr || o->kind != gdi_kind::icon) return bad_parameter();
  if (d->bitmap == nullptr || d->technology != DT_RASDISPLAY) return bad_parameter();
  const ICONINFO& info = static_cast<icon_handle_tag*>(o)->info;
  const pixel_view to(d->bitmap);
  const pixel_view mask(info.hbmMask);
  const pixel_view color(info.hbmColor);
  // A mask-only icon is twice as high: its AND half above its XOR half.
  const bool stacked = info.hbmColor == nullptr;
  const int height = stacked ? mask.height / 2 : mask.height;
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < mask.width; ++col) {
      uint32_t* out = to.at(x + col, y + row);
      const uint32_t* m = mask.at(col, row);
      const uint32_t* c = stacked ? mask.at(col, row + height) : color.at(col, row);
      if (out == nullptr || m == nullptr || c == nullptr) continue;
      if ((*m & 0x00FFFFFFu) != 0) {
        *out ^= *c & 0x00FFFFFFu;
        continue;
      }
      const uint32_t alpha = *c >> 24;
      if (alpha == 0 || alpha == 0xFF) {
        *out = *c | 0xFF000000u;
        continue;
      }
      // Premultiplied source over the destination, channel by channel.
      uint32_t blended = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t sc = (*c >> shift) & 0xFF, dcv = (*out >> shift) & 0xFF;
        blended |= std::min<uint32_t>(255, sc + (dcv * (255 - alpha) + 127) / 255) << shift;
      }
      *out = blended;
    }
  }
  to.done();
  return TRUE;
}
