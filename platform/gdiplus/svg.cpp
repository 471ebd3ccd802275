// SVG through librsvg onto a cairo image surface over the caller's pixels.
#include "platform/gdiplus/svg.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <new>

namespace platform::svg {

// Owns the handle, and keeps the natural size in pixels worked out once by parse. It has no
// destructor, so it must be freed through release.
struct picture {
  RsvgHandle* handle = nullptr;
  double width = 0;
  double height = 0;
};

namespace {
bool size_of(RsvgHandle* h, double* width, double* height) {
  if (rsvg_handle_get_intrinsic_size_in_pixels(h, width, height)) return true;
  // No absolute width and height: the view box gives the size.
  gboolean has_width, has_height, has_box;
  RsvgLength w, ht;
  RsvgRectangle box;
  rsvg_handle_get_intrinsic_dimensions(h, &has_width, &w, &has_height, &ht, &has_box, &box);
  // A document with only a view box of 0 0 24 24 counts as 24 by 24. With no view box either there
  // is no size, and parse rejects the document.
  if (!has_box) return false;
  *width = box.width, *height = box.height;
  return true;
}

// Releases the picture on each way out of measure and render. p is null when parsing failed, which
// release accepts; copying is forbidden because two owners would release the same picture.
struct parsed_picture {
  parsed_picture(const char* text, std::size_t length) : p(parse(text, length)) {}
  ~parsed_picture() { release(p); }
  parsed_picture(const parsed_picture&) = delete;
  parsed_picture& operator=(const parsed_picture&) = delete;
  picture* p;
};
}  // namespace

picture* parse(const char* text, std::size_t length) {
  if (text == nullptr) return nullptr;
  GError* error = nullptr;
  RsvgHandle* h = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text), length, &error);
  // The message is dropped; a null handle is what signals the failure.
  if (error != nullptr) g_error_free(error);
  if (h == nullptr) return nullptr;
  // Set before size_of runs, as physical units are converted with it: a width of 1in becomes 96
  // pixels.
  rsvg_handle_set_dpi(h, 96.0);
  auto* made = new (std::nothrow) picture{h, 0, 0};
  if (made == nullptr || !size_of(h, &made->width, &made->height)) {
    delete made;
    // Until a picture is returned the handle still belongs to this function, and deleting made
    // does not release it.
    g_object_unref(h);
    return nullptr;
  }
  return made;
}

void release(picture* p) {
  if (p == nullptr) return;
  g_object_unref(p->handle);
  delete p;
}

void picture_size(const picture* p, double* width, double* height) {
  *width = p != nullptr ? p->width : 0;
  *height = p != nullptr ? p->height : 0;
}

// Draws the picture at its natural size with its top left corner at x, y, over what the pixels
// already hold. stride is in bytes.
bool render_picture(const picture* p, std::uint32_t* pixels, int width, int height, int stride, double x, double y) {
  if (p == nullptr || pixels == nullptr || width <= 0 || height <= 0) return false;
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32, width, height, stride);
  cairo_t* cr = cairo_create(surface);
  const RsvgRectangle viewport{x, y, p->width, p->height};
  GError* error = nullptr;
  const bool drawn = rsvg_handle_render_document(p->handle, cr, &viewport, &error) != FALSE;
  if (error != nullptr) g_error_free(error);
  cairo_destroy(cr);
  // The surface works directly on the caller's memory, so drawing is flushed before the caller
  // reads it; destroying the surface leaves that memory alone.
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  return drawn;
}

bool measure(const char* text, std::size_t length, double* width, double* height) {
  if (width == nullptr || height == nullptr) return false;
  parsed_picture svg(text, length);
  if (svg.p == nullptr) return false;
  picture_size(svg.p, width, height);
  return true;
}

bool render(const char* text, std::size_t length, std::uint32_t* pixels, int width, int height, int stride) {
  if (pixels == nullptr || width <= 0 || height <= 0) return false;
  parsed_picture svg(text, length);
  // A failed parse passes null on, and render_picture answers it with false.
  return render_picture(svg.p, pixels, width, height, stride, 0, 0);
}

}  // namespace platform::svg
