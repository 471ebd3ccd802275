// The image cache's copies: a dib's serialised form read back, counted only when it is whole.
#include <cstddef>
#include <cstdint>

#include "containers/smart_pointer.h"
#include "draw2d/dib.h"
#include "fuzz/dib_context.h"
#include "streams/memory_file.h"
#include "visual/imaging.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  smart_pointer<draw2d::dib> d;
  d.alloc(&dib_context());
  memory_file file(nullptr, data, size);
  if (visual::read_cached_dib(d, &file)) {
    d->map();
    volatile uint32 last = d->pixel_row(d->m_cy - 1)[d->m_cx - 1];
    (void)last;
  }
  return 0;
}
