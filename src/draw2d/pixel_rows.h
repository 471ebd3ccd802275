// Row operations on premultiplied 32-bit pixels that painters call directly on a dib's rows: a
// solid fill and source-over composition as the GDI+ back end composes a bitmap over a bitmap
// (over any target, or over opaque black).
#pragma once

#include "object_model/types.h"

namespace draw2d {

void fill_pixels(uint32* row, int32 count, uint32 pixel);

// Each channel d := s + d × (255 − source alpha) / 255, rounded to nearest and saturated: the
// same bytes the back end's source-over gives. Clear source pixels leave the target alone and
// opaque ones replace it, so long clear or opaque runs cost next to nothing.
void compose_over_row(uint32* target, const uint32* source, int32 count);

// What compose_over_row gives over opaque black (0xFF000000), in one pass: each source pixel with
// its alpha made 255 (the colour channels gain nothing from black, and 255 − a + a is 255).
void compose_over_black_row(uint32* target, const uint32* source, int32 count);

}  // namespace draw2d
