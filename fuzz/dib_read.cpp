// Dibs read from a stream (the image cache's ".dib" files): width, height, packed rows.
#include <cstddef>
#include <cstdint>

#include "containers/smart_pointer.h"
#include "draw2d/dib.h"
#include "fuzz/dib_context.h"
#include "streams/byte_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  smart_pointer<draw2d::dib> d;
  d.alloc(&dib_context());
  memory_file file(nullptr, data, size);
  file::byte_istream in(&file);
  try {
    d->read(in);
  } catch (int) {
  }
  if (d->m_cx > 0) d->get_pixel_count();
  return 0;
}
