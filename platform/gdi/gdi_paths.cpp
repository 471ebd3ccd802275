// The GDI path bracket over cairo paths kept in device pixels: text output adds its glyph
// outlines while the bracket is open; the closed path is filled and stroked with the DC colours.
#include "platform/gdi/gdi_internal.h"

namespace {

BOOL path_fail() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// Resetting the pointer to null lets this run again, or on a DC with no figures, without a double
// destroy.
void forget_figures(dc_handle_tag* d) {
  if (d->figures != nullptr) cairo_path_destroy(d->figures);
  d->figures = nullptr;
}

// Adds the DC's figures, in device pixels, to cr's current path.
void append_figures(dc_handle_tag* d, cairo_t* cr) {
  if (d->figures == nullptr) return;
  cairo_save(cr);
  // cairo_append_path maps points through the current matrix. The figures are already in device
  // pixels, so a logical mapping left in place would transform them a second time.
  cairo_identity_matrix(cr);
  cairo_append_path(cr, d->figures);
  cairo_restore(cr);
}

// The values are bits: both (3) is fill (1) | stroke (2), so paint_path's two tests each pick out
// their own step.
enum class path_paint : int { fill = 1, stroke = 2, both = 3 };

// Painting uses the path up: once drawing has been tried, even if cairo reports an error, the
// figures are dropped and the state returns to none, so a second call fails. The earlier failure
// returns leave the path as it was.
BOOL paint_path(HDC dc, path_paint how) {
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  if (d == nullptr) return FALSE;
  if (d->path != dc_handle_tag::path_state::closed) return path_fail();
  cairo_t* cr = platform::gdi::logical_context(d);
  if (cr == nullptr) return path_fail();
  cairo_new_path(cr);
  append_figures(d, cr);
  const dc_attributes& a = d->attributes;
  COLORREF fill = 0;
  // When fill_color gives no colour the fill is skipped, but a requested stroke still runs.
  if ((static_cast<int>(how) & static_cast<int>(path_paint::fill)) != 0 && platform::gdi::fill_color(d, fill)) {
    cairo_set_fill_rule(cr, a.poly_fill == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    platform::gdi::set_colorref(cr, fill);
    // The preserving fill keeps the path for the stroke below.
    cairo_fill_preserve(cr);
  }
  if ((static_cast<int>(how) & static_cast<int>(path_paint::stroke)) != 0) {
    // The pen is one device pixel wide whatever the transform.
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_line_width(cr, 1.0);
    platform::gdi::set_colorref(cr, a.dc_pen);
    cairo_stroke_preserve(cr);
    cairo_restore(cr);
  }
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_flush(d->surface);
  forget_figures(d);
  d->path = dc_handle_tag::path_state::none;
  return ok ? TRUE : FALSE;
}

}  // namespace

namespace platform::gdi {

bool path_is_open(const dc_handle_tag* d) { return d->path == dc_handle_tag::path_state::open; }

// Loads the figures kept so far, so that what the caller adds to cr extends them; path_end then
// stores the whole path back.
void path_begin(dc_handle_tag* d, cairo_t* cr) {
  cairo_new_path(cr);
  append_figures(d, cr);
}

void path_end(dc_handle_tag* d, cairo_t* cr) {
  cairo_save(cr);
  cairo_identity_matrix(cr);
  // Copied under the identity matrix, the points come out in device pixels, as append_figures
  // expects.
  cairo_path_t* kept = cairo_copy_path(cr);
  cairo_restore(cr);
  cairo_new_path(cr);
  // A failed copy is still an object to destroy; the earlier figures stay in place.
  if (kept->status != CAIRO_STATUS_SUCCESS) {
    cairo_path_destroy(kept);
    return;
  }
  forget_figures(d);
  d->figures = kept;
}

}  // namespace platform::gdi

BOOL BeginPath(HDC dc) {
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  if (d == nullptr) return FALSE;
  // Starting again discards an open or closed path.
  forget_figures(d);
  d->path = dc_handle_tag::path_state::open;
  return TRUE;
}

BOOL EndPath(HDC dc) {
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  if (d == nullptr) return FALSE;
  if (d->path != dc_handle_tag::path_state::open) return path_fail();
  d->path = dc_handle_tag::path_state::closed;
  return TRUE;
}

BOOL AbortPath(HDC dc) {
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  if (d == nullptr) return FALSE;
  forget_figures(d);
  d->path = dc_handle_tag::path_state::none;
  return TRUE;
}

BOOL CloseFigure(HDC dc) {
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  if (d == nullptr) return FALSE;
  // A path_begin and path_end pair that adds nothing leaves a non-null path with no data, hence
  // the num_data test.
  if (d->path != dc_handle_tag::path_state::open || d->figures == nullptr || d->figures->num_data == 0) return path_fail();
  // Nothing is painted here; the surface only gives cairo a context to hold the path, so one pixel
  // is enough.
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(scratch);
  append_figures(d, cr);
  // Closes only the last figure; earlier ones stay as they are.
  cairo_close_path(cr);
  platform::gdi::path_end(d, cr);
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
  return TRUE;
}

BOOL FillPath(HDC dc) { return paint_path(dc, path_paint::fill); }
BOOL StrokePath(HDC dc) { return paint_path(dc, path_paint::stroke); }
BOOL StrokeAndFillPath(HDC dc) { return paint_path(dc, path_paint::both); }
