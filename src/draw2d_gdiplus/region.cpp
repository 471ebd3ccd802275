// draw2d_gdiplus::region: rectangles, ellipses, polygons, polygon sets and combinations as
// GDI+ regions.
#include "draw2d_gdiplus/region.h"

#include <vector>

#include "object_model/exception/exception.h"
#include "platform/gdiplus/gdiplus.h"

namespace draw2d_gdiplus {

// Turns the geometry held by the draw2d base into one GDI+ region, built on demand and kept.
// Callers go through get_os_data, which calls build when there is no native region or m_updated is
// false; get_bounding_box takes the same way. A combined region asks its two operands for their
// native regions, so building recurses through the operands. The object owns m_gdiplus_region and
// releases it through delete_native before a rebuild, in destroy and in the destructor.
region::region(quelm::application* app) : ::object(app) {}
region::region(const region& source) : ::object(source), draw2d::object(source), draw2d::region(source) {}
region::~region() { delete_native(); }

// Nulling the pointer makes a repeated call harmless, as when destroy is followed by the
// destructor.
void region::delete_native() {
  if (m_gdiplus_region != nullptr) GdipDeleteRegion(m_gdiplus_region);
  m_gdiplus_region = nullptr;
}

bool region::destroy() {
  delete_native();
  return draw2d::region::destroy();
}

// The returned region stays owned by this object and is valid until the next rebuild or destroy. A
// failed build leaves null, so the next call tries again.
void* region::get_os_data() {
  if (m_gdiplus_region == nullptr || !m_updated) {
    delete_native();
    m_gdiplus_region = build();
    if (m_gdiplus_region != nullptr) m_updated = true;
  }
  return m_gdiplus_region;
}

GpRegion* region::build() {
  GpRegion* made = nullptr;
  GpPath* path = nullptr;
  const GpFillMode mode = m_fill_mode == 1 ? FillModeAlternate : FillModeWinding;
  switch (m_type) {
    case type_none:
      // GdipCreateRegion makes an infinite region, so type_none covers the whole plane.
      GdipCreateRegion(&made);
      return made;
    case type_rect:
      GdipCreatePath(FillModeAlternate, &path);
      GdipAddPathRectangle(path, static_cast<REAL>(m_x1), static_cast<REAL>(m_y1), static_cast<REAL>(m_x2 - m_x1), static_cast<REAL>(m_y2 - m_y1));
      break;
    case type_oval:
      GdipCreatePath(FillModeAlternate, &path);
      // Corners are truncated before the subtraction: x from 0.6 to 10.4 gives left 0 and width
      // 10.
      GdipAddPathEllipseI(path, static_cast<INT>(m_x1), static_cast<INT>(m_y1), static_cast<INT>(m_x2) - static_cast<INT>(m_x1),
                          static_cast<INT>(m_y2) - static_cast<INT>(m_y1));
      break;
    case type_polygon:
    case type_poly_polygon: {
      GdipCreatePath(mode, &path);
      std::vector<GpPointF> points;
      for (const auto& p : m_points) points.push_back({static_cast<REAL>(p.x), static_cast<REAL>(p.y)});
      if (m_type == type_polygon) {
        if (m_count >= 3) GdipAddPathPolygon(path, points.data(), m_count);
      } else {
        std::size_t at = 0;
        // m_counts cuts the flat point list into runs: 4, 2, 3 start at 0, 4 and 6. The run of 2
        // draws no polygon but must still advance the offset.
        for (const int32 n : m_counts) {
          if (n <= 0) continue;
          if (n >= 3) GdipAddPathPolygon(path, points.data() + at, n);
          GdipClosePathFigure(path);
          at += static_cast<std::size_t>(n);
        }
      }
      break;
    }
    case type_combine: {
      auto* a = m_a.is_set() ? static_cast<GpRegion*>(m_a->get_os_data()) : nullptr;
      auto* b = m_b.is_set() ? static_cast<GpRegion*>(m_b->get_os_data()) : nullptr;
      // Combining writes into its first region, so a clone takes the result and the operand's own
      // region stays unchanged.
      if (a == nullptr || b == nullptr || GdipCloneRegion(a, &made) != Ok) return nullptr;
      const CombineMode how = m_combine == combine_exclude ? CombineModeExclude
                              : m_combine == combine_intersect ? CombineModeIntersect
                              : m_combine == combine_xor ? CombineModeXor
                                                         : CombineModeUnion;
      GdipCombineRegionRegion(made, b, how);
      return made;
    }
    default:
      throw not_implemented(get_app());
  }
  GdipCreateRegionPath(path, &made);
  GdipDeletePath(path);
  return made;
}

bool region::get_bounding_box(rect& box) {
  auto* native = static_cast<GpRegion*>(get_os_data());
  GpRect bounds{};
  if (native == nullptr || GdipGetRegionBoundsI(native, nullptr, &bounds) != Ok) return false;
  // GDI+ gives a size where rect takes the far corner: X 10 and Width 20 give right 30. On failure
  // box is left untouched.
  box = rect(bounds.X, bounds.Y, bounds.X + bounds.Width, bounds.Y + bounds.Height);
  return true;
}

}  // namespace draw2d_gdiplus
