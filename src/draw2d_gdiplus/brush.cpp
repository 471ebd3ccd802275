// draw2d_gdiplus::brush: solid, linear, elliptic radial and pattern brushes on demand.
#include "draw2d_gdiplus/brush.h"

#include "draw2d/bitmap.h"
#include "draw2d/dib.h"
#include "draw2d_gdiplus/gdiplus_colors.h"
#include "platform/gdiplus/gdiplus.h"

namespace draw2d_gdiplus {

// Turns the brush description into a GDI+ brush only when get_os_data is called, and keeps it for
// later calls. The kept brush is reused while m_updated is true; otherwise it is destroyed and
// rebuilt from the current style. The object owns the result, so callers must neither delete it
// nor hold it across a rebuild.
brush::brush(quelm::application* app) : ::object(app) {}
// The copy's native pointer starts null, so it builds its own brush and the two never delete the
// same one.
brush::brush(const brush& source) : ::object(source), draw2d::object(source), draw2d::brush(source) { m_updated = false; }
brush::~brush() { destroy(); }

bool brush::destroy() {
  if (m_gdiplus_brush != nullptr) GdipDeleteBrush(m_gdiplus_brush);
  m_gdiplus_brush = nullptr;
  return true;
}

void* brush::get_os_data() {
  // Both tests are needed: destroy clears the pointer but leaves m_updated as it was.
  if (m_gdiplus_brush != nullptr && m_updated) return m_gdiplus_brush;
  destroy();
  // Stays in force if a pattern has no usable image, so that case ends as a failure.
  GpStatus status = GenericError;
  switch (m_style) {
    case style_linear_gradient: {
      const GpPointF from{static_cast<REAL>(m_x1), static_cast<REAL>(m_y1)}, to{static_cast<REAL>(m_x2), static_cast<REAL>(m_y2)};
      GpLineGradient* made = nullptr;
      status = GdipCreateLineBrush(&from, &to, gdiplus_argb(m_color1), gdiplus_argb(m_color2), WrapModeTile, &made);
      m_gdiplus_brush = reinterpret_cast<GpBrush*>(made);
      break;
    }
    case style_radial_gradient: {
      GpPath* ellipse = nullptr;
      GdipCreatePath(FillModeAlternate, &ellipse);
      // GDI+ wants the top left corner: centre (50, 40) with size 20 by 10 starts at (40, 35).
      GdipAddPathEllipse(ellipse, static_cast<REAL>(m_center_x - m_width / 2), static_cast<REAL>(m_center_y - m_height / 2),
                         static_cast<REAL>(m_width), static_cast<REAL>(m_height));
      GpPathGradient* made = nullptr;
      status = GdipCreatePathGradientFromPath(ellipse, &made);
      // The gradient keeps its own copy of the outline, so the path can go at once.
      GdipDeletePath(ellipse);
      if (status == Ok) {
        const GpPointF center{static_cast<REAL>(m_center_x), static_cast<REAL>(m_center_y)};
        GdipSetPathGradientCenterPoint(made, &center);
        GdipSetPathGradientCenterColor(made, gdiplus_argb(m_color1));
        const ARGB surround = gdiplus_argb(m_color2);
        // One colour serves the whole rim; GDI+ also writes back through this count, so it needs a
        // variable.
        INT count = 1;
        GdipSetPathGradientSurroundColorsWithCount(made, &surround, &count);
      }
      m_gdiplus_brush = reinterpret_cast<GpBrush*>(made);
      break;
    }
    case style_pattern: {
      draw2d::bitmap* image = m_pattern.is_set() ? m_pattern->get_bitmap() : nullptr;
      GpTexture* made = nullptr;
      if (image != nullptr && image->get_os_data() != nullptr) {
        // GDI+ cannot read a bitmap that is still locked, so the mapping ends before the texture
        // is made.
        m_pattern->unmap();
        status = GdipCreateTexture(static_cast<GpImage*>(image->get_os_data()), WrapModeTile, &made);
      }
      // Balances the reference that get_bitmap added.
      if (image != nullptr) image->release();
      m_gdiplus_brush = reinterpret_cast<GpBrush*>(made);
      break;
    }
    default: {
      GpSolidFill* made = nullptr;
      status = GdipCreateSolidFill(gdiplus_argb(m_color), &made);
      m_gdiplus_brush = reinterpret_cast<GpBrush*>(made);
      break;
    }
  }
  m_last_status = status;
  if (status != Ok) m_gdiplus_brush = nullptr;
  // Set only on success, so a failed build is tried again at the next call.
  if (m_gdiplus_brush != nullptr) m_updated = true;
  return m_gdiplus_brush;
}

}  // namespace draw2d_gdiplus
