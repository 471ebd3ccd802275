// Framework colours (red in the low byte, alpha on top) as GDI+ takes them, and pen caps.
#pragma once

#include "draw2d/pen.h"
#include "platform/gdiplus/gdiplus.h"

namespace draw2d_gdiplus {

constexpr ARGB gdiplus_argb(uint32 c) {
  return (c & 0xFF000000u) | (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

constexpr GpLineCap gdiplus_cap(draw2d::pen::e_cap cap) {
  return cap == draw2d::pen::cap_round ? LineCapRound : cap == draw2d::pen::cap_square ? LineCapSquare : LineCapFlat;
}

}  // namespace draw2d_gdiplus
