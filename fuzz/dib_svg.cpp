// SVG text rendered into a dib: the size it names and the picture.
#include <cstddef>
#include <cstdint>

#include "containers/smart_pointer.h"
#include "draw2d/dib.h"
#include "draw2d/graphics.h"
#include "draw2d/svg_image.h"
#include "fuzz/dib_context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  smart_pointer<draw2d::dib> d;
  d.alloc(&dib_context());
  d->create(16, 16);
  d->render_svg(string(reinterpret_cast<const char*>(data), static_cast<strsize>(size)));
  // Pictures up to a modest size only: the text may name any size.
  if (size < 4096) d->load_svg(string(reinterpret_cast<const char*>(data), static_cast<strsize>(size)));
  // Parsed once, drawn twice through the device.
  const draw2d::svg_image picture(string(reinterpret_cast<const char*>(data), static_cast<strsize>(size)));
  d->get_graphics()->draw_svg_image(picture, 0, 0, 16, 16);
  d->get_graphics()->draw_svg_image(picture, -4, 4, 8, 8);
  return 0;
}
