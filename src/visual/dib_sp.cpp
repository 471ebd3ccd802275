// Image holders: the load by type and the FreeImage encoder.
#include "visual/dib_sp.h"

#include "visual/freeimage.h"

#include "draw2d/graphics.h"
#include "filesystem/file_system.h"
#include "filesystem/path.h"
#include "quelm/application.h"
#include "streams/file.h"
#include "visual/imaging.h"

namespace visual {

bool dib_sp_frame::draw(draw2d::graphics* graphics) {
  if (graphics == nullptr || image.is_null()) return false;
  graphics->set_alpha_mode(draw2d::graphics::alpha_mode_blend);
  return image->to(graphics, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

dib_sp::dib_sp() = default;

dib_sp::dib_sp(const ::object* owner) { alloc(owner); }

void dib_sp::set_imaging(::imaging* service) { m_imaging = service; }

dib_sp::~dib_sp() {
  // A frame's picture that the holder shows is borrowed, not held.
  if (frames.is_set() && is_set())
    for (const auto& f : frames->frames)
      if (f.is_set() && f->image.get() == get()) {
        detach();
        break;
      }
}

::imaging* dib_sp::get_imaging() {
  if (m_imaging.is_null()) m_imaging = smart_pointer<::imaging>(adopt_new(new ::imaging(is_set() ? get()->get_app() : nullptr)));
  return m_imaging.get();
}

namespace {

// The type test of a path: its extensions (everything behind the first '.' of its last part)
// equal to the type, or "." type "?" inside a URL.
bool is_of_type(const var& file, const char* type) {
  const ::file::path p = file.get_file_path();
  if (p.all_extensions().compare_ci(type) == 0) return true;
  const string query = string(".") + type + "?";
  return p.str().find_ci(query.c_str()) >= 1;
}

}  // namespace

bool dib_sp::load_from_file(var file, bool cache, bool opacity_masks) {
  if (file.is_empty() || is_null()) {
    load_status = 2;
    return false;
  }
  const bool named = file.get_object() == nullptr;
  if (named && is_of_type(file, "svg")) {
    ::file::system files(nullptr);
    get()->load_svg(files.as_string(file.get_file_path(), get()->get_app()));
    load_status = 3;
    if (opacity_masks) get()->build_opacity_masks();
    return true;
  }
  if (named && is_of_type(file, "gif")) {
    frames = smart_pointer<array>(adopt_new(new array(get()->get_app())));
    if (!get_imaging()->load_gif_for_dib_sp(frames.get(), file) || !get()->create(frames->display_cx, frames->display_cy)) {
      frames = nullptr;
      load_status = 2;
      return false;
    }
    if (opacity_masks)
      for (const auto& f : frames->frames)
        if (f.is_set() && f->image.is_set()) f->image->build_opacity_masks();
    load_status = 3;
    return true;
  }
  if (!get_imaging()->load_dib_cached(get(), cache, file)) {
    load_status = 2;
    return false;
  }
  if (opacity_masks) get()->build_opacity_masks();
  load_status = 3;
  return true;
}

bool dib_sp::read_from_file(smart_pointer<::file::file> file) {
  const bool loaded = is_set() && get_imaging()->load_dib_from_file(get(), file.get());
  load_status = loaded ? 3 : 2;
  return loaded;
}

int32 jpeg_quality_flags(int32 quality) {
  if (quality > 80) return JPEG_QUALITYSUPERB;
  if (quality > 67) return JPEG_QUALITYGOOD;
  if (quality > 33) return JPEG_QUALITYNORMAL;
  if (quality > 15) return JPEG_QUALITYAVERAGE;
  return JPEG_QUALITYBAD;
}

bool dib_sp::write_to_file(smart_pointer<::file::file> file, const image_save_options* options) {
  const image_save_options defaults;
  if (options == nullptr) options = &defaults;
  const char* probe = nullptr;
  switch (options->type) {
    case 0: probe = "foo.png"; break;
    case 1: probe = "foo.bmp"; break;
    case 2: probe = "foo.gif"; break;
    case 3: probe = "foo.jpg"; break;
    default: return false;
  }
  if (file.is_null() || is_null()) return false;
  const FREE_IMAGE_FORMAT format = FreeImage_GetFIFFromFilename(probe);
  const int flags = options->type == 3 ? jpeg_quality_flags(options->quality) : 0;
  FIBITMAP* bitmap = get_imaging()->dib_to_fibitmap(get());
  if (bitmap == nullptr) return false;
  FIBITMAP* converted = nullptr;
  if (options->type == 2) {
    // FreeImage's plain 8-bit conversion makes a colour picture grey: GIF gets a quantised palette.
    FIBITMAP* rgb = FreeImage_ConvertTo24Bits(bitmap);
    if (rgb != nullptr) converted = FreeImage_ColorQuantize(rgb, FIQ_WUQUANT);
    FreeImage_Unload(rgb);
  }
  if (options->type == 3) converted = FreeImage_ConvertTo24Bits(bitmap);
  bool written = false;
  FIMEMORY* stream = FreeImage_OpenMemory(nullptr, 0);
  if (stream != nullptr && (options->type < 2 || converted != nullptr) &&
      FreeImage_SaveToMemory(format, converted != nullptr ? converted : bitmap, stream, flags)) {
    BYTE* data = nullptr;
    DWORD length = 0;
    if (FreeImage_AcquireMemory(stream, &data, &length)) {
      try {
        file->write(data, length);
        written = true;
      } catch (...) {
      }
    }
  }
  FreeImage_CloseMemory(stream);
  FreeImage_Unload(converted);
  FreeImage_Unload(bitmap);
  return written;
}

}  // namespace visual
