// draw2d_gdiplus::dib: a dib whose pixels are a GDI+ bitmap's memory, drawn into by a GDI+
// context that has that bitmap selected.
#pragma once

#include "containers/smart_pointer.h"
#include "draw2d/bitmap.h"
#include "draw2d/dib.h"
#include "draw2d/graphics.h"

namespace draw2d_gdiplus {

class dib : virtual public draw2d::dib {
public:
  explicit dib(quelm::application* app);
  // A copy has its own bitmap, context and pixels, equal to the source's.
  dib(const dib& source);
  ~dib() override;

  draw2d::graphics* get_graphics() override;
  draw2d::bitmap* get_bitmap() override;
  draw2d::bitmap* detach_bitmap() override;
  void reset() override;
  void stretch(draw2d::dib* source) override;
  bool verify(void*) override { return true; }
  void map(bool flag = true) override;
  void unmap() override;
  void release_map() override;
  bool create_icon_alpha_map(visual::icon* icon, int32 cx, int32 cy) override;
  bool create_from_graphics(draw2d::graphics* graphics) override;
  bool create(int32 cx, int32 cy) override;
  bool create(size s) override { return create(s.cx, s.cy); }
  bool create_over(uint32* pixels, int32 scan, int32 cx, int32 cy) override;
  bool destroy() override;
  bool to(draw2d::graphics* graphics, int32 x, int32 y, int32 cx, int32 cy, int32 x_src, int32 y_src) override;
  using draw2d::dib::to;
  bool from(int32 x, int32 y, draw2d::dib* source, int32 x_src, int32 y_src, int32 cx, int32 cy) override;
  bool from(int32 x, int32 y, draw2d::graphics* graphics, int32 x_src, int32 y_src, int32 cx, int32 cy) override;
  bool from_graphics_bitmap(draw2d::graphics* graphics) override;
  bool load_thumbnail(const char* path) override;

  smart_pointer<draw2d::bitmap> m_bitmap;
  smart_pointer<draw2d::graphics> m_graphics;

private:
  bool make(int32 cx, int32 cy, uint32* over, int32 over_scan);
};

}  // namespace draw2d_gdiplus
