// Lays out the contact sheet: a label column, then the frames enlarged so small sprites can be judged.
#include "contact_sheet.h"

#include <algorithm>
#include <stdexcept>

namespace sprites {

namespace {
// Draws rows of frames onto one PNG in two passes. The first measures how high each row gets once
// its frames wrap, because the surface has to be created at its final height; the second draws
// with those heights. Both passes must keep the same zoom, rounding and wrap test, or frames would
// run out of their row.
constexpr int label_width = 250;
constexpr int sheet_width = 2400;
constexpr int gap = 6;

// A positive zoom wins; otherwise the longer side of the main size decides: 48x60 gives 3, 100x130
// gives 2, and 131 or more gives 1.
double zoom_of(const character_spec& spec, double zoom) {
  if (zoom > 0) return zoom;
  const int side = std::max(spec.width, spec.height);
  return side <= 60 ? 3 : side <= 130 ? 2 : 1;
}
}  // namespace

void write_contact_sheet(const std::vector<sheet_row>& rows, const std::string& path, double zoom) {
  // First pass: the height of each row once its frames wrap.
  std::vector<int> heights;
  int total = gap;
  for (const sheet_row& row : rows) {
    const double z = zoom_of(row.spec, zoom);
    int x = label_width, lines = 1, line_h = 0;
    for (cairo_surface_t* s : row.frames) {
      const int fw = static_cast<int>(cairo_image_surface_get_width(s) * z);
      // At width 100 and zoom 2 a frame takes 206 with its gap, so ten fit from 250 and the
      // eleventh, at 2310, wraps.
      if (x + fw > sheet_width) {
        x = label_width;
        ++lines;
      }
      x += fw + gap;
      line_h = std::max(line_h, static_cast<int>(cairo_image_surface_get_height(s) * z));
    }
    // 48 leaves room for the two caption lines, with baselines at 20 and 40, beside very small
    // frames.
    heights.push_back(std::max(lines * (line_h + gap), 48));
    total += heights.back() + gap;
  }

  cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sheet_width, total);
  cairo_t* cr = cairo_create(sheet);
  cairo_set_source_rgb(cr, 0.07, 0.07, 0.1);
  cairo_paint(cr);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  int y = gap;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const sheet_row& row = rows[r];
    const double z = zoom_of(row.spec, zoom);
    cairo_set_source_rgb(cr, 0.12, 0.12, 0.17);
    cairo_rectangle(cr, 0, y - gap / 2.0, sheet_width, heights[r] + gap);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.92, 0.92, 0.95);
    cairo_set_font_size(cr, 17);
    cairo_move_to(cr, 10, y + 20);
    cairo_show_text(cr, (std::to_string(row.spec.folder) + "  " + row.spec.label).c_str());
    cairo_set_source_rgb(cr, 0.6, 0.6, 0.68);
    cairo_set_font_size(cr, 13);
    cairo_move_to(cr, 10, y + 40);
    std::string info = std::to_string(row.spec.frames) + " x " + std::to_string(row.spec.width) + "x" +
                       std::to_string(row.spec.height);
    if (row.spec.alt_width) info += " / " + std::to_string(row.spec.alt_width) + "x" + std::to_string(row.spec.alt_height);
    info += "  (x" + std::to_string(z).substr(0, 3) + ")";
    cairo_show_text(cr, info.c_str());

    int x = label_width, line_y = y, line_h = 0;
    for (cairo_surface_t* s : row.frames) {
      const int fw = static_cast<int>(cairo_image_surface_get_width(s) * z);
      const int fh = static_cast<int>(cairo_image_surface_get_height(s) * z);
      line_h = std::max(line_h, fh);
      if (x + fw > sheet_width) {
        x = label_width;
        // line_h is a running maximum, not reset on a wrap, so it cannot exceed the line height
        // the first pass reserved.
        line_y += line_h + gap;
      }
      // A faint box shows the frame's edge, so spill-over and cut-offs are visible.
      cairo_set_source_rgba(cr, 1, 1, 1, 0.08);
      // The half-pixel offset puts the thin line inside one pixel row instead of smearing it over
      // two.
      cairo_rectangle(cr, x + 0.5, line_y + 0.5, fw - 1, fh - 1);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
      cairo_save(cr);
      cairo_translate(cr, x, line_y);
      cairo_scale(cr, z, z);
      cairo_set_source_surface(cr, s, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
      cairo_paint(cr);
      cairo_restore(cr);
      x += fw + gap;
    }
    y += heights[r] + gap;
  }
  cairo_destroy(cr);
  // A surface that could not be created also reports its error here. The status is kept so that
  // the sheet is freed before the throw.
  const cairo_status_t status = cairo_surface_write_to_png(sheet, path.c_str());
  cairo_surface_destroy(sheet);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(path + ": cannot be written");
}

}  // namespace sprites
