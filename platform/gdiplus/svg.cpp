// SVG through librsvg onto a cairo image surface over the caller's pixels.
#include "platform/gdiplus/svg.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

namespace platform::svg {

namespace {
struct handle {
  explicit handle(const char* text, std::size_t length) {
    GError* error = nullptr;
    h = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text), length, &error);
    if (error != nullptr) g_error_free(error);
    if (h != nullptr) rsvg_handle_set_dpi(h, 96.0);
  }
  ~handle() {
    if (h != nullptr) g_object_unref(h);
  }
  RsvgHandle* h = nullptr;
};

bool size_of(RsvgHandle* h, double* width, double* height) {
  if (rsvg_handle_get_intrinsic_size_in_pixels(h, width, height)) return true;
  // No absolute width and height: the view box gives the size.
  gboolean has_width, has_height, has_box;
  RsvgLength w, ht;
  RsvgRectangle box;
  rsvg_handle_get_intrinsic_dimensions(h, &has_width, &w, &has_height, &ht, &has_box, &box);
  if (!has_box) return false;
  *width = box.width, *height = box.height;
  return true;
}
}  // namespace

bool measure(const char* text, std::size_t length, double* width, double* height) {
  if (text == nullptr || width == nullptr || height == nullptr) return false;
  handle svg(text, length);
  return svg.h != nullptr && size_of(svg.h, width, height);
}

bool render(const char* text, std::size_t length, std::uint32_t* pixels, int width, int height, int stride) {
  if (text == nullptr || pixels == nullptr || width <= 0 || height <= 0) return false;
  handle svg(text, length);
  double w = 0, h = 0;
  if (svg.h == nullptr || !size_of(svg.h, &w, &h)) return false;
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32, width, height, stride);
  cairo_t* cr = cairo_create(surface);
  const RsvgRectangle viewport{0, 0, w, h};
  GError* error = nullptr;
  const bool drawn = rsvg_handle_render_document(svg.h, cr, &viewport, &error) != FALSE;
  if (error != nullptr) g_error_free(error);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  return drawn;
}

}  // namespace platform::svg
