// draw2d_gdiplus::brush: the GDI+ brush built from the brush description.
#pragma once

#include "draw2d/brush.h"

struct GpBrush;

namespace draw2d_gdiplus {

class brush : virtual public draw2d::brush {
public:
  explicit brush(quelm::application* app);
  brush(const brush& source);
  ~brush() override;

  void* get_os_data() override;
  bool destroy() override;
  void verify() override {}
  dump_context& dump(dump_context& context) const override { return ::object::dump(context); }

  GpBrush* m_gdiplus_brush = nullptr;
  int32 m_last_status = 0;
};

}  // namespace draw2d_gdiplus
