// Drawing glyph outlines and outlined GDI text: the contours of a visual::glyph as poly-Béziers,
// a point array filled or stroked as a path, and a text with a four-way outline.
#pragma once

#include <cstdint>

#include "object_model/types.h"
#include "platform/gdi/gdi.h"
#include "visual/glyph.h"

namespace draw2d {
class graphics;
}

namespace visual {

// Each helper moves the viewport origin by the point and scales the viewport extent by
// scale × 1000 over 1 (which tells under a map mode with extents), and gives both back after.
bool draw_glyph_contours(draw2d::graphics* graphics, const glyph& outline, const POINT& at, double scale);
// One poly-Bézier of 1 + 3n points inside a path bracket, then stroked and filled, or stroked.
bool fill_glyph_path(draw2d::graphics* graphics, const glyph_point* points, int32 count, const POINT& at, double scale);
bool stroke_glyph_path(draw2d::graphics* graphics, const glyph_point* points, int32 count, const POINT& at, double scale);

// On the graphics' device context: the text in the outline colour moved by the offset left, up,
// right and down, then in the text colour at (x, y). A length of -1 runs to the terminator.
bool gdi_outlined_text(draw2d::graphics* graphics, const char* text, int32 x, int32 y, int32 offset, COLORREF text_colour,
                       COLORREF outline_colour, int32 length);

}  // namespace visual
