// Loading by content through FreeImage, the dib conversions both ways, PNG saving and the
// raw pixel cache in front of the load.
#include "visual/imaging.h"

#include "visual/freeimage.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "draw2d/bitmap.h"
#include "draw2d/dib.h"
#include "draw2d/graphics.h"
#include "filesystem/dir_system.h"
#include "filesystem/file_system.h"
#include "platform/imaging/gif_bounds.h"
#include "platform/imaging/icon.h"
#include "platform/imaging/picture_bounds.h"
#include "quelm/application.h"
#include "streams/byte_istream.h"
#include "streams/byte_ostream.h"
#include "streams/file.h"
#include "streams/memory_file.h"
#include "values/var.h"
#include "visual/freeimage_io.h"

namespace {

constexpr file::open_flags image_read_flags = file::open_read | file::open_share_write | file::open_binary;

// The EXIF orientation of the main IFD: the "Orientation" key in any letter case, a short; -1
// when absent or of another type.
int exif_orientation(FIBITMAP* bitmap) {
  FITAG* tag = nullptr;
  FIMETADATA* search = FreeImage_FindFirstMetadata(FIMD_EXIF_MAIN, bitmap, &tag);
  if (search == nullptr) return -1;
  int orientation = -1;
  do {
    const char* key = FreeImage_GetTagKey(tag);
    if (key != nullptr && string(key).compare_ci("orientation") == 0) {
      if (FreeImage_GetTagType(tag) == FIDT_SHORT && FreeImage_GetTagValue(tag) != nullptr)
        orientation = *static_cast<const uint16_t*>(FreeImage_GetTagValue(tag));
      break;
    }
  } while (FreeImage_FindNextMetadata(search, &tag));
  FreeImage_FindCloseMetadata(search);
  return orientation;
}

// The EXIF orientations are lossless mirrors and quarter turns: exact index copies, so no pixel
// of the picture moves by a rounding.
bool orient(draw2d::dib* target, int orientation) {
  if (orientation < 2 || orientation > 8) return true;
  const int32 w = target->m_cx, h = target->m_cy;
  const bool turned = orientation >= 5;
  target->map();
  std::vector<uint32> source(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int32 y = 0; y < h; ++y) std::memcpy(&source[static_cast<std::size_t>(y) * w], target->pixel_row(y), static_cast<std::size_t>(w) * 4);
  const int32 ow = turned ? h : w, oh = turned ? w : h;
  if ((ow != target->m_cx || oh != target->m_cy) && !target->create(ow, oh)) return false;
  target->map();
  for (int32 y = 0; y < oh; ++y) {
    uint32* row = target->pixel_row(y);
    for (int32 x = 0; x < ow; ++x) {
      int32 sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x, sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y, sy = x; break;
        case 6: sx = y, sy = h - 1 - x; break;
        case 7: sx = w - 1 - y, sy = h - 1 - x; break;
        case 8: sx = w - 1 - y, sy = x; break;
        default: break;
      }
      row[x] = source[static_cast<std::size_t>(sy) * w + sx];
    }
  }
  return true;
}

// A header may claim any size, and the readers allocate what it claims before they read the data:
// a picture larger than a dib may be, or one the file's bytes cannot hold, is refused before its
// memory is asked for. The size comes from the header-only load where the format has one.
bool picture_fits(FREE_IMAGE_FORMAT format, file::file& file) {
  platform::imaging::picture_claim claim;
  if (FreeImage_FIFSupportsNoPixels(format)) {
    FreeImageIO io{};
    visual::set_freeimage_io(io);
    file.seek_to_begin();
    FIBITMAP* header = FreeImage_LoadFromHandle(format, &io, static_cast<fi_handle>(&file), FIF_LOAD_NOPIXELS);
    if (header == nullptr) return false;
    claim = {FreeImage_GetWidth(header), FreeImage_GetHeight(header), FreeImage_GetBPP(header)};
    FreeImage_Unload(header);
    if (claim.width == 0 || claim.height == 0 || claim.width > draw2d::dib::max_side ||
        claim.height > draw2d::dib::max_side || claim.width * claim.height > static_cast<uint64_t>(draw2d::dib::max_pixels))
      return false;
  }
  const filesize length = file.get_length();
  const auto read = [&file](std::uint64_t offset, void* into, std::size_t count) -> std::size_t {
    file.seek(static_cast<filesize>(offset), file::seek_begin);
    std::size_t done = 0;
    while (done < count) {
      const memsize got = file.read(static_cast<char*>(into) + done, static_cast<memsize>(count - done));
      if (got == 0) break;
      done += got;
    }
    return done;
  };
  return length >= 0 && platform::imaging::file_backs_picture(format, claim, static_cast<std::uint64_t>(length), read);
}

}  // namespace

namespace visual {

// The platform's icon reader and this one share FreeImage's ICO plug-in, and its limits.
bool icon_headers_sound(file::file* source) {
  const filesize length = source->get_length();
  if (length < 6 || length > 0x7fffffff) return false;
  std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
  source->seek_to_begin();
  if (!source->full_read(bytes.data(), static_cast<memsize>(length))) return false;
  return platform::imaging::icon_file_sound(bytes.data(), bytes.size());
}

bool format_available(int format) {
  switch (static_cast<FREE_IMAGE_FORMAT>(format)) {
    case FIF_BMP: case FIF_ICO: case FIF_JPEG: case FIF_JNG: case FIF_KOALA: case FIF_IFF: case FIF_MNG:
    case FIF_PBM: case FIF_PBMRAW: case FIF_PGM: case FIF_PGMRAW: case FIF_PPM: case FIF_PPMRAW: case FIF_PCD:
    case FIF_PCX: case FIF_PNG: case FIF_RAS: case FIF_TARGA: case FIF_WBMP: case FIF_PSD: case FIF_CUT:
    case FIF_XBM: case FIF_XPM: case FIF_DDS: case FIF_GIF: case FIF_HDR: case FIF_SGI: case FIF_PFM: case FIF_PICT:
      return true;
    default:
      return false;
  }
}

int detect_image_format(file::file* source, smart_pointer<file::file>& readable) {
  readable.release();
  if (source == nullptr) return -1;
  FreeImageIO io{};
  set_freeimage_io(io);
  source->seek_to_begin();
  const FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromHandle(&io, static_cast<fi_handle>(source), 0);
  source->seek_to_begin();
  if (format == FIF_UNKNOWN || !format_available(format)) return -1;
  if (format == FIF_ICO && !icon_headers_sound(source)) return -1;
  if (format == FIF_GIF) {
    // The reader is given only the frames whose claims the file's own bytes can back.
    memory_file whole(nullptr);
    whole.full_load(*source);
    source->seek_to_begin();
    const std::vector<unsigned char> sound =
        platform::imaging::gif_sound_copy(whole.get_data(), static_cast<std::size_t>(whole.get_size()));
    if (sound.empty()) return -1;
    readable = smart_pointer<file::file>(adopt_new(new memory_file(nullptr, sound.data(), static_cast<memsize>(sound.size()))));
  } else {
    readable = source;
  }
  readable->seek_to_begin();
  if (!picture_fits(format, *readable)) return -1;
  readable->seek_to_begin();
  return format;
}

}  // namespace visual

imaging::imaging(quelm::application* app) : object(app) {}

imaging::~imaging() = default;

smart_pointer<file::file> imaging::open_image(const var& image) {
  if (auto* held = dynamic_cast<file::file*>(image.get_object())) {
    held->seek_to_begin();
    return smart_pointer<file::file>(held);
  }
  const ::file::path p = image.get_file_path();
  if (p.is_empty()) return {};
  quelm::application* app = get_app();
  quelm::system* system = app != nullptr ? app->get_system() : nullptr;
  if (system != nullptr && system->m_pfile_system.is_set()) return system->m_pfile_system->get_file(p, image_read_flags, app);
  ::file::system files(nullptr);
  return files.get_file(p, image_read_flags, nullptr);
}

bool imaging::load_dib(draw2d::dib* target, const var& image) {
  if (target == nullptr) return false;
  smart_pointer<file::file> source = open_image(image);
  if (source.is_null()) return false;
  return load_dib_from_file(target, source.get());
}

FIBITMAP* imaging::load_fibitmap(file::file* source) {
  if (source == nullptr) return nullptr;
  try {
    smart_pointer<file::file> readable;
    const int found = visual::detect_image_format(source, readable);
    if (found < 0) return nullptr;
    const auto format = static_cast<FREE_IMAGE_FORMAT>(found);
    FreeImageIO io{};
    visual::set_freeimage_io(io);
    fi_handle handle = static_cast<fi_handle>(readable.get());
    // The claimed size was checked against the file's bytes on the way in; a decode that still
    // ran out of data is no picture.
    platform::imaging::decode_watch watch;
    FIBITMAP* loaded = FreeImage_LoadFromHandle(format, &io, handle, 0);
    if (loaded != nullptr && watch.ended_early()) {
      FreeImage_Unload(loaded);
      return nullptr;
    }
    // Readers without a header-only load are checked once they have read: a picture beyond a
    // dib's size goes before its 32-bit conversion is asked for.
    if (loaded != nullptr) {
      const uint64_t w = FreeImage_GetWidth(loaded), h = FreeImage_GetHeight(loaded);
      if (w > draw2d::dib::max_side || h > draw2d::dib::max_side || w * h > static_cast<uint64_t>(draw2d::dib::max_pixels)) {
        FreeImage_Unload(loaded);
        return nullptr;
      }
    }
    return loaded;
  } catch (...) {
    return nullptr;
  }
}

FIBITMAP* imaging::load_fibitmap_from_path(const var& image, bool) {
  smart_pointer<file::file> source = open_image(image);
  if (source.is_null()) return nullptr;
  memory_file whole(get_app());
  whole.full_load(*source);
  if (whole.get_size() == 0) return nullptr;
  return load_fibitmap(&whole);
}

bool imaging::load_dib_from_file(draw2d::dib* target, file::file* source) {
  if (target == nullptr) return false;
  FIBITMAP* bitmap = load_fibitmap(source);
  if (bitmap == nullptr) return false;
  const int orientation = exif_orientation(bitmap);
  if (!fibitmap_to_dib(target, nullptr, bitmap, true)) return false;
  return orient(target, orientation);
}

namespace {

// A 32-bit FIBITMAP's rows (bottom-up, straight colour) into top-down premultiplied pixels, as
// the dib's trimmed premultiplication does: alpha 0 clears, 255 keeps, others × a >> 8.
void copy_premultiplied_rows(FIBITMAP* bitmap, unsigned char* first_row, std::ptrdiff_t stride) {
  const int32 w = static_cast<int32>(FreeImage_GetWidth(bitmap)), h = static_cast<int32>(FreeImage_GetHeight(bitmap));
  for (int32 i = 0; i < h; ++i) {
    const auto* in = static_cast<const unsigned char*>(FreeImage_GetScanLine(bitmap, i));
    unsigned char* out = first_row + stride * (h - 1 - i);
    for (int32 x = 0; x < w; ++x, in += 4, out += 4) {
      const unsigned a = in[3];
      if (a == 255) {
        std::memcpy(out, in, 4);
      } else if (a == 0) {
        std::memset(out, 0, 4);
      } else {
        out[0] = static_cast<unsigned char>(in[0] * a >> 8);
        out[1] = static_cast<unsigned char>(in[1] * a >> 8);
        out[2] = static_cast<unsigned char>(in[2] * a >> 8);
        out[3] = static_cast<unsigned char>(a);
      }
    }
  }
}

// The bitmap itself when it is 32-bit, else FreeImage's 32-bit conversion (null when none).
FIBITMAP* as_32_bits(FIBITMAP* source) {
  const bool direct = FreeImage_GetImageType(source) == FIT_BITMAP && FreeImage_GetBPP(source) == 32;
  return direct ? source : FreeImage_ConvertTo32Bits(source);
}

// Takes the dib's bitmap into the out pointer.
bool take_bitmap(smart_pointer<draw2d::bitmap>& out, draw2d::dib* from) {
  draw2d::bitmap* taken = from->detach_bitmap();
  out = taken;
  if (taken != nullptr) taken->release();  // the reference the dib held
  return out.is_set();
}

}  // namespace

bool imaging::fibitmap_to_dib(draw2d::dib* target, draw2d::graphics*, FIBITMAP* source, bool free_source) {
  if (source == nullptr || target == nullptr) return false;
  FIBITMAP* converted = as_32_bits(source);
  bool done = false;
  if (converted != nullptr) {
    const int32 w = static_cast<int32>(FreeImage_GetWidth(converted)), h = static_cast<int32>(FreeImage_GetHeight(converted));
    if (w > 0 && h > 0 && target->create(w, h)) {
      target->map();
      copy_premultiplied_rows(converted, reinterpret_cast<unsigned char*>(target->pixel_row(0)), target->m_scan);
      done = true;
    }
    if (converted != source) FreeImage_Unload(converted);
  }
  if (free_source) FreeImage_Unload(source);
  return done;
}

bool imaging::fibitmap_to_bitmap(smart_pointer<draw2d::bitmap>& out, draw2d::graphics* graphics, FIBITMAP* source) {
  out.release();
  smart_pointer<draw2d::dib> through;
  through.alloc(this);
  if (through.is_null() || !fibitmap_to_dib(through, graphics, source, false)) return false;
  return take_bitmap(out, through);
}

bool imaging::fibitmap_to_new_bitmap(smart_pointer<draw2d::bitmap>& out, FIBITMAP* source) {
  out.release();
  if (source == nullptr) return false;
  smart_pointer<draw2d::graphics> graphics;
  graphics.alloc(this);
  if (graphics.is_null()) return false;
  graphics->create_compatible_dc(nullptr);
  return fibitmap_to_bitmap(out, graphics, source);
}

bool imaging::fibitmap_to_device_bitmap(smart_pointer<draw2d::bitmap>& out, draw2d::graphics* graphics, FIBITMAP* source) {
  out.release();
  const BITMAPINFOHEADER* header = source != nullptr ? FreeImage_GetInfoHeader(source) : nullptr;
  if (header == nullptr || header->biWidth <= 0 || header->biHeight == 0 || FreeImage_GetBits(source) == nullptr) return false;
  // The device's pixels are premultiplied 32-bit rows, top-down: the bits are brought to that
  // form as the device would take them in.
  FIBITMAP* converted = as_32_bits(source);
  if (converted == nullptr) return false;
  const int32 w = static_cast<int32>(FreeImage_GetWidth(converted)), h = static_cast<int32>(FreeImage_GetHeight(converted));
  std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  copy_premultiplied_rows(converted, pixels.data(), static_cast<std::ptrdiff_t>(w) * 4);
  if (converted != source) FreeImage_Unload(converted);
  smart_pointer<draw2d::bitmap> made;
  made.alloc(this);
  if (made.is_null() || !made->create_bitmap(graphics, w, h, 1, 32, pixels.data())) return false;
  out = made;
  return true;
}

FIBITMAP* imaging::dib_to_fibitmap(draw2d::dib* source) {
  if (source == nullptr || source->m_cx <= 0 || source->m_cy <= 0) return nullptr;
  const int32 w = source->m_cx, h = source->m_cy;
  FIBITMAP* bitmap = FreeImage_Allocate(w, h, 32, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
  if (bitmap == nullptr) return nullptr;
  source->map();
  // FreeImage's bitmaps hold straight colour: a premultiplied pixel written as it is would come
  // back darker from every reader of the file.
  for (int32 i = 0; i < h; ++i) {
    const auto* in = reinterpret_cast<const unsigned char*>(source->pixel_row(i));
    auto* out = static_cast<unsigned char*>(FreeImage_GetScanLine(bitmap, h - 1 - i));
    for (int32 x = 0; x < w; ++x, in += 4, out += 4) {
      const unsigned a = in[3];
      if (a == 255 || a == 0) {
        std::memcpy(out, in, 4);
        if (a == 0) out[0] = out[1] = out[2] = 0;
        continue;
      }
      for (int k = 0; k < 3; ++k) {
        const unsigned c = (in[k] * 255u + a / 2) / a;
        out[k] = static_cast<unsigned char>(c > 255 ? 255 : c);
      }
      out[3] = static_cast<unsigned char>(a);
    }
  }
  return bitmap;
}

bool imaging::save_png(const char* file_name, FIBITMAP* bitmap, bool free_bitmap) {
  bool saved = false;
  if (bitmap != nullptr && file_name != nullptr)
    saved = FreeImage_Save(FreeImage_GetFIFFromFormat("PNG"), bitmap, file_name, 0) != 0;
  if (free_bitmap) FreeImage_Unload(bitmap);
  return saved;
}

void imaging::free_fibitmap(FIBITMAP* bitmap) { FreeImage_Unload(bitmap); }

// ---- the cache in front of the load ----

namespace visual {

string cache_relative_name(const string& image_path) {
  std::string text(image_path.c_str());
  auto replace_all = [&text](const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
  };
  replace_all(":/", "\\_");
  replace_all(":\\", "\\_\\");
  replace_all("/", "\\");
  std::string name;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\\', start);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(start, end - start);
    // "." and ".." would climb out of the cache folder; empty parts are doubled separators.
    if (!part.empty() && part != "." && part != "..") {
      if (!name.empty()) name += '/';
      name += part;
    }
    start = end + 1;
  }
  return string(name.c_str());
}

bool read_cached_dib(draw2d::dib* target, file::file* copy) {
  if (target == nullptr || copy == nullptr) return false;
  file::byte_istream in(copy);
  try {
    target->read(in);
    // A damaged or cut copy, or one with bytes behind the pixels, is not the image it names.
    return in.good() && target->m_cx > 0 && copy->get_position() == copy->get_length();
  } catch (...) {
    return false;
  }
}

namespace {
std::mutex g_freeimage_lock;
int g_freeimage_users = 0;
}  // namespace

bool freeimage_start() {
  const std::lock_guard<std::mutex> hold(g_freeimage_lock);
  if (g_freeimage_users == 0) {
    FreeImage_Initialise(FALSE);
    // A library without a single format plug-in could read no image: a failed start.
    if (FreeImage_GetFIFCount() <= 0) {
      FreeImage_DeInitialise();
      return false;
    }
  }
  ++g_freeimage_users;
  return true;
}

void freeimage_stop() {
  const std::lock_guard<std::mutex> hold(g_freeimage_lock);
  if (g_freeimage_users == 0) return;
  if (--g_freeimage_users == 0) FreeImage_DeInitialise();
}

int freeimage_users() {
  const std::lock_guard<std::mutex> hold(g_freeimage_lock);
  return g_freeimage_users;
}

}  // namespace visual

::file::path imaging::get_cache_folder() const {
  if (m_cache_folder.has_char()) return m_cache_folder;
  quelm::application* app = get_app();
  quelm::system* system = app != nullptr ? app->get_system() : nullptr;
  if (system != nullptr && system->m_pdir_system.is_set()) return system->m_pdir_system->time() / "cache";
  return {};
}

::file::path imaging::cache_path(const string& image_path) const {
  const ::file::path folder = get_cache_folder();
  const string name = visual::cache_relative_name(image_path);
  if (folder.is_empty() || name.is_empty()) return {};
  return folder / (name + ".dib");
}

bool imaging::load_dib_cached(draw2d::dib* target, bool use_cache, const var& image) {
  if (target == nullptr) return false;
  ::file::path cached;
  const bool is_text = image.get_type() == var::type_string || image.get_type() == var::type_pstring;
  if (use_cache && is_text) cached = cache_path(image.get_string());
  if (cached.has_char()) {
    ::file::system files(nullptr);
    smart_pointer<file::file> copy;
    if (files.exists(cached, nullptr)) copy = files.get_file(cached, image_read_flags, nullptr);
    if (copy.is_set() && visual::read_cached_dib(target, copy.get())) return true;
  }
  if (!load_dib(target, image)) return false;
  if (cached.has_char()) {
    memory_file bytes(get_app());
    file::byte_ostream out(&bytes);
    target->write(out);
    ::file::system files(nullptr);
    // Written beside and renamed over, so a crash never leaves a torn copy; failures are silent.
    files.put_contents(cached, bytes.get_data(), static_cast<int64>(bytes.get_size()), nullptr);
  }
  return true;
}
