// draw2d_gdiplus::path: the element list of a path replayed into a GDI+ path when needed.
#pragma once

#include "draw2d/path.h"

struct GpPath;

namespace draw2d {
class graphics;
}

namespace draw2d_gdiplus {

class path : virtual public draw2d::path {
public:
  explicit path(quelm::application* app);
  // A copy shares the elements and replays its own GDI+ path.
  path(const path& source);
  ~path() override;

  GpPath* get_os_path(draw2d::graphics* graphics);
  void* get_os_data() override { return get_os_path(nullptr); }
  bool destroy() override;
  void verify() override {}
  dump_context& dump(dump_context& context) const override { return ::object::dump(context); }

  GpPath* m_gdiplus_path = nullptr;
  float m_x = 0, m_y = 0;
  bool m_has_point = false;

private:
  void rebuild(draw2d::graphics* graphics);
  void add_element(draw2d::graphics* graphics, const element& e);
};

}  // namespace draw2d_gdiplus
