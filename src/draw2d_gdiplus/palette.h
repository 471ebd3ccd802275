// draw2d_gdiplus::palette: the back end's palette; GDI palettes have no counterpart here.
#pragma once

#include "draw2d/palette.h"
#include "draw2d_gdiplus/object.h"

namespace draw2d_gdiplus {

// Answers palette requests without holding any palette. Creation and resizing report false, the
// entry calls report zero, and the operations defined out of line also set the last error to
// ERROR_CALL_NOT_IMPLEMENTED.
class palette : virtual public draw2d_gdiplus::object, virtual public draw2d::palette {
public:
  explicit palette(quelm::application* app) : ::object(app) {}
  // The most derived class constructs the virtual bases, so each is named here to receive the
  // source.
  palette(const palette& source) : ::object(source), draw2d::object(source), draw2d_gdiplus::object(source), draw2d::palette(source) {}

  bool create_palette(intptr_t) override { return false; }
  int32 get_entry_count() override;
  uint32 get_palette_entries(uint32 start, uint32 count, void* entries) override;
  uint32 set_palette_entries(uint32 start, uint32 count, const void* entries) override;
  bool animate_palette(uint32 start, uint32 count, const void* entries) override;
  // Returns 0xFFFFFFFF, because 0 would be a valid index.
  uint32 get_nearest_palette_index(uint32 color) override;
  bool resize_palette(uint32 count) override;
  void* get_os_data() override { return nullptr; }
  void verify() override {}
  dump_context& dump(dump_context& context) const override { return ::object::dump(context); }
};

}  // namespace draw2d_gdiplus
