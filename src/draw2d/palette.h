// draw2d::palette: the logical palette interface; only a back end answers its operations.
#pragma once

#include "draw2d/object.h"
#include "platform/gdi/gdi.h"

namespace draw2d {

class palette : virtual public draw2d::object {
public:
  virtual bool create_palette(intptr_t data);
  virtual bool reserved();
  virtual int32 get_entry_count();
  virtual uint32 get_palette_entries(uint32 start, uint32 count, void* entries);
  virtual uint32 set_palette_entries(uint32 start, uint32 count, const void* entries);
  virtual bool animate_palette(uint32 start, uint32 count, const void* entries);
  virtual uint32 get_nearest_palette_index(uint32 color);
  virtual bool resize_palette(uint32 count);
};

}  // namespace draw2d
