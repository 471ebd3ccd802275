// What the GDI and GDI+ stand-ins share inside platform/: the objects behind HDC and HBITMAP.
#pragma once

#include <cairo.h>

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

struct dc_attributes {
  int map_mode = MM_TEXT;
  POINT window_org{0, 0};
  SIZE window_ext{1, 1};
  SIZE viewport_ext{1, 1};
  POINT brush_org{0, 0};
  POINT position{0, 0};
  COLORREF dc_brush = 0x00FFFFFF;
  COLORREF dc_pen = 0;
  int poly_fill = ALTERNATE;
  int rop2 = R2_COPYPEN;
  int stretch_mode = BLACKONWHITE;
  int graphics_mode = GM_COMPATIBLE;
  int arc_direction = AD_COUNTERCLOCKWISE;
  UINT text_align = 0;
  int char_extra = 0;
  float miter_limit = 10.0f;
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
};

namespace platform::gdi {
// The surface drawing on the DC reaches, or null.
cairo_surface_t* dc_surface(HDC dc);
// A bitmap handle over caller memory (kept by the caller) or over new zeroed memory.
HBITMAP make_bitmap(int width, int height, unsigned char* pixels, int stride);
bool is_bitmap(HGDIOBJ object);
// Device pixels per inch of every DC here.
constexpr int dpi = 96;
}  // namespace platform::gdi
