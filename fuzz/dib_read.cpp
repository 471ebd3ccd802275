// Dibs read from a stream (the image cache's ".dib" files): width, height, packed rows.
#include <cstddef>
#include <cstdint>

#include "containers/smart_pointer.h"
#include "draw2d/dib.h"
#include "draw2d_gdiplus/factory_exchange.h"
#include "streams/byte_stream.h"

namespace {
::object& context() {
  static ::object* holder = [] {
    draw2d_gdiplus::factory_exchange registration(nullptr);
    return new ::object();
  }();
  return *holder;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  smart_pointer<draw2d::dib> d;
  d.alloc(&context());
  memory_file file(nullptr, data, size);
  file::byte_istream in(&file);
  try {
    d->read(in);
  } catch (int) {
  }
  if (d->m_cx > 0) d->get_pixel_count();
  return 0;
}
