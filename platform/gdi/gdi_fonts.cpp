// GDI fonts: LOGFONTs resolved through fontconfig to a face file, measured with FreeType (widths,
// ABC spacing, kerning pairs, outline metrics, font tables, glyph bitmaps) in the pixel size the
// LOGFONT height asks for.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/gdi/gdi_internal.h"
#include "platform/kernel/kernel_text.h"

namespace {

// FreeType faces are not safe for two threads at once; every use holds this.
std::mutex g_face_mutex;

// The library is set up once, on first use, and a failure is remembered as null and not tried
// again. resolve_font tests for that null before it opens a face.
FT_Library freetype() {
  static FT_Library library = [] {
    FT_Library made = nullptr;
    if (FT_Init_FreeType(&made) != 0) made = nullptr;
    return made;
  }();
  return library;
}

// FALSE is 0, so functions that return a count or a size use this as their failure result too.
BOOL font_fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// The upper half of Windows-1252 that differs from Latin-1.
constexpr char16_t cp1252_80[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t unicode_of_ansi(UINT code) {
  // Codes 0x80 to 0x9F go through the table, so 0x80 becomes 0x20AC. Below and above that range
  // the Windows-1252 code equals the Unicode one, as with 0xE9.
  if (code >= 0x80 && code < 0xA0) return cp1252_80[code - 0x80];
  return static_cast<char32_t>(code);
}

// No font file is opened here; resolve_font does that at first use. Creating a font with an
// unknown face name therefore succeeds, and a failure to find a file shows up when it is measured.
font_handle_tag* make_font(const LOGFONTW& logical, std::string face) {
  auto* made = new (std::nothrow) font_handle_tag;
  if (made == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  made->logical = logical;
  made->face = std::move(face);
  platform::gdi::track_handle(made);
  return made;
}

// Font design units to pixels: 1024 units in a face of 2048 units per em at an em of 16 pixels are
// 8 pixels. The font must have been resolved, since ft_face is used unchecked.
double scaled(double units, const font_handle_tag* f) {
  const auto* face = static_cast<FT_Face>(f->ft_face);
  return units * f->em / face->units_per_EM;
}
LONG round_scaled(double units, const font_handle_tag* f) { return static_cast<LONG>(std::lround(scaled(units, f))); }

// Windows ascent and descent in font units: the OS/2 window metrics when the face has them.
void cell_units(FT_Face face, double& ascent, double& descent) {
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // FreeType marks a missing OS/2 table with version 0xFFFF. Two zero metrics are rejected as
  // well, as they would give a cell with no height.
  if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    ascent = os2->usWinAscent;
    descent = os2->usWinDescent;
  } else {
    ascent = face->ascender;
    // FreeType's descender is negative below the baseline, while the Windows value counts
    // downwards as positive, so the sign is turned.
    descent = -face->descender;
  }
}

// The caller must hold g_face_mutex, as dc_font and font_metrics do: this opens a face and writes
// the font's fields.
bool resolve_font(font_handle_tag* f) {
  if (f->resolved) return f->ft_face != nullptr;
  // Set before the work begins, so a font that cannot be found or opened is not looked up again;
  // later calls read the outcome from ft_face.
  f->resolved = true;
  if (freetype() == nullptr) return false;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(f->face.empty() ? "Sans" : f->face.c_str()));
  // A weight of 0 leaves the choice open and is taken as normal.
  const LONG weight = f->logical.lfWeight == 0 ? FW_NORMAL : f->logical.lfWeight;
  // fontconfig has its own weight scale, so the LOGFONT value is converted after being brought
  // into 1 to 1000.
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp<int>(weight, 1, 1000)));
  FcPatternAddInteger(pattern, FC_SLANT, f->logical.lfItalic != 0 ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // The configuration's rules and the defaults must both be applied to the pattern before
  // FcFontMatch, which expects a completed one.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // This is a best match and not a lookup, so an unknown family yields a substitute. f->face keeps
  // the name that was asked for, f->family the one that was found.
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return false;
  FcChar8* file = nullptr;
  FcChar8* family = nullptr;
  int index = 0;
  // The strings belong to match, so they are copied into the font before the pattern is destroyed.
  // A missing file name leaves f->file empty, which is tested below.
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) f->file = reinterpret_cast<const char*>(file);
  if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch) f->family = reinterpret_cast<const char*>(family);
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  FcPatternDestroy(match);
  f->index = index;
  FT_Face face = nullptr;
  // The index picks one face out of a file that holds several, and stays 0 if the match does not
  // name one.
  if (f->file.empty() || FT_New_Face(freetype(), f->file.c_str(), index, &face) != 0) return false;
  // Asking for a scalable font is a preference in the match, so the opened face is tested again.
  // units_per_EM must not be 0 because scaled divides by it.
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
    FT_Done_Face(face);
    return false;
  }
  double ascent = 0, descent = 0;
  cell_units(face, ascent, descent);
  const LONG height = f->logical.lfHeight;
  // A negative height is the em size in pixels, so -13 gives em 13. A positive one is the whole
  // cell, ascent plus descent: height 16 with 1854 + 434 units and 2048 per em gives 16 * 2048 /
  // 2288, about 14.32. Height 0 is treated as a cell of 16.
  if (height < 0)
    f->em = -static_cast<double>(height);
  else
    f->em = (height == 0 ? 16.0 : height) * face->units_per_EM / std::max(1.0, ascent + descent);
  // The size is in 26.6 points, and at 72 dpi a point is a pixel, so an em of 13 is passed as 832.
  FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(f->em * 64)), 72, 72);
  // Stored last, when the size is already set, so a non-null ft_face means the font is ready for
  // measuring. The font's destructor releases it.
  f->ft_face = face;
  return true;
}

// The resolved font of a live DC and its face, with the face lock held by the caller.
struct font_on_dc {
  // dc_font locks g_face_mutex itself and lets it go, so the lock is taken here only after that
  // call; std::mutex is not recursive, and taking it sooner would deadlock. For the same reason
  // nothing that locks the mutex, such as GetTextMetricsW or font_metrics, may be called while an
  // object of this type is alive.
  explicit font_on_dc(HDC dc) : d(platform::gdi::checked_dc(dc)) {
    if (d == nullptr) return;
    font = platform::gdi::dc_font(d);
    if (font == nullptr || font->ft_face == nullptr) {
      // dc_font also returns fonts whose face could not be opened, and those end here.
      SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
      font = nullptr;
      return;
    }
    guard.lock();
    face = static_cast<FT_Face>(font->ft_face);
  }
  // False for a bad DC as well as for a font without a face, so one test covers every early return
  // of the constructor.
  explicit operator bool() const { return face != nullptr; }
  dc_handle_tag* d = nullptr;
  font_handle_tag* font = nullptr;
  FT_Face face = nullptr;
  // Starts unlocked and releases the mutex on destruction only if the constructor got as far as
  // locking it.
  std::unique_lock<std::mutex> guard{g_face_mutex, std::defer_lock};
};

// FreeType keeps one glyph slot per face and each load overwrites it, so the results must be read
// before the next call.
bool load_glyph(FT_Face face, FT_UInt glyph, bool hinted) {
  return FT_Load_Glyph(face, glyph, hinted ? FT_LOAD_DEFAULT : FT_LOAD_NO_HINTING) == 0;
}

// Yields 0, the missing glyph, for a character the face does not map.
FT_UInt glyph_of(FT_Face face, char32_t c) { return FT_Get_Char_Index(face, c); }

// 26.6 to whole pixels, halves upwards: 80 (1.25) gives 1, 96 (1.5) gives 2 and -96 gives -1.
LONG round26(FT_Pos v) { return static_cast<LONG>((v + 32) >> 6); }

// An FT outline as GDI's outline records: per contour a TTPOLYGONHEADER, then TTPOLYCURVE runs of
// lines, quadratic splines (natively) or cubic Béziers, points in 16.16 with y up. Consecutive
// segments of one kind share a record where GDI's form allows it: lines always, quadratic
// splines when the shared on-curve point is the midpoint of the two controls (as it is implied),
// cubics always.
struct outline_writer {
  // Tells the conic callback to turn quadratic curves into cubic ones.
  bool cubic = false;
  std::vector<unsigned char> out;
  std::size_t polygon = 0;                // offset of the open polygon's header
  std::size_t curve = 0;                  // offset of the open record, 0 for none
  WORD curve_type = 0;
  FT_Vector pen{};                        // the current point
  FT_Vector last_control{};               // a quadratic record's last control
  bool open = false;

  // Writes the bytes lowest first whatever the host's order. The value goes through an unsigned
  // type so that negative coordinates shift as plain bits.
  void put32(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(u >> (8 * i)));
  }
  void put16(WORD v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
  }
  // Overwrites bytes already in out, for a length that is known only once the contour is complete.
  void set32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
  }
  // 26.6 pixels as 16.16 (FIXED: fraction below, integer above).
  void point(FT_Vector p) {
    // From 6 to 16 fraction bits is a factor of 1024: one pixel, 64, becomes 65536. Multiplying
    // also works for negative coordinates, and the lowest-first bytes put the fraction ahead of
    // the integer, as FIXED has it.
    put32(static_cast<std::int32_t>(p.x * 1024));
    put32(static_cast<std::int32_t>(p.y * 1024));
  }
  void add_points_to_curve(WORD count) {
    // The point count lies just behind the record's two byte type.
    const std::size_t at = curve + 2;
    const WORD had = static_cast<WORD>(out[at] | out[at + 1] << 8);
    // The sum is cut to 16 bits, which is what lets quadratic pass -1 as a WORD: 2 + 65535 = 65537
    // is stored as 1.
    out[at] = static_cast<unsigned char>(had + count);
    out[at + 1] = static_cast<unsigned char>((had + count) >> 8);
  }
  void begin_curve(WORD type) {
    // A record's offset can't be 0, because move has put a 16 byte polygon header ahead of it;
    // that is why curve can use 0 for none.
    curve = out.size();
    curve_type = type;
    put16(type);
    put16(0);
  }
  void close() {
    // move calls this ahead of the first contour too, when there is nothing to finish.
    if (!open) return;
    // The length covers the header and all its records. Resetting curve afterwards makes the next
    // contour begin a record of its own.
    set32(polygon, static_cast<std::uint32_t>(out.size() - polygon));
    open = false;
    curve = 0;
  }
  void move(FT_Vector to) {
    close();
    polygon = out.size();
    // Placeholder for the length, filled in by close.
    put32(0);
    put32(TT_POLYGON_TYPE);
    point(to);
    pen = to;
    open = true;
  }
  void line(FT_Vector to) {
    // A segment of another kind, or the start of a contour, opens a new record; otherwise the
    // point joins the open one.
    if (curve == 0 || curve_type != TT_PRIM_LINE) begin_curve(TT_PRIM_LINE);
    point(to);
    add_points_to_curve(1);
    pen = to;
  }
  void quadratic(FT_Vector control, FT_Vector to) {
    // The midpoint test is doubled to stay in whole numbers: controls at 0 and 64 with the pen at
    // 32 give 64 on both sides. If halving an odd sum has rounded the point, the test fails, the
    // on-curve point is kept and a new record begins.
    const bool implied = curve != 0 && curve_type == TT_PRIM_QSPLINE && 2 * pen.x == last_control.x + control.x &&
                         2 * pen.y == last_control.y + control.y;
    if (implied) {
      // Drop the on-curve point that ended the record: the midpoint stands in for it.
      out.resize(out.size() - 8);
      add_points_to_curve(static_cast<WORD>(-1));
    } else {
      begin_curve(TT_PRIM_QSPLINE);
    }
    point(control);
    point(to);
    add_points_to_curve(2);
    // Kept for the next call's midpoint test, which reads it only while a quadratic record is
    // open.
    last_control = control;
    pen = to;
  }
  void cubic_to(FT_Vector c1, FT_Vector c2, FT_Vector to) {
    if (curve == 0 || curve_type != TT_PRIM_CSPLINE) begin_curve(TT_PRIM_CSPLINE);
    point(c1);
    point(c2);
    point(to);
    add_points_to_curve(3);
    pen = to;
  }
};

std::vector<unsigned char> outline_records(FT_Outline& outline, bool cubic) {
  outline_writer w;
  w.cubic = cubic;
  // Zeroed, so shift and delta are 0 and FreeType hands over the coordinates unchanged.
  FT_Outline_Funcs funcs{};
  funcs.move_to = [](const FT_Vector* to, void* user) {
    static_cast<outline_writer*>(user)->move(*to);
    return 0;
  };
  funcs.line_to = [](const FT_Vector* to, void* user) {
    static_cast<outline_writer*>(user)->line(*to);
    return 0;
  };
  funcs.conic_to = [](const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* w = static_cast<outline_writer*>(user);
    if (!w->cubic) {
      w->quadratic(*control, *to);
      return 0;
    }
    // The same curve as a cubic: controls two thirds of the way from each end to the control.
    const FT_Vector from = w->pen;
    // Moves two thirds from the end towards the control. The added 1 or -1 makes the truncating
    // division round to nearest: from 0 to 64 it is 129 / 3 = 43, for an exact 42.67.
    const auto third = [](FT_Pos end, FT_Pos c) { return end + (2 * (c - end) + (c > end ? 1 : -1)) / 3; };
    w->cubic_to(FT_Vector{third(from.x, control->x), third(from.y, control->y)},
                FT_Vector{third(to->x, control->x), third(to->y, control->y)}, *to);
    return 0;
  };
  funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    static_cast<outline_writer*>(user)->cubic_to(*c1, *c2, *to);
    return 0;
  };
  // An outline that can't be walked gives an empty result, not half of one.
  if (FT_Outline_Decompose(&outline, &funcs, &w) != 0) return {};
  // The contours before the last were closed by the move that followed them; the last one has no
  // such move.
  w.close();
  // w.out is a member and not a local of its own, so without the move it would be copied.
  return std::move(w.out);
}

// Needs a resolved font and g_face_mutex held by the caller. It takes no lock itself, so it can be
// used while a font_on_dc is alive.
void fill_text_metrics(const font_handle_tag* f, TEXTMETRICW& tm) {
  auto* face = static_cast<FT_Face>(f->ft_face);
  double ascent = 0, descent = 0;
  cell_units(face, ascent, descent);
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  tm = TEXTMETRICW{};
  tm.tmAscent = round_scaled(ascent, f);
  tm.tmDescent = round_scaled(descent, f);
  // The height is the sum of the two rounded parts, so ascent and descent add up to it exactly.
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  // The part of the cell beyond the em. With the cell of 16 and em of 14.32 from resolve_font this
  // is 16 - 14 = 2.
  tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - static_cast<LONG>(std::lround(f->em)));
  if (hhea != nullptr) {
    // Descender is negative in this table, so subtracting it adds its depth. Whatever the font's
    // line spacing has beyond the cell becomes external leading, and a smaller spacing counts as
    // 0.
    const LONG line = round_scaled(hhea->Ascender - hhea->Descender + hhea->Line_Gap, f);
    tm.tmExternalLeading = std::max<LONG>(0, line - tm.tmHeight);
  }
  // Without a usable OS/2 average, half of the widest advance stands in.
  tm.tmAveCharWidth = os2 != nullptr && os2->version != 0xFFFF && os2->xAvgCharWidth > 0
                          ? round_scaled(os2->xAvgCharWidth, f)
                          : round_scaled(face->max_advance_width / 2.0, f);
  tm.tmMaxCharWidth = round_scaled(face->bbox.xMax - face->bbox.xMin, f);
  // Weight, italic, underline, strikeout and character set repeat what the LOGFONT asked for; the
  // matched face may differ.
  tm.tmWeight = f->logical.lfWeight == 0 ? FW_NORMAL : f->logical.lfWeight;
  tm.tmDigitizedAspectX = platform::gdi::dpi;
  tm.tmDigitizedAspectY = platform::gdi::dpi;
  // The four character values are the same for every font and are not looked up in the face.
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFFFC;
  tm.tmDefaultChar = 0x1F;
  tm.tmBreakChar = 0x20;
  tm.tmItalic = f->logical.lfItalic;
  tm.tmUnderlined = f->logical.lfUnderline;
  tm.tmStruckOut = f->logical.lfStrikeOut;
  // Variable pitch (the bit is named the other way round), vector, TrueType.
  tm.tmPitchAndFamily = static_cast<BYTE>((FT_IS_FIXED_WIDTH(face) ? 0 : 1) | 2 | (FT_IS_SFNT(face) ? 4 : 0));
  tm.tmCharSet = f->logical.lfCharSet;
}

// The widths of a run of characters or glyphs, hinted to whole pixels.
template <class Out>
BOOL each_glyph(HDC dc, UINT first, UINT count, const WORD* glyphs, bool by_glyph, bool hinted, Out out) {
  // The face lock is held for the whole loop, so out must not call anything that takes it.
  font_on_dc on(dc);
  if (!on) return FALSE;
  for (UINT i = 0; i < count; ++i) {
    // With by_glyph the indices come from the array, or run on from first when there is none;
    // otherwise first + i is a Windows-1252 code to be mapped.
    const FT_UInt glyph = by_glyph ? (glyphs != nullptr ? glyphs[i] : first + i) : glyph_of(on.face, unicode_of_ansi(first + i));
    // A glyph that can't be loaded ends the run, and the values already given to out remain
    // written.
    if (!load_glyph(on.face, glyph, hinted)) return font_fail(ERROR_INVALID_PARAMETER);
    // The slot is overwritten in the next round, so out has to take its numbers now.
    out(i, on.face->glyph);
  }
  return TRUE;
}

}  // namespace

font_handle_tag::~font_handle_tag() {
  if (ft_face != nullptr) {
    // Closing a face changes the library they all share, so it needs the lock. A font must
    // therefore not be destroyed by a thread that already holds it, for instance through a
    // font_on_dc.
    std::lock_guard guard(g_face_mutex);
    FT_Done_Face(static_cast<FT_Face>(ft_face));
  }
}

namespace platform::gdi {

std::string utf8_of_ansi(const char* text, std::size_t length) {
  std::u16string wide;
  wide.reserve(length);
  // The cast to unsigned char keeps bytes from 0x80 up from turning negative and then into huge
  // codes. Each byte becomes exactly one UTF-16 unit.
  for (std::size_t i = 0; i < length; ++i) wide += static_cast<char16_t>(unicode_of_ansi(static_cast<unsigned char>(text[i])));
  return platform::utf8_of_utf16(wide.data(), wide.size());
}

font_handle_tag* dc_font(dc_handle_tag* d) {
  HFONT chosen = d->attributes.font;
  // A font deleted while selected is not followed: the DC falls back to the system font.
  gdi_object* o = chosen != nullptr ? checked_object(chosen) : nullptr;
  auto* f = o != nullptr && o->kind == gdi_kind::font ? static_cast<font_handle_tag*>(o)
                                                      : static_cast<font_handle_tag*>(GetStockObject(13));
  if (f == nullptr) return nullptr;
  // Locked for the resolving alone and released on return. The result of resolve_font is not
  // passed on, so callers that need the face must test ft_face, as font_on_dc does; GetTextFaceA
  // needs just the name.
  std::lock_guard guard(g_face_mutex);
  resolve_font(f);
  return f;
}

// Locks by itself and resolves the font if need be, so it works without a DC but must not be
// called while a font_on_dc is alive.
bool font_metrics(font_handle_tag* f, TEXTMETRICW& metrics) {
  std::lock_guard guard(g_face_mutex);
  if (!resolve_font(f)) return false;
  fill_text_metrics(f, metrics);
  return true;
}

}  // namespace platform::gdi

HFONT CreateFontIndirectW(const LOGFONTW* font) {
  if (font == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A name that fills all 32 units has no terminator, so the scan stops at the array's end as well
  // as at a null.
  int length = 0;
  while (length < 32 && font->lfFaceName[length] != 0) ++length;
  return make_font(*font, platform::utf8_of_utf16(font->lfFaceName, static_cast<std::size_t>(length)));
}

HFONT CreateFontIndirectA(const LOGFONTA* font) {
  if (font == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LOGFONTW wide{};
  // The two structures are laid out alike up to the face name, so all numeric fields are copied in
  // one go and just the name needs converting.
  std::memcpy(&wide, font, offsetof(LOGFONTA, lfFaceName));
  std::u16string face;
  for (int i = 0; i < 32 && font->lfFaceName[i] != 0; ++i) {
    const char16_t c = static_cast<char16_t>(unicode_of_ansi(static_cast<unsigned char>(font->lfFaceName[i])));
    // wide started out zeroed, so what follows a shorter name is already null.
    wide.lfFaceName[i] = c;
    face += c;
  }
  return make_font(wide, platform::utf8_of_utf16(face.data(), face.size()));
}

HGDIOBJ GetStockObject(int index) {
  static const auto stock_font = [](LONG height, const char* face) {
    LOGFONTW logical{};
    logical.lfHeight = height;
    logical.lfWeight = FW_NORMAL;
    font_handle_tag* f = make_font(logical, face);
    // Marks the font as a stock object, as stock_brush does for brushes.
    if (f != nullptr) f->stock = true;
    return f;
  };
  static const auto stock_brush = [](COLORREF color, bool hollow) {
    auto* b = new (std::nothrow) brush_handle_tag;
    if (b == nullptr) return b;
    b->color = color;
    b->hollow = hollow;
    b->stock = true;
    platform::gdi::track_handle(b);
    return b;
  };
  // Each case makes its object on the first request and keeps it in a static, so repeated calls
  // return the same handle and two threads can't create it twice. A failed creation is kept as
  // null in the same way.
  switch (index) {
    case 0: { static brush_handle_tag* b = stock_brush(0x00FFFFFF, false); return b; }
    case 1: { static brush_handle_tag* b = stock_brush(0x00C0C0C0, false); return b; }
    case 2: { static brush_handle_tag* b = stock_brush(0x00808080, false); return b; }
    case 3: { static brush_handle_tag* b = stock_brush(0x00404040, false); return b; }
    case 4: { static brush_handle_tag* b = stock_brush(0x00000000, false); return b; }
    // The hollow flag, and not the colour, tells this one from the black brush above.
    case 5: { static brush_handle_tag* b = stock_brush(0, true); return b; }
    case 18: {
      static brush_handle_tag* b = [&] {
        brush_handle_tag* made = stock_brush(0, false);
        // Set inside the initialiser, so the flag is in place before any caller can get the
        // handle.
        if (made != nullptr) made->dc_brush = true;
        return made;
      }();
      return b;
    }
    // A positive height asks for a cell of 16 pixels; the negative one in the next case asks for
    // an em of 11.
    case 13: { static font_handle_tag* f = stock_font(16, "MS Sans Serif"); return f; }
    case 17: { static font_handle_tag* f = stock_font(-11, "MS Shell Dlg"); return f; }
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto* b = new (std::nothrow) brush_handle_tag;
  if (b == nullptr) return nullptr;
  // The top byte is dropped, so 0x02112233 is stored as 0x00112233.
  b->color = color & 0x00FFFFFF;
  platform::gdi::track_handle(b);
  return b;
}

int GetTextFaceA(HDC dc, int count, LPSTR face) {
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  if (d == nullptr) return 0;
  const font_handle_tag* f = platform::gdi::dc_font(d);
  // This is the name given when the font was created, not the family fontconfig chose. Without a
  // font it is an empty string, which the reference keeps alive.
  const std::string& name = f != nullptr ? f->face : std::string();
  // With no buffer the answer is the size to allocate, terminator included.
  if (face == nullptr) return static_cast<int>(name.size()) + 1;
  if (count <= 0) return font_fail(ERROR_INVALID_PARAMETER);
  // The name is cut to leave room for the null: "Arial" with count 5 is stored as "Aria", and 5 is
  // returned.
  const std::size_t n = std::min<std::size_t>(name.size(), static_cast<std::size_t>(count - 1));
  std::memcpy(face, name.data(), n);
  face[n] = 0;
  return static_cast<int>(n) + 1;
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) {
  if (metrics == nullptr) return font_fail(ERROR_INVALID_PARAMETER);
  font_on_dc on(dc);
  if (!on) return FALSE;
  fill_text_metrics(on.font, *metrics);
  return TRUE;
}

BOOL GetCharWidthA(HDC dc, UINT first, UINT last, INT* widths) {
  if (widths == nullptr || last < first) return font_fail(ERROR_INVALID_PARAMETER);
  // widths must have room for last - first + 1 entries. The advances are hinted, so they match
  // whole-pixel text output.
  return each_glyph(dc, first, last - first + 1, nullptr, false, true,
                    [&](UINT i, FT_GlyphSlot slot) { widths[i] = round26(slot->advance.x); });
}

BOOL GetCharWidthFloatA(HDC dc, UINT first, UINT last, float* widths) {
  if (widths == nullptr || last < first) return font_fail(ERROR_INVALID_PARAMETER);
  // Loaded without hinting, and linearHoriAdvance is the unrounded advance in 16.16 pixels, so
  // fractions survive: 0x88000 gives 8.5.
  return each_glyph(dc, first, last - first + 1, nullptr, false, false,
                    [&](UINT i, FT_GlyphSlot slot) { widths[i] = static_cast<float>(slot->linearHoriAdvance / 65536.0); });
}

namespace {
ABC abc_of(FT_GlyphSlot slot) {
  const FT_Glyph_Metrics& m = slot->metrics;
  ABC abc{};
  // The left side is rounded down and the right side up, so B covers every pixel the glyph
  // touches. A bearing of 40, width of 400 and advance of 512 in 26.6 give A 0, right side 7, B 7
  // and C 8 - 0 - 7 = 1.
  abc.abcA = static_cast<int>(std::floor(m.horiBearingX / 64.0));
  const int right = static_cast<int>(std::ceil((m.horiBearingX + m.width) / 64.0));
  // B is at least 1, even for a blank such as the space.
  abc.abcB = static_cast<UINT>(std::max(1, right - abc.abcA));
  // C is what is left over, so A + B + C equals the rounded advance; it is negative when the glyph
  // reaches past its advance.
  abc.abcC = round26(slot->advance.x) - abc.abcA - static_cast<int>(abc.abcB);
  return abc;
}
}  // namespace

BOOL GetCharABCWidthsA(HDC dc, UINT first, UINT last, ABC* widths) {
  if (widths == nullptr || last < first) return font_fail(ERROR_INVALID_PARAMETER);
  return each_glyph(dc, first, last - first + 1, nullptr, false, true,
                    [&](UINT i, FT_GlyphSlot slot) { widths[i] = abc_of(slot); });
}

BOOL GetCharABCWidthsFloatA(HDC dc, UINT first, UINT last, ABCFLOAT* widths) {
  if (widths == nullptr || last < first) return font_fail(ERROR_INVALID_PARAMETER);
  return each_glyph(dc, first, last - first + 1, nullptr, false, false, [&](UINT i, FT_GlyphSlot slot) {
    const FT_Glyph_Metrics& m = slot->metrics;
    const float a = static_cast<float>(m.horiBearingX / 64.0);
    const float b = static_cast<float>(m.width / 64.0);
    // C comes from the other two here as well, so the three add up to the unhinted advance, up to
    // float rounding.
    widths[i] = ABCFLOAT{a, b, static_cast<float>(slot->linearHoriAdvance / 65536.0) - a - b};
  });
}

BOOL GetCharWidthI(HDC dc, UINT first, UINT count, WORD* glyphs, INT* widths) {
  if (widths == nullptr) return font_fail(ERROR_INVALID_PARAMETER);
  // If glyphs is given, first is ignored; if it is null, count indices starting at first are
  // measured.
  return each_glyph(dc, first, count, glyphs, true, true, [&](UINT i, FT_GlyphSlot slot) { widths[i] = round26(slot->advance.x); });
}

BOOL GetCharABCWidthsI(HDC dc, UINT first, UINT count, WORD* glyphs, ABC* widths) {
  if (widths == nullptr) return font_fail(ERROR_INVALID_PARAMETER);
  return each_glyph(dc, first, count, glyphs, true, true, [&](UINT i, FT_GlyphSlot slot) { widths[i] = abc_of(slot); });
}

BOOL GetTextExtentExPointI(HDC dc, WORD* glyphs, int count, int max_extent, INT* fit, INT* dx, LPSIZE size) {
  if (glyphs == nullptr || count < 0 || size == nullptr) return font_fail(ERROR_INVALID_PARAMETER);
  TEXTMETRICW tm{};
  // Fetched before each_glyph starts, because both take the face lock and neither may run inside
  // the other.
  if (GetTextMetricsW(dc, &tm) == FALSE) return FALSE;
  LONG width = 0;
  int fitted = 0;
  const BOOL ok = each_glyph(dc, 0, static_cast<UINT>(count), glyphs, true, true, [&](UINT i, FT_GlyphSlot slot) {
    width += round26(slot->advance.x);
    // dx holds running totals, not single advances.
    if (dx != nullptr) dx[i] = width;
    // Advances 8, 5 and 7 give totals 8, 13 and 20, so a limit of 15 fits two glyphs. The loop
    // goes on past the limit, and the reported size is still that of the whole run, 20.
    if (max_extent < 0 || width <= max_extent) fitted = static_cast<int>(i) + 1;
  });
  if (ok == FALSE) return FALSE;
  // fit and size are written only after every glyph has loaded, while dx may be partly filled when
  // the call fails.
  if (fit != nullptr) *fit = fitted;
  *size = SIZE{width, tm.tmHeight};
  return TRUE;
}

BOOL GetTextExtentPointI(HDC dc, WORD* glyphs, int count, LPSIZE size) {
  // A limit of -1 stands for none.
  return GetTextExtentExPointI(dc, glyphs, count, -1, nullptr, nullptr, size);
}

DWORD GetKerningPairsA(HDC dc, DWORD count, KERNINGPAIR* pairs) {
  font_on_dc on(dc);
  if (!on) return 0;
  if (!FT_HAS_KERNING(on.face)) return 0;
  // Each code is mapped to its glyph once, up front, since the pair loop visits every combination
  // of up to 224 characters.
  struct entry {
    WORD code;
    FT_UInt glyph;
  };
  std::vector<entry> present;
  for (UINT c = 0x20; c <= 0xFF; ++c) {
    const FT_UInt g = glyph_of(on.face, unicode_of_ansi(c));
    // Characters the face lacks are left out, so pairs on the missing glyph are not reported.
    if (g != 0) present.push_back({static_cast<WORD>(c), g});
  }
  DWORD found = 0;
  for (const entry& left : present) {
    for (const entry& right : present) {
      FT_Vector kern{};
      // Pairs that round to no shift in the current pixel size are neither counted nor stored.
      if (FT_Get_Kerning(on.face, left.glyph, right.glyph, FT_KERNING_DEFAULT, &kern) != 0 || kern.x == 0) continue;
      if (pairs != nullptr && count != 0) {
        // A full buffer ends the search. Without a buffer the loops run to the end and return the
        // total, which the caller can use to allocate.
        if (found == count) return found;
        pairs[found] = KERNINGPAIR{left.code, right.code, round26(kern.x)};
      }
      ++found;
    }
  }
  return found;
}

UINT GetOutlineTextMetricsW(HDC dc, UINT size, OUTLINETEXTMETRICW* metrics) {
  font_on_dc on(dc);
  if (!on) return 0;
  // The fields below come from TrueType-style tables, so other font formats are refused.
  if (!FT_IS_SFNT(on.face)) return font_fail(ERROR_CALL_NOT_IMPLEMENTED);
  const font_handle_tag* f = on.font;
  FT_Face face = on.face;
  const std::string family = face->family_name != nullptr ? face->family_name : f->family;
  const std::string style = face->style_name != nullptr ? face->style_name : "Regular";
  // "Regular" is not added to the full name: a family "Sans" with style "Bold" gives "Sans Bold",
  // with "Regular" just "Sans".
  const std::string full = style == "Regular" ? family : family + " " + style;
  // The order must match the fields array further down: family, face, style, full.
  const std::u16string names[4] = {platform::gdi::utf16_of(family), platform::gdi::utf16_of(full),
                                   platform::gdi::utf16_of(style), platform::gdi::utf16_of(full)};
  // The size is the fixed structure plus the four names, each with its null.
  std::size_t needed = sizeof(OUTLINETEXTMETRICW);
  for (const auto& n : names) needed += (n.size() + 1) * sizeof(char16_t);
  if (metrics == nullptr) return static_cast<UINT>(needed);
  // A buffer must hold at least the structure. If it has no room for all the names, the copy at
  // the end stops at size, and otmSize states how many bytes were written.
  if (size < sizeof(OUTLINETEXTMETRICW)) return font_fail(ERROR_INVALID_PARAMETER);
  OUTLINETEXTMETRICW m{};
  m.otmSize = static_cast<UINT>(std::min<std::size_t>(needed, size));
  fill_text_metrics(f, m.otmTextMetrics);
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
  const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
  // m starts zeroed, so without a given table the fields it feeds stay 0.
  const bool has_os2 = os2 != nullptr && os2->version != 0xFFFF;
  if (has_os2) {
    std::memcpy(&m.otmPanoseNumber, os2->panose, sizeof m.otmPanoseNumber);
    m.otmfsSelection = os2->fsSelection;
    m.otmfsType = os2->fsType;
    m.otmAscent = round_scaled(os2->sTypoAscender, f);
    m.otmDescent = round_scaled(os2->sTypoDescender, f);
    m.otmLineGap = static_cast<UINT>(std::max<LONG>(0, round_scaled(os2->sTypoLineGap, f)));
    // Capital height and x-height entered the OS/2 table with version 2, so older tables don't
    // have them.
    if (os2->version >= 2) {
      m.otmsCapEmHeight = static_cast<UINT>(std::max<LONG>(0, round_scaled(os2->sCapHeight, f)));
      m.otmsXHeight = static_cast<UINT>(std::max<LONG>(0, round_scaled(os2->sxHeight, f)));
    }
    m.otmptSubscriptSize = POINT{round_scaled(os2->ySubscriptXSize, f), round_scaled(os2->ySubscriptYSize, f)};
    m.otmptSubscriptOffset = POINT{round_scaled(os2->ySubscriptXOffset, f), round_scaled(os2->ySubscriptYOffset, f)};
    m.otmptSuperscriptSize = POINT{round_scaled(os2->ySuperscriptXSize, f), round_scaled(os2->ySuperscriptYSize, f)};
    m.otmptSuperscriptOffset = POINT{round_scaled(os2->ySuperscriptXOffset, f), round_scaled(os2->ySuperscriptYOffset, f)};
    // A thin line could round to nothing at small sizes, so it gets at least one pixel, as the
    // underscore does below.
    m.otmsStrikeoutSize = static_cast<UINT>(std::max<LONG>(1, round_scaled(os2->yStrikeoutSize, f)));
    m.otmsStrikeoutPosition = round_scaled(os2->yStrikeoutPosition, f);
  }
  if (hhea != nullptr) {
    m.otmsCharSlopeRise = hhea->caret_Slope_Rise;
    m.otmsCharSlopeRun = hhea->caret_Slope_Run;
    m.otmMacAscent = round_scaled(hhea->Ascender, f);
    m.otmMacDescent = round_scaled(hhea->Descender, f);
    m.otmMacLineGap = static_cast<UINT>(std::max<LONG>(0, round_scaled(hhea->Line_Gap, f)));
  }
  if (post != nullptr) {
    // The table holds degrees in 16.16 and GDI wants tenths: -12 degrees becomes -120.
    m.otmItalicAngle = static_cast<int>(std::lround(post->italicAngle / 65536.0 * 10));
    m.otmsUnderscoreSize = std::max<LONG>(1, round_scaled(post->underlineThickness, f));
    m.otmsUnderscorePosition = round_scaled(post->underlinePosition, f);
  }
  if (head != nullptr) m.otmusMinimumPPEM = head->Lowest_Rec_PPEM;
  m.otmEMSquare = face->units_per_EM;
  // y points up in font units, so the top of the box is yMax and the bottom yMin.
  m.otmrcFontBox = RECT{round_scaled(face->bbox.xMin, f), round_scaled(face->bbox.yMax, f), round_scaled(face->bbox.xMax, f),
                        round_scaled(face->bbox.yMin, f)};
  // The names follow the record; each field holds its offset, as GDI gives them.
  std::vector<unsigned char> out(needed);
  std::size_t at = sizeof(OUTLINETEXTMETRICW);
  char** fields[4] = {&m.otmpFamilyName, &m.otmpFaceName, &m.otmpStyleName, &m.otmpFullName};
  // Offsets count from the start of the structure, so a reader adds the address of its own buffer
  // to reach a name.
  for (int i = 0; i < 4; ++i) {
    *fields[i] = reinterpret_cast<char*>(static_cast<std::uintptr_t>(at));
    std::memcpy(out.data() + at, names[i].c_str(), (names[i].size() + 1) * sizeof(char16_t));
    at += (names[i].size() + 1) * sizeof(char16_t);
  }
  // Copied after the loop, because the loop fills in the name offsets in m.
  std::memcpy(out.data(), &m, sizeof m);
  std::memcpy(metrics, out.data(), m.otmSize);
  return m.otmSize;
}

DWORD GetFontData(HDC dc, DWORD table, DWORD offset, LPVOID buffer, DWORD size) {
  font_on_dc on(dc);
  if (!on) return GDI_ERROR_DWORD;
  // GDI's tag has the first letter in the lowest byte; FreeType's in the highest.
  const FT_ULong tag = table == 0 ? 0
                                  : (static_cast<FT_ULong>(table & 0xFF) << 24 | static_cast<FT_ULong>((table >> 8) & 0xFF) << 16 |
                                     static_cast<FT_ULong>((table >> 16) & 0xFF) << 8 | static_cast<FT_ULong>(table >> 24));
  FT_ULong length = 0;
  // A length of 0 with no buffer asks FreeType for the table's size and loads nothing. Tag 0
  // stands for the whole font file.
  if (FT_Load_Sfnt_Table(on.face, tag, 0, nullptr, &length) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR_DWORD;
  }
  // An offset equal to the length is allowed and leads to a result of 0 bytes.
  if (offset > length) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR_DWORD;
  }
  const FT_ULong available = length - offset;
  // Without a buffer the answer is the number of bytes from offset to the end, not the size of the
  // table.
  if (buffer == nullptr || size == 0) return static_cast<DWORD>(available);
  // A request beyond the end is shortened, and the return value tells how much was copied.
  FT_ULong wanted = std::min<FT_ULong>(available, size);
  if (wanted == 0) return 0;
  if (FT_Load_Sfnt_Table(on.face, tag, static_cast<FT_Long>(offset), static_cast<FT_Byte*>(buffer), &wanted) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR_DWORD;
  }
  return static_cast<DWORD>(wanted);
}

DWORD GetGlyphOutlineA(HDC dc, UINT character, UINT format, GLYPHMETRICS* metrics, DWORD size, LPVOID buffer,
                       const MAT2* matrix) {
  // The index and unhinted flags are modifiers; removed, the rest can be compared with the formats
  // as a plain value.
  const UINT kind = format & ~(GGO_GLYPH_INDEX | GGO_UNHINTED);
  if (matrix == nullptr || metrics == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR_DWORD;
  }
  const bool outline = kind == GGO_NATIVE || kind == GGO_BEZIER;
  const bool gray = kind == GGO_GRAY2_BITMAP || kind == GGO_GRAY4_BITMAP || kind == GGO_GRAY8_BITMAP;
  // Unknown formats are refused before the face lock is taken and the face's transform is changed.
  if (kind != GGO_METRICS && kind != GGO_BITMAP && !gray && !outline) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR_DWORD;
  }
  font_on_dc on(dc);
  if (!on) return GDI_ERROR_DWORD;
  // The integer part is signed and the fraction is added to it: value 1 with fract 0x8000 gives
  // 98304, which is 1.5 in 16.16.
  const auto fixed = [](FIXED v) { return static_cast<FT_Fixed>(static_cast<std::int32_t>(v.value) * 65536 + v.fract); };
  // FT_Matrix lists xx, xy, yx, yy. GDI multiplies row vectors, so y's share in the new x is eM21,
  // which is why the two middle elements change places.
  FT_Matrix transform{fixed(matrix->eM11), fixed(matrix->eM21), fixed(matrix->eM12), fixed(matrix->eM22)};
  // The transform stays with the face and applies to each glyph loaded afterwards, so it has to be
  // taken off again below.
  FT_Set_Transform(on.face, &transform, nullptr);
  const FT_UInt glyph = (format & GGO_GLYPH_INDEX) != 0 ? character : glyph_of(on.face, unicode_of_ansi(character));
  const FT_Int32 hinting = (format & GGO_UNHINTED) != 0 ? FT_LOAD_NO_HINTING : FT_LOAD_DEFAULT;
  // Embedded bitmaps are passed over, since they would neither follow the matrix nor offer an
  // outline.
  bool loaded = FT_Load_Glyph(on.face, glyph, FT_LOAD_NO_BITMAP | hinting) == 0;
  if (loaded && outline) loaded = on.face->glyph->format == FT_GLYPH_FORMAT_OUTLINE;
  // GGO_METRICS renders too, because its black box is read from the bitmap.
  if (loaded && !outline)
    loaded = FT_Render_Glyph(on.face->glyph, kind == GGO_BITMAP ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0;
  // Reset before the failure check, so that no way out leaves the matrix on the face, where it
  // would distort later measurements.
  FT_Set_Transform(on.face, nullptr, nullptr);
  if (!loaded) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR_DWORD;
  }
  const FT_GlyphSlot slot = on.face->glyph;
  metrics->gmCellIncX = static_cast<short>(round26(slot->advance.x));
  metrics->gmCellIncY = static_cast<short>(round26(slot->advance.y));
  if (outline) {
    // The black box of an outline is its control box on whole pixels.
    FT_BBox box{};
    FT_Outline_Get_CBox(&slot->outline, &box);
    const bool blank = slot->outline.n_points == 0;
    // Left and bottom are rounded down, right and top up: an x range of 40 to 440 in 26.6 becomes
    // pixels 0 to 7.
    const LONG left = static_cast<LONG>(box.xMin >> 6), top = static_cast<LONG>((box.yMax + 63) >> 6);
    metrics->gmBlackBoxX = blank ? 1 : static_cast<UINT>(((box.xMax + 63) >> 6) - left);
    metrics->gmBlackBoxY = blank ? 1 : static_cast<UINT>(top - (box.yMin >> 6));
    metrics->gmptGlyphOrigin = blank ? POINT{0, 0} : POINT{left, top};
    const std::vector<unsigned char> records = outline_records(slot->outline, kind == GGO_BEZIER);
    const auto needed = static_cast<DWORD>(records.size());
    // The size query is answered after the metrics have been filled, so a caller gets both from
    // one call.
    if (buffer == nullptr || size == 0) return needed;
    // Nothing is written to a buffer that is too small, although the metrics are already set.
    if (size < needed) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return GDI_ERROR_DWORD;
    }
    if (needed > 0) std::memcpy(buffer, records.data(), needed);
    return needed;
  }
  const FT_Bitmap& bitmap = slot->bitmap;
  const bool blank = bitmap.width == 0 || bitmap.rows == 0;
  // An empty glyph still has a one-pixel black box, as GDI reports it.
  metrics->gmBlackBoxX = blank ? 1 : bitmap.width;
  metrics->gmBlackBoxY = blank ? 1 : bitmap.rows;
  metrics->gmptGlyphOrigin = POINT{slot->bitmap_left, slot->bitmap_top};
  // There is no data to size here, so 1 just signals success.
  if (kind == GGO_METRICS) return 1;
  if (blank) return 0;
  // Rows are padded to four bytes. A glyph 10 pixels wide takes 4 bytes a row at one bit per pixel
  // and 12 at one byte per pixel.
  const DWORD row_bytes = kind == GGO_BITMAP ? ((bitmap.width + 31) / 32) * 4 : ((bitmap.width + 3) / 4) * 4;
  const DWORD needed = row_bytes * bitmap.rows;
  if (buffer == nullptr || size == 0) return needed;
  if (size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return GDI_ERROR_DWORD;
  }
  // The gray formats have 4, 16 or 64 levels above zero.
  const unsigned levels = kind == GGO_GRAY2_BITMAP ? 4 : kind == GGO_GRAY4_BITMAP ? 16 : 64;
  auto* out = static_cast<unsigned char*>(buffer);
  // Clears the padding, which the row copies below do not reach.
  std::memset(out, 0, needed);
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    // FreeType's rows have a pitch of their own, so source and target advance separately.
    const unsigned char* from = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
    unsigned char* to = out + row * row_bytes;
    // One bit per pixel is packed alike on both sides, so its rows are copied as they are. The
    // gray formats scale 0 to 255 down to 0 to levels with rounding: at 64 levels 255 gives 64 and
    // 128 gives 32.
    if (kind == GGO_BITMAP)
      std::memcpy(to, from, (bitmap.width + 7) / 8);
    else
      for (unsigned x = 0; x < bitmap.width; ++x) to[x] = static_cast<unsigned char>((from[x] * levels + 127) / 255);
  }
  return needed;
}

DWORD GetGlyphIndicesW(HDC dc, LPCWSTR text, int count, WORD* glyphs, DWORD flags) {
  if (text == nullptr || glyphs == nullptr || count < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR_DWORD;
  }
  font_on_dc on(dc);
  if (!on) return GDI_ERROR_DWORD;
  for (int i = 0; i < count; ++i) {
    // Each UTF-16 unit is looked up by itself, so the output has one entry per unit and count is
    // the result.
    const FT_UInt glyph = glyph_of(on.face, static_cast<char32_t>(text[i]));
    // A character the face lacks is 0xFFFF if the caller asked for marks, and otherwise glyph 0.
    glyphs[i] = glyph == 0 && (flags & GGI_MARK_NONEXISTING_GLYPHS) != 0 ? 0xFFFF : static_cast<WORD>(glyph);
  }
  return static_cast<DWORD>(count);
}

DWORD GetFontLanguageInfo(HDC dc) {
  font_on_dc on(dc);
  if (!on) return GDI_ERROR_DWORD;
  // Kerning is the one feature reported, by the same test that GetCharacterPlacementW makes before
  // it kerns.
  return FT_HAS_KERNING(on.face) ? GCP_USEKERNING : 0;
}

BOOL GetAspectRatioFilterEx(HDC dc, LPSIZE size) {
  dc_handle_tag* d = platform::gdi::checked_dc(dc);
  if (d == nullptr || size == nullptr) return FALSE;
  // Only with the aspect filter on does the device's own aspect apply.
  *size = (d->attributes.mapper_flags & 1) != 0 ? SIZE{platform::gdi::dpi, platform::gdi::dpi} : SIZE{0, 0};
  return TRUE;
}

DWORD GetCharacterPlacementW(HDC dc, LPCWSTR text, int count, int max_extent, GCP_RESULTSW* results, DWORD flags) {
  if (text == nullptr || count < 0 || (results != nullptr && results->lStructSize != sizeof(GCP_RESULTSW))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  font_on_dc on(dc);
  if (!on) return 0;
  TEXTMETRICW tm{};
  // GetTextMetricsW would lock the face mutex a second time, so the metrics are filled directly
  // under the lock already held.
  fill_text_metrics(on.font, tm);
  // nGlyphs is the capacity of the caller's arrays on entry; 0, or no results at all, leaves count
  // as the limit.
  const UINT room = results != nullptr && results->nGlyphs > 0 ? std::min<UINT>(results->nGlyphs, static_cast<UINT>(count))
                                                                 : static_cast<UINT>(count);
  const bool kerned = (flags & GCP_USEKERNING) != 0 && FT_HAS_KERNING(on.face);
  LONG width = 0;
  UINT placed = 0;
  FT_UInt previous = 0;
  for (UINT i = 0; i < room; ++i) {
    const FT_UInt glyph = glyph_of(on.face, text[i]);
    if (!load_glyph(on.face, glyph, true)) break;
    LONG advance = round26(on.face->glyph->advance.x);
    if (kerned && i > 0) {
      FT_Vector kern{};
      if (FT_Get_Kerning(on.face, previous, glyph, FT_KERNING_DEFAULT, &kern) == 0) {
        // Kerning moves the current glyph, so it also goes into the previous entry of lpDx, which
        // keeps the distances equal to the steps between carets. Advances 10 and 8 with kerning -1
        // give lpDx 9 and 8, a second caret at 9 and a width of 17.
        width += round26(kern.x);
        if (results != nullptr && results->lpDx != nullptr) results->lpDx[i - 1] += round26(kern.x);
      }
    }
    // A glyph that would pass the limit is not placed, and the text ends before it.
    if ((flags & GCP_MAXEXTENT) != 0 && max_extent >= 0 && width + advance > max_extent) break;
    if (results != nullptr) {
      if (results->lpOutString != nullptr) results->lpOutString[i] = text[i];
      if (results->lpOrder != nullptr) results->lpOrder[i] = i;
      if (results->lpDx != nullptr) results->lpDx[i] = advance;
      // The caret stands where the glyph begins, since width does not yet include its advance.
      if (results->lpCaretPos != nullptr) results->lpCaretPos[i] = width;
      if (results->lpClass != nullptr) results->lpClass[i] = 1;  // Latin, left to right
      if (results->lpGlyphs != nullptr) results->lpGlyphs[i] = static_cast<char16_t>(glyph);
    }
    width += advance;
    previous = glyph;
    ++placed;
  }
  if (results != nullptr) {
    // On return nGlyphs changes meaning, from the room in the arrays to the number of glyphs
    // placed.
    results->nGlyphs = placed;
    results->nMaxFit = static_cast<int>(placed);
  }
  // Height goes in the high word and width in the low one: height 16 and width 17 give 0x00100011.
  // The mask keeps a negative or very large width from spilling into the height.
  return (static_cast<DWORD>(tm.tmHeight) << 16) | (static_cast<DWORD>(width) & 0xFFFF);
}
