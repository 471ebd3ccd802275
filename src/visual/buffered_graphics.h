// visual::buffered_graphics: a drawing context held with two bitmaps sized for the rectangle a
// back buffer covers, one compatible with the context and one of 32 bits a pixel.
#pragma once

#include "containers/smart_pointer.h"
#include "draw2d/bitmap.h"
#include "draw2d/graphics.h"
#include "values/rect.h"

namespace draw2d {

// A counted pointer to a drawing context.
class graphics_sp : public smart_pointer<graphics> {
public:
  using smart_pointer<graphics>::smart_pointer;
  using smart_pointer<graphics>::operator=;
};

}  // namespace draw2d

namespace visual {

class buffered_graphics : public draw2d::graphics_sp {
public:
  buffered_graphics() = default;
  ~buffered_graphics();
  buffered_graphics(const buffered_graphics&) = delete;
  buffered_graphics& operator=(const buffered_graphics&) = delete;
  using draw2d::graphics_sp::operator=;

  // Moves the context's viewport origin to the rectangle's corner and re-makes both bitmaps at
  // its size (made through the context's factory the first time); the context is neither
  // re-made nor given the bitmaps. False without a context or when a bitmap cannot be made.
  bool update(const ::rect& r);

  smart_pointer<draw2d::bitmap> m_compatible;
  smart_pointer<draw2d::bitmap> m_bitmap32;
};

}  // namespace visual
