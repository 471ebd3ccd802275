// draw2d_gdiplus::palette: no GDI palette stands behind it, so each operation answers nothing.
#include "draw2d_gdiplus/palette.h"

#include "platform/kernel/kernel.h"

namespace draw2d_gdiplus {

namespace {
uint32 none() {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
}  // namespace

int32 palette::get_entry_count() { return static_cast<int32>(none()); }
uint32 palette::get_palette_entries(uint32, uint32, void*) { return none(); }
uint32 palette::set_palette_entries(uint32, uint32, const void*) { return none(); }
bool palette::animate_palette(uint32, uint32, const void*) { return none() != 0; }
uint32 palette::get_nearest_palette_index(uint32) { return static_cast<uint32>(-1) + none(); }
bool palette::resize_palette(uint32) { return none() != 0; }

}  // namespace draw2d_gdiplus
