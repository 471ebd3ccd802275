// imaging: the visual layer's service for bitmap files. Loads every format FreeImage knows by
// content into 32-bit premultiplied top-down dibs (EXIF orientation applied), keeps a raw pixel
// cache of loaded images, turns dibs back into FreeImage bitmaps and saves them as PNG.
#pragma once

#include "containers/smart_pointer.h"
#include "filesystem/path.h"
#include "object_model/object.h"
#include "text/string.h"

struct FIBITMAP;
class var;

namespace file {
class file;
}

namespace draw2d {
class bitmap;
class dib;
class graphics;
}  // namespace draw2d

namespace visual {
class cursor;
class dib_sp_array;
}  // namespace visual

class imaging : virtual public ::object {
public:
  explicit imaging(quelm::application* app = nullptr);
  ~imaging() override;

  // Opens the image a var names (a path text, or an open file it holds) and loads it.
  virtual bool load_dib(draw2d::dib* target, const var& image);
  // FreeImage load by content, EXIF orientation, conversion into the dib.
  virtual bool load_dib_from_file(draw2d::dib* target, file::file* source);
  // 32-bit conversion, row flip to top-down, premultiplication; frees the source when asked.
  virtual bool fibitmap_to_dib(draw2d::dib* target, draw2d::graphics* ignored, FIBITMAP* source, bool free_source);
  // The FIBITMAP as a drawing bitmap, by way of a temporary dib whose bitmap the out pointer
  // takes: premultiplied, top-down. False, the out pointer null, when it cannot be converted.
  virtual bool fibitmap_to_bitmap(smart_pointer<draw2d::bitmap>& out, draw2d::graphics* graphics, FIBITMAP* source);
  // The same with a graphics of its own; false and null for a null FIBITMAP.
  virtual bool fibitmap_to_new_bitmap(smart_pointer<draw2d::bitmap>& out, FIBITMAP* source);
  // A bitmap for the graphics' device made from the FIBITMAP's header and bits; false and null
  // when there is no FIBITMAP or the bitmap cannot be made.
  virtual bool fibitmap_to_device_bitmap(smart_pointer<draw2d::bitmap>& out, draw2d::graphics* graphics, FIBITMAP* source);
  // A new FIBITMAP, or null for an unknown or damaged stream.
  virtual FIBITMAP* load_fibitmap(file::file* source);
  virtual FIBITMAP* load_fibitmap_from_path(const var& image, bool ignored = false);
  // A new 32-bit FIBITMAP with straight (not premultiplied) colour, as FreeImage's writers
  // expect it; null for a null or empty dib.
  virtual FIBITMAP* dib_to_fibitmap(draw2d::dib* source);
  // Writes a PNG; FreeImage's answer. Frees the bitmap when asked, whatever the outcome.
  virtual bool save_png(const char* file_name, FIBITMAP* bitmap, bool free_bitmap);
  virtual void free_fibitmap(FIBITMAP* bitmap);
  virtual bool load_gif(visual::dib_sp_array* frames, const var& image);
  virtual bool load_gif_from_file(visual::dib_sp_array* frames, file::file* source);

  // The load behind a raw pixel copy in the cache folder: a copy that reads back whole is used,
  // any other is replaced after the real load. Only path texts are cached.
  bool load_dib_cached(draw2d::dib* target, bool use_cache, const var& image);
  // A ".png" image (any letter case) into the cursor's dib, and its hot spot from the ".xml"
  // file beside it when one parses; false, the cursor untouched, for any other name.
  bool load_cursor(visual::cursor* target, const var& image, bool use_cache);
  bool load_gif_for_dib_sp(visual::dib_sp_array* frames, const var& image);

  // Where cache files go: the framework's "time" folder's "cache", unless set here.
  void set_cache_folder(const ::file::path& folder) { m_cache_folder = folder; }
  ::file::path get_cache_folder() const;
  // The cache file of an image path; empty when the path cannot be cached.
  ::file::path cache_path(const string& image_path) const;

protected:
  smart_pointer<file::file> open_image(const var& image);

  ::file::path m_cache_folder;
};

namespace visual {

// Rewrites an image path into a relative name inside the cache folder: ":/" becomes "\_",
// ":\" becomes "\_\", separators become '\', and components "." and ".." are dropped so no
// name reaches outside the folder. Empty when nothing is left. On disk the '\' stand as '/'.
string cache_relative_name(const string& image_path);

// Reads a cache copy into the dib: true only when it read back whole and nothing follows it.
bool read_cached_dib(draw2d::dib* target, file::file* copy);

// Whether an icon file's image headers are ones FreeImage's icon reader can take safely.
bool icon_headers_sound(file::file* source);

// Whether the FreeImage format id is one this layer decodes: the plug-ins that need no further
// library (TIFF, JPEG 2000, OpenEXR, camera RAW, WebP, JPEG XR and G3 fax are not among them).
bool format_available(int format);

// The FreeImage format of the file by its content when this layer decodes it, else -1; the file
// FreeImage is to read comes back in `readable`, at its start: the source itself, or for a GIF a
// copy cut after the last frame whose claims its bytes can back. A picture whose header claims
// more than a dib may hold, or more than the file's bytes can carry, is -1 as well, before any
// reader allocates for it.
int detect_image_format(file::file* source, smart_pointer<file::file>& readable);

// An animation of any multi-page format FreeImage reads (GIF above all) into the frames, each
// composed on the logical screen; dibs come from the owner's factory. False for no frames object
// or file, or when opening throws; true otherwise, with no frame added for a file that cannot be
// opened, and an empty record for each page that cannot be read.
bool load_multipage_gif(::imaging* owner, dib_sp_array* frames, file::file* source);

// FreeImage's start and stop, counted: the first start initialises the library, the stop that
// ends the last start de-initialises it; a stop without a start does nothing. False when the
// library could not start (nothing is counted then).
bool freeimage_start();
void freeimage_stop();
// The starts not yet stopped.
int freeimage_users();

}  // namespace visual
