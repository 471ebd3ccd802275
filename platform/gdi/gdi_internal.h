// What the GDI and GDI+ stand-ins share inside platform/: the objects behind HDC and HBITMAP.
#pragma once

#include <cairo.h>
#include <pixman.h>

#include <string>
#include <vector>

#include "platform/gdi/gdi.h"

enum class gdi_kind : int { bitmap = 1, pen, brush, font, region, palette, icon };

// Every GDI object handle points at one of these.
struct gdi_object {
  explicit gdi_object(gdi_kind k) : kind(k) {}
  virtual ~gdi_object() = default;
  gdi_kind kind;
  int selected = 0;  // DCs that hold it; DeleteObject refuses while held
};

struct bitmap_handle_tag : gdi_object {
  bitmap_handle_tag() : gdi_object(gdi_kind::bitmap) {}
  ~bitmap_handle_tag() override;
  cairo_surface_t* surface = nullptr;  // ARGB32 over pixels
  unsigned char* pixels = nullptr;     // owned
  int width = 0;
  int height = 0;
  int stride = 0;
  int bits_per_pixel = 32;
};

struct icon_handle_tag : gdi_object {
  icon_handle_tag() : gdi_object(gdi_kind::icon) {}
  ~icon_handle_tag() override;
  ICONINFO info{};
};

// A LOGFONT and what it resolved to: the matched face file, its FreeType face and the em size in
// pixels. Resolved on first use.
struct font_handle_tag : gdi_object {
  font_handle_tag() : gdi_object(gdi_kind::font) {}
  ~font_handle_tag() override;
  LOGFONTW logical{};
  std::string face;  // UTF-8 face name as asked for
  bool stock = false;
  bool resolved = false;
  std::string family;  // the family fontconfig chose
  std::string file;
  int index = 0;
  void* ft_face = nullptr;  // FT_Face
  double em = 16;           // pixels
};

struct brush_handle_tag : gdi_object {
  brush_handle_tag() : gdi_object(gdi_kind::brush) {}
  COLORREF color = 0;
  bool hollow = false;
  bool stock = false;
  bool dc_brush = false;  // the stock DC_BRUSH: the DC brush colour, whatever it is now
};

// A region in device pixels.
struct region_handle_tag : gdi_object {
  region_handle_tag() : gdi_object(gdi_kind::region) { pixman_region32_init(&pixels); }
  ~region_handle_tag() override { pixman_region32_fini(&pixels); }
  region_handle_tag(const region_handle_tag&) = delete;
  region_handle_tag& operator=(const region_handle_tag&) = delete;
  pixman_region32_t pixels;
};

struct dc_attributes {
  int map_mode = MM_TEXT;
  POINT window_org{0, 0};
  SIZE window_ext{1, 1};
  SIZE viewport_ext{1, 1};
  POINT brush_org{0, 0};
  POINT position{0, 0};
  COLORREF dc_brush = 0x00FFFFFF;
  HBRUSH brush = nullptr;  // the selected brush; null: DC_BRUSH, a new DC's
  COLORREF dc_pen = 0;
  int poly_fill = ALTERNATE;
  int rop2 = R2_COPYPEN;
  int stretch_mode = BLACKONWHITE;
  int graphics_mode = GM_COMPATIBLE;
  int arc_direction = AD_COUNTERCLOCKWISE;
  UINT text_align = 0;
  int char_extra = 0;
  float miter_limit = 10.0f;
  COLORREF text_color = 0;
  COLORREF bk_color = 0x00FFFFFF;
  int bk_mode = OPAQUE;
  XFORM world{1, 0, 0, 1, 0, 0};
  COLORADJUSTMENT adjustment{sizeof(COLORADJUSTMENT), 0, 0, 10000, 10000, 10000, 0, 10000, 0, 0, 0, 0};
  HFONT font = nullptr;  // null: the stock system font
  DWORD mapper_flags = 0;
};

struct dc_handle_tag {
  ~dc_handle_tag();
  int technology = DT_RASDISPLAY;
  HBITMAP bitmap = nullptr;  // selected bitmap (memory DCs)
  HBITMAP stock_bitmap = nullptr;
  cairo_surface_t* surface = nullptr;  // what drawing reaches: the bitmap's or the page's
  // Printing: the PDF file and its page size in points.
  std::string document_path;
  std::string printer_folder;
  bool in_page = false;
  double page_width = 595.0;
  double page_height = 842.0;
  dc_attributes attributes;
  std::vector<dc_attributes> saved;
  // The path bracket: none, open (between BeginPath and EndPath) or closed (ready for FillPath
  // and friends); its figures in device pixels.
  enum class path_state : int { none, open, closed } path = path_state::none;
  cairo_path_t* figures = nullptr;
};

namespace platform::gdi {
HBITMAP make_bitmap(int width, int height, unsigned char* pixels, int stride);
dc_handle_tag* checked_dc(HDC dc);

// A transparent work image of cx x cy in a memory DC that writes like the given one (its font,
// its text colour, a transparent background); both go with it, also when a caller's drawing
// callback throws.
struct work_image {
  work_image(dc_handle_tag* like, int cx, int cy) : dc(CreateCompatibleDC(nullptr)), bitmap(make_bitmap(cx, cy, nullptr, 0)) {
    if (dc == nullptr || bitmap == nullptr) return;
    SelectObject(dc, bitmap);
    d = checked_dc(dc);
    d->attributes.font = like->attributes.font;
    d->attributes.text_color = like->attributes.text_color;
    d->attributes.bk_mode = TRANSPARENT;
  }
  ~work_image() {
    if (dc != nullptr) DeleteDC(dc);
    if (bitmap != nullptr) DeleteObject(bitmap);
  }
  work_image(const work_image&) = delete;
  work_image& operator=(const work_image&) = delete;
  explicit operator bool() const { return d != nullptr; }
  HDC dc;
  HBITMAP bitmap;
  dc_handle_tag* d = nullptr;
};

// The surface drawing on the DC reaches, or null.
cairo_surface_t* dc_surface(HDC dc);
// make_bitmap (above): a bitmap handle over caller memory (kept by the caller) or over new
// zeroed memory.
bool is_bitmap(HGDIOBJ object);
// Device pixels per inch of every DC here.
constexpr int dpi = 96;
// checked_dc (above) and checked_object: a live DC or GDI object, else null with
// ERROR_INVALID_HANDLE.
gdi_object* checked_object(HGDIOBJ object);
// The colour the DC fills with: its selected brush's, or the DC brush colour while DC_BRUSH is
// selected (also when the selected brush was deleted since); false for a hollow brush, which
// fills nothing.
bool fill_color(const dc_handle_tag* d, COLORREF& color);
void track_handle(const void* handle);
void untrack_handle(const void* handle);
// The font text on the DC uses, resolved (never null for a live DC).
font_handle_tag* dc_font(dc_handle_tag* d);
// The font's TEXTMETRIC; false when it resolved to no face.
bool font_metrics(font_handle_tag* f, TEXTMETRICW& metrics);
// A cairo context on the DC's surface in logical units: the world transform, then the window
// origin. Null when the DC draws nowhere.
cairo_t* logical_context(dc_handle_tag* d);
// A straight COLORREF as the cairo source.
void set_colorref(cairo_t* cr, COLORREF color, double alpha = 1.0);
// The classic three-dimensional colours (COLOR_3DFACE and friends).
enum class ui_color : COLORREF {
  face = 0x00C0C0C0, light = 0x00DFDFDF, highlight = 0x00FFFFFF, shadow = 0x00808080, dark_shadow = 0x00000000,
  window = 0x00FFFFFF, frame = 0x00000000, text = 0x00000000, gray_text = 0x00808080
};
// The DC's colour adjustment applied to the pixels of x, y, cx, cy on an ARGB32 surface (halftone
// stretching does it after resampling); nothing for the neutral adjustment.
void apply_color_adjustment(cairo_surface_t* surface, int x, int y, int cx, int cy, const COLORADJUSTMENT& adjustment);
bool is_identity_adjustment(const COLORADJUSTMENT& adjustment);
// While the DC's path is open, what text output would draw is added to it instead: path_begin
// puts the figures so far on cr (its current path) and path_end keeps cr's current path as the
// DC's. Both leave cr's transform as it was.
bool path_is_open(const dc_handle_tag* d);
void path_begin(dc_handle_tag* d, cairo_t* cr);
void path_end(dc_handle_tag* d, cairo_t* cr);
// Draws UTF-8 text with its cell's top-left corner at (x, y) in logical units, in the colour,
// with the DC's font; answers its extent. Draws nothing when cr is null (measuring only).
SIZE draw_text_run(dc_handle_tag* d, cairo_t* cr, const std::string& text, double x, double y, COLORREF color,
                   int underline_byte = -1);
SIZE measure_text_run(dc_handle_tag* d, const std::string& text);
// UTF-8 as UTF-16; bytes that are not UTF-8 become U+FFFD.
std::u16string utf16_of(const std::string& text);
// Windows-1252 bytes as UTF-8.
std::string utf8_of_ansi(const char* text, std::size_t length);
}  // namespace platform::gdi
