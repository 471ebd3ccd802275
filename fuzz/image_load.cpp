// Images of every format FreeImage knows, loaded by content through our I/O adapter into dibs,
// and the same bytes opened as a multi-page animation; then both again through the imaging
// component's stand-in (its decoders, converters and GIF metadata paths).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "containers/smart_pointer.h"
#include "draw2d/dib.h"
#include "fuzz/dib_context.h"
#include "streams/memory_file.h"
#include "values/var.h"
#include "visual/dib_sp.h"
#include "visual/imaging.h"
#include "visual/wic_codec.h"

namespace {
::object& image_context() {
  ::object& context = dib_context();
  static const bool started = [] {
    visual::freeimage_start();
    return true;
  }();
  (void)started;
  return context;
}
}  // namespace

// FreeImage's readers ask malloc for what a header claims and handle a refusal; the sanitizer
// would end the run at the asking instead.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  ::object& context = image_context();
  smart_pointer<::imaging> service(adopt_new(new ::imaging(nullptr)));
  smart_pointer<memory_file> file(adopt_new(new memory_file(nullptr, data, static_cast<memsize>(size))));
  smart_pointer<draw2d::dib> d;
  d.alloc(&context);
  if (service->load_dib(d, var(static_cast<::object*>(file.get())))) {
    // Every row the dib claims is there to read.
    d->map();
    volatile uint32 sum = 0;
    for (int32 y = 0; y < d->m_cy; ++y) sum = sum + d->pixel_row(y)[d->m_cx - 1];
  }
  // Animations for GIF bytes whose logical screen is small: every page is composed on a screen
  // of that size, and a legitimately huge one only makes the run slow.
  const bool small_gif = size >= 10 && size <= 4096 && std::memcmp(data, "GIF8", 4) == 0 &&
                         (data[6] | data[7] << 8) <= 512 && (data[8] | data[9] << 8) <= 512;
  if (small_gif) {
    smart_pointer<visual::dib_sp::array> frames(adopt_new(new visual::dib_sp::array(nullptr)));
    service->load_gif_from_file(frames, file);
  }
  smart_pointer<draw2d::dib> still;
  still.alloc(&context);
  file->seek_to_begin();
  if (visual::read_dib_with_wic(still, nullptr, file)) {
    still->map();
    volatile uint32 sum = 0;
    for (int32 y = 0; y < still->m_cy; ++y) sum = sum + still->pixel_row(y)[still->m_cx - 1];
  }
  if (small_gif) {
    smart_pointer<visual::dib_sp::array> frames(adopt_new(new visual::dib_sp::array(nullptr)));
    file->seek_to_begin();
    visual::load_gif_with_wic(frames, &context, file);
  }
  return 0;
}
