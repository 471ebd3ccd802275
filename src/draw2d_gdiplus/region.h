// draw2d_gdiplus::region: the GDI+ region built from the region description.
#pragma once

#include "draw2d/region.h"

struct GpRegion;

namespace draw2d_gdiplus {

class region : virtual public draw2d::region {
public:
  explicit region(quelm::application* app);
  // A copy has the geometry and builds its own native region.
  region(const region& source);
  ~region() override;

  void* get_os_data() override;
  bool destroy() override;
  bool get_bounding_box(rect& box) override;
  void verify() override {}
  dump_context& dump(dump_context& context) const override { return ::object::dump(context); }

  GpRegion* m_gdiplus_region = nullptr;

private:
  GpRegion* build();
  void delete_native();
};

}  // namespace draw2d_gdiplus
