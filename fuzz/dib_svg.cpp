// SVG text rendered into a dib: the size it names and the picture.
#include <cstddef>
#include <cstdint>

#include "containers/smart_pointer.h"
#include "draw2d/dib.h"
#include "fuzz/dib_context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  smart_pointer<draw2d::dib> d;
  d.alloc(&dib_context());
  d->create(16, 16);
  d->render_svg(string(reinterpret_cast<const char*>(data), static_cast<strsize>(size)));
  // Pictures up to a modest size only: the text may name any size.
  if (size < 4096) d->load_svg(string(reinterpret_cast<const char*>(data), static_cast<strsize>(size)));
  return 0;
}
