// draw2d_gdiplus::pen: the GDI+ pen built from the pen description.
#pragma once

#include "draw2d/pen.h"
#include "draw2d_gdiplus/object.h"

struct GpPen;

namespace draw2d_gdiplus {

class pen : virtual public draw2d_gdiplus::object, virtual public draw2d::pen {
public:
  explicit pen(quelm::application* app);
  // A copy builds its own GDI+ pen on first use.
  pen(const pen& source);
  ~pen() override;

  void* get_os_data() override;
  bool destroy() override;
  void verify() override {}
  dump_context& dump(dump_context& context) const override { return ::object::dump(context); }

  int32 m_alignment_marker = -1;
  GpPen* m_gdiplus_pen = nullptr;
  int32 m_last_status = 0;
};

}  // namespace draw2d_gdiplus
