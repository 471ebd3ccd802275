// draw2d_gdiplus::graphics: lines, arcs, shapes, the path bracket and path objects, text
// output and measurement, and printing.
#include <algorithm>
#include <cmath>
#include <vector>

#include "draw2d/brush.h"
#include "draw2d/font.h"
#include "draw2d/pen.h"
#include "draw2d_gdiplus/graphics.h"
#include "draw2d_gdiplus/path.h"
#include "draw2d_gdiplus/pen.h"
#include "multithreading/mutex.h"
#include "multithreading/single_lock.h"
#include "object_model/exception/exception.h"
#include "text/unicode/wstring.h"

namespace draw2d_gdiplus {

namespace {
constexpr double pi = 3.141592653589793;

struct string_format {
  explicit string_format(int flags) {
    GpStringFormat* generic = nullptr;
    GdipStringFormatGetGenericTypographic(&generic);
    GdipCloneStringFormat(generic, &format);
    GdipDeleteStringFormat(generic);
    int existing = 0;
    GdipGetStringFormatFlags(format, &existing);
    GdipSetStringFormatFlags(format, existing | flags);
  }
  ~string_format() { GdipDeleteStringFormat(format); }
  GpStringFormat* format = nullptr;
};

// The bounds of each measurable range of the whole text, measured with the flags text extents use;
// false when GDI+ measures nothing.
bool measure_ranges(GpGraphics* g, GpFont* font, const wstring& wide, const std::vector<CharacterRange>& ranges,
                    std::vector<GpRectF>& bounds) {
  bounds.clear();
  if (ranges.empty()) return false;
  string_format format(StringFormatFlagsLineLimit | StringFormatFlagsNoClip | StringFormatFlagsMeasureTrailingSpaces);
  if (GdipSetStringFormatMeasurableCharacterRanges(format.format, static_cast<INT>(ranges.size()), ranges.data()) != Ok) return false;
  std::vector<GpRegion*> regions(ranges.size(), nullptr);
  for (auto& r : regions) GdipCreateRegion(&r);
  const GpRectF layout{0, 0, 0, 0};
  bool measured = GdipMeasureCharacterRanges(g, wide.c_str(), static_cast<INT>(wide.get_length()), font, &layout, format.format,
                                             static_cast<INT>(regions.size()), regions.data()) == Ok;
  for (GpRegion* r : regions) {
    GpRectF b{};
    if (measured && GdipGetRegionBounds(r, g, &b) != Ok) measured = false;
    bounds.push_back(b);
    GdipDeleteRegion(r);
  }
  return measured;
}

// The UTF-16 length of the first `bytes` bytes of UTF-8 text (a lead byte starts a character;
// four-byte sequences take two units).
INT utf16_units(const char* text, std::size_t bytes) {
  INT units = 0;
  for (std::size_t i = 0; i < bytes; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

// GDI's counter-clockwise arc from the start ray to the end ray, in the device's clockwise degrees.
double gdi_sweep(double start, double end) {
  const double span = std::fmod(std::fmod(start - end, 360.0) + 360.0, 360.0);
  return span == 0 ? -360.0 : -span;
}
}  // namespace

GpPen* graphics::resolve_pen() {
  if (m_pen.is_null()) {
    m_pen.alloc(this);
    if (m_pen.is_null()) return nullptr;
  }
  return static_cast<GpPen*>(m_pen->get_os_data());
}

GpBrush* graphics::resolve_brush() {
  if (m_brush.is_null()) {
    m_brush.alloc(this);
    if (m_brush.is_null()) return nullptr;
  }
  return static_cast<GpBrush*>(m_brush->get_os_data());
}

GpFont* graphics::resolve_font() {
  if (m_font.is_null()) {
    m_font.alloc(this);
    if (m_font.is_null()) return nullptr;
  }
  return static_cast<GpFont*>(m_font->get_os_data());
}

// ---- lines ----

bool graphics::draw_line(float x1, float y1, float x2, float y2, draw2d::pen* pen) {
  if (m_gdiplus == nullptr || pen == nullptr) return false;
  defer_create_mutex();
  single_lock hold(get_mutex());
  auto* native = static_cast<GpPen*>(pen->get_os_data());
  GdipSetPenMode(native, PenAlignmentCenter);
  m_last_status = GdipDrawLine(m_gdiplus, native, x1, y1, x2, y2);
  m_current_position = pointd(x2, y2);
  return true;
}

bool graphics::draw_line(int32 x1, int32 y1, int32 x2, int32 y2, draw2d::pen* pen) {
  if (m_gdiplus == nullptr || pen == nullptr) return false;
  defer_create_mutex();
  single_lock hold(get_mutex());
  auto* native = static_cast<GpPen*>(pen->get_os_data());
  GdipSetPenMode(native, PenAlignmentCenter);
  m_last_status = GdipDrawLineI(m_gdiplus, native, x1, y1, x2, y2);
  m_current_position = pointd(x2, y2);
  return true;
}

bool graphics::draw_rect(const rect& r, draw2d::pen* pen) {
  if (m_gdiplus == nullptr || pen == nullptr) return false;
  m_last_status = GdipDrawRectangleI(m_gdiplus, static_cast<GpPen*>(pen->get_os_data()), r.left, r.top, r.width(), r.height());
  return m_last_status == Ok;
}

point graphics::get_current_position() {
  POINT p{0, 0};
  GetCurrentPositionEx(m_hdc, &p);
  return point(p.x, p.y);
}

bool graphics::line_to(double x, double y) {
  if (m_gdiplus == nullptr) return false;
  defer_create_mutex();
  single_lock hold(get_mutex());
  GpPen* native = resolve_pen();
  if (auto* p = m_pen.cast<draw2d_gdiplus::pen>(); p != nullptr && p->m_alignment_marker != 0) {
    GdipSetPenMode(native, PenAlignmentCenter);
    p->m_alignment_marker = 0;
  }
  m_last_status = GdipDrawLine(m_gdiplus, native, static_cast<REAL>(m_current_position.x), static_cast<REAL>(m_current_position.y),
                               static_cast<REAL>(x), static_cast<REAL>(y));
  m_current_position = pointd(x, y);
  return true;
}

bool graphics::line_to(int32 x, int32 y) {
  if (m_gdiplus == nullptr) return false;
  defer_create_mutex();
  single_lock hold(get_mutex());
  GpPen* native = resolve_pen();
  if (auto* p = m_pen.cast<draw2d_gdiplus::pen>(); p != nullptr && p->m_alignment_marker != 0) {
    GdipSetPenMode(native, PenAlignmentCenter);
    p->m_alignment_marker = 0;
  }
  m_last_status = GdipDrawLineI(m_gdiplus, native, static_cast<INT>(m_current_position.x), static_cast<INT>(m_current_position.y), x, y);
  m_current_position = pointd(x, y);
  return true;
}

bool graphics::draw_arc(double x, double y, double w, double h, double start, double sweep) {
  if (m_gdiplus == nullptr) return false;
  m_last_status = GdipDrawArc(m_gdiplus, resolve_pen(), static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(w),
                              static_cast<REAL>(h), static_cast<REAL>(start), static_cast<REAL>(sweep));
  return m_last_status == Ok;
}

bool graphics::draw_arc(int32 x, int32 y, int32 w, int32 h, double start, double sweep) {
  if (m_gdiplus == nullptr) return false;
  m_last_status = GdipDrawArcI(m_gdiplus, resolve_pen(), x, y, w, h, static_cast<REAL>(start), static_cast<REAL>(sweep));
  return m_last_status == Ok;
}

bool graphics::arc(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4) {
  const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
  const double start = std::atan2(y3 - cy, x3 - cx) * 180 / pi, end = std::atan2(y4 - cy, x4 - cx) * 180 / pi;
  return draw_arc(x1, y1, x2 - x1, y2 - y1, start, gdi_sweep(start, end));
}

bool graphics::arc(int32 x1, int32 y1, int32 x2, int32 y2, int32 x3, int32 y3, int32 x4, int32 y4) {
  const double cx = (x1 + x2) / 2.0, cy = (y1 + y2) / 2.0;
  const double start = std::atan2(y3 - cy, x3 - cx) * 180 / pi, end = std::atan2(y4 - cy, x4 - cx) * 180 / pi;
  return draw_arc(x1, y1, x2 - x1, y2 - y1, start, gdi_sweep(start, end));
}

bool graphics::polyline(const point* points, int32 count) {
  if (count <= 0) return true;
  if (m_gdiplus == nullptr || points == nullptr) return false;
  try {
    std::vector<GpPoint> native;
    for (int32 i = 0; i < count; ++i) native.push_back({points[i].x, points[i].y});
    m_last_status = GdipDrawLinesI(m_gdiplus, resolve_pen(), native.data(), count);
    return m_last_status == Ok;
  } catch (...) {
    return false;
  }
}

bool graphics::poly_bezier(const point* points, int32 count) {
  if (m_gdiplus == nullptr || points == nullptr || count < 4 || (count - 1) % 3 != 0) return false;
  GpPath* p = nullptr;
  GdipCreatePath(FillModeAlternate, &p);
  for (int32 i = 0; i + 3 < count; i += 3)
    GdipAddPathBezier(p, static_cast<REAL>(points[i].x), static_cast<REAL>(points[i].y), static_cast<REAL>(points[i + 1].x),
                      static_cast<REAL>(points[i + 1].y), static_cast<REAL>(points[i + 2].x), static_cast<REAL>(points[i + 2].y),
                      static_cast<REAL>(points[i + 3].x), static_cast<REAL>(points[i + 3].y));
  m_last_status = GdipDrawPath(m_gdiplus, resolve_pen(), p);
  GdipDeletePath(p);
  return m_last_status == Ok;
}

// ---- shapes ----

void graphics::fill_rect(const rect& r, draw2d::brush* brush) {
  if (m_gdiplus == nullptr || brush == nullptr) return;
  set_smooth_mode(smooth_mode_none);
  m_last_status = GdipFillRectangleI(m_gdiplus, static_cast<GpBrush*>(brush->get_os_data()), r.left, r.top, r.width(), r.height());
}

bool graphics::draw_ellipse(const rectd& r) {
  if (m_gdiplus == nullptr) return false;
  set_smooth_mode(smooth_mode_high);
  m_last_status = GdipDrawEllipse(m_gdiplus, resolve_pen(), static_cast<REAL>(r.left), static_cast<REAL>(r.top),
                                  static_cast<REAL>(r.width()), static_cast<REAL>(r.height()));
  return m_last_status == Ok;
}

bool graphics::draw_ellipse(const rect& r) {
  if (m_gdiplus == nullptr) return false;
  set_smooth_mode(smooth_mode_high);
  m_last_status = GdipDrawEllipseI(m_gdiplus, resolve_pen(), r.left, r.top, r.width(), r.height());
  return m_last_status == Ok;
}

bool graphics::fill_ellipse(const rectd& r) {
  if (m_gdiplus == nullptr) return false;
  set_smooth_mode(smooth_mode_high);
  m_last_status = GdipFillEllipse(m_gdiplus, resolve_brush(), static_cast<REAL>(r.left), static_cast<REAL>(r.top),
                                  static_cast<REAL>(r.width()), static_cast<REAL>(r.height()));
  return m_last_status == Ok;
}

bool graphics::fill_ellipse(const rect& r) {
  if (m_gdiplus == nullptr) return false;
  set_smooth_mode(smooth_mode_high);
  m_last_status = GdipFillEllipseI(m_gdiplus, resolve_brush(), r.left, r.top, r.width(), r.height());
  return m_last_status == Ok;
}

namespace {
template <class P>
std::vector<GpPoint> to_native_i(const P* points, int32 count) {
  std::vector<GpPoint> out;
  for (int32 i = 0; i < count; ++i) out.push_back({static_cast<INT>(points[i].x), static_cast<INT>(points[i].y)});
  return out;
}
template <class P>
std::vector<GpPointF> to_native_f(const P* points, int32 count) {
  std::vector<GpPointF> out;
  for (int32 i = 0; i < count; ++i) out.push_back({static_cast<REAL>(points[i].x), static_cast<REAL>(points[i].y)});
  return out;
}
}  // namespace

bool graphics::fill_polygon(const point* points, int32 count) {
  if (count <= 0) return true;
  if (m_gdiplus == nullptr || points == nullptr) return false;
  const auto native = to_native_i(points, count);
  GdipSetInterpolationMode(m_gdiplus, InterpolationModeHighQualityBicubic);
  m_last_status = GdipFillPolygonI(m_gdiplus, resolve_brush(), native.data(), count, FillModeWinding);
  return m_last_status == Ok;
}

bool graphics::fill_polygon(const pointd* points, int32 count) {
  if (count <= 0) return true;
  if (m_gdiplus == nullptr || points == nullptr) return false;
  set_smooth_mode(smooth_mode_high);
  const auto native = to_native_f(points, count);
  GdipSetInterpolationMode(m_gdiplus, InterpolationModeHighQualityBicubic);
  m_last_status = GdipFillPolygon(m_gdiplus, resolve_brush(), native.data(), count, FillModeWinding);
  return m_last_status == Ok;
}

bool graphics::draw_polygon(const pointd* points, int32 count) {
  if (count <= 0) return true;
  if (m_gdiplus == nullptr || points == nullptr) return false;
  const auto native = to_native_f(points, count);
  GdipSetInterpolationMode(m_gdiplus, InterpolationModeHighQualityBicubic);
  m_last_status = GdipDrawPolygon(m_gdiplus, resolve_pen(), native.data(), count);
  return m_last_status == Ok;
}

bool graphics::draw_polygon(const point* points, int32 count) {
  if (count <= 0) return true;
  if (m_gdiplus == nullptr || points == nullptr) return false;
  set_smooth_mode(smooth_mode_high);
  const auto native = to_native_i(points, count);
  GdipSetInterpolationMode(m_gdiplus, InterpolationModeHighQualityBicubic);
  m_last_status = GdipDrawPolygonI(m_gdiplus, resolve_pen(), native.data(), count);
  return m_last_status == Ok;
}

bool graphics::polygon(const pointd* points, int32 count) {
  if (count <= 0) return true;
  if (m_gdiplus == nullptr || points == nullptr) return false;
  set_smooth_mode(m_alpha_mode != alpha_mode_set ? smooth_mode_high : smooth_mode_none);
  const auto native = to_native_f(points, count);
  GdipSetInterpolationMode(m_gdiplus, InterpolationModeHighQualityBicubic);
  const bool filled = GdipFillPolygon(m_gdiplus, resolve_brush(), native.data(), count, FillModeWinding) == Ok;
  const bool drawn = GdipDrawPolygon(m_gdiplus, resolve_pen(), native.data(), count) == Ok;
  return filled && drawn;
}

bool graphics::polygon(const point* points, int32 count) {
  if (count <= 0) return true;
  if (m_gdiplus == nullptr || points == nullptr) return false;
  set_smooth_mode(smooth_mode_high);
  const auto native = to_native_i(points, count);
  GdipSetInterpolationMode(m_gdiplus, InterpolationModeHighQualityBicubic);
  const bool filled = GdipFillPolygonI(m_gdiplus, resolve_brush(), native.data(), count, FillModeWinding) == Ok;
  const bool drawn = GdipDrawPolygonI(m_gdiplus, resolve_pen(), native.data(), count) == Ok;
  return filled && drawn;
}

bool graphics::rectangle(int32 x1, int32 y1, int32 x2, int32 y2) {
  if (m_gdiplus == nullptr) return false;
  const bool filled = GdipFillRectangle(m_gdiplus, resolve_brush(), static_cast<REAL>(x1), static_cast<REAL>(y1),
                                        static_cast<REAL>(x2 - x1), static_cast<REAL>(y2 - y1)) == Ok;
  const bool drawn = GdipDrawRectangle(m_gdiplus, resolve_pen(), static_cast<REAL>(x1), static_cast<REAL>(y1),
                                       static_cast<REAL>(x2 - x1), static_cast<REAL>(y2 - y1)) == Ok;
  return filled && drawn;
}

bool graphics::draw_rectangle(int32 x1, int32 y1, int32 x2, int32 y2) {
  if (m_gdiplus == nullptr) return false;
  m_last_status = GdipDrawRectangle(m_gdiplus, resolve_pen(), static_cast<REAL>(x1), static_cast<REAL>(y1),
                                    static_cast<REAL>(x2 - x1), static_cast<REAL>(y2 - y1));
  return m_last_status == Ok;
}

bool graphics::fill_rectangle(int32 x1, int32 y1, int32 x2, int32 y2) {
  if (m_gdiplus == nullptr) return false;
  m_last_status = GdipFillRectangle(m_gdiplus, resolve_brush(), static_cast<REAL>(x1), static_cast<REAL>(y1),
                                    static_cast<REAL>(x2 - x1), static_cast<REAL>(y2 - y1));
  return m_last_status == Ok;
}

// ---- paths ----

bool graphics::abort_path() {
  if (m_open_path != nullptr) GdipDeletePath(m_open_path);
  m_open_path = nullptr;
  return true;
}

bool graphics::begin_path() {
  abort_path();
  return GdipCreatePath(FillModeAlternate, &m_open_path) == Ok;
}

bool graphics::close_figure() { return m_open_path != nullptr && GdipClosePathFigure(m_open_path) == Ok; }

bool graphics::end_path() {
  if (m_open_path == nullptr) return false;
  if (m_closed_path != nullptr) GdipDeletePath(m_closed_path);
  m_closed_path = m_open_path;
  m_open_path = nullptr;
  return true;
}

bool graphics::fill_path() {
  if (m_gdiplus == nullptr || m_open_path == nullptr) return false;
  return (m_last_status = GdipFillPath(m_gdiplus, resolve_brush(), m_open_path)) == Ok;
}

bool graphics::flatten_path() { return m_open_path != nullptr && GdipFlattenPath(m_open_path, nullptr, 0.25f) == Ok; }

bool graphics::stroke_and_fill_path() {
  if (m_gdiplus == nullptr || m_closed_path == nullptr) return false;
  const bool filled = GdipFillPath(m_gdiplus, resolve_brush(), m_closed_path) == Ok;
  const bool drawn = GdipDrawPath(m_gdiplus, resolve_pen(), m_closed_path) == Ok;
  return filled && drawn;
}

bool graphics::stroke_path() {
  if (m_gdiplus == nullptr || m_closed_path == nullptr) return false;
  return (m_last_status = GdipDrawPath(m_gdiplus, resolve_pen(), m_closed_path)) == Ok;
}

bool graphics::widen_path() {
  if (m_open_path == nullptr) return false;
  return (m_last_status = GdipWidenPath(m_open_path, resolve_pen(), nullptr, 0.25f)) == Ok;
}

namespace {
GpPath* native_path(draw2d::path* p, draw2d::graphics* g) {
  auto* own = dynamic_cast<draw2d_gdiplus::path*>(p);
  return own != nullptr ? own->get_os_path(g) : nullptr;
}
}  // namespace

bool graphics::draw_path(draw2d::path* p) {
  if (m_gdiplus == nullptr) return false;
  GdipSetSmoothingMode(m_gdiplus, SmoothingModeHighQuality);
  GdipSetInterpolationMode(m_gdiplus, InterpolationModeHighQualityBicubic);
  return (m_last_status = GdipDrawPath(m_gdiplus, resolve_pen(), native_path(p, this))) == Ok;
}

bool graphics::draw_path(draw2d::path* p, draw2d::pen* pen) {
  if (m_gdiplus == nullptr || pen == nullptr) return false;
  return (m_last_status = GdipDrawPath(m_gdiplus, static_cast<GpPen*>(pen->get_os_data()), native_path(p, this))) == Ok;
}

bool graphics::fill_path(draw2d::path* p) {
  if (m_gdiplus == nullptr) return false;
  return (m_last_status = GdipFillPath(m_gdiplus, resolve_brush(), native_path(p, this))) == Ok;
}

bool graphics::fill_path(draw2d::path* p, draw2d::brush* brush) {
  if (m_gdiplus == nullptr || brush == nullptr) return false;
  return (m_last_status = GdipFillPath(m_gdiplus, static_cast<GpBrush*>(brush->get_os_data()), native_path(p, this))) == Ok;
}

// ---- text ----

bool graphics::text_out_raw(double x, double y, const char* text, int32 count) {
  if (m_font.is_null() || text == nullptr) return false;
  const wstring wide(text, count);
  if (m_gdiplus == nullptr) return false;
  const int32 state = save_dc();
  set_alpha_mode(alpha_mode_blend);
  set_text_rendering(static_cast<e_text_rendering>(m_font->m_text_rendering_hint));
  string_format format(StringFormatFlagsLineLimit | StringFormatFlagsNoClip);
  GdipSetStringFormatLineAlign(format.format, StringAlignmentNear);
  auto* font = resolve_font();
  auto* brush = resolve_brush();
  bool drawn = false;
  const double s = m_font->m_width_scale;
  if (m_open_path != nullptr) {
    // Inside a path bracket the glyph outlines join the open path.
    GpFontFamily* family = nullptr;
    GdipGetFamily(font, &family);
    int style = 0;
    GdipGetFontStyle(font, &style);
    const double em = get_dpi() * m_font->m_size / 72.0;
    const double size = m_font->m_unit == draw2d::font::unit_point ? em : m_font->m_size;
    GpPath* glyphs = nullptr;
    GdipCreatePath(FillModeWinding, &glyphs);
    const GpRectF origin{0, 0, 0, 0};
    GdipAddPathString(glyphs, wide.c_str(), static_cast<INT>(wide.get_length()), family, style, static_cast<REAL>(size), &origin, format.format);
    GpMatrix* m = nullptr;
    GdipCreateMatrix2(static_cast<REAL>(s), 0, 0, 1, static_cast<REAL>(x), static_cast<REAL>(y), &m);
    GdipTransformPath(glyphs, m);
    GdipDeleteMatrix(m);
    drawn = GdipAddPathPath(m_open_path, glyphs, FALSE) == Ok;
    GdipDeletePath(glyphs);
    GdipDeleteFontFamily(family);
  } else if (s != 1.0) {
    GraphicsState saved = 0;
    GdipSaveGraphics(m_gdiplus, &saved);
    GpMatrix* m = nullptr;
    GdipCreateMatrix(&m);
    GdipGetWorldTransform(m_gdiplus, m);
    GdipTranslateMatrix(m, static_cast<REAL>(x), static_cast<REAL>(y), MatrixOrderPrepend);
    GdipScaleMatrix(m, static_cast<REAL>(s), 1, MatrixOrderPrepend);
    GdipSetWorldTransform(m_gdiplus, m);
    const GpRectF origin{0, 0, 0, 0};
    drawn = GdipDrawString(m_gdiplus, wide.c_str(), static_cast<INT>(wide.get_length()), font, &origin, format.format, brush) == Ok;
    GdipDeleteMatrix(m);
    GdipRestoreGraphics(m_gdiplus, saved);
  } else {
    const GpRectF origin{static_cast<REAL>(x), static_cast<REAL>(y), 0, 0};
    drawn = GdipDrawString(m_gdiplus, wide.c_str(), static_cast<INT>(wide.get_length()), font, &origin, format.format, brush) == Ok;
  }
  restore_dc(state);
  return drawn;
}

int32 graphics::draw_text(const string& text, const rectd& box, int32 format_flags) {
  if (m_gdiplus == nullptr) return 0;
  try {
    if (m_alpha_mode != alpha_mode_blend) set_alpha_mode(alpha_mode_blend);
    if (m_font.is_set() && m_text_rendering != m_font->m_text_rendering_hint)
      set_text_rendering(static_cast<e_text_rendering>(m_font->m_text_rendering_hint));
    string_format format(StringFormatFlagsLineLimit | StringFormatFlagsNoClip | StringFormatFlagsMeasureTrailingSpaces);
    GdipSetStringFormatAlign(format.format, (format_flags & format_right) != 0    ? StringAlignmentFar
                                            : (format_flags & format_center) != 0 ? StringAlignmentCenter
                                                                                  : StringAlignmentNear);
    GdipSetStringFormatLineAlign(format.format, (format_flags & format_bottom) != 0    ? StringAlignmentFar
                                                : (format_flags & format_vcenter) != 0 ? StringAlignmentCenter
                                                                                       : StringAlignmentNear);
    const wstring wide(text);
    const double s = m_font.is_set() ? m_font->m_width_scale : 1.0;
    GpStatus status;
    if (s != 1.0) {
      GraphicsState saved = 0;
      GdipSaveGraphics(m_gdiplus, &saved);
      GpMatrix* m = nullptr;
      GdipCreateMatrix(&m);
      GdipGetWorldTransform(m_gdiplus, m);
      GdipTranslateMatrix(m, static_cast<REAL>(box.left), static_cast<REAL>(box.top), MatrixOrderPrepend);
      GdipScaleMatrix(m, static_cast<REAL>(s), 1, MatrixOrderPrepend);
      GdipSetWorldTransform(m_gdiplus, m);
      const GpRectF layout{0, 0, static_cast<REAL>((box.right - box.left) / s), static_cast<REAL>(box.bottom - box.top)};
      status = GdipDrawString(m_gdiplus, wide.c_str(), static_cast<INT>(wide.get_length()), resolve_font(), &layout, format.format, resolve_brush());
      GdipDeleteMatrix(m);
      GdipRestoreGraphics(m_gdiplus, saved);
    } else {
      const GpRectF layout{static_cast<REAL>(box.left), static_cast<REAL>(box.top), static_cast<REAL>(box.right - box.left),
                           static_cast<REAL>(box.bottom - box.top)};
      status = GdipDrawString(m_gdiplus, wide.c_str(), static_cast<INT>(wide.get_length()), resolve_font(), &layout, format.format, resolve_brush());
    }
    return status == Ok ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// The plain measure: no string format at all.
bool graphics::get_text_extent(sized& out, const string& text) {
  if (m_gdiplus == nullptr) return false;
  try {
    const wstring wide(text);
    const GpRectF layout{0, 0, 0, 0};
    GpRectF bounds{};
    if ((m_last_status = GdipMeasureString(m_gdiplus, wide.c_str(), static_cast<INT>(wide.get_length()), resolve_font(), &layout,
                                           nullptr, &bounds, nullptr, nullptr)) != Ok)
      return false;
    const double s = m_font.is_set() ? m_font->m_width_scale : 1.0;
    out = sized(bounds.Width * s, bounds.Height);
    return true;
  } catch (...) {
    return false;
  }
}

sized graphics::get_text_extent(const char* text, int32 count) {
  if (m_gdiplus == nullptr || text == nullptr) return sized(0, 0);
  try {
    const wstring wide(text, count < 0 ? static_cast<strsize>(std::char_traits<char>::length(text)) : count);
    string_format format(StringFormatFlagsLineLimit | StringFormatFlagsNoClip | StringFormatFlagsMeasureTrailingSpaces);
    const GpRectF layout{0, 0, 0, 0};
    GpRectF bounds{};
    if (GdipMeasureString(m_gdiplus, wide.c_str(), static_cast<INT>(wide.get_length()), resolve_font(), &layout, format.format,
                          &bounds, nullptr, nullptr) != Ok)
      return sized(0, 0);
    const double s = m_font.is_set() ? m_font->m_width_scale : 1.0;
    return sized(bounds.Width * s, bounds.Height);
  } catch (...) {
    return sized(0, 0);
  }
}

sized graphics::get_text_extent(const char* text, int32 count, int32 upto) {
  if (m_gdiplus == nullptr || m_font.is_null() || text == nullptr || count == 0) return sized(0, 0);
  const std::string whole(text, count < 0 ? std::char_traits<char>::length(text) : static_cast<std::size_t>(count));
  if (upto < 0 || static_cast<std::size_t>(upto) > whole.size()) return sized(0, 0);
  const wstring wide(whole.c_str(), static_cast<strsize>(whole.size()));
  const wstring prefix(whole.c_str(), upto);
  const double s = m_font->m_width_scale;
  if (prefix.get_length() == 0) {
    // Nothing before the position: no width, the line's height.
    const sized line = get_text_extent(whole.c_str(), static_cast<int32>(whole.size()));
    return sized(0, line.cy);
  }
  string_format format(StringFormatFlagsLineLimit | StringFormatFlagsNoClip | StringFormatFlagsMeasureTrailingSpaces);
  const CharacterRange range{0, static_cast<INT>(prefix.get_length())};
  GdipSetStringFormatMeasurableCharacterRanges(format.format, 1, &range);
  GpRegion* region = nullptr;
  GdipCreateRegion(&region);
  const GpRectF layout{0, 0, 0, 0};
  GpRectF bounds{};
  const bool measured = GdipMeasureCharacterRanges(m_gdiplus, wide.c_str(), static_cast<INT>(wide.get_length()), resolve_font(),
                                                   &layout, format.format, 1, &region) == Ok &&
                        GdipGetRegionBounds(region, m_gdiplus, &bounds) == Ok;
  GdipDeleteRegion(region);
  if (!measured) return get_text_extent(whole.c_str(), upto);
  return sized((bounds.X + bounds.Width) * s, bounds.Height);
}

bool graphics::get_text_offset(sized& out, const char* text, int32 count, int32 upto) {
  if (m_gdiplus == nullptr || m_font.is_null() || text == nullptr || count == 0) return false;
  const std::size_t length = count < 0 ? std::char_traits<char>::length(text) : static_cast<std::size_t>(count);
  if (upto < 0 || static_cast<std::size_t>(upto) > length) return false;
  try {
    const wstring wide(text, static_cast<strsize>(length));
    const INT start = utf16_units(text, static_cast<std::size_t>(upto));
    const double s = m_font->m_width_scale;
    std::vector<GpRectF> bounds;
    const std::vector<CharacterRange> range{{start, static_cast<INT>(wide.get_length()) - start}};
    if (range[0].Length > 0 && measure_ranges(m_gdiplus, resolve_font(), wide, range, bounds)) {
      out = sized(bounds[0].X * s, bounds[0].Height);
      return true;
    }
    // At the end of the text nothing is left to measure: the offset is the prefix's width.
    const sized prefix = get_text_extent(text, static_cast<int32>(length), upto);
    out = sized(prefix.cx, prefix.cy);
    return true;
  } catch (...) {
    return false;
  }
}

// The right edge of every character of the span, measured as the prefix ending with it, 32
// ranges to a string format (as many as GDI+ takes).
int32 graphics::get_character_positions(std::vector<::size>& positions, const string& text, int32 first, int32 count) {
  positions.clear();
  if (m_gdiplus == nullptr) return 0;
  const char* bytes = text.c_str();
  const int32 length = static_cast<int32>(text.get_length());
  if (count < 0) count = count + length - first + 1;
  if (first < 0 || first > length) return 0;
  const int32 end = std::min(length, first + std::max(count, 0));
  // Each character of the span by the UTF-16 unit just after it.
  std::vector<INT> ends;
  INT units = 0;
  for (int32 i = 0; i < end;) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const int32 size = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    units += c >= 0xF0 ? 2 : 1;
    if (i >= first) ends.push_back(units);
    i += size;
  }
  if (ends.empty()) return 0;
  try {
    const wstring wide(text);
    GpFont* font = resolve_font();
    const double s = m_font.is_set() ? m_font->m_width_scale : 1.0;
    std::vector<GpRectF> bounds;
    for (std::size_t batch = 0; batch < ends.size(); batch += 32) {
      std::vector<CharacterRange> ranges;
      for (std::size_t k = batch; k < ends.size() && k < batch + 32; ++k) ranges.push_back({0, ends[k]});
      if (!measure_ranges(m_gdiplus, font, wide, ranges, bounds)) break;
      for (const GpRectF& b : bounds) positions.emplace_back(static_cast<int32>(b.Width * s), static_cast<int32>(b.Height));
    }
  } catch (...) {
  }
  return static_cast<int32>(positions.size());
}

bool graphics::get_text_metrics(draw2d::text_metric& metrics) {
  if (m_gdiplus == nullptr || m_font.is_null()) return false;
  GpFont* font = resolve_font();
  GpFontFamily* family = nullptr;
  if (GdipGetFamily(font, &family) != Ok) return false;
  int style = 0;
  GdipGetFontStyle(font, &style);
  WORD em = 1, ascent = 0, descent = 0, spacing = 0;
  GdipGetEmHeight(family, style, &em);
  GdipGetCellAscent(family, style, &ascent);
  GdipGetCellDescent(family, style, &descent);
  GdipGetLineSpacing(family, style, &spacing);
  GdipDeleteFontFamily(family);
  REAL size = 0, height = 0;
  GdipGetFontSize(font, &size);
  const double dpi = get_dpi_y();
  GdipGetFontHeightGivenDPI(font, static_cast<REAL>(dpi), &height);
  // The size in pixels, as drawing uses it.
  const double pixels = m_font->m_unit == draw2d::font::unit_point ? size * dpi / 72.0 : size;
  metrics.tmHeight = static_cast<int32>(height);
  metrics.tmAscent = static_cast<int32>(ascent * pixels / em);
  metrics.tmDescent = static_cast<int32>(descent * pixels / em);
  metrics.tmInternalLeading = metrics.tmAscent + metrics.tmDescent - metrics.tmHeight;
  const double line = spacing * pixels / em;
  metrics.tmExternalLeading = static_cast<int32>((height > line ? height : line) - (metrics.tmAscent + metrics.tmDescent));
  static constexpr char sample[] = "123AWZwmc123AWZwmcpQ\xC3\xA7g";
  sized sample_extent(0, 0);
  get_text_extent(sample_extent, string(sample));
  metrics.tmAveCharWidth = static_cast<int32>(sample_extent.cx / 22);
  metrics.tmWeight = m_font->m_weight;
  return true;
}

int32 graphics::get_text_face(string& face) {
  if (m_font.is_null()) return 0;
  GpFont* font = resolve_font();
  char16_t name[64] = {};
  if (font == nullptr || GdipGetResolvedFamilyName(font, name, 64) != Ok) return 0;
  face = string();
  for (const char16_t* p = name; *p != 0; ++p) face += static_cast<char>(*p);
  return static_cast<int32>(face.get_length());
}

// ---- printing ----

int32 graphics::start_doc(const DOCINFOA& info) { return StartDocA(m_hdc, &info); }

int32 graphics::start_page() {
  if (StartPage(m_hdc) <= 0) return 0;
  if (m_gdiplus != nullptr) GdipDeleteGraphics(m_gdiplus);
  m_gdiplus = nullptr;
  if (GdipCreateFromHDC(m_hdc, &m_gdiplus) != Ok) m_gdiplus = nullptr;
  if (m_gdiplus != nullptr) {
    GdipSetPageUnit(m_gdiplus, UnitPixel);
    set_text_rendering(text_rendering_anti_alias);
    set_smooth_mode(smooth_mode_high);
  }
  return 1;
}

int32 graphics::end_page() {
  if (m_gdiplus != nullptr) GdipDeleteGraphics(m_gdiplus);
  m_gdiplus = nullptr;
  return EndPage(m_hdc);
}

int32 graphics::abort_doc() { return AbortDoc(m_hdc); }
int32 graphics::end_doc() { return EndDoc(m_hdc); }
bool graphics::play_metafile(HMETAFILE metafile) {
  if (GetDeviceCaps(m_hdc, TECHNOLOGY) == DT_METAFILE) return PlayMetaFile(m_hdc, metafile) != FALSE;
  return EnumMetaFile(m_hdc, metafile, &graphics::metafile_record_proc, reinterpret_cast<LPARAM>(this)) != FALSE;
}

// GDI walks the records with this; nothing may unwind through GDI, so a record this device
// cannot play is skipped and the walk goes on.
int graphics::metafile_record_proc(HDC, HANDLETABLE* table, METARECORD* record, int objects, LPARAM data) {
  try {
    reinterpret_cast<graphics*>(data)->play_metafile_record(table, record, objects);
  } catch (...) {
  }
  return 1;
}

void graphics::play_metafile_record(HANDLETABLE* table, const METARECORD* record, int objects) {
  if (record == nullptr) return;
  const WORD* p = record->rdParm;
  auto value = [p](int i) { return static_cast<int32>(static_cast<int16_t>(p[i])); };
  auto colour = [p] { return static_cast<uint32>(p[0]) | static_cast<uint32>(p[1]) << 16; };
  auto solid = [this](uint32 color) {
    smart_pointer<draw2d::brush> b;
    b.alloc(this);
    if (b.is_null()) return;
    b->create_solid(color);
    select_brush(b);
  };
  switch (record->rdFunction) {
    case 0x001E: save_dc(); break;
    case 0x0103: set_map_mode(value(0)); break;
    case 0x0127: restore_dc(value(0)); break;
    case 0x012D: {
      // Fonts, and objects whose kind GDI cannot tell, have no framework font to stand for them.
      HGDIOBJ object = table != nullptr && p[0] < static_cast<WORD>(objects) ? table->objectHandle[p[0]] : nullptr;
      const DWORD type = GetObjectType(object);
      if (type == 0 || type == OBJ_FONT) throw not_implemented(get_app());
      PlayMetaFileRecord(m_hdc, table, record, static_cast<UINT>(objects));
      break;
    }
    case 0x0201:
    case 0x0209: solid(colour()); break;
    case 0x020B: set_window_org(value(1), value(0)); break;
    case 0x020C: set_window_ext(value(1), value(0)); break;
    case 0x020D: set_viewport_org(value(1), value(0)); break;
    case 0x020E: set_viewport_ext(value(1), value(0)); break;
    case 0x0211: offset_viewport_org(value(1), value(0)); break;
    case 0x0410: scale_viewport_ext(value(3), value(2), value(1), value(0)); break;
    case 0x0412: scale_window_ext(value(3), value(2), value(1), value(0)); break;
    default: PlayMetaFileRecord(m_hdc, table, record, static_cast<UINT>(objects)); break;
  }
}

}  // namespace draw2d_gdiplus
