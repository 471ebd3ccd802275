// Drawn controls and states in the classic three-dimensional colours (DrawEdge, DrawFrameControl,
// DrawState), the device's enumerable pens and brushes, the world transform and the colour
// adjustment of a DC.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/gdi/gdi_internal.h"
#include "platform/kernel/kernel_text.h"

namespace {

using ui = platform::gdi::ui_color;

// Puts the error code and the FALSE result in one expression, so a failing check can leave with a
// single return. EnumObjects returns it as an int, where FALSE reads as 0.
BOOL control_fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// The enumerators hold COLORREF values themselves, so a cast is the whole conversion.
COLORREF rgb(ui c) { return static_cast<COLORREF>(c); }

// A pixel-exact drawing context in logical units, flushed when done.
struct pixel_context {
  // With antialiasing off, a rectangle on whole pixel bounds covers whole pixels and no blended
  // fringe appears. A null dc leaves cr null, and so may logical_context; fill and the drawing
  // helpers do not test cr, so the owner of the context must do so before it draws.
  explicit pixel_context(dc_handle_tag* d) : dc(d), cr(d != nullptr ? platform::gdi::logical_context(d) : nullptr) {
    if (cr != nullptr) cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  }
  ~pixel_context() {
    // The context goes first and the surface is flushed afterwards, so that all drawing has
    // reached the pixels when code outside cairo reads them.
    if (cr != nullptr) {
      cairo_destroy(cr);
      cairo_surface_flush(dc->surface);
    }
  }
  // Two copies would share one cairo_t and destroy it twice, hence a context can only be passed by
  // reference.
  pixel_context(const pixel_context&) = delete;
  pixel_context& operator=(const pixel_context&) = delete;
  void fill(double x, double y, double w, double h, COLORREF color) {
    // Cairo would take a negative width or height as a rectangle running the other way and paint
    // it, so rectangles used up by earlier insets are dropped here.
    if (w <= 0 || h <= 0) return;
    cairo_rectangle(cr, x, y, w, h);
    platform::gdi::set_colorref(cr, color);
    cairo_fill(cr);
  }
  dc_handle_tag* dc;
  cairo_t* cr;
};

// One ring of an edge: top-left and bottom-right colours on the sides the flags name; the ring
// takes one pixel off each side it drew.
void edge_ring(pixel_context& p, RECT& r, UINT flags, COLORREF top_left, COLORREF bottom_right) {
  // The size is taken before any side moves, so all four strips span the original rectangle. The
  // right and bottom strips are painted last and therefore own the corner pixels they share with
  // the left and top ones.
  const LONG w = r.right - r.left, h = r.bottom - r.top;
  // An empty rectangle returns without being inset further.
  if (w <= 0 || h <= 0) return;
  if ((flags & BF_LEFT) != 0) p.fill(r.left, r.top, 1, h, top_left);
  if ((flags & BF_TOP) != 0) p.fill(r.left, r.top, w, 1, top_left);
  if ((flags & BF_RIGHT) != 0) p.fill(r.right - 1, r.top, 1, h, bottom_right);
  if ((flags & BF_BOTTOM) != 0) p.fill(r.left, r.bottom - 1, w, 1, bottom_right);
  // The insets wait until all strips are painted, because the fills read r. With all four sides
  // flagged, {0,0,20,10} becomes {1,1,19,9}, which is where the next ring starts.
  if ((flags & BF_LEFT) != 0) ++r.left;
  if ((flags & BF_TOP) != 0) ++r.top;
  if ((flags & BF_RIGHT) != 0) --r.right;
  if ((flags & BF_BOTTOM) != 0) --r.bottom;
}

// The edge of DrawEdge on a DC already checked.
void draw_edge(pixel_context& p, RECT& r, UINT edge, UINT flags) {
  // BF_MONO wins over BF_FLAT, and either one replaces the lit and shaded pair with a single
  // colour on all sides.
  const bool mono = (flags & BF_MONO) != 0, flat = (flags & BF_FLAT) != 0;
  // The outer ring must come first, since edge_ring shrinks r and the inner ring is drawn in what
  // remains. If both the raised and the sunken bit of a ring are set, raised wins.
  if ((edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER)) != 0) {
    if (mono)
      edge_ring(p, r, flags, rgb(ui::frame), rgb(ui::frame));
    else if (flat)
      edge_ring(p, r, flags, rgb(ui::shadow), rgb(ui::shadow));
    else if ((edge & BDR_RAISEDOUTER) != 0)
      edge_ring(p, r, flags, (flags & BF_SOFT) != 0 ? rgb(ui::highlight) : rgb(ui::light), rgb(ui::dark_shadow));
    else
      edge_ring(p, r, flags, rgb(ui::shadow), rgb(ui::highlight));
  }
  // For a raised edge BF_SOFT exchanges the two bright colours between the rings: outside
  // highlight replaces light, inside light replaces highlight. After both rings with all sides
  // flagged, {0,0,20,10} has become {2,2,18,8}.
  if ((edge & (BDR_RAISEDINNER | BDR_SUNKENINNER)) != 0) {
    if (mono)
      edge_ring(p, r, flags, rgb(ui::window), rgb(ui::window));
    else if (flat)
      edge_ring(p, r, flags, rgb(ui::face), rgb(ui::face));
    else if ((edge & BDR_RAISEDINNER) != 0)
      edge_ring(p, r, flags, (flags & BF_SOFT) != 0 ? rgb(ui::light) : rgb(ui::highlight), rgb(ui::shadow));
    else
      edge_ring(p, r, flags, rgb(ui::dark_shadow), rgb(ui::light));
  }
  // r is now the interior left by the rings, so the fill cannot paint over them. The same r is
  // what DrawEdge hands back for BF_ADJUST.
  if ((flags & BF_MIDDLE) != 0) p.fill(r.left, r.top, r.right - r.left, r.bottom - r.top, mono ? rgb(ui::window) : rgb(ui::face));
}

// The square a check box or radio button takes: the rectangle's smaller side, centred vertically.
RECT glyph_square(const RECT& r) {
  // For {0,0,13,21} the side is 13 and the top moves down by (21 - 13) / 2 = 4, giving
  // {0,4,13,17}. The square stays at the left edge, and an odd pixel of spare height ends up below
  // it.
  const LONG side = std::min(r.right - r.left, r.bottom - r.top);
  const LONG top = r.top + (r.bottom - r.top - side) / 2;
  return RECT{r.left, top, r.left + side, top + side};
}

// Draws the path the caller has already built on p.cr. cairo_stroke also clears that path, so the
// next shape starts afresh.
void stroke(pixel_context& p, COLORREF color, double width) {
  platform::gdi::set_colorref(p.cr, color);
  cairo_set_line_width(p.cr, width);
  cairo_stroke(p.cr);
}

// r is a copy, so the insets made by draw_edge stay in here and the scroll and caption helpers can
// go on using their full rectangle after calling this.
BOOL draw_button(pixel_context& p, RECT r, UINT state) {
  // The low five bits are compared as one number, not tested bit by bit, because DFCS_BUTTONCHECK
  // is 0. The bits above them are the state flags.
  const UINT kind = state & 0x1F;
  const bool inactive = (state & DFCS_INACTIVE) != 0, checked = (state & DFCS_CHECKED) != 0;
  const UINT look = (state & DFCS_MONO) != 0 ? BF_MONO : (state & DFCS_FLAT) != 0 ? BF_FLAT : 0;
  if (kind == DFCS_BUTTONPUSH) {
    // A checked push button looks the same as one held down.
    const bool down = (state & (DFCS_PUSHED | DFCS_CHECKED)) != 0;
    draw_edge(p, r, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_SOFT | look);
    return TRUE;
  }
  if (kind == DFCS_BUTTONCHECK || kind == 0x8 /* three-state */) {
    RECT box = glyph_square(r);
    // BF_MIDDLE is left out because the interior colour depends on the state. The sunken edge
    // takes two pixels off each side of box, so the fill that follows covers just the inside: a 13
    // pixel square leaves 9.
    draw_edge(p, box, EDGE_SUNKEN, BF_RECT | look);
    p.fill(box.left, box.top, box.right - box.left, box.bottom - box.top,
           inactive || (state & DFCS_PUSHED) != 0 ? rgb(ui::face) : rgb(ui::window));
    if (checked) {
      const double w = box.right - box.left, h = box.bottom - box.top;
      cairo_move_to(p.cr, box.left + w * 0.2, box.top + h * 0.5);
      cairo_line_to(p.cr, box.left + w * 0.42, box.top + h * 0.75);
      cairo_line_to(p.cr, box.left + w * 0.82, box.top + h * 0.25);
      stroke(p, inactive ? rgb(ui::gray_text) : rgb(ui::text), std::max(1.0, w / 6));
    }
    return TRUE;
  }
  if (kind == DFCS_BUTTONRADIO) {
    const RECT box = glyph_square(r);
    const double side = box.right - box.left, cx = box.left + side / 2, cy = box.top + side / 2;
    // The half pixel taken off the radius leaves room for half of the one pixel outline: a side of
    // 13 gives radius 6, and the stroke reaches 6.5, exactly the edge of the square.
    cairo_arc(p.cr, cx, cy, side / 2 - 0.5, 0, 2 * M_PI);
    platform::gdi::set_colorref(p.cr, inactive ? rgb(ui::face) : rgb(ui::window));
    // The path is preserved so that the outline can follow the same circle; a plain fill would
    // leave stroke nothing to draw.
    cairo_fill_preserve(p.cr);
    stroke(p, rgb(ui::shadow), 1);
    if (checked) {
      // stroke has emptied the path, so this arc is not joined to the outer circle by a line. The
      // dot's radius is a fifth of the side, 2.6 for 13, and at least 1 so that it shows in tiny
      // boxes.
      cairo_arc(p.cr, cx, cy, std::max(1.0, side / 5), 0, 2 * M_PI);
      platform::gdi::set_colorref(p.cr, inactive ? rgb(ui::gray_text) : rgb(ui::text));
      cairo_fill(p.cr);
    }
    return TRUE;
  }
  // Reached by button kinds other than push, check, three-state and radio, before anything has
  // been painted.
  return control_fail(ERROR_CALL_NOT_IMPLEMENTED);
}

BOOL draw_scroll_arrow(pixel_context& p, RECT r, UINT state) {
  const UINT direction = state & 0x1F;
  // The four directions are the values 0 to DFCS_SCROLLRIGHT. Larger kinds are refused before the
  // button is drawn, so a failed call leaves no half-painted control.
  if (direction > DFCS_SCROLLRIGHT) return control_fail(ERROR_CALL_NOT_IMPLEMENTED);
  // The direction bits are cleared and the push kind put in their place, while pushed, inactive,
  // flat and mono carry over. The result is ignored because draw_button returns TRUE for the push
  // kind.
  draw_button(p, r, DFCS_BUTTONPUSH | (state & ~0x1Fu));
  const double shift = (state & DFCS_PUSHED) != 0 ? 1 : 0;
  const double w = r.right - r.left, h = r.bottom - r.top;
  // s is half the base of the triangle and also its height. In a 16 by 16 rectangle at the origin
  // the centre is (8, 8) and s is 4, so the up arrow is (4,10), (12,10), (8,6); pushed, each point
  // moves one pixel right and down.
  const double cx = r.left + w / 2 + shift, cy = r.top + h / 2 + shift, s = std::max(1.0, std::min(w, h) / 4);
  switch (direction) {
    case DFCS_SCROLLUP:
      cairo_move_to(p.cr, cx - s, cy + s / 2), cairo_line_to(p.cr, cx + s, cy + s / 2), cairo_line_to(p.cr, cx, cy - s / 2);
      break;
    case DFCS_SCROLLDOWN:
      cairo_move_to(p.cr, cx - s, cy - s / 2), cairo_line_to(p.cr, cx + s, cy - s / 2), cairo_line_to(p.cr, cx, cy + s / 2);
      break;
    case DFCS_SCROLLLEFT:
      cairo_move_to(p.cr, cx + s / 2, cy - s), cairo_line_to(p.cr, cx + s / 2, cy + s), cairo_line_to(p.cr, cx - s / 2, cy);
      break;
    // The check on direction above leaves DFCS_SCROLLRIGHT as the sole value that gets here.
    default:
      cairo_move_to(p.cr, cx - s / 2, cy - s), cairo_line_to(p.cr, cx - s / 2, cy + s), cairo_line_to(p.cr, cx + s / 2, cy);
      break;
  }
  cairo_close_path(p.cr);
  platform::gdi::set_colorref(p.cr, (state & DFCS_INACTIVE) != 0 ? rgb(ui::gray_text) : rgb(ui::text));
  cairo_fill(p.cr);
  return TRUE;
}

BOOL draw_caption_button(pixel_context& p, RECT r, UINT state) {
  const UINT kind = state & 0x1F;
  if (kind > 2) return control_fail(ERROR_CALL_NOT_IMPLEMENTED);  // restore and help glyphs are not drawn here
  draw_button(p, r, DFCS_BUTTONPUSH | (state & ~0x1Fu));
  // The glyph keeps a margin of a quarter of the smaller side, at least two pixels. For 16 by 16
  // at the origin m is 4 and the glyph box runs from 4 to 12 both ways, or from 5 to 13 while
  // pushed.
  const double w = r.right - r.left, h = r.bottom - r.top, m = std::max(2.0, std::min(w, h) / 4);
  const double shift = (state & DFCS_PUSHED) != 0 ? 1 : 0;
  const double l = r.left + m + shift, t = r.top + m + shift, rr = r.right - m + shift, b = r.bottom - m + shift;
  const COLORREF ink = (state & DFCS_INACTIVE) != 0 ? rgb(ui::gray_text) : rgb(ui::text);
  if (kind == DFCS_CAPTIONCLOSE) {
    cairo_move_to(p.cr, l, t), cairo_line_to(p.cr, rr, b);
    // The second move starts a separate subpath, so one stroke draws both diagonals without a line
    // linking them.
    cairo_move_to(p.cr, rr, t), cairo_line_to(p.cr, l, b);
    stroke(p, ink, std::max(1.0, w / 8));
  } else if (kind == 1) {  // minimise: a bar along the bottom
    p.fill(l, b - 2, rr - l, 2, ink);
  } else {  // maximise: a window with a thick title
    // A one pixel line is centred on its path, so the path is moved in by half a pixel to fall on
    // pixel centres: box 4 to 12 is stroked from 4.5 to 11.5 and covers pixels 4 to 11.
    cairo_rectangle(p.cr, l + 0.5, t + 0.5, rr - l - 1, b - t - 1);
    stroke(p, ink, 1);
    p.fill(l, t, rr - l, 2, ink);
  }
  return TRUE;
}

// The sixteen basic colours, as COLORREF.
constexpr COLORREF basic_colors[16] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
                                       0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

// a then b, in GDI's row-vector order.
XFORM combine(const XFORM& a, const XFORM& b) {
  // A point goes through a first, so a's offset is itself transformed by b before b's offset is
  // added. If a moves by (3, 4) and b doubles, the result doubles and moves by (6, 8); with the
  // arguments swapped the move stays (3, 4).
  return XFORM{a.eM11 * b.eM11 + a.eM12 * b.eM21, a.eM11 * b.eM12 + a.eM12 * b.eM22,
               a.eM21 * b.eM11 + a.eM22 * b.eM21, a.eM21 * b.eM12 + a.eM22 * b.eM22,
               a.eDx * b.eM11 + a.eDy * b.eM21 + b.eDx, a.eDx * b.eM12 + a.eDy * b.eM22 + b.eDy};
}

// The determinant is compared with zero exactly, so a very small but non-zero scale still passes.
bool invertible(const XFORM& x) { return x.eM11 * x.eM22 - x.eM12 * x.eM21 != 0; }

}  // namespace

BOOL DrawEdge(HDC dc, RECT* r, UINT edge, UINT flags) {
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  if (d == nullptr) return FALSE;
  if (r == nullptr) return control_fail(ERROR_INVALID_PARAMETER);
  if ((flags & BF_DIAGONAL) != 0) return control_fail(ERROR_CALL_NOT_IMPLEMENTED);
  pixel_context p(d);
  if (p.cr == nullptr) return control_fail(ERROR_INVALID_HANDLE);
  // The edge is drawn on a copy because draw_edge shrinks its rectangle, and the caller's must
  // stay as it was unless BF_ADJUST asks for the interior.
  RECT inside = *r;
  draw_edge(p, inside, edge, flags);
  if ((flags & BF_ADJUST) != 0) *r = inside;
  return TRUE;
}

BOOL DrawFrameControl(HDC dc, RECT* r, UINT type, UINT state) {
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  if (d == nullptr) return FALSE;
  if (r == nullptr) return control_fail(ERROR_INVALID_PARAMETER);
  // The type is settled before a context is created, which lets the default branch below stand for
  // DFC_CAPTION alone. The helpers receive *r by value, so the caller's rectangle is not changed.
  if (type != DFC_BUTTON && type != DFC_SCROLL && type != DFC_CAPTION) return control_fail(ERROR_CALL_NOT_IMPLEMENTED);
  pixel_context p(d);
  if (p.cr == nullptr) return control_fail(ERROR_INVALID_HANDLE);
  switch (type) {
    case DFC_BUTTON: return draw_button(p, *r, state);
    case DFC_SCROLL: return draw_scroll_arrow(p, *r, state);
    default: return draw_caption_button(p, *r, state);
  }
}

namespace {
// DrawState with the text of the text types already in UTF-8.
BOOL draw_state(HDC dc, HBRUSH brush, DRAWSTATEPROC proc, LPARAM data, WPARAM w_data, const std::string* raw_text, int x,
                int y, int cx, int cy, UINT flags) {
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  if (d == nullptr) return FALSE;
  const UINT type = flags & 0xF;
  // Colour for DSS_MONO: the DC's text colour, or the brush's colour if one is given. The brush
  // handle is checked even when DSS_MONO is not set, so a handle of another kind fails the call.
  COLORREF mono = d->attributes.text_color;
  if (brush != nullptr) {
    gdi_object* o = platform::gdi::checked_object(brush);
    if (o == nullptr || o->kind != gdi_kind::brush) return FALSE;
    mono = static_cast<brush_handle_tag*>(o)->color;
  }
  // The source and its natural size.
  std::string text;
  // Byte offset, in the UTF-8 text with its ampersands removed, of the character to underline; -1
  // for none.
  int mnemonic = -1;
  HBITMAP picture = nullptr;
  if (type == DST_TEXT || type == DST_PREFIXTEXT) {
    if (raw_text == nullptr) return control_fail(ERROR_INVALID_PARAMETER);
    const std::string& raw = *raw_text;
    if (type == DST_PREFIXTEXT) {
      // A single & marks the next character, && stands for one &, and an & at the very end is
      // kept. Only the first mark counts: "&File && E&xit" becomes "File & Exit" with mnemonic 0.
      for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '&' && i + 1 < raw.size()) {
          if (raw[i + 1] != '&' && mnemonic < 0) mnemonic = static_cast<int>(text.size());
          ++i;
        }
        text += raw[i];
      }
    } else {
      text = raw;
    }
    // A zero cx or cy means the natural size, here the text as measured in the DC's own font. Each
    // is replaced independently, so a caller may fix one and leave the other open.
    const SIZE s = platform::gdi::measure_text_run(d, text);
    if (cx == 0) cx = s.cx;
    if (cy == 0) cy = s.cy;
  } else if (type == DST_BITMAP || type == DST_ICON) {
    if (type == DST_ICON) {
      gdi_object* o = platform::gdi::checked_object(reinterpret_cast<HGDIOBJ>(data));
      if (o == nullptr || o->kind != gdi_kind::icon) return FALSE;
      const ICONINFO& info = static_cast<icon_handle_tag*>(o)->info;
      // An icon without a colour bitmap is drawn from its mask.
      picture = info.hbmColor != nullptr ? info.hbmColor : info.hbmMask;
    } else {
      picture = reinterpret_cast<HBITMAP>(data);
    }
    // This check has to come before the picture's width and height are read, since for DST_BITMAP
    // the handle comes straight from the caller's data.
    if (!platform::gdi::is_bitmap(picture)) return FALSE;
    if (cx == 0) cx = picture->width;
    if (cy == 0) cy = picture->height;
  } else if (type != DST_COMPLEX || proc == nullptr) {
    return control_fail(ERROR_INVALID_PARAMETER);
  }
  // DST_COMPLEX has no natural size to fall back on, so its caller must pass a positive cx and cy.
  if (cx <= 0 || cy <= 0) return control_fail(ERROR_INVALID_PARAMETER);

  // Draw the source into a transparent work image.
  const platform::gdi::work_image work(d, cx, cy);
  if (!work) return FALSE;
  const HBITMAP pixels = work.bitmap;
  BOOL drawn = TRUE;
  // A callback draws the text types as well as DST_COMPLEX, although text was still measured above
  // for the size. Bitmaps and icons ignore the callback.
  if (proc != nullptr && (type == DST_COMPLEX || type == DST_TEXT || type == DST_PREFIXTEXT)) {
    // The callback draws at the origin of the work image, not at x, y. If it returns FALSE,
    // nothing is copied to the DC and FALSE is the result.
    drawn = proc(work.dc, data, w_data, cx, cy);
  } else if (picture != nullptr) {
    cairo_t* cr = cairo_create(pixels->surface);
    // Stretches the picture to the requested size: one 16 wide drawn with cx 32 is scaled by 2.
    cairo_scale(cr, static_cast<double>(cx) / picture->width, static_cast<double>(cy) / picture->height);
    cairo_set_source_surface(cr, picture->surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
  } else {
    cairo_t* cr = cairo_create(pixels->surface);
    // Right alignment takes the text's own width off the box: cx 100 and text 60 wide start at 40.
    // Text wider than the box gets a negative start and loses its left part.
    const double left = (flags & DSS_RIGHT) != 0 ? cx - platform::gdi::measure_text_run(d, text).cx : 0;
    platform::gdi::draw_text_run(work.d, cr, text, left, 0, d->attributes.text_color, mnemonic);
    cairo_destroy(cr);
  }
  // The work image is finished before it serves as source or mask for the DC below.
  cairo_surface_flush(pixels->surface);

  // The effects are tested in the order disabled, mono, union, and the first one set is used
  // alone.
  if (drawn != FALSE) {
    pixel_context p(d);
    if (p.cr == nullptr) {
      drawn = control_fail(ERROR_INVALID_HANDLE);
    } else if ((flags & DSS_DISABLED) != 0) {
      // Embossed: the shape in the highlight one pixel down and right, then in the shadow.
      platform::gdi::set_colorref(p.cr, rgb(ui::highlight));
      // Masking takes just the alpha of the work image and paints the current colour through it,
      // so the source's own colours do not show. The shadow copy goes on second and covers the
      // highlight where they overlap.
      cairo_mask_surface(p.cr, pixels->surface, x + 1, y + 1);
      platform::gdi::set_colorref(p.cr, rgb(ui::shadow));
      cairo_mask_surface(p.cr, pixels->surface, x, y);
    } else if ((flags & DSS_MONO) != 0) {
      platform::gdi::set_colorref(p.cr, mono);
      cairo_mask_surface(p.cr, pixels->surface, x, y);
    } else if ((flags & DSS_UNION) != 0) {
      // Dithered: every other pixel of the image, in a checkerboard.
      cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, cx, cy);
      unsigned char* m = cairo_image_surface_get_data(mask);
      // Rows of the mask may be padded beyond cx bytes, so they are addressed by stride.
      const int stride = cairo_image_surface_get_stride(mask);
      for (int row = 0; row < cy; ++row)
        for (int col = 0; col < cx; ++col) m[row * stride + col] = ((row + col) & 1) == 0 ? 0xFF : 0;
      // The bytes were written without cairo's knowledge, and this makes it take notice of them
      // before the mask is used.
      cairo_surface_mark_dirty(mask);
      // Image and mask share one origin, so row 0 keeps image columns 0, 2, 4 and row 1 keeps 1,
      // 3, 5, wherever x and y lie.
      cairo_set_source_surface(p.cr, pixels->surface, x, y);
      cairo_mask_surface(p.cr, mask, x, y);
      cairo_surface_destroy(mask);
    } else {
      cairo_set_source_surface(p.cr, pixels->surface, x, y);
      cairo_paint(p.cr);
    }
  }
  return drawn;
}
}  // namespace

BOOL DrawStateA(HDC dc, HBRUSH brush, DRAWSTATEPROC proc, LPARAM data, WPARAM w_data, int x, int y, int cx, int cy,
                UINT flags) {
  const UINT type = flags & 0xF;
  // A text type with data 0 goes on to draw_state with no text, and is refused there with
  // ERROR_INVALID_PARAMETER.
  if ((type == DST_TEXT || type == DST_PREFIXTEXT) && data != 0) {
    const char* chars = reinterpret_cast<const char*>(data);
    // w_data is the length in bytes, and 0 means the string ends at its null. The original data
    // and w_data are still passed on, so a callback sees the caller's ANSI string and not the
    // UTF-8 copy.
    const std::string text = platform::gdi::utf8_of_ansi(chars, w_data != 0 ? w_data : std::strlen(chars));
    return draw_state(dc, brush, proc, data, w_data, &text, x, y, cx, cy, flags);
  }
  return draw_state(dc, brush, proc, data, w_data, nullptr, x, y, cx, cy, flags);
}

BOOL DrawStateW(HDC dc, HBRUSH brush, DRAWSTATEPROC proc, LPARAM data, WPARAM w_data, int x, int y, int cx, int cy,
                UINT flags) {
  const UINT type = flags & 0xF;
  if ((type == DST_TEXT || type == DST_PREFIXTEXT) && data != 0) {
    const auto* chars = reinterpret_cast<const char16_t*>(data);
    // Here the length counts UTF-16 units; 0 makes the loop below look for the terminator.
    std::size_t length = w_data;
    if (length == 0)
      while (chars[length] != 0) ++length;
    const std::string text = platform::utf8_of_utf16(chars, length);
    return draw_state(dc, brush, proc, data, w_data, &text, x, y, cx, cy, flags);
  }
  return draw_state(dc, brush, proc, data, w_data, nullptr, x, y, cx, cy, flags);
}

int EnumObjects(HDC dc, int type, GOBJENUMPROC proc, LPARAM data) {
  if (platform::gdi::checked_dc(dc) == nullptr) return 0;
  if (proc == nullptr || (type != static_cast<int>(OBJ_PEN) && type != static_cast<int>(OBJ_BRUSH)))
    return control_fail(ERROR_INVALID_PARAMETER);
  // The result is whatever the last callback returned, and a zero ends the walk early. The LOGPEN
  // or LOGBRUSH lives on the stack for one round, so a callback that wants to keep it must copy
  // it.
  int answer = 0;
  for (const COLORREF color : basic_colors) {
    if (type == static_cast<int>(OBJ_PEN)) {
      LOGPEN pen{0 /* PS_SOLID */, POINT{1, 0}, color};
      answer = proc(&pen, data);
    } else {
      LOGBRUSH solid{0 /* BS_SOLID */, color, 0};
      answer = proc(&solid, data);
    }
    if (answer == 0) break;
  }
  return answer;
}

BOOL SetWorldTransform(HDC dc, const XFORM* transform) {
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  if (d == nullptr) return FALSE;
  // A transform that flattens the plane to a line or a point has no way back from device to
  // logical units, so it is refused and the current one stays.
  if (transform == nullptr || !invertible(*transform)) return control_fail(ERROR_INVALID_PARAMETER);
  // The graphics mode must have been switched to GM_ADVANCED beforehand.
  if (d->attributes.graphics_mode != GM_ADVANCED) return control_fail(ERROR_INVALID_PARAMETER);
  d->attributes.world = *transform;
  return TRUE;
}

BOOL GetWorldTransform(HDC dc, XFORM* transform) {
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  if (d == nullptr) return FALSE;
  if (transform == nullptr) return control_fail(ERROR_INVALID_PARAMETER);
  *transform = d->attributes.world;
  return TRUE;
}

BOOL ModifyWorldTransform(HDC dc, const XFORM* transform, DWORD mode) {
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  if (d == nullptr) return FALSE;
  if (d->attributes.graphics_mode != GM_ADVANCED) return control_fail(ERROR_INVALID_PARAMETER);
  XFORM& world = d->attributes.world;
  // Handled before transform is looked at, so a null pointer is accepted in this mode.
  if (mode == MWT_IDENTITY) {
    world = XFORM{1, 0, 0, 1, 0, 0};
    return TRUE;
  }
  if (transform == nullptr || (mode != MWT_LEFTMULTIPLY && mode != MWT_RIGHTMULTIPLY)) return control_fail(ERROR_INVALID_PARAMETER);
  // Left puts the new transform ahead of the current one, right puts it after. With a world that
  // moves by 10 and a transform that doubles, left gives 2x + 10 and right gives 2x + 20.
  const XFORM next = mode == MWT_LEFTMULTIPLY ? combine(*transform, world) : combine(world, *transform);
  // The product is tested before it is stored, so a failed call leaves the world as it was and the
  // stored matrix stays invertible.
  if (!invertible(next)) return control_fail(ERROR_INVALID_PARAMETER);
  world = next;
  return TRUE;
}

BOOL GetColorAdjustment(HDC dc, COLORADJUSTMENT* adjustment) {
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  if (d == nullptr) return FALSE;
  if (adjustment == nullptr) return control_fail(ERROR_INVALID_PARAMETER);
  *adjustment = d->attributes.adjustment;
  return TRUE;
}

BOOL SetColorAdjustment(HDC dc, const COLORADJUSTMENT* a) {
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  if (d == nullptr) return FALSE;
  const auto within = [](int v, int low, int high) { return v >= low && v <= high; };
  // These limits also protect the arithmetic of apply_color_adjustment: black is at most 0.4 and
  // white at least 0.6, so their difference, used as a divisor there, is at least 0.2, and a gamma
  // of 2500 or more keeps the exponent at 4 or below.
  if (a == nullptr || a->caSize != sizeof(COLORADJUSTMENT) || a->caFlags > 3 || a->caIlluminantIndex > 8 ||
      !within(a->caRedGamma, 2500, 65000) || !within(a->caGreenGamma, 2500, 65000) || !within(a->caBlueGamma, 2500, 65000) ||
      !within(a->caReferenceBlack, 0, 4000) || !within(a->caReferenceWhite, 6000, 10000) || !within(a->caContrast, -100, 100) ||
      !within(a->caBrightness, -100, 100) || !within(a->caColorfulness, -100, 100) || !within(a->caRedGreenTint, -100, 100))
    return control_fail(ERROR_INVALID_PARAMETER);
  d->attributes.adjustment = *a;
  return TRUE;
}

namespace platform::gdi {

// Compares just the fields that apply_color_adjustment uses; the illuminant index has no effect
// there and is left out.
bool is_identity_adjustment(const COLORADJUSTMENT& a) {
  return (a.caFlags & (CA_NEGATIVE | CA_LOG_FILTER)) == 0 && a.caRedGamma == 10000 && a.caGreenGamma == 10000 &&
         a.caBlueGamma == 10000 && a.caReferenceBlack == 0 && a.caReferenceWhite == 10000 && a.caContrast == 0 &&
         a.caBrightness == 0 && a.caColorfulness == 0 && a.caRedGreenTint == 0;
}

// The adjustment of halftone stretching, per straight (not premultiplied) channel value, in this
// order: the reference black and white stretched to the full range; the channel's gamma (10000
// is 1.0; a larger gamma lightens the middle tones: v^(10000/gamma)); the logarithmic filter;
// contrast about the middle (-100 flattens to gray, 100 doubles it); brightness (±100 moves by
// half the range); then, over the three channels, colourfulness about the pixel's luma (-100 is
// gray, 100 doubles the saturation) and the red-green tint (positive towards red, negative
// towards green, up to a tenth of the range); the negative last.
void apply_color_adjustment(cairo_surface_t* surface, int x, int y, int cx, int cy, const COLORADJUSTMENT& a) {
  if (surface == nullptr || cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32 || is_identity_adjustment(a))
    return;
  // A negative extent reaches back from x, so x moves before the sign is flipped: x 10 with cx -4
  // becomes x 6 with cx 4.
  if (cx < 0) x += cx, cx = -cx;
  if (cy < 0) y += cy, cy = -cy;
  const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  const int left = std::max(0, x), top = std::max(0, y);
  // The sum is made in long so that, where long is wider than int, a rectangle near the int limit
  // does not overflow before it is clipped.
  const int right = static_cast<int>(std::min<long>(width, static_cast<long>(x) + cx));
  const int bottom = static_cast<int>(std::min<long>(height, static_cast<long>(y) + cy));
  if (left >= right || top >= bottom) return;
  cairo_surface_flush(surface);
  // Per-channel tables of the steps that see one channel alone (blue, green, red).
  double table[3][256];
  // Blue, green, red is the byte order of an ARGB32 pixel in little-endian memory, so table[k]
  // goes with p[k] below.
  const WORD gammas[3] = {a.caBlueGamma, a.caGreenGamma, a.caRedGamma};
  const double black = a.caReferenceBlack / 10000.0, white = a.caReferenceWhite / 10000.0;
  for (int channel = 0; channel < 3; ++channel)
    for (int v = 0; v < 256; ++v) {
      // With black 0.1 and white 0.9, the value 128 gives (0.502 - 0.1) / 0.8, about 0.502; values
      // outside the two references are cut to 0 or 1.
      double c = std::clamp((v / 255.0 - black) / (white - black), 0.0, 1.0);
      c = std::pow(c, 10000.0 / gammas[channel]);
      // Keeps 0 and 1 in place and lifts what lies between: 0.5 becomes log10(5.5), about 0.74.
      if ((a.caFlags & CA_LOG_FILTER) != 0) c = std::log10(1.0 + 9.0 * c);
      c = std::clamp((c - 0.5) * (1.0 + a.caContrast / 100.0) + 0.5, 0.0, 1.0);
      c = std::clamp(c + a.caBrightness / 200.0, 0.0, 1.0);
      table[channel][v] = c;
    }
  const double saturation = 1.0 + a.caColorfulness / 100.0;
  const double tint = a.caRedGreenTint / 1000.0;
  const bool negative = (a.caFlags & CA_NEGATIVE) != 0;
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int row = top; row < bottom; ++row) {
    auto* p = data + static_cast<std::ptrdiff_t>(row) * stride + static_cast<std::ptrdiff_t>(left) * 4;
    for (int column = left; column < right; ++column, p += 4) {
      const unsigned alpha = p[3];
      // A fully transparent pixel has no colour to adjust, and the next step divides by alpha.
      if (alpha == 0) continue;
      double c[3];
      // Undoes the premultiplication with rounding: a channel of 64 under alpha 128 is (16320 +
      // 64) / 128 = 128. The cap keeps the table index in range if a channel exceeds its alpha.
      for (int k = 0; k < 3; ++k) c[k] = table[k][std::min(255u, (p[k] * 255u + alpha / 2) / alpha)];
      const double luma = 0.114 * c[0] + 0.587 * c[1] + 0.299 * c[2];
      // Values may leave 0 to 1 here and with the tint; they are clamped once both steps are done.
      for (double& v : c) v = luma + (v - luma) * saturation;
      c[2] += tint;
      c[1] -= tint;
      for (int k = 0; k < 3; ++k) {
        double v = std::clamp(c[k], 0.0, 1.0);
        if (negative) v = 1.0 - v;
        // v is at most 1, so no channel ends up above alpha and the pixel is validly premultiplied
        // again. Alpha itself is not written.
        p[k] = static_cast<unsigned char>(std::lround(v * alpha));
      }
    }
  }
  cairo_surface_mark_dirty(surface);
}

}  // namespace platform::gdi
