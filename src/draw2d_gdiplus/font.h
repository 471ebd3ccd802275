// draw2d_gdiplus::font: the GDI+ font built from the font description.
#pragma once

#include "draw2d/font.h"

struct GpFont;

namespace draw2d_gdiplus {

class font : virtual public draw2d::font {
public:
  explicit font(quelm::application* app);
  // A copy has the description and builds its own GDI+ font.
  font(const font& source);
  ~font() override;

  void* get_os_data() override;
  bool destroy() override;
  e_cs calc_character_set(draw2d::graphics* graphics) override;
  void copy_os_font(draw2d::font* other);
  void verify() override {}
  dump_context& dump(dump_context& context) const override { return ::object::dump(context); }

  GpFont* m_gdiplus_font = nullptr;
  int32 m_last_status = 0;
};

}  // namespace draw2d_gdiplus
