// PNG bytes in memory decoded into premultiplied 32-bit pixels (cairo's ARGB32 layout).
#include "platform/gdiplus/png_memory.h"

#include <cairo.h>

#include <cstring>

namespace platform {

namespace {

// A cursor over bytes it does not own. position never exceeds length, which read_png relies on
// when it subtracts them.
struct png_reader {
  const unsigned char* data;
  std::size_t length;
  std::size_t position;
};

cairo_status_t read_png(void* closure, unsigned char* out, unsigned int count) {
  auto* reader = static_cast<png_reader*>(closure);
  // All or nothing: with 100 bytes, position 90 and count 16, only 10 are left and the read fails
  // without copying. Comparing with the remainder avoids a sum that could overflow.
  if (count > reader->length - reader->position) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, reader->data + reader->position, count);
  reader->position += count;
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool decode_png_memory(const void* data, std::size_t length, decoded_image& image) {
  // Cleared first, so each failing return leaves an empty image.
  image = decoded_image{};
  // A PNG begins with a signature of 8 bytes, so anything shorter cannot be one.
  if (data == nullptr || length < 8) return false;
  png_reader reader{static_cast<const unsigned char*>(data), length, 0};
  cairo_surface_t* loaded = cairo_image_surface_create_from_png_stream(read_png, &reader);
  if (cairo_surface_status(loaded) != CAIRO_STATUS_SUCCESS) {
    // On failure cairo returns a surface in an error state, not null, so it is destroyed like any
    // other.
    cairo_surface_destroy(loaded);
    return false;
  }
  const int width = cairo_image_surface_get_width(loaded), height = cairo_image_surface_get_height(loaded);
  // Whatever format the file had, the pixels come back as premultiplied ARGB32.
  cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(argb);
  cairo_set_source_surface(cr, loaded, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  // Pending drawing must reach memory before the pixels are read directly.
  cairo_surface_flush(argb);
  cairo_surface_destroy(loaded);
  const bool ok = cairo_surface_status(argb) == CAIRO_STATUS_SUCCESS && width > 0 && height > 0;
  if (ok) {
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * height);
    const unsigned char* rows = cairo_image_surface_get_data(argb);
    const int stride = cairo_image_surface_get_stride(argb);
    for (int y = 0; y < height; ++y) {
      // Copied row by row because cairo's rows are stride bytes apart, while the image packs them
      // with no gap.
      std::memcpy(image.pixels.data() + static_cast<std::size_t>(y) * width, rows + static_cast<std::size_t>(y) * stride,
                  static_cast<std::size_t>(width) * 4);
    }
  }
  cairo_surface_destroy(argb);
  return ok;
}

}  // namespace platform
