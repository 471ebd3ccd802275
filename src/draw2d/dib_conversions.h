// Dibs as Windows cursors and DIB sections, icons as bitmaps, and packed copies of pixel rows.
#pragma once

#include "object_model/types.h"
#include "platform/gdi/gdi.h"

namespace draw2d {

class dib;

// A top-down 32-bit section with alpha bit fields holding the dib's pixels; null on failure.
HBITMAP dib_to_dib_section(dib* source);
// A cursor from the dib's pixels with its hot spot; null on failure.
HCURSOR create_alpha_cursor(dib* source, int32 x_hotspot, int32 y_hotspot);
HCURSOR create_alpha_cursor(int32 x_hotspot, int32 y_hotspot, dib* source);
// A copy of the icon's colour bitmap as a DIB section; null when the icon has none.
HBITMAP icon_to_bitmap(HICON icon);
// A 32-bit section of width × height holding the rows, whatever their stride was.
HBITMAP copy_image_rows(const void* pixels, int32 stride, int32 width, int32 height);

}  // namespace draw2d
