// draw2d::thread_tool: the worker job that blends one premultiplied dib region onto another,
// one interleaved set of rows per worker, and the blend that spreads it over several threads.
#pragma once

#include <cstdint>

#include "object_model/types.h"

namespace draw2d {

class dib;

class thread_tool {
public:
  virtual ~thread_tool() = default;
  // Blends rows first_row, first_row + step, … below row_count.
  virtual void run();

  int32 step = 1;
  int32 first_row = 0;
  int32 row_count = 0;
  int32 start_offset = 0;
  int32 width = 0;
  unsigned char* destination = nullptr;
  const unsigned char* source = nullptr;
  const unsigned char* opaque_mask = nullptr;
  const unsigned char* transparent_mask = nullptr;
  int32 mask_stride = 0;
  int32 source_height = 0;
  uint32 skip = 0;
  int32 source_stride = 0;
  int32 destination_stride = 0;
  unsigned char opacity = 255;
};

// The source region (x_src, y_src, cx, cy) blended onto the destination at (x, y) by `workers`
// tools, each on its own thread; the same pixels whatever the number of workers. False when the
// region does not lie inside both dibs.
bool blend_rows_threaded(dib* destination, int32 x, int32 y, dib* source, int32 x_src, int32 y_src, int32 cx, int32 cy,
                         int32 opacity, int32 workers);

}  // namespace draw2d
