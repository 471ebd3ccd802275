// draw2d_gdiplus::pen: builds the GDI+ pen lazily; caps follow the description on every use.
#include "draw2d_gdiplus/pen.h"

#include "draw2d/brush.h"
#include "draw2d_gdiplus/gdiplus_colors.h"
#include "platform/gdiplus/gdiplus.h"

namespace draw2d_gdiplus {

// Turns the pen description into a GDI+ pen the first time it is asked for and again after the
// description is marked as changed. get_os_data creates it from the brush or the plain colour,
// then adds join and dashes, while the caps are applied on each successful call.
pen::pen(quelm::application* app) : ::object(app) {}

pen::pen(const pen& source) : ::object(source), draw2d::object(source), draw2d_gdiplus::object(source), draw2d::pen(source) {
  m_updated = false;
}

pen::~pen() { destroy(); }

bool pen::destroy() {
  if (m_gdiplus_pen != nullptr) GdipDeletePen(m_gdiplus_pen);
  m_gdiplus_pen = nullptr;
  return true;
}

void* pen::get_os_data() {
  if (m_gdiplus_pen == nullptr || !m_updated) {
    destroy();
    m_alignment_marker = -1;
    GpStatus status = GenericError;
    // A brush pen without a usable native brush falls back to the plain colour.
    if (m_type == type_brush && m_brush.is_set() && m_brush->get_os_data() != nullptr)
      status = GdipCreatePen2(static_cast<GpBrush*>(m_brush->get_os_data()), static_cast<REAL>(m_width), UnitWorld, &m_gdiplus_pen);
    else
      status = GdipCreatePen1(gdiplus_argb(m_color), static_cast<REAL>(m_width), UnitWorld, &m_gdiplus_pen);
    m_last_status = status;
    // The null handle makes the next call try again.
    if (status != Ok) return m_gdiplus_pen = nullptr;
    if (m_line_join >= 0 && m_line_join <= 3) GdipSetPenLineJoin(m_gdiplus_pen, static_cast<GpLineJoin>(m_line_join));
    if (m_type == type_dash) {
      // Dash lengths are multiples of the pen width: a width of 3 draws 3 and skips 6.
      static constexpr REAL dashes[] = {1.0f, 2.0f};
      GdipSetPenDashArray(m_gdiplus_pen, dashes, 2);
    }
    m_updated = true;
  }
  // Caps change without clearing the updated flag, so the native pen takes them here.
  GdipSetPenStartCap(m_gdiplus_pen, gdiplus_cap(m_start_cap));
  GdipSetPenEndCap(m_gdiplus_pen, gdiplus_cap(m_end_cap));
  return m_gdiplus_pen;
}

}  // namespace draw2d_gdiplus
