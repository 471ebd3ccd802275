// Glyph contours and outlined text onto a graphics.
#include "visual/glyph_drawing.h"

#include <cstring>
#include <vector>

#include "draw2d/graphics.h"
#include "values/point.h"

namespace visual {

namespace {

// Holds the mapping the glyph helpers change. The viewport extent is given back as well as the
// origin: left scaled, every later drawing (and every later helper call) would grow by the scale.
class glyph_mapping {
public:
  // The old mapping is read in the initializer list, before the body changes anything. The
  // graphics is dereferenced at once, so callers test it for null first.
  glyph_mapping(draw2d::graphics* g, const POINT& at, double scale)
      : m_graphics(g), m_window(g->get_window_ext()), m_viewport(g->get_viewport_ext()), m_origin(g->get_viewport_org()) {
    g->offset_viewport_org(static_cast<int32>(at.x), static_cast<int32>(at.y));
    // The cast drops what lies beyond the third decimal: 1.5 gives 1500, and 0.0127 gives 12.
    const auto factor = static_cast<int32>(scale * 1000);
    g->scale_viewport_ext(factor, 1, factor, 1);
  }
  ~glyph_mapping() {
    // The window extent goes back before the viewport extent, the order GDI asks for in its
    // isotropic map mode.
    m_graphics->set_window_ext(m_window);
    m_graphics->set_viewport_ext(m_viewport);
    m_graphics->set_viewport_org(m_origin);
  }
  // A copy would put the mapping back a second time, perhaps over changes made in between.
  glyph_mapping(const glyph_mapping&) = delete;
  glyph_mapping& operator=(const glyph_mapping&) = delete;

private:
  // Borrowed, so the graphics has to outlive this object.
  draw2d::graphics* m_graphics;
  ::size m_window, m_viewport;
  point m_origin;
};

std::vector<point> glyph_bezier_points(const glyph_point* points, int32 count) {
  std::vector<point> out;
  // The count must not be negative, since the cast would turn it into a huge size.
  out.reserve(static_cast<std::size_t>(count));
  for (int32 i = 0; i < count; ++i) out.emplace_back(points[i].x, points[i].y);
  return out;
}

bool glyph_path(draw2d::graphics* g, const glyph_point* points, int32 count, const POINT& at, double scale, bool fill) {
  if (g == nullptr || points == nullptr || count <= 0) return false;
  // The mapping lives until after the return expression is evaluated, so the path is both built
  // and painted under the scaled mapping, and every exit restores it.
  const glyph_mapping mapping(g, at, scale);
  const std::vector<point> bezier = glyph_bezier_points(points, count);
  g->begin_path();
  g->poly_bezier(bezier.data(), count);
  g->end_path();
  // The answer comes from this painting call alone; the results of the path calls before it are
  // not looked at.
  return fill ? g->stroke_and_fill_path() : g->stroke_path();
}

}  // namespace

bool draw_glyph_contours(draw2d::graphics* graphics, const glyph& outline, const POINT& at, double scale) {
  if (graphics == nullptr) return false;
  const glyph_mapping mapping(graphics, at, scale);
  bool drawn = true;
  for (const auto& contour : outline.contours) {
    const std::vector<point> bezier = glyph_bezier_points(contour.data(), static_cast<int32>(contour.size()));
    // The call stands before && so that one failed contour does not keep the rest from being
    // drawn. An outline without contours answers true.
    drawn = graphics->poly_bezier(bezier.data(), static_cast<int32>(bezier.size())) && drawn;
  }
  return drawn;
}

bool fill_glyph_path(draw2d::graphics* graphics, const glyph_point* points, int32 count, const POINT& at, double scale) {
  return glyph_path(graphics, points, count, at, scale, true);
}

bool stroke_glyph_path(draw2d::graphics* graphics, const glyph_point* points, int32 count, const POINT& at, double scale) {
  return glyph_path(graphics, points, count, at, scale, false);
}

bool gdi_outlined_text(draw2d::graphics* graphics, const char* text, int32 x, int32 y, int32 offset, COLORREF text_colour,
                       COLORREF outline_colour, int32 length) {
  if (graphics == nullptr || text == nullptr) return false;
  // The length counts bytes, as TextOutA expects, and any negative value means up to the
  // terminator.
  if (length < 0) length = static_cast<int32>(std::strlen(text));
  // The device context is borrowed and goes back below with the same first argument, 1; no return
  // may come between the two once it is non-null.
  HDC dc = static_cast<HDC>(graphics->get_os_data_ex(1));
  if (dc == nullptr) return false;
  SetTextColor(dc, outline_colour);
  bool drawn = true;
  // For (10, 20) and an offset of 1 the copies land at (9, 20), (10, 19), (11, 20) and (10, 21).
  const POINT around[] = {{x - offset, y}, {x, y - offset}, {x + offset, y}, {x, y + offset}};
  for (const POINT& p : around) drawn = TextOutA(dc, static_cast<int>(p.x), static_cast<int>(p.y), text, length) != FALSE && drawn;
  // The text itself comes last so that it covers the parts of the outline copies that overlap it.
  SetTextColor(dc, text_colour);
  drawn = TextOutA(dc, x, y, text, length) != FALSE && drawn;
  graphics->release_os_data_ex(1, dc);
  return drawn;
}

}  // namespace visual
