// GDI+ graphics over cairo: settings, saved states, world transform, clipping on pixel
// regions, fills, strokes and image drawing.
#include <algorithm>
#include <cmath>
#include <new>

#include "platform/gdi/gdi_internal.h"
#include "platform/gdiplus/gdiplus_internal.h"

namespace gp = platform::gdiplus;

namespace {

// GDI+'s bounds of the infinite clip.
constexpr int infinite_left = -4194304;
constexpr int infinite_extent = 8388608;

GpStatus cairo_result(cairo_t* cr) { return cairo_status(cr) == CAIRO_STATUS_SUCCESS ? Ok : GenericError; }

GpStatus make_graphics(cairo_surface_t* surface, HDC dc, GpGraphics** graphics) {
  if (graphics == nullptr) return InvalidParameter;
  *graphics = nullptr;
  if (surface == nullptr) return InvalidParameter;
  auto* g = new (std::nothrow) GpGraphics;
  if (g == nullptr) return OutOfMemory;
  g->surface = cairo_surface_reference(surface);
  g->cr = cairo_create(surface);
  g->dc = dc;
  if (cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) {
    g->width = cairo_image_surface_get_width(surface);
    g->height = cairo_image_surface_get_height(surface);
  }
  cairo_matrix_init_identity(&g->state.world);
  *graphics = g;
  return Ok;
}

bool is_integer_translation(const cairo_matrix_t& m) {
  return m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 && m.x0 == std::floor(m.x0) && m.y0 == std::floor(m.y0);
}

void set_clip(GpGraphics* g, const GpRegion& device, CombineMode mode) {
  auto combined = std::make_shared<GpRegion>();
  if (g->state.clip != nullptr) {
    combined->infinite = g->state.clip->infinite;
    pixman_region32_copy(&combined->pixels, const_cast<pixman_region32_t*>(&g->state.clip->pixels));
  }
  GdipCombineRegionRegion(combined.get(), const_cast<GpRegion*>(&device), mode);
  g->state.clip = combined->infinite ? nullptr : std::move(combined);
  g->clip_applied = false;
}

GpStatus fill(GpGraphics* g, const GpBrush* brush, const GpPath& path) {
  if (g == nullptr || brush == nullptr) return InvalidParameter;
  cairo_t* cr = g->cr;
  gp::prepare(g, false);
  const bool bounded = brush->kind == brush_kind::path_gradient;
  if (bounded) {
    // A path gradient paints only inside its own path.
    cairo_save(cr);
    cairo_new_path(cr);
    gp::append_path(cr, static_cast<const GpPathGradient*>(brush)->path);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr);
  }
  cairo_new_path(cr);
  gp::append_path(cr, path);
  cairo_set_fill_rule(cr, path.fill_mode == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  const bool usable = gp::set_brush_source(cr, brush);
  if (usable) cairo_fill(cr);
  cairo_new_path(cr);
  if (bounded) cairo_restore(cr);
  return usable ? cairo_result(cr) : InvalidParameter;
}

// A cap drawn as a shape at one open end of a figure, for pens whose two caps differ.
void add_cap(cairo_t* cr, GpLineCap cap, double x, double y, double dx, double dy, double half) {
  const double length = std::hypot(dx, dy);
  if (length == 0 || cap == LineCapFlat) return;
  dx /= length, dy /= length;
  if (cap == LineCapRound) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, half, 0, 2 * 3.14159265358979323846);
  } else {
    const double nx = -dy * half, ny = dx * half;
    cairo_move_to(cr, x + nx, y + ny);
    cairo_line_to(cr, x + nx + dx * half, y + ny + dy * half);
    cairo_line_to(cr, x - nx + dx * half, y - ny + dy * half);
    cairo_line_to(cr, x - nx, y - ny);
    cairo_close_path(cr);
  }
}

void add_caps(cairo_t* cr, const GpPen* pen, const GpPath& path, double half) {
  const auto& p = path.points;
  std::size_t begin = 0;
  while (begin < p.size()) {
    std::size_t end = begin + 1;
    while (end < p.size() && (p[end].type & 0x07) != path_start) ++end;
    if ((p[end - 1].type & path_close) == 0 && end - begin >= 2) {
      std::size_t next = begin + 1;
      while (next < end - 1 && p[next].x == p[begin].x && p[next].y == p[begin].y) ++next;
      add_cap(cr, pen->start_cap, p[begin].x, p[begin].y, p[begin].x - p[next].x, p[begin].y - p[next].y, half);
      std::size_t previous = end - 2;
      while (previous > begin && p[previous].x == p[end - 1].x && p[previous].y == p[end - 1].y) --previous;
      add_cap(cr, pen->end_cap, p[end - 1].x, p[end - 1].y, p[end - 1].x - p[previous].x, p[end - 1].y - p[previous].y, half);
    }
    begin = end;
  }
}

cairo_line_cap_t cairo_cap(GpLineCap cap) {
  return cap == LineCapRound ? CAIRO_LINE_CAP_ROUND : cap == LineCapSquare ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_BUTT;
}

GpStatus stroke(GpGraphics* g, const GpPen* pen, const GpPath& path) {
  if (g == nullptr || pen == nullptr) return InvalidParameter;
  cairo_t* cr = g->cr;
  gp::prepare(g, true);
  double width = pen->width;
  if (width <= 0) {
    // A zero-width pen draws one device pixel.
    double dx = 1, dy = 0;
    cairo_device_to_user_distance(cr, &dx, &dy);
    width = std::hypot(dx, dy);
  }
  cairo_set_line_width(cr, width);
  static constexpr cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_BEVEL, CAIRO_LINE_JOIN_ROUND,
                                                CAIRO_LINE_JOIN_MITER};
  cairo_set_line_join(cr, joins[pen->join & 3]);
  const bool split_caps = pen->start_cap != pen->end_cap;
  cairo_set_line_cap(cr, split_caps ? CAIRO_LINE_CAP_BUTT : cairo_cap(pen->start_cap));
  if (pen->dashes.empty()) {
    cairo_set_dash(cr, nullptr, 0, 0);
  } else {
    std::vector<double> dashes;
    for (float d : pen->dashes) dashes.push_back(d * width);
    cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), 0);
  }
  const bool usable = pen->brush != nullptr ? gp::set_brush_source(cr, pen->brush.get()) : (gp::set_argb(cr, pen->color), true);
  cairo_new_path(cr);
  gp::append_path(cr, path);
  if (usable) cairo_stroke(cr);
  if (usable && split_caps) {
    cairo_new_path(cr);
    add_caps(cr, pen, path, width / 2);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
  }
  cairo_new_path(cr);
  return usable ? cairo_result(cr) : InvalidParameter;
}

GpPath rectangle_path(float x, float y, float w, float h) {
  GpPath p;
  GdipAddPathRectangle(&p, x, y, w, h);
  return p;
}
GpPath ellipse_path(float x, float y, float w, float h) {
  GpPath p;
  GdipAddPathEllipse(&p, x, y, w, h);
  return p;
}
template <class P>
GpPath polygon_path(const P* points, INT count, GpFillMode mode, bool close) {
  GpPath p;
  p.fill_mode = mode;
  for (INT i = 0; i < count; ++i)
    p.points.push_back({static_cast<float>(points[i].X), static_cast<float>(points[i].Y), i == 0 ? path_start : path_line});
  if (close && !p.points.empty()) p.points.back().type |= path_close;
  return p;
}

cairo_filter_t filter_for(InterpolationMode mode) {
  switch (mode) {
    case InterpolationModeNearestNeighbor:
      return CAIRO_FILTER_NEAREST;
    case InterpolationModeHighQuality:
    case InterpolationModeBicubic:
    case InterpolationModeHighQualityBicubic:
      return CAIRO_FILTER_BEST;
    case InterpolationModeHighQualityBilinear:
      return CAIRO_FILTER_GOOD;
    default:
      return CAIRO_FILTER_BILINEAR;
  }
}

GpStatus draw_image(GpGraphics* g, GpImage* image, double x, double y, double w, double h, double sx, double sy,
                    double sw, double sh, double alpha) {
  if (g == nullptr || image == nullptr) return InvalidParameter;
  if (w == 0 || h == 0 || sw == 0 || sh == 0) return Ok;
  cairo_t* cr = g->cr;
  gp::prepare(g, false);
  cairo_surface_flush(image->surface);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image->surface);
  cairo_matrix_t pm;
  cairo_matrix_init_translate(&pm, sx, sy);
  cairo_matrix_scale(&pm, sw / w, sh / h);
  cairo_matrix_translate(&pm, -x, -y);
  cairo_pattern_set_matrix(pattern, &pm);
  const bool exact = sw == w && sh == h && is_integer_translation(g->state.world) && x == std::floor(x) &&
                     y == std::floor(y) && sx == std::floor(sx) && sy == std::floor(sy);
  cairo_filter_t filter = exact ? CAIRO_FILTER_NEAREST : filter_for(g->state.interpolation);
  // cairo's best filter keeps enlarged pixels nearly square; its smooth one interpolates them.
  if (filter == CAIRO_FILTER_BEST && w > sw && h > sh) filter = CAIRO_FILTER_GOOD;
  cairo_pattern_set_filter(pattern, filter);
  // Scaled images keep their edge pixels instead of fading into transparency at the border.
  cairo_pattern_set_extend(pattern, exact ? CAIRO_EXTEND_NONE : CAIRO_EXTEND_PAD);
  cairo_set_source(cr, pattern);
  cairo_pattern_destroy(pattern);
  cairo_new_path(cr);
  cairo_rectangle(cr, x, y, w, h);
  if (alpha >= 1.0) {
    cairo_fill(cr);
  } else {
    cairo_save(cr);
    cairo_clip(cr);
    cairo_paint_with_alpha(cr, std::max(0.0, alpha));
    cairo_restore(cr);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);  // lets go of the image
  return cairo_result(cr);
}

}  // namespace

GpGraphics::~GpGraphics() {
  if (lent_dc != nullptr) GdipReleaseDC(this, lent_dc);
  if (cr != nullptr) cairo_destroy(cr);
  if (surface != nullptr) {
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
  }
}

namespace platform::gdiplus {

void prepare(GpGraphics* g, bool stroke) {
  cairo_t* cr = g->cr;
  if (!g->clip_applied) {
    cairo_reset_clip(cr);
    if (g->state.clip != nullptr) {
      cairo_identity_matrix(cr);
      cairo_new_path(cr);
      int count = 0;
      const pixman_box32_t* boxes = pixman_region32_rectangles(const_cast<pixman_region32_t*>(&g->state.clip->pixels), &count);
      for (int i = 0; i < count; ++i)
        cairo_rectangle(cr, boxes[i].x1, boxes[i].y1, boxes[i].x2 - boxes[i].x1, boxes[i].y2 - boxes[i].y1);
      cairo_clip(cr);
    }
    g->clip_applied = true;
  }
  cairo_matrix_t m = g->state.world;
  if (stroke) {
    // GDI+ puts pixel centres on whole coordinates: a one-pixel line at y = 10 covers row 10.
    m.x0 += 0.5;
    m.y0 += 0.5;
  }
  cairo_set_matrix(cr, &m);
  cairo_set_operator(cr, g->state.compositing == CompositingModeSourceCopy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
  const SmoothingMode s = g->state.smoothing;
  cairo_set_antialias(cr, s == SmoothingModeHighQuality || s == SmoothingModeAntiAlias ? CAIRO_ANTIALIAS_GOOD : CAIRO_ANTIALIAS_NONE);
}

bool set_brush_source(cairo_t* cr, const GpBrush* brush) {
  auto stop = [](cairo_pattern_t* p, double at, ARGB c) {
    cairo_pattern_add_color_stop_rgba(p, at, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                                      ((c >> 24) & 0xFF) / 255.0);
  };
  auto extend = [](GpWrapMode w) {
    return w == WrapModeClamp ? CAIRO_EXTEND_NONE : w == WrapModeTile ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_REFLECT;
  };
  switch (brush->kind) {
    case brush_kind::solid:
      set_argb(cr, static_cast<const GpSolidFill*>(brush)->color);
      return true;
    case brush_kind::linear: {
      const auto* b = static_cast<const GpLineGradient*>(brush);
      cairo_pattern_t* p = cairo_pattern_create_linear(b->from.X, b->from.Y, b->to.X, b->to.Y);
      stop(p, 0, b->color1);
      stop(p, 1, b->color2);
      cairo_pattern_set_extend(p, b->wrap == WrapModeClamp ? CAIRO_EXTEND_PAD : extend(b->wrap));
      cairo_set_source(cr, p);
      cairo_pattern_destroy(p);
      return true;
    }
    case brush_kind::path_gradient: {
      const auto* b = static_cast<const GpPathGradient*>(brush);
      GpRectF bounds{};
      GdipGetPathWorldBounds(const_cast<GpPath*>(&b->path), &bounds, nullptr, nullptr);
      if (bounds.Width <= 0 || bounds.Height <= 0) return false;
      const double rx = bounds.Width / 2.0, ry = bounds.Height / 2.0;
      const double cx = bounds.X + rx, cy = bounds.Y + ry;
      cairo_pattern_t* p = cairo_pattern_create_radial((b->center.X - cx) / rx, (b->center.Y - cy) / ry, 0, 0, 0, 1);
      cairo_matrix_t pm;
      cairo_matrix_init_scale(&pm, 1 / rx, 1 / ry);
      cairo_matrix_translate(&pm, -cx, -cy);
      cairo_pattern_set_matrix(p, &pm);
      stop(p, 0, b->center_color);
      stop(p, 1, b->surround_color);
      cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
      cairo_set_source(cr, p);
      cairo_pattern_destroy(p);
      return true;
    }
    case brush_kind::texture: {
      const auto* b = static_cast<const GpTexture*>(brush);
      cairo_pattern_t* p = cairo_pattern_create_for_surface(b->surface);
      cairo_pattern_set_extend(p, extend(b->wrap));
      cairo_set_source(cr, p);
      cairo_pattern_destroy(p);
      return true;
    }
  }
  return false;
}

}  // namespace platform::gdiplus

// ---- graphics ---------------------------------------------------------------------------------

GpStatus GdipCreateFromHDC(HDC dc, GpGraphics** graphics) {
  cairo_surface_t* surface = platform::gdi::dc_surface(dc);
  if (surface == nullptr) return Win32Error;
  return make_graphics(surface, dc, graphics);
}

GpStatus GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics) {
  if (image == nullptr) return InvalidParameter;
  return make_graphics(image->surface, nullptr, graphics);
}

GpStatus GdipDeleteGraphics(GpGraphics* graphics) {
  delete graphics;
  return Ok;
}

GpStatus GdipGetDC(GpGraphics* graphics, HDC* dc) {
  if (graphics == nullptr || dc == nullptr) return InvalidParameter;
  *dc = nullptr;
  if (graphics->lent_dc != nullptr) return ObjectBusy;
  if (graphics->dc != nullptr) {
    graphics->lent_dc = graphics->dc;
  } else {
    if (cairo_surface_get_type(graphics->surface) != CAIRO_SURFACE_TYPE_IMAGE) return NotImplemented;
    cairo_surface_flush(graphics->surface);
    HBITMAP over = platform::gdi::make_bitmap(graphics->width, graphics->height, cairo_image_surface_get_data(graphics->surface),
                                              cairo_image_surface_get_stride(graphics->surface));
    HDC made = over == nullptr ? nullptr : CreateCompatibleDC(nullptr);
    if (made == nullptr) {
      DeleteObject(over);
      return OutOfMemory;
    }
    SelectObject(made, over);
    graphics->lent_dc = made;
  }
  *dc = graphics->lent_dc;
  return Ok;
}

GpStatus GdipReleaseDC(GpGraphics* graphics, HDC dc) {
  if (graphics == nullptr || dc == nullptr || dc != graphics->lent_dc) return InvalidParameter;
  graphics->lent_dc = nullptr;
  if (dc != graphics->dc) {
    // The DC drew straight into the image's pixels.
    HBITMAP over = dc->bitmap;
    DeleteDC(dc);
    DeleteObject(over);
    cairo_surface_mark_dirty(graphics->surface);
  }
  return Ok;
}

GpStatus GdipFlush(GpGraphics* graphics, FlushIntention) {
  if (graphics == nullptr) return InvalidParameter;
  cairo_surface_flush(graphics->surface);
  return Ok;
}

GpStatus GdipSetPageUnit(GpGraphics* graphics, GpUnit unit) {
  if (graphics == nullptr || unit < UnitDisplay || unit > UnitMillimeter) return InvalidParameter;
  // Drawing here is always in pixels; the unit is kept for callers that ask.
  graphics->state.page_unit = unit;
  return Ok;
}
GpStatus GdipGetPageUnit(GpGraphics* graphics, GpUnit* unit) {
  if (graphics == nullptr || unit == nullptr) return InvalidParameter;
  *unit = graphics->state.page_unit;
  return Ok;
}
GpStatus GdipSetCompositingMode(GpGraphics* graphics, CompositingMode mode) {
  if (graphics == nullptr || (mode != CompositingModeSourceOver && mode != CompositingModeSourceCopy)) return InvalidParameter;
  graphics->state.compositing = mode;
  return Ok;
}
GpStatus GdipGetCompositingMode(GpGraphics* graphics, CompositingMode* mode) {
  if (graphics == nullptr || mode == nullptr) return InvalidParameter;
  *mode = graphics->state.compositing;
  return Ok;
}
GpStatus GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode mode) {
  if (graphics == nullptr || mode < 0 || mode > 5) return InvalidParameter;
  graphics->state.smoothing = mode;
  return Ok;
}
GpStatus GdipGetSmoothingMode(GpGraphics* graphics, SmoothingMode* mode) {
  if (graphics == nullptr || mode == nullptr) return InvalidParameter;
  *mode = graphics->state.smoothing;
  return Ok;
}
GpStatus GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode mode) {
  if (graphics == nullptr || mode < 0 || mode > 7) return InvalidParameter;
  graphics->state.interpolation = mode;
  return Ok;
}
GpStatus GdipGetInterpolationMode(GpGraphics* graphics, InterpolationMode* mode) {
  if (graphics == nullptr || mode == nullptr) return InvalidParameter;
  *mode = graphics->state.interpolation;
  return Ok;
}
GpStatus GdipSetTextRenderingHint(GpGraphics* graphics, TextRenderingHint hint) {
  if (graphics == nullptr || hint < 0 || hint > 5) return InvalidParameter;
  graphics->state.text_hint = hint;
  return Ok;
}
GpStatus GdipGetTextRenderingHint(GpGraphics* graphics, TextRenderingHint* hint) {
  if (graphics == nullptr || hint == nullptr) return InvalidParameter;
  *hint = graphics->state.text_hint;
  return Ok;
}
GpStatus GdipGetDpiX(GpGraphics* graphics, REAL* dpi) {
  if (graphics == nullptr || dpi == nullptr) return InvalidParameter;
  *dpi = graphics->dc != nullptr ? static_cast<REAL>(GetDeviceCaps(graphics->dc, LOGPIXELSX)) : 96.0f;
  return Ok;
}
GpStatus GdipGetDpiY(GpGraphics* graphics, REAL* dpi) {
  if (graphics == nullptr || dpi == nullptr) return InvalidParameter;
  *dpi = graphics->dc != nullptr ? static_cast<REAL>(GetDeviceCaps(graphics->dc, LOGPIXELSY)) : 96.0f;
  return Ok;
}

GpStatus GdipSaveGraphics(GpGraphics* graphics, GraphicsState* state) {
  if (graphics == nullptr || state == nullptr) return InvalidParameter;
  *state = graphics->next_state++;
  graphics->saved.emplace_back(*state, graphics->state);
  return Ok;
}

GpStatus GdipRestoreGraphics(GpGraphics* graphics, GraphicsState state) {
  if (graphics == nullptr) return InvalidParameter;
  auto& saved = graphics->saved;
  auto found = std::find_if(saved.begin(), saved.end(), [state](const auto& entry) { return entry.first == state; });
  if (found == saved.end()) return InvalidParameter;
  graphics->state = found->second;
  saved.erase(found, saved.end());
  graphics->clip_applied = false;
  return Ok;
}

GpStatus GdipSetWorldTransform(GpGraphics* graphics, GpMatrix* matrix) {
  if (graphics == nullptr || matrix == nullptr) return InvalidParameter;
  cairo_matrix_t probe = matrix->m;
  if (cairo_matrix_invert(&probe) != CAIRO_STATUS_SUCCESS) return InvalidParameter;
  graphics->state.world = matrix->m;
  return Ok;
}
GpStatus GdipGetWorldTransform(GpGraphics* graphics, GpMatrix* matrix) {
  if (graphics == nullptr || matrix == nullptr) return InvalidParameter;
  matrix->m = graphics->state.world;
  return Ok;
}
GpStatus GdipResetWorldTransform(GpGraphics* graphics) {
  if (graphics == nullptr) return InvalidParameter;
  cairo_matrix_init_identity(&graphics->state.world);
  return Ok;
}
GpStatus GdipTranslateWorldTransform(GpGraphics* graphics, REAL dx, REAL dy, MatrixOrder order) {
  if (graphics == nullptr) return InvalidParameter;
  GpMatrix m{graphics->state.world};
  GdipTranslateMatrix(&m, dx, dy, order);
  graphics->state.world = m.m;
  return Ok;
}

GpStatus GdipTransformPoints(GpGraphics* graphics, CoordinateSpace to, CoordinateSpace from, GpPointF* points, INT count) {
  if (graphics == nullptr || points == nullptr || count <= 0) return InvalidParameter;
  if (to == from) return Ok;
  cairo_matrix_t m = graphics->state.world;  // pages and devices are the same pixels here
  if (from != CoordinateSpaceWorld && to != CoordinateSpaceWorld) return Ok;
  if (to == CoordinateSpaceWorld && cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return InvalidParameter;
  for (INT i = 0; i < count; ++i) {
    double x = points[i].X, y = points[i].Y;
    cairo_matrix_transform_point(&m, &x, &y);
    points[i].X = static_cast<REAL>(x), points[i].Y = static_cast<REAL>(y);
  }
  return Ok;
}

GpStatus GdipTransformPointsI(GpGraphics* graphics, CoordinateSpace to, CoordinateSpace from, GpPoint* points, INT count) {
  if (points == nullptr || count <= 0) return InvalidParameter;
  std::vector<GpPointF> f(static_cast<std::size_t>(count));
  for (INT i = 0; i < count; ++i) f[static_cast<std::size_t>(i)] = {static_cast<REAL>(points[i].X), static_cast<REAL>(points[i].Y)};
  const GpStatus s = GdipTransformPoints(graphics, to, from, f.data(), count);
  if (s != Ok) return s;
  for (INT i = 0; i < count; ++i) {
    points[i].X = static_cast<INT>(std::lround(f[static_cast<std::size_t>(i)].X));
    points[i].Y = static_cast<INT>(std::lround(f[static_cast<std::size_t>(i)].Y));
  }
  return Ok;
}

GpStatus GdipSetClipRect(GpGraphics* graphics, REAL x, REAL y, REAL width, REAL height, CombineMode mode) {
  if (graphics == nullptr) return InvalidParameter;
  GpRegion device;
  device.infinite = false;
  const cairo_matrix_t& m = graphics->state.world;
  if (m.xy == 0 && m.yx == 0) {
    double x1 = x, y1 = y, x2 = x + width, y2 = y + height;
    cairo_matrix_transform_point(&m, &x1, &y1);
    cairo_matrix_transform_point(&m, &x2, &y2);
    // Pixels whose centres lie inside.
    const long l = std::lround(std::min(x1, x2)), r = std::lround(std::max(x1, x2));
    const long t = std::lround(std::min(y1, y2)), b = std::lround(std::max(y1, y2));
    if (r > l && b > t) pixman_region32_init_rect(&device.pixels, static_cast<int>(l), static_cast<int>(t), static_cast<unsigned>(r - l), static_cast<unsigned>(b - t));
  } else {
    GpPath path = rectangle_path(x, y, width, height);
    gp::rasterize_path(path, &m, &device.pixels);
  }
  set_clip(graphics, device, mode);
  return Ok;
}

GpStatus GdipSetClipRectI(GpGraphics* graphics, INT x, INT y, INT width, INT height, CombineMode mode) {
  return GdipSetClipRect(graphics, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width), static_cast<REAL>(height), mode);
}

GpStatus GdipSetClipRegion(GpGraphics* graphics, GpRegion* region, CombineMode mode) {
  if (graphics == nullptr || region == nullptr) return InvalidParameter;
  GpRegion device;
  gp::region_to_device(*region, graphics->state.world, device);
  set_clip(graphics, device, mode);
  return Ok;
}

GpStatus GdipResetClip(GpGraphics* graphics) {
  if (graphics == nullptr) return InvalidParameter;
  graphics->state.clip = nullptr;
  graphics->clip_applied = false;
  return Ok;
}

GpStatus GdipGetClip(GpGraphics* graphics, GpRegion* region) {
  if (graphics == nullptr || region == nullptr) return InvalidParameter;
  if (graphics->state.clip == nullptr) {
    GpRegion infinite;
    return GdipCombineRegionRegion(region, &infinite, CombineModeReplace);
  }
  cairo_matrix_t inverse = graphics->state.world;
  if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return InvalidParameter;
  gp::region_to_device(*graphics->state.clip, inverse, *region);
  return Ok;
}

GpStatus GdipGetClipBoundsI(GpGraphics* graphics, GpRect* bounds) {
  if (graphics == nullptr || bounds == nullptr) return InvalidParameter;
  if (graphics->state.clip == nullptr) {
    *bounds = {infinite_left, infinite_left, infinite_extent, infinite_extent};
    return Ok;
  }
  const pixman_box32_t* e = pixman_region32_extents(const_cast<pixman_region32_t*>(&graphics->state.clip->pixels));
  cairo_matrix_t inverse = graphics->state.world;
  if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return InvalidParameter;
  double xs[4] = {static_cast<double>(e->x1), static_cast<double>(e->x2), static_cast<double>(e->x1), static_cast<double>(e->x2)};
  double ys[4] = {static_cast<double>(e->y1), static_cast<double>(e->y1), static_cast<double>(e->y2), static_cast<double>(e->y2)};
  for (int i = 0; i < 4; ++i) cairo_matrix_transform_point(&inverse, &xs[i], &ys[i]);
  const double l = *std::min_element(xs, xs + 4), r = *std::max_element(xs, xs + 4);
  const double t = *std::min_element(ys, ys + 4), b = *std::max_element(ys, ys + 4);
  *bounds = {static_cast<INT>(std::floor(l)), static_cast<INT>(std::floor(t)), static_cast<INT>(std::ceil(r) - std::floor(l)),
             static_cast<INT>(std::ceil(b) - std::floor(t))};
  return Ok;
}

// ---- fills ----------------------------------------------------------------------------------------

GpStatus GdipFillRectangle(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width, REAL height) {
  return fill(graphics, brush, rectangle_path(x, y, width, height));
}
GpStatus GdipFillRectangleI(GpGraphics* graphics, GpBrush* brush, INT x, INT y, INT width, INT height) {
  return GdipFillRectangle(graphics, brush, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width), static_cast<REAL>(height));
}
GpStatus GdipFillEllipse(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width, REAL height) {
  return fill(graphics, brush, ellipse_path(x, y, width, height));
}
GpStatus GdipFillEllipseI(GpGraphics* graphics, GpBrush* brush, INT x, INT y, INT width, INT height) {
  return GdipFillEllipse(graphics, brush, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width), static_cast<REAL>(height));
}
GpStatus GdipFillPolygon(GpGraphics* graphics, GpBrush* brush, const GpPointF* points, INT count, GpFillMode mode) {
  if (points == nullptr || count < 3) return InvalidParameter;
  return fill(graphics, brush, polygon_path(points, count, mode, true));
}
GpStatus GdipFillPolygonI(GpGraphics* graphics, GpBrush* brush, const GpPoint* points, INT count, GpFillMode mode) {
  if (points == nullptr || count < 3) return InvalidParameter;
  return fill(graphics, brush, polygon_path(points, count, mode, true));
}
GpStatus GdipFillPath(GpGraphics* graphics, GpBrush* brush, GpPath* path) {
  if (path == nullptr) return InvalidParameter;
  return fill(graphics, brush, *path);
}
GpStatus GdipFillRegion(GpGraphics* graphics, GpBrush* brush, GpRegion* region) {
  if (graphics == nullptr || brush == nullptr || region == nullptr) return InvalidParameter;
  GpPath path;
  path.fill_mode = FillModeWinding;
  if (region->infinite) {
    GdipAddPathRectangle(&path, infinite_left, infinite_left, infinite_extent, infinite_extent);
  } else {
    int count = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(&region->pixels, &count);
    for (int i = 0; i < count; ++i)
      GdipAddPathRectangle(&path, static_cast<REAL>(boxes[i].x1), static_cast<REAL>(boxes[i].y1),
                           static_cast<REAL>(boxes[i].x2 - boxes[i].x1), static_cast<REAL>(boxes[i].y2 - boxes[i].y1));
  }
  return fill(graphics, brush, path);
}

// ---- strokes ------------------------------------------------------------------------------------

GpStatus GdipDrawLine(GpGraphics* graphics, GpPen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
  GpPath path;
  GdipAddPathLine(&path, x1, y1, x2, y2);
  return stroke(graphics, pen, path);
}
GpStatus GdipDrawLineI(GpGraphics* graphics, GpPen* pen, INT x1, INT y1, INT x2, INT y2) {
  return GdipDrawLine(graphics, pen, static_cast<REAL>(x1), static_cast<REAL>(y1), static_cast<REAL>(x2), static_cast<REAL>(y2));
}
GpStatus GdipDrawLinesI(GpGraphics* graphics, GpPen* pen, const GpPoint* points, INT count) {
  if (points == nullptr || count < 2) return InvalidParameter;
  return stroke(graphics, pen, polygon_path(points, count, FillModeAlternate, false));
}
GpStatus GdipDrawRectangle(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height) {
  return stroke(graphics, pen, rectangle_path(x, y, width, height));
}
GpStatus GdipDrawRectangleI(GpGraphics* graphics, GpPen* pen, INT x, INT y, INT width, INT height) {
  return GdipDrawRectangle(graphics, pen, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width), static_cast<REAL>(height));
}
GpStatus GdipDrawEllipse(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height) {
  return stroke(graphics, pen, ellipse_path(x, y, width, height));
}
GpStatus GdipDrawEllipseI(GpGraphics* graphics, GpPen* pen, INT x, INT y, INT width, INT height) {
  return GdipDrawEllipse(graphics, pen, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width), static_cast<REAL>(height));
}
GpStatus GdipDrawArc(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height, REAL start, REAL sweep) {
  if (width <= 0 || height <= 0) return InvalidParameter;
  GpPath path;
  gp::add_arc(path, x, y, width, height, start, sweep);
  return stroke(graphics, pen, path);
}
GpStatus GdipDrawArcI(GpGraphics* graphics, GpPen* pen, INT x, INT y, INT width, INT height, REAL start, REAL sweep) {
  return GdipDrawArc(graphics, pen, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width), static_cast<REAL>(height), start, sweep);
}
GpStatus GdipDrawPolygon(GpGraphics* graphics, GpPen* pen, const GpPointF* points, INT count) {
  if (points == nullptr || count < 2) return InvalidParameter;
  return stroke(graphics, pen, polygon_path(points, count, FillModeAlternate, true));
}
GpStatus GdipDrawPolygonI(GpGraphics* graphics, GpPen* pen, const GpPoint* points, INT count) {
  if (points == nullptr || count < 2) return InvalidParameter;
  return stroke(graphics, pen, polygon_path(points, count, FillModeAlternate, true));
}
GpStatus GdipDrawPath(GpGraphics* graphics, GpPen* pen, GpPath* path) {
  if (path == nullptr) return InvalidParameter;
  return stroke(graphics, pen, *path);
}

// ---- images -------------------------------------------------------------------------------------

GpStatus GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width, INT height) {
  if (image == nullptr) return InvalidParameter;
  return draw_image(graphics, image, x, y, width, height, 0, 0, image->width, image->height, 1.0);
}
GpStatus GdipDrawImageRect(GpGraphics* graphics, GpImage* image, REAL x, REAL y, REAL width, REAL height) {
  if (image == nullptr) return InvalidParameter;
  return draw_image(graphics, image, x, y, width, height, 0, 0, image->width, image->height, 1.0);
}
GpStatus GdipDrawImagePointRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT x_source, INT y_source,
                                 INT width, INT height, GpUnit unit) {
  if (unit != UnitPixel) return NotImplemented;
  return draw_image(graphics, image, x, y, width, height, x_source, y_source, width, height, 1.0);
}
GpStatus GdipDrawImageRectRect(GpGraphics* graphics, GpImage* image, REAL x, REAL y, REAL width, REAL height,
                               REAL x_source, REAL y_source, REAL width_source, REAL height_source, GpUnit unit,
                               const GpImageAttributes* attributes, DrawImageAbort, void*) {
  if (unit != UnitPixel) return NotImplemented;
  double alpha = 1.0;
  if (attributes != nullptr && attributes->has_matrix) {
    // Only the alpha scale of a colour matrix has a counterpart here.
    const ColorMatrix& m = attributes->matrix;
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 5; ++c)
        if (!(r == 3 && c == 3) && m.m[r][c] != (r == c ? 1.0f : 0.0f)) return NotImplemented;
    alpha = m.m[3][3];
  }
  return draw_image(graphics, image, x, y, width, height, x_source, y_source, width_source, height_source, alpha);
}
GpStatus GdipDrawImageRectRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width, INT height, INT x_source,
                                INT y_source, INT width_source, INT height_source, GpUnit unit,
                                const GpImageAttributes* attributes, DrawImageAbort callback, void* data) {
  return GdipDrawImageRectRect(graphics, image, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                               static_cast<REAL>(height), static_cast<REAL>(x_source), static_cast<REAL>(y_source),
                               static_cast<REAL>(width_source), static_cast<REAL>(height_source), unit, attributes,
                               callback, data);
}
GpStatus GdipDrawImagePointsI(GpGraphics* graphics, GpImage* image, const GpPoint* points, INT count) {
  if (graphics == nullptr || image == nullptr || points == nullptr || count != 3) return InvalidParameter;
  cairo_t* cr = graphics->cr;
  gp::prepare(graphics, false);
  const double w = image->width, h = image->height;
  cairo_matrix_t m;
  cairo_matrix_init(&m, (points[1].X - points[0].X) / w, (points[1].Y - points[0].Y) / w, (points[2].X - points[0].X) / h,
                    (points[2].Y - points[0].Y) / h, points[0].X, points[0].Y);
  // A flat parallelogram covers no pixel; its matrix would put the graphics' context in cairo's
  // lasting error state, so nothing is drawn.
  cairo_matrix_t inverse = m;
  if (w <= 0 || h <= 0 || cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return Ok;
  cairo_transform(cr, &m);
  cairo_surface_flush(image->surface);
  cairo_set_source_surface(cr, image->surface, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), filter_for(graphics->state.interpolation));
  cairo_new_path(cr);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  return cairo_result(cr);
}
