// Icon images through FreeImage's multi-page ICO reader.
#include "visual/icon_images.h"

#include <cstring>

#include "streams/file.h"
#include "visual/freeimage.h"
#include "visual/freeimage_io.h"
#include "visual/imaging.h"

namespace visual {

// Turns an icon file into dibs keyed by size. load_icon_images confirms the stream is an ICO file,
// opens it as a multi-page image, converts one page at a time and passes each converted dib
// through fix_icon_alpha before storing it. That repair leaves an image alone at the first pixel
// with nonzero alpha, or when all its pixels are zero.
void fix_icon_alpha(draw2d::dib* image) {
  if (image == nullptr || image->m_cx <= 0 || image->m_cy <= 0) return;
  image->map();
  bool any_pixel = false;
  for (int32 y = 0; y < image->m_cy; ++y) {
    const uint32* row = image->pixel_row(y);
    for (int32 x = 0; x < image->m_cx; ++x) {
      if ((row[x] >> 24) != 0) return;
      any_pixel = any_pixel || row[x] != 0;
    }
  }
  if (!any_pixel) return;
  for (int32 y = 0; y < image->m_cy; ++y) {
    uint32* row = image->pixel_row(y);
    for (int32 x = 0; x < image->m_cx; ++x)
      if (row[x] != 0) row[x] |= 0xFF000000u;
  }
}

bool load_icon_images(file::file* source, const ::object* context, icon_sizes& images) {
  if (source == nullptr) return false;
  FreeImageIO io{};
  set_freeimage_io(io);
  fi_handle handle = static_cast<fi_handle>(source);
  source->seek_to_begin();
  if (FreeImage_GetFileTypeFromHandle(&io, handle, 0) != FIF_ICO || !icon_headers_sound(source)) return false;
  // The checks above read through the same stream, so it is rewound before the multi-page reader
  // starts on it.
  source->seek_to_begin();
  FIMULTIBITMAP* pages = FreeImage_OpenMultiBitmapFromHandle(FIF_ICO, &io, handle, 0);
  if (pages == nullptr) return false;
  ::imaging converter(context != nullptr ? context->get_app() : nullptr);
  bool found = false;
  for (int n = 0; n < FreeImage_GetPageCount(pages); ++n) {
    FIBITMAP* page = FreeImage_LockPage(pages, n);
    if (page == nullptr) continue;
    // Icons without an alpha channel decode with the AND mask as transparency in FreeImage;
    // a 32-bit copy carries that into alpha.
    smart_pointer<draw2d::dib> image;
    image.alloc(context);
    if (converter.fibitmap_to_dib(image, nullptr, page, false)) {
      fix_icon_alpha(image);
      // Two pages of the same size share one key, so the later page replaces the earlier one.
      images[{image->m_cx, image->m_cy}] = image;
      found = true;
    }
    // Runs after a failed conversion too, since a locked page has to be released before the file
    // is closed; FALSE marks it unchanged.
    FreeImage_UnlockPage(pages, page, FALSE);
  }
  FreeImage_CloseMultiBitmap(pages, 0);
  return found;
}

}  // namespace visual
