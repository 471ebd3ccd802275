// GDI over cairo image and PDF surfaces: DCs with attribute state, DIB sections, transfers,
// printing to PDF files. Handles are checked against the live set before use.
#include <cairo-pdf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>
#include <utility>

#include "platform/gdi/gdi_internal.h"

namespace {

// Implements GDI calls over cairo, with handles that are plain pointers to heap objects. The
// addresses handed out sit in one mutex-guarded set, and calls look a handle up there before
// following it. A display DC draws on the surface of its selected bitmap, while a printer DC has a
// surface of its own only between StartDocA and EndDoc or AbortDoc. Drawing calls open a
// short-lived cairo context on that surface and flush it afterwards. The remaining DC state lives
// in one attributes struct, which SaveDC and RestoreDC copy whole. Printing runs in the order
// CreateDCA, StartDocA, StartPage, EndPage, EndDoc.
std::mutex g_live_mutex;
// Addresses are compared here without being dereferenced, so a handle can be tested even after its
// object is gone. The mutex guards this set alone, not the objects.
std::unordered_set<const void*> g_live;

void track(const void* p) {
  std::lock_guard guard(g_live_mutex);
  g_live.insert(p);
}
void untrack(const void* p) {
  std::lock_guard guard(g_live_mutex);
  g_live.erase(p);
}
bool live(const void* p) {
  if (p == nullptr) return false;
  std::lock_guard guard(g_live_mutex);
  return g_live.count(p) != 0;
}

// Sets the last error itself, so callers need only return their own failure value.
dc_handle_tag* dc_of(HDC dc) {
  if (!live(dc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return dc;
}

gdi_object* object_of(HGDIOBJ h) {
  if (!live(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return static_cast<gdi_object*>(h);
}

// Returns FALSE so that a caller can report the error and fail in a single return statement.
BOOL not_implemented() {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}

// Drops the old bitmap's count before raising the new one, so reselecting the same bitmap goes 1,
// 0, 1 and stays balanced. The DC merely borrows the bitmap's surface; DeleteObject refuses a
// bitmap while its count is not zero.
void select_into(dc_handle_tag* dc, HBITMAP bitmap) {
  if (dc->bitmap != nullptr) --dc->bitmap->selected;
  dc->bitmap = bitmap;
  ++bitmap->selected;
  dc->surface = bitmap->surface;
}

std::string data_home() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules ask, and the folder under
  // HOME is used instead.
  if (xdg != nullptr && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "/tmp") + "/.local/share";
}

void make_folders(const std::string& path) {
  // Starts at 1 so that a leading slash does not yield an empty path. For "/a/b" it makes "/a" at
  // 2 and "/a/b" at 4. Results of mkdir are ignored because existing folders fail too; a folder
  // that is really missing shows up when the PDF is opened.
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/') ::mkdir(path.substr(0, at).c_str(), 0700);
  }
}

// Printer and document names become one path element each.
bool safe_name(const char* name) {
  // "." and ".." are refused because they name existing folders rather than a new element, and an
  // empty name would leave the path without its last part.
  if (name == nullptr || *name == 0 || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strchr(name, '/') == nullptr;
}

// Shares the live set with the GDI objects but carries no gdi_kind, so it must be released through
// ClosePrinter and not DeleteObject.
struct printer_handle {
  std::string name;
  std::string folder;
};

}  // namespace

// The surface goes first because it draws on the pixel buffer without owning it. pixels is null
// when make_bitmap was given the caller's buffer, and free ignores null.
bitmap_handle_tag::~bitmap_handle_tag() {
  if (surface != nullptr) cairo_surface_destroy(surface);
  std::free(pixels);
}

// The icon owns both copies. DeleteObject turns away a null hbmColor, so a mask-only icon needs no
// test here.
icon_handle_tag::~icon_handle_tag() {
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
}

// The count must drop before the stock bitmap is deleted, since the selected bitmap may be that
// very one. A display DC's surface belongs to its bitmap, so just a printer DC destroys its own.
dc_handle_tag::~dc_handle_tag() {
  if (bitmap != nullptr) --bitmap->selected;
  if (technology == DT_RASPRINTER && surface != nullptr) cairo_surface_destroy(surface);
  delete stock_bitmap;
  if (figures != nullptr) cairo_path_destroy(figures);
}

namespace platform::gdi {

cairo_surface_t* dc_surface(HDC dc) {
  dc_handle_tag* d = dc_of(dc);
  return d == nullptr ? nullptr : d->surface;
}

// With null pixels the bitmap allocates and owns its buffer; otherwise it draws on the caller's,
// which must outlive it. A stride of zero or less means width * 4.
HBITMAP make_bitmap(int width, int height, unsigned char* pixels, int stride) {
  // The bound of 131068 keeps width * 4 at 524272 or less, well inside an int.
  if (width <= 0 || height <= 0 || width > 32767 * 4 || height > 32767 * 4) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* b = new (std::nothrow) bitmap_handle_tag;
  if (b == nullptr) return nullptr;
  b->width = width;
  b->height = height;
  b->stride = stride > 0 ? stride : width * 4;
  if (pixels == nullptr) {
    // calloc matters: zeroed ARGB32 pixels make a new bitmap transparent black.
    b->pixels = static_cast<unsigned char*>(std::calloc(static_cast<std::size_t>(b->stride), static_cast<std::size_t>(height)));
    if (b->pixels == nullptr) {
      delete b;
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    pixels = b->pixels;
  }
  b->surface = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, b->stride);
  // cairo reports failure through an error surface and not a null pointer. The destructor releases
  // that surface and the buffer, and since the bitmap is not tracked yet no handle has to be
  // withdrawn.
  if (cairo_surface_status(b->surface) != CAIRO_STATUS_SUCCESS) {
    delete b;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  track(b);
  return b;
}

bool is_bitmap(HGDIOBJ object) {
  gdi_object* o = object_of(object);
  return o != nullptr && o->kind == gdi_kind::bitmap;
}

dc_handle_tag* checked_dc(HDC dc) { return dc_of(dc); }
gdi_object* checked_object(HGDIOBJ object) { return object_of(object); }

// Returns false when nothing should be painted. Selecting a brush does not raise its count, so it
// may be deleted while a DC still points to it; then the DC brush colour applies. The kind is
// tested as well because a freed address can come back as another sort of object.
bool fill_color(const dc_handle_tag* d, COLORREF& color) {
  const HBRUSH b = d->attributes.brush;
  if (b == nullptr || !live(b) || static_cast<const gdi_object*>(b)->kind != gdi_kind::brush) {
    color = d->attributes.dc_brush;
    return true;
  }
  color = b->color;
  return !b->hollow;
}
void track_handle(const void* handle) { track(handle); }
void untrack_handle(const void* handle) { untrack(handle); }

}  // namespace platform::gdi

// ---- device contexts --------------------------------------------------------------------------

HDC CreateCompatibleDC(HDC dc) {
  // The given DC is checked but nothing is taken from it; null is accepted.
  if (dc != nullptr && dc_of(dc) == nullptr) return nullptr;
  auto* made = new (std::nothrow) dc_handle_tag;
  if (made == nullptr) return nullptr;
  // A fresh display DC gets a 1 by 1 bitmap, so its bitmap and surface are not null and
  // GetDeviceCaps can read a size from it.
  made->stock_bitmap = platform::gdi::make_bitmap(1, 1, nullptr, 4);
  if (made->stock_bitmap == nullptr) {
    delete made;
    return nullptr;
  }
  untrack(made->stock_bitmap);  // the DC's own, never handed out
  select_into(made, made->stock_bitmap);
  track(made);
  return made;
}

HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR, const DEVMODEA* init) {
  if (driver != nullptr && std::strcmp(driver, "DISPLAY") == 0) return CreateCompatibleDC(nullptr);
  if (driver == nullptr || std::strcmp(driver, "WINSPOOL") != 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  const char* name = device;
  // An empty device name falls back to the one in the DEVMODEA, the field that DocumentPropertiesA
  // fills.
  if ((name == nullptr || *name == 0) && init != nullptr) name = reinterpret_cast<const char*>(init->dmDeviceName);
  // The device name field holds 32 bytes and may lack a terminator, so strnlen bounds the read. A
  // longer device argument is cut to 32 characters as well.
  std::string printer(name != nullptr ? name : "", name != nullptr ? strnlen(name, 32) : 0);
  if (!safe_name(printer.c_str())) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  auto* made = new (std::nothrow) dc_handle_tag;
  if (made == nullptr) return nullptr;
  made->technology = DT_RASPRINTER;
  // The folder is only composed here; StartDocA creates it. The surface stays null until then, so
  // transfers to this DC return FALSE.
  made->printer_folder = data_home() + "/zelq/printers/" + printer;
  track(made);
  return made;
}

HDC CreateICA(LPCSTR driver, LPCSTR device, LPCSTR output, const DEVMODEA* init) {
  return CreateDCA(driver, device, output, init);
}

BOOL DeleteDC(HDC dc) {
  dc_handle_tag* d = dc_of(dc);
  if (d == nullptr) return FALSE;
  // Untracking comes before the delete: once freed, the address could be reused and tracked by
  // another thread, and a late untrack would drop that new handle.
  untrack(d);
  delete d;
  return TRUE;
}

// No display: window DCs are not available yet.
HDC GetDC(HWND) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return nullptr;
}
int ReleaseDC(HWND, HDC) { return 0; }

// Returns the new depth, 1 for the first save, which RestoreDC takes as its positive argument. The
// selected bitmap and any open document are not part of the saved state.
int SaveDC(HDC dc) {
  dc_handle_tag* d = dc_of(dc);
  if (d == nullptr) return 0;
  d->saved.push_back(d->attributes);
  return static_cast<int>(d->saved.size());
}

BOOL RestoreDC(HDC dc, int state) {
  dc_handle_tag* d = dc_of(dc);
  if (d == nullptr) return FALSE;
  const int count = static_cast<int>(d->saved.size());
  // Negative states count back from the latest save, positive ones are depths. With three saved,
  // -1 gives index 2 and 1 gives index 0; a state of 0 gives -1 and fails.
  const int index = state < 0 ? count + state : state - 1;
  if (index < 0 || index >= count) return FALSE;
  d->attributes = d->saved[static_cast<std::size_t>(index)];
  // The restored entry and those saved after it are dropped: restoring index 0 of three empties
  // the stack.
  d->saved.resize(static_cast<std::size_t>(index));
  return TRUE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  dc_handle_tag* d = dc_of(dc);
  gdi_object* o = object_of(object);
  if (d == nullptr || o == nullptr) return nullptr;
  if (o->kind == gdi_kind::font) {
    // A null font stands for the stock font, so the caller gets a real handle it can select again
    // later.
    HFONT previous = d->attributes.font != nullptr ? d->attributes.font : static_cast<HFONT>(GetStockObject(13));
    d->attributes.font = static_cast<HFONT>(o);
    return previous;
  }
  if (o->kind == gdi_kind::brush) {
    // The old brush may have been deleted since it was selected, so it is returned only while
    // live; otherwise the caller gets the stock DC brush.
    HBRUSH previous = d->attributes.brush != nullptr && live(d->attributes.brush) ? d->attributes.brush
                                                                                 : static_cast<HBRUSH>(GetStockObject(DC_BRUSH));
    auto* b = static_cast<brush_handle_tag*>(o);
    // The DC brush is stored as null, which makes fill_color read the current dc_brush colour at
    // each use, so a later SetDCBrushColor takes effect without selecting again.
    d->attributes.brush = b->dc_brush ? nullptr : b;
    return previous;
  }
  // Printer DCs take no bitmap because their surface is the PDF; pens, regions and other kinds are
  // refused too.
  if (o->kind != gdi_kind::bitmap || d->technology != DT_RASDISPLAY) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  HBITMAP previous = d->bitmap;
  select_into(d, static_cast<HBITMAP>(o));
  // The stock bitmap is private to the DC and untracked, so the first selection returns null
  // although it succeeded.
  return previous == d->stock_bitmap ? nullptr : previous;
}

BOOL DeleteObject(HGDIOBJ object) {
  gdi_object* o = object_of(object);
  // Bitmaps selected into a DC are refused, since the DC still draws on their surface. Select
  // another bitmap or delete the DC first.
  if (o == nullptr || o->selected != 0) return FALSE;
  // Stock objects outlive every delete.
  if (o->kind == gdi_kind::font && static_cast<font_handle_tag*>(o)->stock) return TRUE;
  if (o->kind == gdi_kind::brush && static_cast<brush_handle_tag*>(o)->stock) return TRUE;
  untrack(o);
  delete o;
  return TRUE;
}

int GetObjectA(HGDIOBJ object, int size, LPVOID out) {
  gdi_object* o = object_of(object);
  if (o == nullptr || o->kind != gdi_kind::bitmap) return 0;
  auto* b = static_cast<bitmap_handle_tag*>(o);
  // A null buffer asks for the size needed; a buffer that is too small gets 0 and is left
  // untouched.
  if (out == nullptr) return static_cast<int>(sizeof(BITMAP));
  if (size < static_cast<int>(sizeof(BITMAP))) return 0;
  BITMAP info{0, b->width, b->height, b->stride, 1, static_cast<WORD>(b->bits_per_pixel), b->pixels};
  // pixels is null for a bitmap built on a caller's buffer, so the address comes from the surface
  // instead.
  if (info.bmBits == nullptr) info.bmBits = cairo_image_surface_get_data(b->surface);
  std::memcpy(out, &info, sizeof info);
  return static_cast<int>(sizeof(BITMAP));
}

int GetObjectW(HGDIOBJ object, int size, LPVOID out) {
  gdi_object* o = object_of(object);
  // Only fonts are answered here. BITMAP contains no text, so the other form serves bitmaps for
  // both.
  if (o == nullptr || o->kind != gdi_kind::font) return GetObjectA(object, size, out);
  if (out == nullptr) return static_cast<int>(sizeof(LOGFONTW));
  if (size < static_cast<int>(sizeof(LOGFONTW))) return 0;
  std::memcpy(out, &static_cast<font_handle_tag*>(o)->logical, sizeof(LOGFONTW));
  return static_cast<int>(sizeof(LOGFONTW));
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
  dc_handle_tag* d = dc_of(dc);
  if (d == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (type == OBJ_FONT) return d->attributes.font != nullptr ? d->attributes.font : GetStockObject(13);
  if (type != OBJ_BITMAP) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  // The private stock bitmap is reported like having none, matching the null that SelectObject
  // returns for it.
  if (d->bitmap == nullptr || d->bitmap == d->stock_bitmap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return d->bitmap;
}

DWORD GetObjectType(HGDIOBJ object) {
  const gdi_object* o = object_of(object);
  if (o == nullptr) return 0;
  switch (o->kind) {
    case gdi_kind::bitmap: return OBJ_BITMAP;
    case gdi_kind::pen: return OBJ_PEN;
    case gdi_kind::brush: return OBJ_BRUSH;
    case gdi_kind::font: return OBJ_FONT;
    case gdi_kind::region: return OBJ_REGION;
    case gdi_kind::palette: return OBJ_PAL;
    // Kinds without a case, icons among them, give 0, the same answer as an invalid handle.
    default: return 0;
  }
}

int GetDeviceCaps(HDC dc, int index) {
  dc_handle_tag* d = dc_of(dc);
  if (d == nullptr) return 0;
  switch (index) {
    case TECHNOLOGY:
      return d->technology;
    case LOGPIXELSX:
    case LOGPIXELSY:
      // cairo measures PDF pages in points of 1/72 inch, so at 72 pixels per inch one device unit
      // is one point.
      return d->technology == DT_RASPRINTER ? 72 : platform::gdi::dpi;
    case BITSPIXEL:
      return 32;
    case HORZRES:
      // The page size is truncated to whole points, so 595.3 reports 595. A display DC reports its
      // selected bitmap, which is 1 by 1 until one is selected.
      return d->technology == DT_RASPRINTER ? static_cast<int>(d->page_width) : d->bitmap->width;
    case VERTRES:
      return d->technology == DT_RASPRINTER ? static_cast<int>(d->page_height) : d->bitmap->height;
    default:
      return 0;
  }
}

// ---- bitmaps ----------------------------------------------------------------------------------

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset) {
  // Cleared before any check, so a failed call leaves the caller with null and not an old pointer.
  if (bits != nullptr) *bits = nullptr;
  if (dc != nullptr && dc_of(dc) == nullptr) return nullptr;
  if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr || offset != 0 ||
      info->bmiHeader.biBitCount != 32 ||
      (info->bmiHeader.biCompression != BI_RGB && info->bmiHeader.biCompression != BI_BITFIELDS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const LONG width = info->bmiHeader.biWidth;
  const LONG height = info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
  HBITMAP made = platform::gdi::make_bitmap(width, height, nullptr, width * 4);
  // The caller writes straight into the bitmap's own buffer, so the pointer is valid only until
  // the bitmap is deleted.
  if (made != nullptr && bits != nullptr) *bits = made->pixels;
  return made;
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits) {
  if (planes != 1 || (bits_per_pixel != 1 && bits_per_pixel != 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HBITMAP made = platform::gdi::make_bitmap(width, height, nullptr, width * 4);
  if (made == nullptr) return nullptr;
  // Storage is 32 bits per pixel even for a depth of 1; this field is what GetObjectA reports.
  made->bits_per_pixel = static_cast<int>(bits_per_pixel);
  // One copy is enough because the stride is exactly width * 4: a 10 by 2 bitmap has a stride of
  // 40 and takes 80 bytes.
  if (bits != nullptr && bits_per_pixel == 32)
    std::memcpy(made->pixels, bits, static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height));
  return made;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  if (dc_of(dc) == nullptr) return nullptr;
  return platform::gdi::make_bitmap(width, height, nullptr, width * 4);
}

int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info, UINT usage) {
  if (dc_of(dc) == nullptr || !platform::gdi::is_bitmap(bitmap) || info == nullptr || usage != DIB_RGB_COLORS)
    return 0;
  // Without a buffer this describes the bitmap. The negative height means top-down rows, so a
  // caller that passes the header back gets them in that order. A 10 by 4 bitmap reports -4 and
  // 160 bytes.
  if (bits == nullptr) {
    info->bmiHeader = BITMAPINFOHEADER{40, bitmap->width, -bitmap->height, 1, 32, BI_RGB,
                                       static_cast<DWORD>(bitmap->width * bitmap->height * 4), 0, 0, 0, 0};
    return bitmap->height;
  }
  if (info->bmiHeader.biBitCount != 32 || info->bmiHeader.biWidth != bitmap->width) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Finishes pending cairo drawing before the pixels are read directly from memory.
  cairo_surface_flush(bitmap->surface);
  const unsigned char* from = cairo_image_surface_get_data(bitmap->surface);
  const bool top_down = info->bmiHeader.biHeight < 0;
  // Clips to the lines left after start: height 10, start 8 and 5 lines asked give 2 rows.
  const int rows = std::min<int>(static_cast<int>(lines), bitmap->height - static_cast<int>(start));
  const std::size_t row_bytes = static_cast<std::size_t>(bitmap->width) * 4;
  for (int i = 0; i < rows; ++i) {
    // Bottom-up output puts scan line `start` first, counted from the image's bottom.
    const int source_row = top_down ? static_cast<int>(start) + i : bitmap->height - 1 - (static_cast<int>(start) + i);
    std::memcpy(static_cast<unsigned char*>(bits) + row_bytes * static_cast<std::size_t>(i),
                from + static_cast<std::size_t>(bitmap->stride) * static_cast<std::size_t>(source_row), row_bytes);
  }
  // A start past the last line makes rows negative; the loop then copies nothing and the answer is
  // 0.
  return rows < 0 ? 0 : rows;
}

HANDLE CopyImage(HANDLE image, UINT type, int cx, int cy, UINT) {
  if (type != IMAGE_BITMAP || !platform::gdi::is_bitmap(image)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* source = static_cast<HBITMAP>(image);
  // Zero keeps the source's size in that direction; a negative size is refused by make_bitmap.
  if (cx == 0) cx = source->width;
  if (cy == 0) cy = source->height;
  HBITMAP made = platform::gdi::make_bitmap(cx, cy, nullptr, cx * 4);
  if (made == nullptr) return nullptr;
  cairo_t* cr = cairo_create(made->surface);
  // The scale must be set before the source, because cairo fixes a source to the coordinates in
  // force when it is set. Copying 10 pixels to 20 scales by 2.
  cairo_scale(cr, static_cast<double>(cx) / source->width, static_cast<double>(cy) / source->height);
  cairo_set_source_surface(cr, source->surface, 0, 0);
  // SOURCE replaces pixels including their alpha, where the default operator would blend them over
  // the empty bitmap.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(made->surface);
  return made;
}

// ---- transfers and pixels ---------------------------------------------------------------------

namespace {
// StretchBlt, and BitBlt as a stretch of one to one; only StretchBlt follows the halftone mode.
BOOL stretch_copy(HDC dest, int x, int y, int cx, int cy, HDC source, int x_source, int y_source, int cx_source,
                  int cy_source, DWORD rop, bool stretching) {
  dc_handle_tag* d = dc_of(dest);
  dc_handle_tag* s = dc_of(source);
  if (d == nullptr || s == nullptr || d->surface == nullptr || s->surface == nullptr) return FALSE;
  if (rop != SRCCOPY) return not_implemented();
  // An empty source would divide by zero in the scale below; copying nothing counts as success.
  if (cx_source == 0 || cy_source == 0) return TRUE;
  cairo_t* cr = cairo_create(d->surface);
  // The clip is set in destination pixels before the coordinates are moved and scaled. Without it,
  // cairo_paint would cover the whole surface.
  cairo_rectangle(cr, x, y, cx, cy);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  // From here one unit is one source pixel: 10 source pixels onto 20 scale by 2, and source pixel
  // x_source lands at x.
  cairo_scale(cr, static_cast<double>(cx) / cx_source, static_cast<double>(cy) / cy_source);
  // Halftone resamples the source rectangle alone with the best filter, its edge pixels
  // repeated outwards, then adjusts the colours as the DC says.
  const bool halftone = stretching && d->attributes.stretch_mode == HALFTONE;
  cairo_surface_t* part = nullptr;
  // A subsurface needs positive sizes, so a mirrored source takes the plain path below, still with
  // the best filter.
  if (halftone && cx_source > 0 && cy_source > 0)
    part = cairo_surface_create_for_rectangle(s->surface, x_source, y_source, cx_source, cy_source);
  if (part != nullptr) {
    cairo_set_source_surface(cr, part, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  } else {
    cairo_set_source_surface(cr, s->surface, -x_source, -y_source);
  }
  if (halftone) cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  if (part != nullptr) cairo_surface_destroy(part);
  cairo_surface_flush(d->surface);
  // Runs after the flush, so the finished transfer is what gets adjusted, and is skipped if cairo
  // reported an error.
  if (ok && halftone) platform::gdi::apply_color_adjustment(d->surface, x, y, cx, cy, d->attributes.adjustment);
  return ok ? TRUE : FALSE;
}
}  // namespace

BOOL StretchBlt(HDC dest, int x, int y, int cx, int cy, HDC source, int x_source, int y_source, int cx_source,
                int cy_source, DWORD rop) {
  return stretch_copy(dest, x, y, cx, cy, source, x_source, y_source, cx_source, cy_source, rop, true);
}

BOOL BitBlt(HDC dest, int x, int y, int cx, int cy, HDC source, int x_source, int y_source, DWORD rop) {
  dc_handle_tag* d = dc_of(dest);
  if (d == nullptr || d->surface == nullptr) return FALSE;
  // Handled before stretch_copy because these two need no source; PatBlt passes null for it, which
  // stretch_copy would refuse.
  if (rop == BLACKNESS || rop == WHITENESS) {
    cairo_t* cr = cairo_create(d->surface);
    cairo_rectangle(cr, x, y, cx, cy);
    const double v = rop == WHITENESS ? 1.0 : 0.0;
    cairo_set_source_rgba(cr, v, v, v, 1.0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(d->surface);
    return TRUE;
  }
  // Equal source and destination sizes give a scale of 1, and the false keeps the halftone mode
  // out of it.
  return stretch_copy(dest, x, y, cx, cy, source, x_source, y_source, cx, cy, rop, false);
}

BOOL PatBlt(HDC dc, int x, int y, int cx, int cy, DWORD rop) {
  if (rop == BLACKNESS || rop == WHITENESS) return BitBlt(dc, x, y, cx, cy, nullptr, 0, 0, rop);
  dc_handle_tag* d = dc_of(dc);
  if (d == nullptr || d->surface == nullptr) return FALSE;
  if (rop != PATCOPY) return not_implemented();
  // The pattern is the selected brush (a hollow one paints nothing).
  COLORREF c = 0;
  if (!platform::gdi::fill_color(d, c)) return TRUE;
  cairo_t* cr = cairo_create(d->surface);
  cairo_rectangle(cr, x, y, cx, cy);
  // A COLORREF keeps red in its lowest byte, then green, then blue: 0x0000FF gives 1.0, 0, 0.
  cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(d->surface);
  return TRUE;
}

namespace {
// Accepts null, so callers can pass the result of dc_of directly; printer DCs and points outside
// the bitmap also give null. The flush brings memory up to date, and whoever writes through the
// pointer must mark the surface dirty afterwards.
uint32_t* pixel_at(dc_handle_tag* d, int x, int y) {
  if (d == nullptr || d->bitmap == nullptr || d->technology != DT_RASDISPLAY) return nullptr;
  HBITMAP b = d->bitmap;
  if (x < 0 || y < 0 || x >= b->width || y >= b->height) return nullptr;
  cairo_surface_flush(b->surface);
  unsigned char* data = cairo_image_surface_get_data(b->surface);
  // The stride counts bytes while x counts pixels, so x is added after the cast: stride 40, x 3
  // and y 2 reach byte 92.
  return reinterpret_cast<uint32_t*>(data + static_cast<std::size_t>(b->stride) * static_cast<std::size_t>(y)) + x;
}
}  // namespace

COLORREF GetPixel(HDC dc, int x, int y) {
  const uint32_t* p = pixel_at(dc_of(dc), x, y);
  if (p == nullptr) return CLR_INVALID;
  // Swaps red and blue and drops alpha: the pixel 0xFF112233 becomes the COLORREF 0x00332211.
  return ((*p >> 16) & 0xFF) | (*p & 0xFF00) | ((*p & 0xFF) << 16);
}

BOOL SetPixelV(HDC dc, int x, int y, COLORREF color) {
  dc_handle_tag* d = dc_of(dc);
  uint32_t* p = pixel_at(d, x, y);
  if (p == nullptr) return FALSE;
  *p = 0xFF000000u | ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
  // Tells cairo that the pixels changed behind its back, so it does not rely on anything it cached
  // from them.
  cairo_surface_mark_dirty(d->bitmap->surface);
  return TRUE;
}

// Bitmaps here hold 8 bits per channel, so a colour is its own nearest match once the top byte is
// cleared.
COLORREF GetNearestColor(HDC dc, COLORREF color) { return dc_of(dc) == nullptr ? CLR_INVALID : (color & 0x00FFFFFF); }

// ---- attribute state --------------------------------------------------------------------------

namespace {
// Runs f on the attributes of a valid DC, or returns failure without calling it. The type of
// failure is taken from what f returns, so each caller picks a value that cannot be mistaken for a
// real setting.
template <class F>
auto with_attributes(HDC dc, decltype(std::declval<F>()(std::declval<dc_attributes&>())) failure, F f) {
  dc_handle_tag* d = dc_of(dc);
  return d == nullptr ? failure : f(d->attributes);
}
// Returns the old value by copy after storing the new one, which gives the setters their "previous
// value" result.
template <class T>
T exchange(T& field, T value) {
  const T old = field;
  field = value;
  return old;
}
BOOL out_point(LPPOINT out, POINT value) {
  if (out != nullptr) *out = value;
  return TRUE;
}
}  // namespace

int GetMapMode(HDC dc) {
  return with_attributes(dc, 0, [](dc_attributes& a) { return a.map_mode; });
}
int SetMapMode(HDC dc, int mode) {
  // Modes start at 1, which leaves 0 free to mean failure both here and for a bad DC.
  if (mode < 1 || mode > 8) return 0;
  return with_attributes(dc, 0, [mode](dc_attributes& a) { return exchange(a.map_mode, mode); });
}
BOOL GetWindowOrgEx(HDC dc, LPPOINT out) {
  return with_attributes(dc, FALSE, [out](dc_attributes& a) { return out_point(out, a.window_org); });
}
BOOL SetWindowOrgEx(HDC dc, int x, int y, LPPOINT previous) {
  // The exchange runs before out_point looks at previous, so the origin changes even if the caller
  // passes null there.
  return with_attributes(dc, FALSE, [=](dc_attributes& a) { return out_point(previous, exchange(a.window_org, POINT{x, y})); });
}
// The fixed map modes have fixed extents: logical units per inch over the device's pixels per
// inch, y growing upwards. MM_TEXT, MM_ISOTROPIC and MM_ANISOTROPIC keep the DC's own.
namespace {
// Zero means the mode has no fixed extents, and the two extent getters then report the DC's stored
// ones.
int fixed_units_per_inch(int map_mode) {
  switch (map_mode) {
    case 2: return 254;   // MM_LOMETRIC
    case 3: return 2540;  // MM_HIMETRIC
    case 4: return 100;   // MM_LOENGLISH
    case 5: return 1000;  // MM_HIENGLISH
    case 6: return 1440;  // MM_TWIPS
    default: return 0;
  }
}
}  // namespace
BOOL GetWindowExtEx(HDC dc, LPSIZE out) {
  return with_attributes(dc, FALSE, [out](dc_attributes& a) {
    const int units = fixed_units_per_inch(a.map_mode);
    if (out != nullptr) *out = units != 0 ? SIZE{units, units} : a.window_ext;
    return TRUE;
  });
}
BOOL GetViewportExtEx(HDC dc, LPSIZE out) {
  return with_attributes(dc, FALSE, [out](dc_attributes& a) {
    // Works as a pair with GetWindowExtEx: in mode 6 the window extent is 1440 against dpi pixels
    // here, so 720 logical units span half of dpi.
    if (out != nullptr)
      *out = fixed_units_per_inch(a.map_mode) != 0 ? SIZE{platform::gdi::dpi, -platform::gdi::dpi} : a.viewport_ext;
    return TRUE;
  });
}
BOOL GetBrushOrgEx(HDC dc, LPPOINT out) {
  return with_attributes(dc, FALSE, [out](dc_attributes& a) { return out_point(out, a.brush_org); });
}
BOOL SetBrushOrgEx(HDC dc, int x, int y, LPPOINT previous) {
  return with_attributes(dc, FALSE, [=](dc_attributes& a) { return out_point(previous, exchange(a.brush_org, POINT{x, y})); });
}
BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous) {
  return with_attributes(dc, FALSE, [=](dc_attributes& a) { return out_point(previous, exchange(a.position, POINT{x, y})); });
}
BOOL GetCurrentPositionEx(HDC dc, LPPOINT out) {
  return with_attributes(dc, FALSE, [out](dc_attributes& a) { return out_point(out, a.position); });
}
COLORREF GetDCBrushColor(HDC dc) {
  return with_attributes(dc, CLR_INVALID, [](dc_attributes& a) { return a.dc_brush; });
}
COLORREF SetDCBrushColor(HDC dc, COLORREF color) {
  return with_attributes(dc, CLR_INVALID, [color](dc_attributes& a) { return exchange(a.dc_brush, color); });
}
COLORREF GetDCPenColor(HDC dc) {
  return with_attributes(dc, CLR_INVALID, [](dc_attributes& a) { return a.dc_pen; });
}
COLORREF SetDCPenColor(HDC dc, COLORREF color) {
  return with_attributes(dc, CLR_INVALID, [color](dc_attributes& a) { return exchange(a.dc_pen, color); });
}
int GetPolyFillMode(HDC dc) {
  return with_attributes(dc, 0, [](dc_attributes& a) { return a.poly_fill; });
}
int SetPolyFillMode(HDC dc, int mode) {
  if (mode != ALTERNATE && mode != WINDING) return 0;
  return with_attributes(dc, 0, [mode](dc_attributes& a) { return exchange(a.poly_fill, mode); });
}
int GetROP2(HDC dc) {
  return with_attributes(dc, 0, [](dc_attributes& a) { return a.rop2; });
}
int SetROP2(HDC dc, int mode) {
  if (mode < 1 || mode > 16) return 0;
  return with_attributes(dc, 0, [mode](dc_attributes& a) { return exchange(a.rop2, mode); });
}
int GetStretchBltMode(HDC dc) {
  return with_attributes(dc, 0, [](dc_attributes& a) { return a.stretch_mode; });
}
int SetStretchBltMode(HDC dc, int mode) {
  // The value matters when this DC is the destination of StretchBlt, where HALFTONE turns on the
  // better filter and the colour adjustment.
  if (mode < 1 || mode > 4) return 0;
  return with_attributes(dc, 0, [mode](dc_attributes& a) { return exchange(a.stretch_mode, mode); });
}
int GetGraphicsMode(HDC dc) {
  return with_attributes(dc, 0, [](dc_attributes& a) { return a.graphics_mode; });
}
int SetGraphicsMode(HDC dc, int mode) {
  if (mode != 1 && mode != 2) return 0;
  return with_attributes(dc, 0, [mode](dc_attributes& a) {
    // Back to compatible mode only with the world transform undone.
    const XFORM& w = a.world;
    // Refusing leaves the mode as it was and returns 0, the same as for a bad DC. The world
    // transform must be the exact identity for the change to go through.
    if (mode == GM_COMPATIBLE && (w.eM11 != 1 || w.eM12 != 0 || w.eM21 != 0 || w.eM22 != 1 || w.eDx != 0 || w.eDy != 0)) return 0;
    return exchange(a.graphics_mode, mode);
  });
}
int GetArcDirection(HDC dc) {
  return with_attributes(dc, 0, [](dc_attributes& a) { return a.arc_direction; });
}
int SetArcDirection(HDC dc, int direction) {
  if (direction != 1 && direction != 2) return 0;
  return with_attributes(dc, 0, [direction](dc_attributes& a) { return exchange(a.arc_direction, direction); });
}
UINT GetTextAlign(HDC dc) {
  // Zero is a valid alignment, so failure needs a value of its own.
  return with_attributes(dc, static_cast<UINT>(GDI_ERROR), [](dc_attributes& a) { return a.text_align; });
}
UINT SetTextAlign(HDC dc, UINT flags) {
  return with_attributes(dc, static_cast<UINT>(GDI_ERROR), [flags](dc_attributes& a) { return exchange(a.text_align, flags); });
}
int GetTextCharacterExtra(HDC dc) {
  // Zero and small negative spacings are real settings, so the lowest int marks failure.
  return with_attributes(dc, static_cast<int>(0x80000000u), [](dc_attributes& a) { return a.char_extra; });
}
int SetTextCharacterExtra(HDC dc, int extra) {
  return with_attributes(dc, static_cast<int>(0x80000000u), [extra](dc_attributes& a) { return exchange(a.char_extra, extra); });
}
BOOL SetTextJustification(HDC dc, int, int) { return dc_of(dc) == nullptr ? FALSE : TRUE; }
DWORD SetMapperFlags(HDC dc, DWORD flags) {
  return with_attributes(dc, static_cast<DWORD>(GDI_ERROR), [flags](dc_attributes& a) { return exchange(a.mapper_flags, flags); });
}
BOOL GetMiterLimit(HDC dc, float* limit) {
  return with_attributes(dc, FALSE, [limit](dc_attributes& a) {
    if (limit != nullptr) *limit = a.miter_limit;
    return TRUE;
  });
}
BOOL SetMiterLimit(HDC dc, float limit, float* previous) {
  return with_attributes(dc, FALSE, [=](dc_attributes& a) {
    const float old = exchange(a.miter_limit, limit);
    if (previous != nullptr) *previous = old;
    return TRUE;
  });
}

// Only the text mapping mode exists here: logical and device units differ by the window origin.
BOOL DPtoLP(HDC dc, LPPOINT points, int count) {
  return with_attributes(dc, FALSE, [=](dc_attributes& a) {
    // Points are changed in place. With the origin at x = 10, device 5 becomes logical 15, and
    // LPtoDP takes 15 back to 5.
    for (int i = 0; i < count; ++i) points[i].x += a.window_org.x, points[i].y += a.window_org.y;
    return TRUE;
  });
}
BOOL LPtoDP(HDC dc, LPPOINT points, int count) {
  return with_attributes(dc, FALSE, [=](dc_attributes& a) {
    for (int i = 0; i < count; ++i) points[i].x -= a.window_org.x, points[i].y -= a.window_org.y;
    return TRUE;
  });
}
// Visible means inside the selected bitmap; a printer DC has none and always answers FALSE.
BOOL PtVisible(HDC dc, int x, int y) { return pixel_at(dc_of(dc), x, y) != nullptr ? TRUE : FALSE; }
BOOL RectVisible(HDC dc, const RECT* r) {
  dc_handle_tag* d = dc_of(dc);
  if (d == nullptr || r == nullptr || d->bitmap == nullptr) return FALSE;
  // Right and bottom edges are exclusive, so a rectangle ending at 0 or starting at the bitmap's
  // width only touches it and does not count.
  return r->right > 0 && r->bottom > 0 && r->left < d->bitmap->width && r->top < d->bitmap->height ? TRUE : FALSE;
}
UINT SetBoundsRect(HDC dc, const RECT*, UINT) { return dc_of(dc) == nullptr ? 0 : 2; /* DCB_RESET */ }
UINT GetBoundsRect(HDC dc, LPRECT r, UINT) {
  if (dc_of(dc) == nullptr || r == nullptr) return 0;
  *r = RECT{0, 0, 0, 0};
  // Drawing is not accumulated into bounds, so the rectangle is empty and the state is the reset
  // one that SetBoundsRect returns.
  return 2;
}

// ---- printing ---------------------------------------------------------------------------------

int StartDocA(HDC dc, const DOCINFOA* info) {
  dc_handle_tag* d = dc_of(dc);
  // A surface that is already set means a document is open, and a second one may not start until
  // EndDoc or AbortDoc clears it.
  if (d == nullptr || d->technology != DT_RASPRINTER || d->surface != nullptr) return 0;
  const char* name = info != nullptr && info->lpszDocName != nullptr ? info->lpszDocName : "document";
  if (!safe_name(name)) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  // The folders must exist before cairo opens the file, as it creates no directories.
  make_folders(d->printer_folder);
  d->document_path = d->printer_folder + "/" + name + ".pdf";
  d->surface = cairo_pdf_surface_create(d->document_path.c_str(), d->page_width, d->page_height);
  if (cairo_surface_status(d->surface) != CAIRO_STATUS_SUCCESS) {
    // The error surface must be released and the field cleared, or later calls would take the
    // document for an open one.
    cairo_surface_destroy(d->surface);
    d->surface = nullptr;
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  return 1;
}

int StartPage(HDC dc) {
  dc_handle_tag* d = dc_of(dc);
  // in_page keeps pages from nesting: StartPage fails until EndPage has closed the page before.
  if (d == nullptr || d->surface == nullptr || d->in_page) return 0;
  d->in_page = true;
  return 1;
}

int EndPage(HDC dc) {
  dc_handle_tag* d = dc_of(dc);
  if (d == nullptr || d->surface == nullptr || !d->in_page) return 0;
  // Emits the page and leaves a blank one for the next StartPage.
  cairo_surface_show_page(d->surface);
  d->in_page = false;
  return 1;
}

int EndDoc(HDC dc) {
  dc_handle_tag* d = dc_of(dc);
  if (d == nullptr || d->surface == nullptr) return 0;
  // Finishing writes the rest of the PDF and closes it; clearing the pointer afterwards lets the
  // same DC start another document.
  cairo_surface_finish(d->surface);
  cairo_surface_destroy(d->surface);
  d->surface = nullptr;
  return 1;
}

int AbortDoc(HDC dc) {
  dc_handle_tag* d = dc_of(dc);
  if (d == nullptr || d->surface == nullptr) return 0;
  // Destroying the surface first closes the file, so nothing is written to that path after it is
  // removed.
  cairo_surface_destroy(d->surface);
  d->surface = nullptr;
  std::remove(d->document_path.c_str());
  return 1;
}

int SetAbortProc(HDC dc, ABORTPROC) { return dc_of(dc) == nullptr ? 0 : 1; }

BOOL OpenPrinterA(LPSTR name, HANDLE* printer, void*) {
  if (printer != nullptr) *printer = nullptr;
  if (printer == nullptr || !safe_name(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string folder = data_home() + "/zelq/printers/" + name;
  struct stat info {};
  // "PDF" is accepted without a folder, since StartDocA makes it when needed. Another name counts
  // as a printer only if its folder already exists.
  if (std::strcmp(name, "PDF") != 0 && (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))) {
    SetLastError(1801);  // ERROR_INVALID_PRINTER_NAME
    return FALSE;
  }
  auto* made = new (std::nothrow) printer_handle{name, folder};
  if (made == nullptr) return FALSE;
  track(made);
  *printer = made;
  return TRUE;
}

BOOL ClosePrinter(HANDLE printer) {
  if (!live(printer)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  untrack(printer);
  delete static_cast<printer_handle*>(printer);
  return TRUE;
}

LONG DocumentPropertiesA(HWND, HANDLE printer, LPSTR, DEVMODEA* out, const DEVMODEA*, DWORD mode) {
  if (!live(printer)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  // Mode 0 asks how large a buffer to allocate; the filled structure comes from a second call with
  // DM_OUT_BUFFER.
  if (mode == 0) return static_cast<LONG>(sizeof(DEVMODEA));
  if ((mode & DM_OUT_BUFFER) == 0 || out == nullptr) return -1;
  std::memset(out, 0, sizeof *out);
  const std::string& name = static_cast<printer_handle*>(printer)->name;
  // Copies at most 31 characters, so the zero from memset stays in place as the terminator of the
  // 32-byte field.
  std::memcpy(out->dmDeviceName, name.c_str(), std::min<std::size_t>(name.size(), 31));
  out->dmSize = sizeof(DEVMODEA);
  return 1;  // IDOK
}

// ---- icons ------------------------------------------------------------------------------------

HICON CreateIconIndirect(const ICONINFO* info) {
  // The mask is required, while the colour bitmap may be null.
  if (info == nullptr || !platform::gdi::is_bitmap(info->hbmMask)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* made = new (std::nothrow) icon_handle_tag;
  if (made == nullptr) return nullptr;
  // Takes over the plain fields; both bitmap handles are replaced by copies right after.
  made->info = *info;
  // The icon keeps copies: the caller deletes its own bitmaps.
  made->info.hbmMask = static_cast<HBITMAP>(CopyImage(info->hbmMask, IMAGE_BITMAP, 0, 0, 0));
  made->info.hbmColor =
      info->hbmColor != nullptr ? static_cast<HBITMAP>(CopyImage(info->hbmColor, IMAGE_BITMAP, 0, 0, 0)) : nullptr;
  track(made);
  return made;
}

BOOL GetIconInfo(HICON icon, ICONINFO* info) {
  gdi_object* o = object_of(icon);
  if (o == nullptr || o->kind != gdi_kind::icon || info == nullptr) return FALSE;
  *info = static_cast<icon_handle_tag*>(o)->info;
  // The caller receives new bitmaps and must delete them; handing out the icon's own would let the
  // caller destroy them under it.
  info->hbmMask = static_cast<HBITMAP>(CopyImage(info->hbmMask, IMAGE_BITMAP, 0, 0, 0));
  if (info->hbmColor != nullptr) info->hbmColor = static_cast<HBITMAP>(CopyImage(info->hbmColor, IMAGE_BITMAP, 0, 0, 0));
  return TRUE;
}

// DeleteObject accepts any tracked kind, and the icon's destructor then releases its two bitmaps.
BOOL DestroyIcon(HICON icon) { return DeleteObject(icon); }

// ---- no counterpart here -----------------------------------------------------------------------

BOOL PlayMetaFile(HDC, HMETAFILE) { return not_implemented(); }
BOOL EnumMetaFile(HDC, HMETAFILE, MFENUMPROC, LPARAM) { return not_implemented(); }
BOOL PlayMetaFileRecord(HDC, HANDLETABLE*, const METARECORD*, UINT) { return not_implemented(); }
int SelectClipRgn(HDC dc, HRGN region) {
  if (dc_of(dc) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // A null region asks for clipping to be removed. There is none to remove, so that succeeds,
  // while a real region is refused with 0.
  if (region != nullptr) return not_implemented();
  return SIMPLEREGION;
}

BOOL GdiComment(HDC, UINT, const BYTE*) { return not_implemented(); }
int ExtEscape(HDC, int, int, LPCSTR, int, LPSTR) { return not_implemented(); }
int Escape(HDC, int, int, LPCSTR, LPVOID) { return not_implemented(); }
int DrawEscape(HDC, int, int, LPCSTR) { return not_implemented(); }
UINT RealizePalette(HDC) {
  not_implemented();
  // Zero would read as "no palette entries changed", so failure has to be GDI_ERROR.
  return static_cast<UINT>(GDI_ERROR);
}
BOOL UpdateColors(HDC) { return not_implemented(); }
HDC ResetDCA(HDC, const DEVMODEA*) {
  not_implemented();
  return nullptr;
}
int GetPath(HDC, LPPOINT, LPBYTE, int) {
  not_implemented();
  // Zero would mean an empty path, so failure is -1.
  return -1;
}
