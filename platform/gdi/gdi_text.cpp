// GDI text output with pango on the DC's surface: ExtTextOut, tabbed output, DrawTextEx layout,
// grayed strings; the DC's text and background colours and modes.
#include <cairo-ft.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/gdi/gdi_internal.h"
#include "platform/kernel/kernel_text.h"

namespace {

// The step to the next character of UTF-8 text by its lead byte, as GLib's g_utf8_next_char
// takes it (a function here: the macro reads a table of GLib's data, which a library loaded on
// first call cannot offer).
const char* utf8_next(const char* p) {
  // Plain char may be signed, so without the cast a lead byte such as 0xE2 would compare as
  // negative and step by one.
  const auto lead = static_cast<unsigned char>(*p);
  // The following bytes are not examined, so p must stand at the start of a complete character. A
  // stray continuation byte (0x80 to 0xBF) steps by one; 0xE2 steps by three.
  const int step = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : lead < 0xFC ? 5 : lead < 0xFE ? 6 : 1;
  return p + step;
}

// A cairo context for measuring only: one per thread, over a one-pixel surface.
struct measuring_context {
  measuring_context() : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)), cr(cairo_create(surface)) {}
  ~measuring_context() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  measuring_context(const measuring_context&) = delete;
  measuring_context& operator=(const measuring_context&) = delete;
  // Members are initialised in the order they are declared, so surface must stay ahead of cr,
  // which is created from it.
  cairo_surface_t* surface;
  cairo_t* cr;
};

// The context is made on a thread's first call and destroyed when that thread ends. The caller
// borrows it and must not destroy it.
cairo_t* measuring_cr() {
  thread_local measuring_context context;
  return context.cr;
}

// Owns the layout that gdi_lay_out stores in it and drops the reference at scope exit. Fill a
// holder once: a second layout would overwrite the first pointer without releasing it.
struct gdi_layout_holder {
  ~gdi_layout_holder() {
    if (layout != nullptr) g_object_unref(layout);
  }
  PangoLayout* layout = nullptr;
};

// Lays the text out in the DC's font on one line, whole-pixel advances as GDI has them.
void gdi_lay_out(gdi_layout_holder& out, cairo_t* cr, const font_handle_tag* f, const std::string& text, int underline_byte) {
  out.layout = pango_cairo_create_layout(cr);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  // The options go on the layout's own Pango context and are copied there, so the local object can
  // be freed at once.
  pango_cairo_context_set_font_options(pango_layout_get_context(out.layout), options);
  cairo_font_options_destroy(options);
  // The Pango context was changed after the layout was made from it; this call makes the layout
  // drop anything it worked out under the old options.
  pango_layout_context_changed(out.layout);
  PangoFontDescription* d = pango_font_description_new();
  // The name is taken from family, then from face, then "Sans" if both are empty.
  const std::string& family = !f->family.empty() ? f->family : f->face;
  pango_font_description_set_family(d, family.empty() ? "Sans" : family.c_str());
  // A weight of 0 means the caller does not care and becomes 400. The clamp below keeps odd values
  // such as 5000 inside Pango's range of 100 to 1000.
  const LONG weight = f->logical.lfWeight == 0 ? FW_NORMAL : f->logical.lfWeight;
  pango_font_description_set_weight(d, static_cast<PangoWeight>(std::clamp<int>(weight, 100, 1000)));
  pango_font_description_set_style(d, f->logical.lfItalic != 0 ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // An absolute size is in device units times PANGO_SCALE, so no dots-per-inch conversion takes
  // part. The lower limit of 1 keeps a zero or negative em from reaching Pango.
  pango_font_description_set_absolute_size(d, std::max(1.0, f->em) * PANGO_SCALE);
  pango_layout_set_font_description(out.layout, d);
  pango_font_description_free(d);
  PangoAttrList* attributes = pango_attr_list_new();
  if (f->logical.lfUnderline != 0) pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (f->logical.lfStrikeOut != 0) pango_attr_list_insert(attributes, pango_attr_strikethrough_new(TRUE));
  // An offset of -1, or one at or past the end of the text, simply gives no mark.
  if (underline_byte >= 0 && underline_byte < static_cast<int>(text.size())) {
    PangoAttribute* mark = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
    mark->start_index = static_cast<guint>(underline_byte);
    const char* next = utf8_next(text.c_str() + underline_byte);
    // The end index is exclusive and must fall between characters: a two-byte character at byte 5
    // is marked as 5 to 7.
    mark->end_index = static_cast<guint>(next - text.c_str());
    pango_attr_list_insert(attributes, mark);
  }
  // The layout takes its own reference to the list, and the list owns the attributes put into it,
  // so the one unref below is the whole clean-up.
  pango_layout_set_attributes(out.layout, attributes);
  pango_attr_list_unref(attributes);
  pango_layout_set_text(out.layout, text.c_str(), static_cast<int>(text.size()));
}

// FALSE is 0, so this also serves the functions here that answer a mode, a height or a packed
// extent, where 0 stands for failure.
BOOL text_fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// cairo_save keeps the source colour but not the current path, so cr must arrive without a pending
// path or that would be filled as well.
void fill_background_box(cairo_t* cr, double x, double y, double w, double h, COLORREF color) {
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  platform::gdi::set_colorref(cr, color);
  cairo_fill(cr);
  cairo_restore(cr);
}

// Gives one call a context with the DC's transform already applied. cr is null when the DC is null
// or has no surface, so test it before drawing; the DC must outlive the holder.
struct dc_context_holder {
  explicit dc_context_holder(dc_handle_tag* d) : cr(d != nullptr ? platform::gdi::logical_context(d) : nullptr), dc(d) {}
  ~dc_context_holder() {
    if (cr != nullptr) {
      cairo_destroy(cr);
      // The flush comes after the context is gone, so code that reads the surface's pixels
      // directly finds the drawing there.
      cairo_surface_flush(dc->surface);
    }
  }
  dc_context_holder(const dc_context_holder&) = delete;
  dc_context_holder& operator=(const dc_context_holder&) = delete;
  cairo_t* cr;
  dc_handle_tag* dc;
};

// One character of a text with the UTF-16 units it took.
struct text_character {
  std::string bytes;
  int units;
};

std::vector<text_character> characters_of(const std::u16string& text) {
  std::vector<text_character> out;
  for (std::size_t i = 0; i < text.size();) {
    // A high surrogate counts as a pair only if a low one follows; a lone surrogate passes as one
    // unit. The units therefore add up to text.size(), which the walk over dx in ext_text_out_wide
    // depends on.
    const bool pair = text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
    const int units = pair ? 2 : 1;
    out.push_back({platform::utf8_of_utf16(text.data() + i, static_cast<std::size_t>(units)), units});
    i += static_cast<std::size_t>(units);
  }
  return out;
}

TEXTMETRICW dc_metrics_of(HDC dc) {
  // The structure starts zeroed and the call's result is not looked at, so a field the call leaves
  // alone reads as zero.
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  return tm;
}

// Glyph ids of the DC's font face drawn with cairo: the same face file pango would use, opened by
// cairo itself so its size and transform stay its own. Advances are whole pixels unless the
// caller gives them.
struct glyph_run {
  glyph_run(const font_handle_tag* f, cairo_t* target) : cr(target) {
    // Without a font or a font file nothing is created, and the object tests as false.
    if (f == nullptr || f->file.empty()) return;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FILE, reinterpret_cast<const FcChar8*>(f->file.c_str()));
    FcPatternAddInteger(pattern, FC_INDEX, f->index);
    face = cairo_ft_font_face_create_for_pattern(pattern);
    FcPatternDestroy(pattern);
    // A face in an error state is still held, so the destructor releases it; scaled stays null and
    // marks the run as unusable.
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) return;
    cairo_matrix_t size{}, identity{};
    // The size sits in the font matrix and the device matrix stays identity, so advances come out
    // in logical units, before the DC's world transform.
    cairo_matrix_init_scale(&size, std::max(1.0, f->em), std::max(1.0, f->em));
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    scaled = cairo_scaled_font_create(face, &size, &identity, options);
    cairo_font_options_destroy(options);
    if (cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) {
      cairo_scaled_font_destroy(scaled);
      // Resetting to null makes operator bool report the failure and keeps the destructor from
      // releasing the font twice.
      scaled = nullptr;
    }
  }
  ~glyph_run() {
    if (scaled != nullptr) cairo_scaled_font_destroy(scaled);
    if (face != nullptr) cairo_font_face_destroy(face);
  }
  glyph_run(const glyph_run&) = delete;
  glyph_run& operator=(const glyph_run&) = delete;
  // Test this before calling place or draw, which use scaled without a check.
  explicit operator bool() const { return scaled != nullptr; }
  // Places the glyphs from x = 0 on the baseline y = 0; answers the whole width.
  LONG place(const std::u16string& ids, const INT* dx) {
    // dx, when given, must hold one entry per glyph id.
    glyphs.resize(ids.size());
    double at = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      glyphs[i] = cairo_glyph_t{static_cast<unsigned long>(ids[i]), at, 0};
      if (dx != nullptr) {
        // Widths of 7, 9 and 5 put the glyphs at 0, 7 and 16 and answer 21.
        at += dx[i];
      } else {
        cairo_text_extents_t e{};
        cairo_scaled_font_glyph_extents(scaled, &glyphs[i], 1, &e);
        // Rounding each advance, not the sum, keeps every glyph on a whole pixel.
        at += std::round(e.x_advance);
      }
    }
    return static_cast<LONG>(std::lround(at));
  }
  // Draws them, or adds their outlines to cr's path.
  void draw(double left, double baseline, COLORREF color, bool as_path) {
    // This moves the stored glyphs themselves: a second draw without a new place would add left
    // twice. y is set outright, since place leaves it at 0.
    for (cairo_glyph_t& g : glyphs) g.x += left, g.y = baseline;
    // The path is not part of the saved state, so outlines added below survive the restore while
    // the font and colour do not.
    cairo_save(cr);
    cairo_set_scaled_font(cr, scaled);
    platform::gdi::set_colorref(cr, color);
    if (as_path)
      cairo_glyph_path(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    else
      cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    cairo_restore(cr);
  }
  cairo_t* cr;
  cairo_font_face_t* face = nullptr;
  cairo_scaled_font_t* scaled = nullptr;
  std::vector<cairo_glyph_t> glyphs;
};

// The common body of both ExtTextOut forms; text holds UTF-16 units or, with ETO_GLYPH_INDEX,
// glyph ids. The width is found first because alignment needs it, then come the backgrounds, and
// the glyphs go on top. dx needs one entry per element of text.
BOOL ext_text_out_wide(HDC dc, int x, int y, UINT options, const RECT* clip, const std::u16string& text, const INT* dx) {
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  if (d == nullptr) return FALSE;
  dc_context_holder holder(d);
  if (holder.cr == nullptr) return text_fail(ERROR_INVALID_HANDLE);
  cairo_t* cr = holder.cr;
  const dc_attributes& a = d->attributes;
  const TEXTMETRICW tm = dc_metrics_of(dc);
  const bool by_glyph = (options & ETO_GLYPH_INDEX) != 0;
  // For ordinary text the run gets a null font, so no font file is opened for it.
  glyph_run glyphs(by_glyph ? platform::gdi::dc_font(d) : nullptr, cr);
  if (by_glyph && !glyphs) return text_fail(ERROR_INVALID_HANDLE);
  const std::string utf8 = by_glyph ? std::string() : platform::utf8_of_utf16(text.data(), text.size());
  LONG width = 0;
  if (by_glyph) {
    width = glyphs.place(text, dx);
  } else if (dx != nullptr) {
    for (std::size_t i = 0; i < text.size(); ++i) width += dx[i];
  } else {
    width = platform::gdi::measure_text_run(d, utf8).cx;
  }
  // With TA_UPDATECP the caller's x and y are ignored in favour of the DC's current position.
  if ((a.text_align & TA_UPDATECP) != 0) x = a.position.x, y = a.position.y;
  double left = x, top = y;
  // TA_CENTER (6) contains the bit of TA_RIGHT (2), so the masked value is compared as a whole. At
  // x = 100 and a width of 30, centring starts at 85 and right alignment at 70.
  const UINT horizontal = a.text_align & TA_CENTER;
  if (horizontal == TA_CENTER)
    left -= width / 2.0;
  else if (horizontal == TA_RIGHT)
    left -= width;
  // TA_BASELINE (24) contains the bit of TA_BOTTOM (8), so it has to be tested first or baseline
  // text would be placed as bottom-aligned.
  if ((a.text_align & TA_BASELINE) == TA_BASELINE)
    top -= tm.tmAscent;
  else if ((a.text_align & TA_BOTTOM) != 0)
    top -= tm.tmHeight;
  // Inside a path bracket the glyph outlines join the DC's path; nothing is painted.
  const bool in_path = platform::gdi::path_is_open(d);
  if (in_path) {
    // Paired with path_end below; a return added between the two would leave the pair open.
    platform::gdi::path_begin(d, cr);
  } else {
    // The rectangle is filled even when the text is empty, which lets a caller use the function
    // just to paint a box.
    if ((options & ETO_OPAQUE) != 0 && clip != nullptr)
      fill_background_box(cr, clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top, a.bk_color);
    if ((options & ETO_CLIPPED) != 0 && clip != nullptr) {
      // The clip needs no undoing, because it ends with the context that holder destroys on
      // return.
      cairo_rectangle(cr, clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top);
      cairo_clip(cr);
    }
  }
  if (!text.empty()) {
    // The box is as wide as the advances add up to, so spacing given through dx is covered too.
    if (a.bk_mode == OPAQUE && !in_path) fill_background_box(cr, left, top, width, tm.tmHeight, a.bk_color);
    if (by_glyph) {
      glyphs.draw(left, top + tm.tmAscent, a.text_color, in_path);
    } else if (dx == nullptr) {
      platform::gdi::draw_text_run(d, cr, utf8, left, top, a.text_color);
    } else {
      // The units of a pair each have their own entry in dx, and both are added before the next
      // character: a pair with widths 12 and 0 puts its successor 12 further on.
      double at = left;
      std::size_t unit = 0;
      for (const text_character& c : characters_of(text)) {
        platform::gdi::draw_text_run(d, cr, c.bytes, at, top, a.text_color);
        for (int k = 0; k < c.units; ++k) at += dx[unit++];
      }
    }
  }
  if (in_path) platform::gdi::path_end(d, cr);
  // The position moves from the reference point x, not from the aligned left edge. With x = 50 and
  // a width of 30 it becomes 80 for left alignment and 20 for right; centred text leaves it where
  // it was.
  if ((a.text_align & TA_UPDATECP) != 0) {
    if (horizontal == 0) d->attributes.position.x = x + width;
    if (horizontal == TA_RIGHT) d->attributes.position.x = x - width;
  }
  return TRUE;
}

// The x of the tab stop after `at` (relative to the origin), GDI's tabbed-output rules: no
// positions, stops every eight average characters; one position, stops at its multiples; more,
// the positions themselves, then the default stops.
int next_tab_stop(int at, int tab_count, const INT* tabs, int default_step) {
  // default_step must be at least 1, which both callers see to. With a step of 56, 20 goes to 56
  // and 56 goes to 112, so a tab at a stop still moves on.
  if (tab_count <= 0 || tabs == nullptr) return (at / default_step + 1) * default_step;
  if (tab_count == 1) {
    // A negative position counts by its magnitude, and a single position of 0 becomes 1 so that
    // the division holds.
    const int step = std::max(1, std::abs(tabs[0]));
    return (at / step + 1) * step;
  }
  // The first entry beyond at wins, so the list should ascend. With 40 and 100, a tab at 40 goes
  // to 100; one at 120 falls through to the default stops and, with a step of 56, goes to 168.
  for (int i = 0; i < tab_count; ++i)
    if (std::abs(tabs[i]) > at) return std::abs(tabs[i]);
  return (at / default_step + 1) * default_step;
}

// Draws (cr not null) or measures a text with tabs; answers the extent.
SIZE tabbed_run(dc_handle_tag* d, cairo_t* cr, const std::string& text, double x, double y, int tab_count, const INT* tabs,
            int origin, int default_step, COLORREF color, bool opaque, COLORREF background, int height) {
  // at is kept relative to origin because the stops are counted from there, while drawing adds
  // origin back.
  int at = static_cast<int>(x) - origin;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = text.find('\t', start);
    const std::string piece = text.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
    const SIZE s = platform::gdi::measure_text_run(d, piece);
    if (cr != nullptr) {
      if (opaque) fill_background_box(cr, origin + at, y, s.cx, height, background);
      platform::gdi::draw_text_run(d, cr, piece, origin + at, y, color);
    }
    at += s.cx;
    // The text after the last tab, or an empty text, has been handled by now, so the loop body
    // runs at least once.
    if (tab == std::string::npos) break;
    const int stop = next_tab_stop(at, tab_count, tabs, default_step);
    // The gap left by the tab is filled as well; otherwise an opaque background would show holes
    // between the pieces.
    if (cr != nullptr && opaque) fill_background_box(cr, origin + at, y, stop - at, height, background);
    at = stop;
    start = tab + 1;
  }
  // With x = 30 and origin 10, at starts at 20. A piece of 25 leads to 45, a step of 56 to the
  // stop at 56, and a piece of 10 to 66; the width is 10 + 66 - 30 = 46.
  return SIZE{origin + at - static_cast<LONG>(x), height};
}

}  // namespace

namespace platform::gdi {

std::u16string utf16_of(const std::string& text) {
  std::u16string out;
  glong written = 0;
  // A null result means the conversion failed. Otherwise the buffer belongs to this function and
  // must go back through g_free.
  gunichar2* wide = g_utf8_to_utf16(text.c_str(), static_cast<glong>(text.size()), nullptr, &written, nullptr);
  if (wide != nullptr) {
    out.assign(reinterpret_cast<const char16_t*>(wide), static_cast<std::size_t>(written));
    g_free(wide);
    return out;
  }
  // Not UTF-8 throughout: decode what is, replace the rest.
  const char* p = text.c_str();
  const char* end = p + text.size();
  while (p < end) {
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    // The two values stand for an invalid and an incomplete sequence. Each costs one byte and
    // gives one U+FFFD, so the loop moves on whatever the input: 41 FF 42 becomes A, U+FFFD, B.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      out += u'\xFFFD';
      ++p;
      continue;
    }
    // Above U+FFFF a surrogate pair is needed. U+1F600 less 0x10000 is 0xF600; its upper part 0x3D
    // gives D83D and its lower ten bits 0x200 give DE00.
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    p = utf8_next(p);
  }
  return out;
}

// The caller owns the new context and must destroy it, as dc_context_holder does. A DC without a
// surface gives null.
cairo_t* logical_context(dc_handle_tag* d) {
  if (d->surface == nullptr) return nullptr;
  cairo_t* cr = cairo_create(d->surface);
  const dc_attributes& a = d->attributes;
  // Cairo applies the transform added last to a point first, so a point goes through the world
  // matrix and then loses the window origin. With a scale of 2 and an origin of 10, x = 20 becomes
  // 40 and lands at 30.
  cairo_translate(cr, -a.window_org.x, -a.window_org.y);
  cairo_matrix_t world;
  cairo_matrix_init(&world, a.world.eM11, a.world.eM12, a.world.eM21, a.world.eM22, a.world.eDx, a.world.eDy);
  cairo_transform(cr, &world);
  return cr;
}

void set_colorref(cairo_t* cr, COLORREF color, double alpha) {
  // A COLORREF keeps red in its lowest byte, then green, then blue, so 0x0000FF is pure red.
  cairo_set_source_rgba(cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, ((color >> 16) & 0xFF) / 255.0, alpha);
}

// Draws one line with the cell's top left corner at x, y, or just measures it when cr is null.
// Both uses lay the text out the same way. The height answered is the font's, not the layout's.
SIZE draw_text_run(dc_handle_tag* d, cairo_t* cr, const std::string& text, double x, double y, COLORREF color,
                   int underline_byte) {
  font_handle_tag* f = dc_font(d);
  // A DC without a font draws nothing and measures 0 by 0.
  if (f == nullptr) return SIZE{0, 0};
  TEXTMETRICW tm{};
  font_metrics(f, tm);
  gdi_layout_holder holder;
  gdi_lay_out(holder, cr != nullptr ? cr : measuring_cr(), f, text, underline_byte);
  PangoRectangle logical;
  // The logical extents are asked for, not the ink: they count trailing spaces and side bearings,
  // which the next piece of text has to clear.
  pango_layout_get_pixel_extents(holder.layout, nullptr, &logical);
  if (cr != nullptr && !text.empty()) {
    // The baseline lies the font's ascent below the cell's top.
    const double baseline = pango_layout_get_baseline(holder.layout) / static_cast<double>(PANGO_SCALE);
    cairo_save(cr);
    set_colorref(cr, color);
    // Pango's ascent may differ from the font's metrics, so the layout is shifted to put the
    // baseline where tmAscent says. With y = 100, an ascent of 15 and a Pango baseline of 16, the
    // layout starts at 99 and the baseline lies at 115.
    cairo_move_to(cr, x, y + tm.tmAscent - baseline);
    if (path_is_open(d))
      pango_cairo_layout_path(cr, holder.layout);
    else
      pango_cairo_show_layout(cr, holder.layout);
    cairo_restore(cr);
  }
  // Empty text has no width but keeps the line height.
  return SIZE{text.empty() ? 0 : logical.width, tm.tmHeight};
}

SIZE measure_text_run(dc_handle_tag* d, const std::string& text) { return draw_text_run(d, nullptr, text, 0, 0, 0); }

}  // namespace platform::gdi

COLORREF GetTextColor(HDC dc) {
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  return d == nullptr ? CLR_INVALID : d->attributes.text_color;
}
COLORREF SetTextColor(HDC dc, COLORREF color) {
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  if (d == nullptr) return CLR_INVALID;
  // The top byte is dropped, so a colour stored here cannot be mistaken for CLR_INVALID when it is
  // read back.
  return std::exchange(d->attributes.text_color, color & 0x00FFFFFF);
}
COLORREF GetBkColor(HDC dc) {
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  return d == nullptr ? CLR_INVALID : d->attributes.bk_color;
}
COLORREF SetBkColor(HDC dc, COLORREF color) {
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  if (d == nullptr) return CLR_INVALID;
  return std::exchange(d->attributes.bk_color, color & 0x00FFFFFF);
}
int GetBkMode(HDC dc) {
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  return d == nullptr ? 0 : d->attributes.bk_mode;
}
int SetBkMode(HDC dc, int mode) {
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  if (d == nullptr) return 0;
  // An unknown mode leaves the old one in force. 0 is neither of the two modes, so it can stand
  // for failure.
  if (mode != TRANSPARENT && mode != OPAQUE) return text_fail(ERROR_INVALID_PARAMETER);
  return std::exchange(d->attributes.bk_mode, mode);
}

// count is in UTF-16 units and no terminator is needed. A null text is accepted if count is 0, and
// then gives zero width with the font's height.
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size) {
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  if (d == nullptr) return FALSE;
  if (size == nullptr || count < 0 || (text == nullptr && count > 0)) return text_fail(ERROR_INVALID_PARAMETER);
  *size = platform::gdi::measure_text_run(d, platform::utf8_of_utf16(text, static_cast<std::size_t>(count)));
  return TRUE;
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size) {
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  if (d == nullptr) return FALSE;
  if (size == nullptr || count < 0 || (text == nullptr && count > 0)) return text_fail(ERROR_INVALID_PARAMETER);
  *size = platform::gdi::measure_text_run(d, platform::gdi::utf8_of_ansi(text, static_cast<std::size_t>(count)));
  return TRUE;
}

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* clip, LPCWSTR text, UINT count, const INT* dx) {
  if (text == nullptr && count > 0) return text_fail(ERROR_INVALID_PARAMETER);
  // The empty literal stands in for a null text, which gets this far only with a count of 0. The
  // call still goes through, so that ETO_OPAQUE can paint its rectangle.
  return ext_text_out_wide(dc, x, y, options, clip, std::u16string(text != nullptr ? text : u"", count), dx);
}

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* clip, LPCSTR text, UINT count, const INT* dx) {
  if (text == nullptr && count > 0) return text_fail(ERROR_INVALID_PARAMETER);
  if ((options & ETO_GLYPH_INDEX) != 0) {
    // Glyph ids are 16-bit in both forms of the call.
    std::u16string ids(count, u'\0');
    // count is the number of ids, so twice as many bytes are read from text. They are copied
    // because a char pointer need not be aligned for 16-bit access.
    if (count > 0) std::memcpy(ids.data(), text, count * sizeof(char16_t));
    return ext_text_out_wide(dc, x, y, options, clip, ids, dx);
  }
  // Windows-1252 has one UTF-16 unit per byte, so the widths stay in step.
  const std::u16string wide = platform::gdi::utf16_of(platform::gdi::utf8_of_ansi(text, count));
  return ext_text_out_wide(dc, x, y, options, clip, wide, dx);
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
  // Checked before the cast, which would turn -1 into a huge unsigned count.
  if (count < 0) return text_fail(ERROR_INVALID_PARAMETER);
  return ExtTextOutA(dc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
  if (count < 0) return text_fail(ERROR_INVALID_PARAMETER);
  return ExtTextOutW(dc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

namespace {
LONG tabbed_text_out(HDC dc, int x, int y, const std::string& text, int tab_count, const INT* tabs, int tab_origin) {
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  if (d == nullptr) return 0;
  dc_context_holder holder(d);
  if (holder.cr == nullptr) return text_fail(ERROR_INVALID_HANDLE);
  const TEXTMETRICW tm = dc_metrics_of(dc);
  const dc_attributes& a = d->attributes;
  // The default step is a divisor in next_tab_stop, so it is held at 1 or more even if the average
  // width is 0.
  const SIZE s = tabbed_run(d, holder.cr, text, x, y, tab_count, tabs, tab_origin, std::max<LONG>(1, 8 * tm.tmAveCharWidth),
                            a.text_color, a.bk_mode == OPAQUE, a.bk_color, tm.tmHeight);
  // The height goes into the high word and the width into the low one: 100 wide and 16 high gives
  // 0x00100064.
  return static_cast<LONG>((static_cast<DWORD>(s.cy) << 16) | (static_cast<DWORD>(s.cx) & 0xFFFF));
}

// Runs the same walk as the drawing but with no context, from 0 and with origin 0. The extent
// therefore matches drawn output whose tab origin equals its x.
DWORD tabbed_text_extent(HDC dc, const std::string& text, int tab_count, const INT* tabs) {
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  if (d == nullptr) return 0;
  const TEXTMETRICW tm = dc_metrics_of(dc);
  const SIZE s = tabbed_run(d, nullptr, text, 0, 0, tab_count, tabs, 0, std::max<LONG>(1, 8 * tm.tmAveCharWidth), 0, false, 0,
                            tm.tmHeight);
  return (static_cast<DWORD>(s.cy) << 16) | (static_cast<DWORD>(s.cx) & 0xFFFF);
}
}  // namespace

LONG TabbedTextOutA(HDC dc, int x, int y, LPCSTR text, int count, int tab_count, const INT* tabs, int tab_origin) {
  // Unlike ExtTextOut, a null text is refused here even with a count of 0.
  if (text == nullptr || count < 0) return text_fail(ERROR_INVALID_PARAMETER);
  return tabbed_text_out(dc, x, y, platform::gdi::utf8_of_ansi(text, static_cast<std::size_t>(count)), tab_count, tabs, tab_origin);
}

LONG TabbedTextOutW(HDC dc, int x, int y, LPCWSTR text, int count, int tab_count, const INT* tabs, int tab_origin) {
  if (text == nullptr || count < 0) return text_fail(ERROR_INVALID_PARAMETER);
  return tabbed_text_out(dc, x, y, platform::utf8_of_utf16(text, static_cast<std::size_t>(count)), tab_count, tabs, tab_origin);
}

DWORD GetTabbedTextExtentA(HDC dc, LPCSTR text, int count, int tab_count, const INT* tabs) {
  if (text == nullptr || count < 0) return text_fail(ERROR_INVALID_PARAMETER);
  return tabbed_text_extent(dc, platform::gdi::utf8_of_ansi(text, static_cast<std::size_t>(count)), tab_count, tabs);
}

DWORD GetTabbedTextExtentW(HDC dc, LPCWSTR text, int count, int tab_count, const INT* tabs) {
  if (text == nullptr || count < 0) return text_fail(ERROR_INVALID_PARAMETER);
  return tabbed_text_extent(dc, platform::utf8_of_utf16(text, static_cast<std::size_t>(count)), tab_count, tabs);
}

namespace {

// One laid-out line of DrawTextEx: its text and the byte of the mnemonic, if any.
struct draw_text_line {
  std::string text;
  // A byte offset into text as it stands without its ampersands, or -1. Code that cuts text has to
  // shift or clear it.
  int mnemonic = -1;
};

// "&&" is one ampersand, "&x" marks x; a final "&" stays.
draw_text_line strip_prefix(const std::string& text) {
  draw_text_line out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      // The first mark wins; later ones just lose their ampersand. "Save &As && &Quit" becomes
      // "Save As & Quit" with the mark at byte 5.
      if (text[i + 1] != '&' && out.mnemonic < 0) out.mnemonic = static_cast<int>(out.text.size());
      ++i;
    }
    out.text += text[i];
  }
  return out;
}

std::string expand_tabs(dc_handle_tag* d, const std::string& text, int step) {
  std::string out;
  // Going byte by byte is fine in UTF-8, since a tab's value does not occur inside a longer
  // character.
  for (const char c : text) {
    if (c != '\t') {
      out += c;
      continue;
    }
    const int at = platform::gdi::measure_text_run(d, out).cx;
    const int stop = (at / step + 1) * step;
    const int space = std::max<int>(1, platform::gdi::measure_text_run(d, " ").cx);
    // The gap is filled with whole spaces, rounded up so the stop is reached. At 20, with a step
    // of 56 and spaces 5 wide, the gap of 36 takes 8 spaces.
    out.append(static_cast<std::size_t>(std::max(1, (stop - at + space - 1) / space)), ' ');
  }
  return out;
}

// Steps back over continuation bytes so that a cut does not split a character: in the bytes 61 C3
// A9, an end of 3 gives 1.
std::size_t previous_char(const std::string& text, std::size_t end) {
  if (end == 0) return 0;
  std::size_t at = end - 1;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

// Shortens the line from its end until it and "..." fit the width.
void end_ellipsis(dc_handle_tag* d, draw_text_line& line, int width) {
  if (platform::gdi::measure_text_run(d, line.text).cx <= width) return;
  std::size_t end = line.text.size();
  // The line gives up one character at a time. At end 0 the loop stops, so a very narrow box still
  // gets the three dots.
  while (end > 0 && platform::gdi::measure_text_run(d, line.text.substr(0, end) + "...").cx > width)
    end = previous_char(line.text, end);
  line.text = line.text.substr(0, end) + "...";
  // A mark in the removed part is dropped, or it would underline one of the dots. One further left
  // keeps its offset.
  if (line.mnemonic >= static_cast<int>(end)) line.mnemonic = -1;
}

// Word wrapping at spaces; a word wider than the box keeps a line to itself.
void wrap_words(dc_handle_tag* d, const draw_text_line& paragraph, int width, std::vector<draw_text_line>& out) {
  const std::string& t = paragraph.text;
  std::size_t start = 0;
  while (true) {
    // fitted is the end of the last word accepted for this line; npos means none yet, which is how
    // the first word gets in whatever its width.
    std::size_t end = start, fitted = std::string::npos;
    while (end <= t.size()) {
      const std::size_t space = t.find(' ', end);
      const std::size_t word_end = space == std::string::npos ? t.size() : space;
      // The whole line is measured again with the next word added. If "one two" fits but "one two
      // three" does not, fitted stays at 7 and the next line starts at 8.
      if (platform::gdi::measure_text_run(d, t.substr(start, word_end - start)).cx > width && fitted != std::string::npos) break;
      fitted = word_end;
      if (space == std::string::npos) break;
      end = space + 1;
    }
    draw_text_line line;
    line.text = t.substr(start, fitted - start);
    // The mark goes to the line that holds it, rebased to that line's start.
    if (paragraph.mnemonic >= static_cast<int>(start) && paragraph.mnemonic < static_cast<int>(fitted))
      line.mnemonic = paragraph.mnemonic - static_cast<int>(start);
    out.push_back(line);
    // An empty paragraph leaves here after adding one empty line, so blank lines keep their
    // height.
    if (fitted >= t.size()) return;
    // Spaces at the break belong to neither line, and spaces at the very end make no line of their
    // own.
    start = fitted;
    while (start < t.size() && t[start] == ' ') ++start;
    if (start >= t.size()) return;
  }
}

}  // namespace

// Cuts the text into lines, measures them, and then either sets the rectangle (DT_CALCRECT) or
// draws. The steps depend on their order: prefixes go before wrapping so that ampersands take no
// width, and ellipses come after wrapping so that they apply to finished lines.
int DrawTextExW(HDC dc, LPWSTR text, int count, LPRECT r, UINT format, DRAWTEXTPARAMS* params) {
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  if (d == nullptr) return 0;
  if (r == nullptr || (text == nullptr && count != 0) || (params != nullptr && params->cbSize != sizeof(DRAWTEXTPARAMS)))
    return text_fail(ERROR_INVALID_PARAMETER);
  if (count < 0) {
    // A negative count means the text ends with a NUL. A null text cannot get here, as it was
    // refused above for any count but 0.
    count = 0;
    while (text[count] != 0) ++count;
  }
  const TEXTMETRICW tm = dc_metrics_of(dc);
  const int line_height = tm.tmHeight + ((format & DT_EXTERNALLEADING) != 0 ? tm.tmExternalLeading : 0);
  const int tab_length = params != nullptr && params->iTabLength > 0 ? params->iTabLength : 8;
  const int tab_step = std::max<int>(1, tab_length * tm.tmAveCharWidth);
  // Margins narrow this copy; r stays as given, for the clip and for the measured result.
  RECT box = *r;
  if (params != nullptr) box.left += params->iLeftMargin, box.right -= params->iRightMargin;
  const int width = box.right - box.left;
  std::string all = platform::utf8_of_utf16(text, static_cast<std::size_t>(count));

  // Paragraphs, tabs, mnemonics, wrapping and shortening.
  std::vector<std::string> paragraphs;
  if ((format & DT_SINGLELINE) != 0) {
    // Line breaks vanish without a space in their place: "one", CR, LF, "two" becomes "onetwo".
    all.erase(std::remove_if(all.begin(), all.end(), [](char c) { return c == '\r' || c == '\n'; }), all.end());
    paragraphs.push_back(all);
  } else {
    std::size_t start = 0;
    // i runs one past the last character so that the final paragraph is stored too. Text ending in
    // a line break therefore yields a last, empty paragraph.
    for (std::size_t i = 0; i <= all.size(); ++i) {
      if (i < all.size() && all[i] != '\r' && all[i] != '\n') continue;
      paragraphs.push_back(all.substr(start, i - start));
      // CR followed by LF is one break; without the extra step it would add an empty paragraph.
      if (i + 1 < all.size() && all[i] == '\r' && all[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  std::vector<draw_text_line> lines;
  for (std::string& p : paragraphs) {
    if ((format & DT_EXPANDTABS) != 0)
      p = expand_tabs(d, p, tab_step);
    else
      p.erase(std::remove(p.begin(), p.end(), '\t'), p.end());
    draw_text_line line = (format & DT_NOPREFIX) != 0 ? draw_text_line{p, -1} : strip_prefix(p);
    if ((format & DT_HIDEPREFIX) != 0) line.mnemonic = -1;
    // DT_SINGLELINE overrides DT_WORDBREAK.
    if ((format & DT_WORDBREAK) != 0 && (format & DT_SINGLELINE) == 0)
      wrap_words(d, line, width, lines);
    else
      lines.push_back(line);
  }
  if ((format & DT_END_ELLIPSIS) != 0)
    for (draw_text_line& line : lines) end_ellipsis(d, line, width);

  int widest = 0;
  std::vector<int> widths;
  for (const draw_text_line& line : lines) {
    widths.push_back(platform::gdi::measure_text_run(d, line.text).cx);
    widest = std::max(widest, widths.back());
  }
  const int total = line_height * static_cast<int>(lines.size());
  // Set before the DT_CALCRECT return, so a call that just measures gets it too.
  if (params != nullptr) params->uiLengthDrawn = static_cast<UINT>(count);
  if ((format & DT_CALCRECT) != 0) {
    // widest is the text alone, so the margins are added back: left 10, text 80 and margins of 4
    // and 6 give a right edge of 100. Without DT_WORDBREAK the width passed in does not limit
    // this.
    r->right = r->left + widest + (params != nullptr ? params->iLeftMargin + params->iRightMargin : 0);
    r->bottom = r->top + total;
    return total;
  }
  int top = box.top;
  // Vertical placement applies to single-line text only. A box from 0 to 40 with a line of 16 puts
  // the centred top at 12.
  if ((format & DT_SINGLELINE) != 0) {
    if ((format & DT_BOTTOM) != 0)
      top = box.bottom - total;
    else if ((format & DT_VCENTER) != 0)
      top = box.top + (box.bottom - box.top - total) / 2;
  }
  dc_context_holder holder(d);
  if (holder.cr == nullptr) return text_fail(ERROR_INVALID_HANDLE);
  cairo_t* cr = holder.cr;
  if ((format & DT_NOCLIP) == 0) {
    // The clip is the caller's full rectangle, margins included, not the narrowed box.
    cairo_rectangle(cr, r->left, r->top, r->right - r->left, r->bottom - r->top);
    cairo_clip(cr);
  }
  const dc_attributes& a = d->attributes;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    int left = box.left;
    // DT_RIGHT wins if DT_CENTER is set as well.
    if ((format & DT_RIGHT) != 0)
      left = box.right - widths[i];
    else if ((format & DT_CENTER) != 0)
      left = box.left + (width - widths[i]) / 2;
    const int y = top + line_height * static_cast<int>(i);
    if (a.bk_mode == OPAQUE) fill_background_box(cr, left, y, widths[i], line_height, a.bk_color);
    platform::gdi::draw_text_run(d, cr, lines[i].text, left, y, a.text_color, lines[i].mnemonic);
  }
  // For text placed at the bottom or middle the answer is the distance from the rectangle's top to
  // the text's lower edge: with a top of 12 and a height of 16, that is 28.
  return (format & DT_SINGLELINE) != 0 && (format & (DT_VCENTER | DT_BOTTOM)) != 0 ? top - r->top + total : total;
}

BOOL GrayStringA(HDC dc, HBRUSH brush, GRAYSTRINGPROC proc, LPARAM data, int count, int x, int y, int cx, int cy) {
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  if (d == nullptr) return FALSE;
  COLORREF color = static_cast<COLORREF>(platform::gdi::ui_color::gray_text);
  if (brush != nullptr) {
    gdi_object* o = platform::gdi::checked_object(brush);
    // The handle must be a brush, because the cast below reads its colour as one.
    if (o == nullptr || o->kind != gdi_kind::brush) return FALSE;
    color = static_cast<brush_handle_tag*>(o)->color;
  }
  std::string text;
  if (proc == nullptr) {
    const char* chars = reinterpret_cast<const char*>(data);
    if (chars == nullptr) return text_fail(ERROR_INVALID_PARAMETER);
    // A count of 0 or less means the string ends with a NUL.
    text = platform::gdi::utf8_of_ansi(chars, count > 0 ? static_cast<std::size_t>(count) : std::strlen(chars));
    // Just the dimension given as 0 is measured. With a callback there is no text to measure, so a
    // 0 there is refused by the check below.
    if (cx == 0 || cy == 0) {
      const SIZE s = platform::gdi::measure_text_run(d, text);
      if (cx == 0) cx = s.cx;
      if (cy == 0) cy = s.cy;
    }
  }
  if (cx <= 0 || cy <= 0) return text_fail(ERROR_INVALID_PARAMETER);
  // The string or the caller's drawing goes into a work bitmap; what it covers is then laid
  // down in the brush's colour through a half-tone checkerboard.
  const platform::gdi::work_image work(d, cx, cy);
  if (!work) return FALSE;
  // The colour itself does not matter later: the mask is built from the alpha of what was drawn.
  work.d->attributes.text_color = 0;
  BOOL drawn = TRUE;
  if (proc != nullptr) {
    drawn = proc(work.dc, data, count);
  } else {
    // A plain context on the bitmap, without the DC's origin or world transform, so the text
    // starts at the bitmap's first pixel.
    cairo_t* cr = cairo_create(work.bitmap->surface);
    platform::gdi::draw_text_run(work.d, cr, text, 0, 0, 0);
    cairo_destroy(cr);
  }
  // Cairo may still hold drawing back; it has to reach memory before the loop below reads the
  // pixels directly.
  cairo_surface_flush(work.bitmap->surface);
  // A callback that answers FALSE ends the call with the target DC's surface still undrawn.
  if (drawn == FALSE) return FALSE;
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, cx, cy);
  unsigned char* m = cairo_image_surface_get_data(mask);
  // Cairo may pad its rows, so the mask is addressed by stride and not by cx.
  const int m_stride = cairo_image_surface_get_stride(mask);
  const HBITMAP pixels = work.bitmap;
  for (int row = 0; row < cy; ++row) {
    const auto* from = reinterpret_cast<const uint32_t*>(pixels->pixels + static_cast<std::size_t>(row) * pixels->stride);
    // A pixel counts when its alpha is at least half and row + col is even: (0,0) and (1,1) can
    // show, (0,1) cannot.
    for (int col = 0; col < cx; ++col) m[row * m_stride + col] = (from[col] >> 24) >= 0x80 && ((row + col) & 1) == 0 ? 0xFF : 0;
  }
  // The mask was written behind cairo's back; it must be told so before it uses the surface.
  cairo_surface_mark_dirty(mask);
  dc_context_holder holder(d);
  if (holder.cr != nullptr) {
    // The mask lets the current source through, so the colour has to be set first. x and y go
    // through the DC's transform.
    platform::gdi::set_colorref(holder.cr, color);
    cairo_mask_surface(holder.cr, mask, x, y);
  } else {
    // The failure is stored, not returned, so that the mask below is still released.
    drawn = text_fail(ERROR_INVALID_HANDLE);
  }
  cairo_surface_destroy(mask);
  return drawn;
}
