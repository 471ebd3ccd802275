// GDI+ fonts, string formats and text over pango: families resolve through fontconfig, so a
// face this machine lacks draws with its substitute.
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/gdiplus/gdiplus_internal.h"
#include "platform/kernel/kernel_text.h"

namespace gp = platform::gdiplus;

namespace {

// Design units per em that the metrics below are expressed in.
constexpr WORD em_units = 2048;

// Every creating call here goes through this helper. A null `out` is refused before anything is
// allocated, and a failed allocation leaves `*out` null, so callers touch the object only after
// seeing Ok.
template <class T, class... A>
GpStatus make_text_object(T** out, A&&... args) {
  if (out == nullptr) return InvalidParameter;
  *out = new (std::nothrow) T(std::forward<A>(args)...);
  return *out == nullptr ? OutOfMemory : Ok;
}

// Size of the em in pixels at the given dpi: 12 points at 96 dpi is 12 * 96 / 72 = 16. Units
// without a case of their own, UnitPixel among them, fall to the default and keep their number, so
// dpi has no effect on them.
double em_pixels(const GpFont& font, double dpi) {
  switch (font.unit) {
    case UnitPoint:
      return font.em_size * dpi / 72.0;
    case UnitInch:
      return font.em_size * dpi;
    case UnitMillimeter:
      return font.em_size * dpi / 25.4;
    case UnitDocument:
      return font.em_size * dpi / 300.0;
    default:
      return font.em_size;
  }
}

// The caller frees the returned description. Bold and italic are separate bits, so a style with
// both set gets both.
PangoFontDescription* describe(const std::string& family, int style, double pixels) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, family.empty() ? "Sans" : family.c_str());
  pango_font_description_set_weight(d, (style & FontStyleBold) != 0 ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(d, (style & FontStyleItalic) != 0 ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // An absolute size is in device units, which keeps pango from applying a dpi of its own to a
  // value that em_pixels has already converted. Sizes below one pixel are raised to one; 16 pixels
  // become 16 * 1024 = 16384 pango units.
  pango_font_description_set_absolute_size(d, std::max(1.0, pixels) * PANGO_SCALE);
  return d;
}

// Text and the UTF-16 unit each UTF-8 byte starts, so ranges given in UTF-16 find their bytes.
struct text8 {
  std::string bytes;
  std::vector<int> byte_of_unit;  // one entry per UTF-16 unit, plus the end
};

// A negative length means the text ends at its first zero unit. For a, é and an emoji outside the
// BMP the bytes start at 0, 1 and 3 and end at 7, so byte_of_unit is {0, 1, 3, 3, 7}: both halves
// of the surrogate pair point at the same byte. Null text returns without even the end entry, so
// callers that subtract one from the size must refuse null first.
text8 convert(const WCHAR* text, INT length) {
  text8 t;
  if (text == nullptr) return t;
  if (length < 0) {
    length = 0;
    while (text[length] != 0) ++length;
  }
  for (INT i = 0; i < length; ++i) {
    // Recorded before the bytes are appended, so the entry is where this unit starts and not where
    // it ends.
    t.byte_of_unit.push_back(static_cast<int>(t.bytes.size()));
    // The bound on i + 1 is tested before the next unit is read, so a high surrogate that comes
    // last in a text of given length does not read past it.
    const bool pair = text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
    t.bytes += platform::utf8_of_utf16(text + i, pair ? 2 : 1);
    if (pair) t.byte_of_unit.push_back(t.byte_of_unit.back()), ++i;
  }
  t.byte_of_unit.push_back(static_cast<int>(t.bytes.size()));
  return t;
}

// Holds the one reference to the layout and the point to draw it from. Pass it by reference, as
// lay_out takes it: a copy would drop the same reference a second time.
struct laid_out {
  PangoLayout* layout = nullptr;
  double x = 0;
  double y = 0;
  ~laid_out() {
    if (layout != nullptr) g_object_unref(layout);
  }
};

// Lays the text out in the box as GDI+ would place it: width for wrapping and alignment,
// height for the line alignment; a box without width does not wrap.
void lay_out(laid_out& out, cairo_t* cr, const std::string& text, const GpFont& font, const GpRectF* box,
             const GpStringFormat* format, TextRenderingHint hint) {
  // The layout is made in world units: pango places glyphs wrongly under a matrix that scales x and y
  // differently, and cairo's matrix at drawing time carries the world transform to the glyphs anyway.
  cairo_matrix_t world;
  cairo_get_matrix(cr, &world);
  cairo_identity_matrix(cr);
  out.layout = pango_cairo_create_layout(cr);
  // Put back at once, because the callers go on to draw through this same context. The layout
  // keeps the matrix it was created under.
  cairo_set_matrix(cr, &world);
  PangoContext* context = pango_layout_get_context(out.layout);
  cairo_font_options_t* options = cairo_font_options_create();
  // Measured widths grow with the size, as they do under GDI+'s typographic layout.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  const bool aliased = hint == TextRenderingHintSingleBitPerPixel || hint == TextRenderingHintSingleBitPerPixelGridFit;
  cairo_font_options_set_antialias(options, aliased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
  // Pango takes its own copy of the options, so they can be destroyed right after.
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  // The layout already exists when its context changes, and pango does not notice such a change by
  // itself; without this call it could go on using results made with the old options.
  pango_layout_context_changed(out.layout);
  // The dpi is fixed at 96, so a 12 point font is laid out 16 units high whatever the target.
  PangoFontDescription* d = describe(font.family, font.style, em_pixels(font, 96.0));
  pango_layout_set_font_description(out.layout, d);
  pango_font_description_free(d);
  // A font description has no field for underline or strikeout, so they travel as attributes. A
  // new attribute covers the whole text unless its range is narrowed. The list takes over each
  // attribute inserted, and the layout holds its own reference to the list, hence the single unref
  // below.
  if ((font.style & (FontStyleUnderline | FontStyleStrikeout)) != 0) {
    PangoAttrList* attributes = pango_attr_list_new();
    if ((font.style & FontStyleUnderline) != 0) pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if ((font.style & FontStyleStrikeout) != 0) pango_attr_list_insert(attributes, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(out.layout, attributes);
    pango_attr_list_unref(attributes);
  }
  pango_layout_set_text(out.layout, text.c_str(), static_cast<int>(text.size()));
  const int flags = format != nullptr ? format->flags : 0;
  const double width = box != nullptr ? box->Width : 0;
  const double height = box != nullptr ? box->Height : 0;
  // Without a width set, pango breaks lines only where the text itself does. WORD_CHAR breaks
  // between words first and inside a word only when the word alone is too wide for the box.
  if (width > 0 && (flags & StringFormatFlagsNoWrap) == 0) {
    pango_layout_set_width(out.layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_wrap(out.layout, PANGO_WRAP_WORD_CHAR);
  }
  PangoRectangle logical;
  // The logical rectangle is used instead of the ink one, so placement depends on advances and
  // line heights and does not shift with the shapes of the particular letters. It must be read
  // after the width is set, since wrapping changes it.
  pango_layout_get_extents(out.layout, nullptr, &logical);
  const double w = logical.width / static_cast<double>(PANGO_SCALE);
  const double h = logical.height / static_cast<double>(PANGO_SCALE);
  const StringAlignment align = format != nullptr ? format->align : StringAlignmentNear;
  const StringAlignment line_align = format != nullptr ? format->line_align : StringAlignmentNear;
  out.x = box != nullptr ? box->X : 0;
  out.y = box != nullptr ? box->Y : 0;
  const double lx = logical.x / static_cast<double>(PANGO_SCALE);
  // Pango may report a logical rectangle that does not begin at 0; taking its offset away puts the
  // visible left edge of the block on the box edge.
  out.x -= lx;
  if (align != StringAlignmentNear) {
    // For a box 200 wide and text 80 wide the room is 120: centred text moves by 60, far text by
    // 120. Without a width the room is -80, so X itself becomes the anchor: the text is centred on
    // it or ends at it. Text wider than its box gives a negative room too and sticks out on both
    // sides when centred.
    const double room = width > 0 ? width - w : -w;
    out.x += align == StringAlignmentCenter ? room / 2 : room;
  }
  if (line_align != StringAlignmentNear) {
    // The same rule downwards: a height of 100 and text 18 high leave 82, so the text moves by 41
    // when centred and by 82 when far.
    const double room = height > 0 ? height - h : -h;
    out.y += line_align == StringAlignmentCenter ? room / 2 : room;
  }
}

// A throwaway context for measuring and outlining when no graphics is given.
struct scratch {
  // One pixel is enough, because this context serves only for layouts and paths and nothing is
  // painted on it.
  scratch() : surface(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1)), cr(cairo_create(surface)) {}
  ~scratch() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  // The surface must stay declared before the context: members are initialised in order of
  // declaration, and cr is created from surface.
  cairo_surface_t* surface;
  cairo_t* cr;
};

// The face is loaded with an em of em_units pixels, so one pixel of any metric is one design unit
// and no further scaling is needed. The result is null when no font loads; otherwise the caller
// must unref it.
PangoFontMetrics* metrics_of(const GpFontFamily* family, INT style) {
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  PangoFontDescription* d = describe(family->name, style, em_units);
  PangoFont* font = pango_font_map_load_font(map, context, d);
  // A null language asks for metrics over the whole font instead of the characters of one
  // language.
  PangoFontMetrics* metrics = font != nullptr ? pango_font_get_metrics(font, nullptr) : nullptr;
  if (font != nullptr) g_object_unref(font);
  pango_font_description_free(d);
  g_object_unref(context);
  return metrics;
}

// Pango units to whole design units, rounded down: 1900 * 1024 + 600 gives 1900. The clamp keeps a
// negative or very large metric from wrapping around in the 16-bit WORD.
WORD design(int pango_units) { return static_cast<WORD>(std::clamp(pango_units / PANGO_SCALE, 0, 65535)); }

}  // namespace

// ---- families and fonts ---------------------------------------------------------------------------

GpStatus GdipCreateFontFamilyFromName(const WCHAR* name, void*, GpFontFamily** family) {
  if (name == nullptr) return InvalidParameter;
  const GpStatus s = make_text_object(family);
  // Only the name is stored. No font is looked up here, so an unknown name still succeeds and its
  // substitute is chosen when something is measured or drawn. The caller releases the object with
  // GdipDeleteFontFamily.
  if (s == Ok) (*family)->name = gp::utf8(name, -1);
  return s;
}
GpStatus GdipGetGenericFontFamilySansSerif(GpFontFamily** family) {
  const GpStatus s = make_text_object(family);
  if (s == Ok) (*family)->name = "Sans";
  return s;
}
GpStatus GdipDeleteFontFamily(GpFontFamily* family) {
  // Deleting null does nothing, so a null family also returns Ok.
  delete family;
  return Ok;
}
GpStatus GdipGetFamilyName(const GpFontFamily* family, WCHAR* name, WORD) {
  if (family == nullptr || name == nullptr) return InvalidParameter;
  // LF_FACESIZE characters at most, as GDI+ writes them.
  std::size_t n = 0;
  for (const unsigned char c : family->name) {
    // 31 characters and the terminator fill 32 slots, which the caller's buffer must have, since
    // its size is not passed in.
    if (n == 31) break;
    name[n++] = c < 0x80 ? static_cast<WCHAR>(c) : u'?';
  }
  name[n] = 0;
  return Ok;
}
GpStatus GdipGetEmHeight(const GpFontFamily* family, INT, WORD* height) {
  // The answer is the same for each family, because metrics_of scales faces to this em; ascent,
  // descent and spacing are to be read against it.
  if (family == nullptr || height == nullptr) return InvalidParameter;
  *height = em_units;
  return Ok;
}
GpStatus GdipGetCellAscent(const GpFontFamily* family, INT style, WORD* ascent) {
  if (family == nullptr || ascent == nullptr) return InvalidParameter;
  // The style matters, as a bold or italic face can have metrics of its own.
  PangoFontMetrics* m = metrics_of(family, style);
  if (m == nullptr) return FontFamilyNotFound;
  *ascent = design(pango_font_metrics_get_ascent(m));
  pango_font_metrics_unref(m);
  return Ok;
}
GpStatus GdipGetCellDescent(const GpFontFamily* family, INT style, WORD* descent) {
  if (family == nullptr || descent == nullptr) return InvalidParameter;
  PangoFontMetrics* m = metrics_of(family, style);
  if (m == nullptr) return FontFamilyNotFound;
  *descent = design(pango_font_metrics_get_descent(m));
  pango_font_metrics_unref(m);
  return Ok;
}
GpStatus GdipGetLineSpacing(const GpFontFamily* family, INT style, WORD* spacing) {
  if (family == nullptr || spacing == nullptr) return InvalidParameter;
  PangoFontMetrics* m = metrics_of(family, style);
  if (m == nullptr) return FontFamilyNotFound;
  const int height = pango_font_metrics_get_height(m);
  *spacing = design(height > 0 ? height : pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m));
  pango_font_metrics_unref(m);
  return Ok;
}

GpStatus GdipCreateFont(const GpFontFamily* family, REAL em_size, INT style, GpUnit unit, GpFont** font) {
  // Written as a negated comparison so that a NaN size is refused along with zero and negative
  // ones.
  if (family == nullptr || !(em_size > 0) || unit == UnitDisplay) return InvalidParameter;
  const GpStatus s = make_text_object(font);
  // The font takes a copy of the family name, so the family may be deleted while the font lives
  // on.
  if (s == Ok) (*font)->family = family->name, (*font)->em_size = em_size, (*font)->style = style, (*font)->unit = unit;
  return s;
}
GpStatus GdipCloneFont(GpFont* font, GpFont** clone) {
  if (font == nullptr) return InvalidParameter;
  return make_text_object(clone, *font);
}
GpStatus GdipDeleteFont(GpFont* font) {
  delete font;
  return Ok;
}
GpStatus GdipGetFamily(GpFont* font, GpFontFamily** family) {
  if (font == nullptr) return InvalidParameter;
  // A new family object is built from the stored name; it is not the one the font was created
  // from, and the caller must delete it.
  const GpStatus s = make_text_object(family);
  if (s == Ok) (*family)->name = font->family;
  return s;
}
GpStatus GdipGetFontStyle(GpFont* font, INT* style) {
  if (font == nullptr || style == nullptr) return InvalidParameter;
  *style = font->style;
  return Ok;
}
GpStatus GdipGetFontSize(GpFont* font, REAL* size) {
  if (font == nullptr || size == nullptr) return InvalidParameter;
  *size = font->em_size;
  return Ok;
}
GpStatus GdipGetFontUnit(GpFont* font, GpUnit* unit) {
  if (font == nullptr || unit == nullptr) return InvalidParameter;
  *unit = font->unit;
  return Ok;
}
GpStatus GdipGetFontHeightGivenDPI(const GpFont* font, REAL dpi, REAL* height) {
  if (font == nullptr || height == nullptr) return InvalidParameter;
  GpFontFamily family{font->family};
  WORD spacing = 0;
  // A temporary family lets the font reuse the line spacing in design units, which is then scaled
  // by the em in pixels: a spacing of 2384 for 12 points at 96 dpi gives 2384 * 16 / 2048 =
  // 18.625. On failure `*height` is left as it was.
  const GpStatus s = GdipGetLineSpacing(&family, font->style, &spacing);
  if (s != Ok) return s;
  *height = static_cast<REAL>(spacing * em_pixels(*font, dpi) / em_units);
  return Ok;
}
GpStatus GdipGetResolvedFamilyName(const GpFont* font, WCHAR* name, INT capacity) {
  if (font == nullptr || name == nullptr || capacity < 1) return InvalidParameter;
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  // The size has no bearing on which family name comes back; the description just needs one.
  PangoFontDescription* d = describe(font->family, font->style, 12);
  PangoFont* loaded = pango_font_map_load_font(map, context, d);
  std::string resolved;
  if (loaded != nullptr) {
    PangoFontDescription* got = pango_font_describe(loaded);
    // Copied into a string because the returned pointer belongs to the description, which is freed
    // on the next line.
    resolved = pango_font_description_get_family(got);
    pango_font_description_free(got);
    g_object_unref(loaded);
  }
  pango_font_description_free(d);
  g_object_unref(context);
  INT n = 0;
  for (const unsigned char c : resolved) {
    // Keeps one slot for the terminator, so a capacity of 1 yields an empty name.
    if (n + 1 >= capacity) break;
    name[n++] = c < 0x80 ? static_cast<WCHAR>(c) : u'?';
  }
  // Reached on failure too: with no font loaded the name becomes empty and the status says why.
  name[n] = 0;
  return loaded != nullptr ? Ok : FontFamilyNotFound;
}

// ---- string formats -------------------------------------------------------------------------------

GpStatus GdipStringFormatGetGenericTypographic(GpStringFormat** format) {
  const GpStatus s = make_text_object(format);
  // Each call makes a new object, so a caller may change its flags without affecting others. Of
  // the flags, lay_out looks at NoWrap and GdipDrawString at NoClip.
  if (s == Ok) (*format)->flags = StringFormatFlagsNoFitBlackBox | StringFormatFlagsLineLimit | StringFormatFlagsNoClip, (*format)->typographic = true;
  return s;
}
GpStatus GdipStringFormatGetGenericDefault(GpStringFormat** format) { return make_text_object(format); }
GpStatus GdipCloneStringFormat(const GpStringFormat* format, GpStringFormat** clone) {
  if (format == nullptr) return InvalidParameter;
  return make_text_object(clone, *format);
}
GpStatus GdipDeleteStringFormat(GpStringFormat* format) {
  delete format;
  return Ok;
}
GpStatus GdipSetStringFormatFlags(GpStringFormat* format, INT flags) {
  if (format == nullptr) return InvalidParameter;
  // Replaces the whole set. To add one flag, read the current ones with GdipGetStringFormatFlags
  // and pass the combination.
  format->flags = flags;
  return Ok;
}
GpStatus GdipGetStringFormatFlags(const GpStringFormat* format, INT* flags) {
  if (format == nullptr || flags == nullptr) return InvalidParameter;
  *flags = format->flags;
  return Ok;
}
GpStatus GdipSetStringFormatAlign(GpStringFormat* format, StringAlignment align) {
  // The range check matters later: lay_out treats an alignment that is neither near nor center as
  // far.
  if (format == nullptr || align < 0 || align > 2) return InvalidParameter;
  format->align = align;
  return Ok;
}
GpStatus GdipSetStringFormatLineAlign(GpStringFormat* format, StringAlignment align) {
  if (format == nullptr || align < 0 || align > 2) return InvalidParameter;
  format->line_align = align;
  return Ok;
}
GpStatus GdipSetStringFormatMeasurableCharacterRanges(GpStringFormat* format, INT count, const CharacterRange* ranges) {
  // More than 32 ranges is reported as ValueOverflow, ahead of the other faults. A count of zero
  // may come with a null pointer and clears the ranges.
  if (format == nullptr || count < 0 || count > 32 || (count > 0 && ranges == nullptr)) return count > 32 ? ValueOverflow : InvalidParameter;
  // The ranges are copied but not compared with a text, which is unknown here;
  // GdipMeasureCharacterRanges does that.
  format->ranges.assign(ranges, ranges + count);
  return Ok;
}
GpStatus GdipGetStringFormatMeasurableCharacterRangeCount(const GpStringFormat* format, INT* count) {
  if (format == nullptr || count == nullptr) return InvalidParameter;
  *count = static_cast<INT>(format->ranges.size());
  return Ok;
}

// ---- drawing and measuring ----------------------------------------------------------------------

GpStatus GdipDrawString(GpGraphics* graphics, const WCHAR* text, INT length, const GpFont* font, const GpRectF* layout,
                        const GpStringFormat* format, const GpBrush* brush) {
  if (graphics == nullptr || text == nullptr || font == nullptr || layout == nullptr || brush == nullptr) return InvalidParameter;
  const text8 t = convert(text, length);
  cairo_t* cr = graphics->cr;
  gp::prepare(graphics, false);
  laid_out l;
  lay_out(l, cr, t.bytes, *font, layout, format, graphics->state.text_hint);
  const int flags = format != nullptr ? format->flags : 0;
  // A box with no width or no height does not clip, because clipping to an empty rectangle would
  // hide the text. A box of 200 by 0 still wraps at 200 but lets the lines run down freely.
  const bool clip = (flags & StringFormatFlagsNoClip) == 0 && layout->Width > 0 && layout->Height > 0;
  // Keeps the clip and the brush source from outliving this call. With an unusable brush nothing
  // is shown, but the code still runs down to the matching restore.
  cairo_save(cr);
  if (clip) {
    // Drops any path left in the context, which would otherwise become part of the clip.
    cairo_new_path(cr);
    cairo_rectangle(cr, layout->X, layout->Y, layout->Width, layout->Height);
    cairo_clip(cr);
  }
  const bool usable = gp::set_brush_source(cr, brush);
  // Pango draws with the layout's top left corner at the current point, so l.y is the top of the
  // text and not a baseline.
  cairo_move_to(cr, l.x, l.y);
  if (usable) pango_cairo_show_layout(cr, l.layout);
  // The current point set above is part of the path, and cairo_restore does not bring back an
  // earlier path, so it is cleared by hand.
  cairo_new_path(cr);
  cairo_restore(cr);
  // A cairo context keeps its first error, so one check at the end covers the calls before it.
  return usable && cairo_status(cr) == CAIRO_STATUS_SUCCESS ? Ok : GenericError;
}

GpStatus GdipMeasureString(GpGraphics* graphics, const WCHAR* text, INT length, const GpFont* font, const GpRectF* layout,
                           const GpStringFormat* format, GpRectF* bounds, INT* fitted, INT* lines) {
  if (text == nullptr || font == nullptr || bounds == nullptr) return InvalidParameter;
  const text8 t = convert(text, length);
  scratch s;
  laid_out l;
  // The graphics' own context and text hint are used when there is one, so that the measurement
  // matches what GdipDrawString lays out. Both graphics and layout may be null here.
  lay_out(l, graphics != nullptr ? graphics->cr : s.cr, t.bytes, *font, layout, format,
          graphics != nullptr ? graphics->state.text_hint : TextRenderingHintSystemDefault);
  PangoRectangle logical;
  pango_layout_get_extents(l.layout, nullptr, &logical);
  const double x = layout != nullptr ? layout->X : 0, y = layout != nullptr ? layout->Y : 0;
  *bounds = {static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(logical.width / static_cast<double>(PANGO_SCALE)),
             static_cast<REAL>(logical.height / static_cast<double>(PANGO_SCALE))};
  // The end entry is not a unit: the five entries {0, 1, 3, 3, 7} stand for four UTF-16 units.
  if (fitted != nullptr) *fitted = static_cast<INT>(t.byte_of_unit.size()) - 1;
  if (lines != nullptr) *lines = pango_layout_get_line_count(l.layout);
  return Ok;
}

GpStatus GdipMeasureCharacterRanges(GpGraphics* graphics, const WCHAR* text, INT length, const GpFont* font,
                                    const GpRectF* layout, const GpStringFormat* format, INT count, GpRegion** regions) {
  if (text == nullptr || font == nullptr || layout == nullptr || format == nullptr || regions == nullptr) return InvalidParameter;
  // The caller's array must have one region for each stored range, the number
  // GdipGetStringFormatMeasurableCharacterRangeCount reports.
  if (count != static_cast<INT>(format->ranges.size())) return InvalidParameter;
  const text8 t = convert(text, length);
  scratch s;
  laid_out l;
  lay_out(l, graphics != nullptr ? graphics->cr : s.cr, t.bytes, *font, layout, format, TextRenderingHintSystemDefault);
  const INT units = static_cast<INT>(t.byte_of_unit.size()) - 1;
  for (INT r = 0; r < count; ++r) {
    const CharacterRange range = format->ranges[static_cast<std::size_t>(r)];
    // With 5 units, First 3 and Length 3 would end at 6 and is refused. Regions filled for earlier
    // ranges keep their new contents when this returns.
    if (range.First < 0 || range.Length < 0 || range.First + range.Length > units) return InvalidParameter;
    double left = 0, top = 0, right = 0, bottom = 0;
    bool any = false;
    for (INT u = range.First; u < range.First + range.Length; ++u) {
      const int index = t.byte_of_unit[static_cast<std::size_t>(u)];
      // The second half of a surrogate pair shares its byte with the first and would only measure
      // the same character again. The test on range.First lets a range that begins at a second
      // half still measure that character.
      if (u > range.First && index == t.byte_of_unit[static_cast<std::size_t>(u - 1)]) continue;
      PangoRectangle box;
      pango_layout_index_to_pos(l.layout, index, &box);
      double x1 = box.x / static_cast<double>(PANGO_SCALE), x2 = (box.x + box.width) / static_cast<double>(PANGO_SCALE);
      // In right-to-left text pango gives a negative width: x 50 and width -8 become 42 to 50.
      if (x2 < x1) std::swap(x1, x2);
      const double y1 = box.y / static_cast<double>(PANGO_SCALE), y2 = (box.y + box.height) / static_cast<double>(PANGO_SCALE);
      // The first box replaces the zeros, which would otherwise stretch a range at 30 to 40 back
      // to 0. Later boxes widen the rectangle, so a range that wraps over two lines gets one
      // rectangle around both.
      if (!any) left = x1, right = x2, top = y1, bottom = y2, any = true;
      left = std::min(left, x1), right = std::max(right, x2), top = std::min(top, y1), bottom = std::max(bottom, y2);
    }
    GpRegion* region = regions[r];
    if (region == nullptr) return InvalidParameter;
    // The old pixels are released before the region is set up again, so the caller must pass
    // regions that are already initialised.
    pixman_region32_fini(&region->pixels);
    pixman_region32_init(&region->pixels);
    region->infinite = false;
    // An empty range is no error: it leaves an empty region with no exact rectangle.
    region->has_exact = any;
    if (any) {
      region->exact = {static_cast<REAL>(l.x + left), static_cast<REAL>(l.y + top), static_cast<REAL>(right - left),
                       static_cast<REAL>(bottom - top)};
      // The pixel rectangle is rounded outwards to cover the exact one: edges at 10.3 and 20.2
      // give x = 10 and a width of 21 - 10 = 11.
      const int x = static_cast<int>(std::floor(l.x + left)), y = static_cast<int>(std::floor(l.y + top));
      pixman_region32_init_rect(&region->pixels, x, y, static_cast<unsigned>(std::ceil(l.x + right) - x),
                                static_cast<unsigned>(std::ceil(l.y + bottom) - y));
    }
  }
  return Ok;
}

GpStatus GdipAddPathString(GpPath* path, const WCHAR* text, INT length, const GpFontFamily* family, INT style,
                           REAL em_size, const GpRectF* layout, const GpStringFormat* format) {
  if (path == nullptr || text == nullptr || family == nullptr || layout == nullptr || !(em_size > 0)) return InvalidParameter;
  const text8 t = convert(text, length);
  // UnitPixel makes em_pixels return em_size unchanged, so the outline comes out in the units of
  // the path.
  GpFont font{family->name, em_size, style, UnitPixel};
  scratch s;
  laid_out l;
  lay_out(l, s.cr, t.bytes, font, layout, format, TextRenderingHintAntiAlias);
  cairo_move_to(s.cr, l.x, l.y);
  pango_cairo_layout_path(s.cr, l.layout);
  cairo_path_t* outline = cairo_copy_path(s.cr);
  // The length in a header counts the header itself and its points: 2 for a move or a line, 4 for
  // a curve, 1 for a close. Stepping by it lands on the next header, and the points of an element
  // are d[1] onwards.
  for (int i = 0; i < outline->num_data; i += outline->data[i].header.length) {
    const cairo_path_data_t* d = &outline->data[i];
    auto add = [path](const cairo_path_data_t& p, unsigned char type) {
      path->points.push_back({static_cast<float>(p.point.x), static_cast<float>(p.point.y), type});
    };
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO:
        add(d[1], path_start);
        break;
      case CAIRO_PATH_LINE_TO:
        add(d[1], path_line);
        break;
      case CAIRO_PATH_CURVE_TO:
        // Two control points and the end point; the curve starts at the point stored before them.
        add(d[1], path_bezier), add(d[2], path_bezier), add(d[3], path_bezier);
        break;
      case CAIRO_PATH_CLOSE_PATH:
        // A close element has no point of its own, so the flag is added to the last stored point,
        // whose type is kept.
        if (!path->points.empty()) path->points.back().type |= path_close;
        break;
    }
  }
  cairo_path_destroy(outline);
  // What is added to the path next starts a figure of its own instead of continuing from the last
  // glyph.
  path->new_figure = true;
  return Ok;
}
