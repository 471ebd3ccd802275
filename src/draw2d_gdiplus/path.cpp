// draw2d_gdiplus::path: moves, lines, arcs, rectangles, strings and figure ends as GDI+ calls.
#include "draw2d_gdiplus/path.h"

#include "draw2d/font.h"
#include "draw2d/graphics.h"
#include "platform/gdiplus/gdiplus.h"
#include "text/unicode/wstring.h"

namespace draw2d_gdiplus {

// Replays a list of path elements into a native GDI+ path on demand and keeps the result until the
// path is marked as changed. get_os_path drops a stale native path and calls rebuild, which feeds
// the elements in order to add_element. The members m_x, m_y and m_has_point carry the current
// point from one element to the next during that replay.
path::path(quelm::application* app) : ::object(app) {}
// The native pointer starts null from its member initialiser, so source and copy never delete the
// same GDI+ path.
path::path(const path& source) : ::object(source), draw2d::object(source), draw2d::path(source) { m_updated = false; }
path::~path() { destroy(); }

bool path::destroy() {
  if (m_gdiplus_path != nullptr) GdipDeletePath(m_gdiplus_path);
  m_gdiplus_path = nullptr;
  return true;
}

GpPath* path::get_os_path(draw2d::graphics* graphics) {
  if (m_gdiplus_path == nullptr || !m_updated) {
    destroy();
    rebuild(graphics);
    // Set only when creation succeeded, so a failure is tried again on the next call. The returned
    // path stays owned here and lasts until the next rebuild or destroy.
    if (m_gdiplus_path != nullptr) m_updated = true;
  }
  return m_gdiplus_path;
}

void path::rebuild(draw2d::graphics* graphics) {
  if (GdipCreatePath(m_fill_mode != 0 ? FillModeAlternate : FillModeWinding, &m_gdiplus_path) != Ok) {
    m_gdiplus_path = nullptr;
    return;
  }
  m_has_point = false;
  for (const auto& e : m_elements) add_element(graphics, *e);
}

void path::add_element(draw2d::graphics* graphics, const element& e) {
  GpPath* p = m_gdiplus_path;
  auto line_to = [&](float x, float y) {
    // Without a current point the first line only records its end: lines to (10,10) and then
    // (20,10) add one segment between the two.
    if (m_has_point) GdipAddPathLine(p, m_x, m_y, x, y);
    m_x = x, m_y = y, m_has_point = true;
  };
  switch (e.m_type) {
    case element_arc: {
      const arc_data& a = e.arc;
      if (a.radius_x <= 0 || a.radius_y <= 0) return;
      // Degrees from the element's radians: the start and the sweep.
      constexpr double degrees = 180.0 / 3.141592653589793;
      // GDI+ takes the bounding box and degrees: centre (50,50) with radii of 20 gives a box at
      // (30,30) sized 40 by 40, and a sweep of pi/2 becomes 90.
      GdipAddPathArc(p, static_cast<REAL>(a.center_x - a.radius_x), static_cast<REAL>(a.center_y - a.radius_y),
                     static_cast<REAL>(2 * a.radius_x), static_cast<REAL>(2 * a.radius_y),
                     static_cast<REAL>(a.start_angle * degrees), static_cast<REAL>(a.sweep_angle * degrees));
      // The arc's end is read back from GDI+, so that a following line starts there.
      GpPointF last{};
      if (GdipGetPathLastPoint(p, &last) == Ok) m_x = last.X, m_y = last.Y, m_has_point = true;
      return;
    }
    case element_line:
      line_to(static_cast<float>(e.line.x), static_cast<float>(e.line.y));
      return;
    case element_move:
      if (!m_has_point) GdipStartPathFigure(p);
      m_x = static_cast<float>(e.move.x), m_y = static_cast<float>(e.move.y), m_has_point = true;
      return;
    case element_rect:
      GdipAddPathRectangle(p, static_cast<REAL>(e.rect.x), static_cast<REAL>(e.rect.y), static_cast<REAL>(e.rect.width),
                           static_cast<REAL>(e.rect.height));
      return;
    case element_end:
      // Forgetting the point keeps the next figure's first line from joining this one.
      m_has_point = false;
      if (e.end.close) GdipClosePathFigure(p);
      else GdipStartPathFigure(p);
      return;
    case element_string: {
      smart_pointer<draw2d::font> f = e.m_font;
      if (f.is_null()) return;
      const wstring text(e.m_text);
      GpFontFamily* family = nullptr;
      const wstring face(f->m_face_name);
      GdipCreateFontFamilyFromName(face.c_str(), nullptr, &family);
      GpStringFormat* format = nullptr;
      GdipStringFormatGetGenericTypographic(&format);
      GdipSetStringFormatFlags(format, 0x7804);
      const double dpi = graphics != nullptr ? graphics->get_dpi() : 96.0;
      // Points are scaled by the resolution, 96 dpi when no graphics is given: 12 points are then
      // 16 pixels.
      const double em = f->m_unit == draw2d::font::unit_point ? f->m_size * dpi / 72.0 : f->m_size;
      // The style knows only bold or not, so weights from 600 up count as bold.
      const int style = (f->m_weight >= 600 ? FontStyleBold : 0) | (f->m_italic ? FontStyleItalic : 0);
      const GpRectF layout{static_cast<REAL>(e.m_x), static_cast<REAL>(e.m_y), 0, 0};
      GdipAddPathString(p, text.c_str(), static_cast<INT>(text.get_length()), family, style, static_cast<REAL>(em), &layout, format);
      GdipDeleteStringFormat(format);
      GdipDeleteFontFamily(family);
      return;
    }
    default:
      throw "unexpected simple os graphics element type";
  }
}

}  // namespace draw2d_gdiplus
