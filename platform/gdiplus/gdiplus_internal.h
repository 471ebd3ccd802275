// The objects behind the GDI+ flat API: what graphics, images, pens, brushes, paths, regions
// and fonts hold on cairo, pango and pixman.
#pragma once

#include <cairo.h>
#include <pixman.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gdiplus/gdiplus.h"

struct GpMatrix {
  cairo_matrix_t m;
};

struct GpImage {
  virtual ~GpImage();
  cairo_surface_t* surface = nullptr;  // ARGB32, premultiplied
  int width = 0;
  int height = 0;
};
struct GpBitmap : GpImage {
  unsigned char* owned = nullptr;  // pixels made here; null over caller memory
};
struct GpMetafile : GpImage {};

// Point types as GDI+ keeps them.
constexpr unsigned char path_start = 0;
constexpr unsigned char path_line = 1;
constexpr unsigned char path_bezier = 3;
constexpr unsigned char path_close = 0x80;

struct GpPath {
  struct point {
    float x;
    float y;
    unsigned char type;
  };
  std::vector<point> points;
  GpFillMode fill_mode = FillModeAlternate;
  bool new_figure = true;
};

struct GpRegion {
  GpRegion();
  GpRegion(const GpRegion& other);
  GpRegion& operator=(const GpRegion&) = delete;
  ~GpRegion();
  bool infinite = true;
  pixman_region32_t pixels;
  // Regions made from a fractional rectangle (text measurement) keep its exact bounds.
  bool has_exact = false;
  GpRectF exact{};
};

enum class brush_kind { solid, linear, path_gradient, texture };

struct GpBrush {
  explicit GpBrush(brush_kind k) : kind(k) {}
  virtual ~GpBrush();
  brush_kind kind;
};
struct GpSolidFill : GpBrush {
  GpSolidFill() : GpBrush(brush_kind::solid) {}
  ARGB color = 0;
};
struct GpLineGradient : GpBrush {
  GpLineGradient() : GpBrush(brush_kind::linear) {}
  GpPointF from{}, to{};
  ARGB color1 = 0, color2 = 0;
  GpWrapMode wrap = WrapModeTile;
};
struct GpPathGradient : GpBrush {
  GpPathGradient() : GpBrush(brush_kind::path_gradient) {}
  GpPath path;
  GpPointF center{};
  ARGB center_color = 0xFF000000u;
  ARGB surround_color = 0xFFFFFFFFu;
};
struct GpTexture : GpBrush {
  GpTexture() : GpBrush(brush_kind::texture) {}
  ~GpTexture() override;
  cairo_surface_t* surface = nullptr;
  GpWrapMode wrap = WrapModeTile;
};

struct GpPen {
  ARGB color = 0xFF000000u;
  float width = 1.0f;
  std::unique_ptr<GpBrush> brush;  // a copy of the brush a brush pen was made with
  GpLineJoin join = LineJoinMiter;
  GpLineCap start_cap = LineCapFlat;
  GpLineCap end_cap = LineCapFlat;
  std::vector<float> dashes;
  GpPenAlignment alignment = PenAlignmentCenter;
};

struct GpImageAttributes {
  bool has_matrix = false;
  ColorMatrix matrix{};
};

struct GpFontFamily {
  std::string name;  // UTF-8, as asked for
};

struct GpFont {
  std::string family;
  float em_size = 12.0f;
  int style = 0;
  GpUnit unit = UnitPoint;
};

struct GpStringFormat {
  int flags = 0;
  StringAlignment align = StringAlignmentNear;
  StringAlignment line_align = StringAlignmentNear;
  std::vector<CharacterRange> ranges;
  bool typographic = false;
};

struct gp_state {
  cairo_matrix_t world;
  std::shared_ptr<const GpRegion> clip;  // device pixels; null: no clip
  CompositingMode compositing = CompositingModeSourceOver;
  SmoothingMode smoothing = SmoothingModeNone;
  InterpolationMode interpolation = InterpolationModeBilinear;
  TextRenderingHint text_hint = TextRenderingHintSystemDefault;
  GpUnit page_unit = UnitDisplay;
};

struct GpGraphics {
  ~GpGraphics();
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  HDC dc = nullptr;          // the DC it was made over, if any
  HDC lent_dc = nullptr;     // handed out by GdipGetDC
  int width = 0;
  int height = 0;
  gp_state state;
  std::vector<std::pair<GraphicsState, gp_state>> saved;
  GraphicsState next_state = 1;
  bool clip_applied = true;
};

namespace platform::gdiplus {
// Selects matrix, operator, antialiasing and clip on the graphics' cairo context.
void prepare(GpGraphics* g, bool stroke);
// Replays the path into the cairo context (current matrix).
void append_path(cairo_t* cr, const GpPath& path);
// Makes the brush the cairo source; false for an unusable brush.
bool set_brush_source(cairo_t* cr, const GpBrush* brush);
// The pixels of a path at the pixel centres, in the matrix's space (null: identity).
void rasterize_path(const GpPath& path, const cairo_matrix_t* matrix, pixman_region32_t* out);
// A world-space region brought to device pixels by the matrix.
void region_to_device(const GpRegion& world, const cairo_matrix_t& matrix, GpRegion& out);
// Font description for pango of a font at a size in world units (pixels).
std::string utf8(const WCHAR* text, INT length);
// A straight ARGB colour as cairo takes it.
void set_argb(cairo_t* cr, ARGB color);
// Appends an elliptic arc (GDI+ angles: degrees, clockwise, the angle of the ray) as Béziers.
void add_arc(GpPath& path, float x, float y, float w, float h, float start, float sweep);
}  // namespace platform::gdiplus
