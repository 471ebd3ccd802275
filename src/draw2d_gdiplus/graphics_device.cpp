// draw2d_gdiplus::graphics: the device-context operations that GDI+ has no counterpart for, run
// on the device's own GDI device context, and the region fills GDI+ does itself.
#include <vector>

#include "draw2d/bitmap.h"
#include "draw2d/brush.h"
#include "draw2d/pen.h"
#include "draw2d/region.h"
#include "draw2d_gdiplus/graphics.h"
#include "object_model/exception/exception.h"
#include "platform/kernel/kernel.h"

namespace draw2d_gdiplus {

namespace {

// Carries out shapes, masked copies, mapping and glyph measuring through GDI, and fills regions
// through GDI+. The shape methods build a gdi_output first: it picks the context, sets the colours
// and the position, and gives a borrowed context back when it leaves scope. Temporary regions and
// brushes are freed in the same scoped way, so early returns need no cleanup. Attribute calls go
// straight to m_hdc, and the glyph queries use text_dc, so that the current font is the one
// measured.
std::vector<POINT> device_points(const point* points, int32 count) {
  std::vector<POINT> out;
  // Callers that pass the size of this list to GDI, such as polyline_to, thereby send zero for a
  // null array or a negative count, and not the caller's number.
  if (points == nullptr || count <= 0) return out;
  out.reserve(static_cast<std::size_t>(count));
  // Copying field by field means that point and POINT need not share a memory layout.
  for (int32 i = 0; i < count; ++i) out.push_back(POINT{points[i].x, points[i].y});
  return out;
}

// The edges go over unchanged, in the context's logical units. Right and bottom stay exclusive for
// GDI's rectangle fills: 0, 0, 10, 5 covers 10 by 5 pixels in text mode.
RECT device_rect(const rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

// Framework colours keep red in the low byte, as COLORREF does; GDI ignores the alpha.
COLORREF colorref_of(uint32 color) { return color & 0x00FFFFFFu; }

// A GDI region and a GDI brush made for one call from the framework objects (which hold GDI+
// objects), deleted after it.
struct gdi_region {
  gdi_region(draw2d::region* region, GpGraphics* graphics) {
    // A null region, or one without a native object, leaves the handle at its null initialiser,
    // and that null is what the caller passes on to GDI.
    auto* native = region != nullptr ? static_cast<GpRegion*>(region->get_os_data()) : nullptr;
    if (native != nullptr) GdipGetRegionHRgn(native, graphics, &handle);
  }
  ~gdi_region() {
    if (handle != nullptr) DeleteObject(handle);
  }
  // The destructor deletes the handle, so a copy would delete it a second time.
  gdi_region(const gdi_region&) = delete;
  gdi_region& operator=(const gdi_region&) = delete;
  HRGN handle = nullptr;
};

struct gdi_brush {
  // Takes nothing but the colour field, so a gradient or textured brush becomes one flat colour
  // here. A null brush gives a null handle.
  explicit gdi_brush(draw2d::brush* brush) : handle(brush != nullptr ? CreateSolidBrush(colorref_of(brush->m_color)) : nullptr) {}
  ~gdi_brush() {
    if (handle != nullptr) DeleteObject(handle);
  }
  gdi_brush(const gdi_brush&) = delete;
  gdi_brush& operator=(const gdi_brush&) = delete;
  HBRUSH handle;
};

}  // namespace

// The device context GDI draws on: the context's own, or one GDI+ lends over the image it draws
// into (a dib's context has no DC of its own). A lent DC starts at the context's current position
// and hands its position back when it goes.
struct graphics::gdi_output {
  // The device's own context is preferred; borrowing is tried only when there is none. If that
  // fails as well, dc stays null and the colour step is skipped.
  explicit gdi_output(graphics& g) : owner(g), dc(g.m_hdc) {
    if (dc == nullptr && g.m_gdiplus != nullptr && GdipGetDC(g.m_gdiplus, &dc) == Ok) {
      // Set after a successful loan alone, so the destructor never releases the device's own
      // context.
      lent = true;
      // GDI positions are whole numbers: a current position of 10.7 starts at 10, and a whole
      // number is what comes back at the end.
      MoveToEx(dc, static_cast<int>(g.m_current_position.x), static_cast<int>(g.m_current_position.y), nullptr);
    }
    if (dc != nullptr) g.select_gdi_colors(dc);
  }
  ~gdi_output() {
    // The device's own context keeps its position between calls, so there is nothing to copy back
    // or release.
    if (!lent) return;
    POINT at{};
    // Has to be read before the release, because the borrowed handle is no longer usable
    // afterwards. This is how the end point of arc_to or polyline_to reaches the next call.
    if (GetCurrentPositionEx(dc, &at) != FALSE) owner.m_current_position = pointd(at.x, at.y);
    GdipReleaseDC(owner.m_gdiplus, dc);
  }
  gdi_output(const gdi_output&) = delete;
  gdi_output& operator=(const gdi_output&) = delete;
  // A reference, so the device must outlive this object; as a local in the device's own methods it
  // does.
  graphics& owner;
  HDC dc;
  bool lent = false;
};

uint32 graphics::set_bounds_rect(const rect* bounds, uint32 flags) {
  // With no rectangle to add, the flags still act, for example to reset the accumulated bounds.
  if (bounds == nullptr) return SetBoundsRect(m_hdc, nullptr, flags);
  const RECT r = device_rect(*bounds);
  return SetBoundsRect(m_hdc, &r, flags);
}

uint32 graphics::get_bounds_rect(rect& bounds, uint32 flags) {
  // Zeroed first, so if GDI writes nothing the caller gets an empty rectangle, not stray values.
  RECT r{};
  const UINT answer = GetBoundsRect(m_hdc, &r, flags);
  bounds = rect(r.left, r.top, r.right, r.bottom);
  return answer;
}

bool graphics::reset_dc(const DEVMODEA* mode) { return ResetDCA(m_hdc, mode) != nullptr; }
uint32 graphics::realize_palette() { return RealizePalette(m_hdc); }
void graphics::update_colors() { UpdateColors(m_hdc); }
int32 graphics::set_graphics_mode(int32 mode) { return SetGraphicsMode(m_hdc, mode); }
int32 graphics::get_graphics_mode() { return GetGraphicsMode(m_hdc); }

size graphics::get_viewport_ext() {
  SIZE s{0, 0};
  GetViewportExtEx(m_hdc, &s);
  return size(s.cx, s.cy);
}

size graphics::get_window_ext() {
  SIZE s{0, 0};
  GetWindowExtEx(m_hdc, &s);
  return size(s.cx, s.cy);
}

// Under a map mode with fixed units the device's own mapping converts; otherwise the device's
// resolution does.
void graphics::dp_to_himetric(::size& s) {
  const int32 mode = GetMapMode(m_hdc);
  // The values from 2 to 6 are the metric, English and twips modes, whose units have a fixed
  // physical size. Isotropic and anisotropic start at 7 and depend on extents set by the caller,
  // so they use the resolution, as text mode does.
  if (mode < 7 && mode != MM_TEXT) {
    // Must come before the conversion, which reads the context's mapping, and be undone after it,
    // or later drawing would be scaled in hundredths of a millimetre.
    SetMapMode(m_hdc, MM_HIMETRIC);
    dp_to_lp(s);
    SetMapMode(m_hdc, mode);
    return;
  }
  // There are 2540 units to the inch: at 96 dots per inch, 192 pixels give 192 * 2540 / 96 = 5080,
  // or 50.8 mm. Each axis uses its own resolution.
  s.cx = mul_div_32(s.cx, 2540, GetDeviceCaps(m_hdc, LOGPIXELSX));
  s.cy = mul_div_32(s.cy, 2540, GetDeviceCaps(m_hdc, LOGPIXELSY));
}

void graphics::himetric_to_dp(::size& s) {
  const int32 mode = GetMapMode(m_hdc);
  if (mode < 7 && mode != MM_TEXT) {
    SetMapMode(m_hdc, MM_HIMETRIC);
    lp_to_dp(s);
    SetMapMode(m_hdc, mode);
    return;
  }
  // The inverse of the step in dp_to_himetric: 1270 units at 96 dots per inch give 1270 * 96 /
  // 2540 = 48 pixels.
  s.cx = mul_div_32(s.cx, GetDeviceCaps(m_hdc, LOGPIXELSX), 2540);
  s.cy = mul_div_32(s.cy, GetDeviceCaps(m_hdc, LOGPIXELSY), 2540);
}

bool graphics::pt_visible(int32 x, int32 y) { return PtVisible(m_hdc, x, y) != FALSE; }

bool graphics::rect_visible(const rect& r) {
  const RECT device = device_rect(r);
  return RectVisible(m_hdc, &device) != FALSE;
}

// Regions and brushes hold GDI+ objects, so the region fills are GDI+ fills; framing and
// inverting have no GDI+ counterpart and go to GDI with a GDI region made from the GDI+ one.
bool graphics::fill_region(draw2d::region* region, draw2d::brush* brush) {
  if (m_gdiplus == nullptr || region == nullptr || brush == nullptr) return false;
  auto* native_region = static_cast<GpRegion*>(region->get_os_data());
  auto* native_brush = static_cast<GpBrush*>(brush->get_os_data());
  if (native_region == nullptr || native_brush == nullptr) return false;
  // The status is kept for later as well as compared; the early returns above leave the previous
  // status in place.
  return (m_last_status = GdipFillRegion(m_gdiplus, native_brush, native_region)) == Ok;
}

// Does not call resolve_brush, so with no brush selected fill_region sees null and answers false.
bool graphics::paint_region(draw2d::region* region) { return fill_region(region, m_brush); }
bool graphics::frame_region(draw2d::region* region, draw2d::brush* brush, int32 width, int32 height) {
  const gdi_output out(*this);
  const gdi_region r(region, m_gdiplus);
  const gdi_brush b(brush);
  return FrameRgn(out.dc, r.handle, b.handle, width, height) != FALSE;
}
bool graphics::invert_region(draw2d::region* region) {
  const gdi_output out(*this);
  const gdi_region r(region, m_gdiplus);
  return InvertRgn(out.dc, r.handle) != FALSE;
}

// GDI outlines in the DC pen colour and fills in the DC brush colour: both are set from the
// current pen and brush (made when none is selected) before each shape GDI draws.
void graphics::select_gdi_colors(HDC dc) {
  // Both resolve calls come first because they may create the pen and brush that the two checks
  // below look for.
  resolve_pen();
  resolve_brush();
  if (m_pen.is_set()) SetDCPenColor(dc, colorref_of(m_pen->m_color));
  if (m_brush.is_set()) SetDCBrushColor(dc, colorref_of(m_brush->m_color));
}

int32 graphics::get_arc_direction() { return GetArcDirection(m_hdc); }
int32 graphics::set_arc_direction(int32 direction) { return SetArcDirection(m_hdc, direction); }

bool graphics::angle_arc(int32 x, int32 y, int32 radius, float start, float sweep) {
  // The angles are in degrees, and GDI first joins the current position to the start of the arc
  // with a line. The radius is unsigned for GDI, so it must not be negative.
  const gdi_output out(*this);
  return AngleArc(out.dc, x, y, static_cast<DWORD>(radius), start, sweep) != FALSE;
}

// Output and attribute context are one device context here, so the current position needs no
// copying from one to the other afterwards.
bool graphics::arc_to(int32 left, int32 top, int32 right, int32 bottom, int32 x1, int32 y1, int32 x2, int32 y2) {
  const gdi_output out(*this);
  return ArcTo(out.dc, left, top, right, bottom, x1, y1, x2, y2) != FALSE;
}

bool graphics::poly_draw(const point* points, const BYTE* types, int32 count) {
  const gdi_output out(*this);
  const auto device = device_points(points, count);
  return PolyDraw(out.dc, device.data(), types, count) != FALSE;
}

bool graphics::polyline_to(const point* points, int32 count) {
  const gdi_output out(*this);
  const auto device = device_points(points, count);
  return PolylineTo(out.dc, device.data(), static_cast<DWORD>(device.size())) != FALSE;
}

bool graphics::poly_polyline(const point* points, const uint32* counts, int32 count) {
  const gdi_output out(*this);
  int32 total = 0;
  // The points of the separate lines lie end to end, so the array length is the sum: counts of 2,
  // 3 and 4 need 9 points. A null counts array leaves the total at zero.
  for (int32 i = 0; counts != nullptr && i < count; ++i) total += static_cast<int32>(counts[i]);
  const auto device = device_points(points, total);
  // GDI takes this count unsigned; clamping turns -1 into 0 where the bare cast would give a huge
  // number.
  return PolyPolyline(out.dc, device.data(), counts, static_cast<DWORD>(count < 0 ? 0 : count)) != FALSE;
}

bool graphics::poly_bezier_to(const point* points, int32 count) {
  const gdi_output out(*this);
  // GDI takes three points for each curve, two controls and an end point, with the current
  // position as the start, so count should be a multiple of three.
  const auto device = device_points(points, count);
  return PolyBezierTo(out.dc, device.data(), static_cast<DWORD>(device.size())) != FALSE;
}

bool graphics::poly_polygon(const point* points, const int32* counts, int32 count) {
  const gdi_output out(*this);
  int32 total = 0;
  for (int32 i = 0; counts != nullptr && i < count; ++i) total += counts[i];
  const auto device = device_points(points, total);
  return PolyPolygon(out.dc, device.data(), counts, count) != FALSE;
}

bool graphics::frame_rect(const rect& r, draw2d::brush* brush) {
  const gdi_output out(*this);
  const RECT device = device_rect(r);
  const gdi_brush b(brush);
  return FrameRect(out.dc, &device, b.handle) != 0;
}

bool graphics::invert_rect(const rect& r) {
  const gdi_output out(*this);
  const RECT device = device_rect(r);
  return InvertRect(out.dc, &device) != FALSE;
}

bool graphics::draw_focus_rect(const rect& r) {
  const gdi_output out(*this);
  const RECT device = device_rect(r);
  return DrawFocusRect(out.dc, &device) != FALSE;
}

bool graphics::chord(int32 x1, int32 y1, int32 x2, int32 y2, int32 x3, int32 y3, int32 x4, int32 y4) {
  const gdi_output out(*this);
  return Chord(out.dc, x1, y1, x2, y2, x3, y3, x4, y4) != FALSE;
}

bool graphics::pie(int32 x1, int32 y1, int32 x2, int32 y2, int32 x3, int32 y3, int32 x4, int32 y4) {
  const gdi_output out(*this);
  return Pie(out.dc, x1, y1, x2, y2, x3, y3, x4, y4) != FALSE;
}

bool graphics::round_rect(int32 x1, int32 y1, int32 x2, int32 y2, int32 x3, int32 y3) {
  const gdi_output out(*this);
  // The last two numbers are the width and height of the ellipse that rounds the corners, not a
  // radius: 10 and 10 give corners of radius 5.
  return RoundRect(out.dc, x1, y1, x2, y2, x3, y3) != FALSE;
}

bool graphics::pat_blt(int32 x, int32 y, int32 cx, int32 cy, uint32 rop) { return PatBlt(m_hdc, x, y, cx, cy, rop) != FALSE; }

// The mask goes to GDI as a bitmap of its own, made for the call, so a mask drawn on since the
// last call is read as it is now.
bool graphics::mask_blt(int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src, int32 y_src,
                        draw2d::bitmap* mask, int32 x_mask, int32 y_mask, uint32 rop) {
  // The base is virtual, so static_cast cannot go down to this class. A source from another back
  // end yields null, as a missing source does, and GDI then gets no source context.
  auto* other = dynamic_cast<graphics*>(source);
  HBITMAP mask_bits = mask != nullptr ? mask->create_hbitmap() : nullptr;
  // GDI reads a null mask as no mask at all, so going on after a failed conversion would copy the
  // whole block.
  if (mask != nullptr && mask_bits == nullptr) return false;
  BOOL done = FALSE;
  {
    // The inner scope gives the borrowed contexts back before the mask bitmap is deleted below.
    const gdi_output out(*this);
    // When source and target are the same device, a second gdi_output would ask GDI+ for a context
    // that is already lent, so the other branch uses one context for both sides.
    if (other != nullptr && other != this) {
      const gdi_output in(*other);
      done = MaskBlt(out.dc, x, y, cx, cy, in.dc, x_src, y_src, mask_bits, x_mask, y_mask, rop);
    } else {
      done = MaskBlt(out.dc, x, y, cx, cy, other != nullptr ? out.dc : nullptr, x_src, y_src, mask_bits, x_mask, y_mask, rop);
    }
  }
  // The bitmap goes back to the mask that made it. A non-null handle here proves that mask is not
  // null.
  if (mask_bits != nullptr) mask->delete_hbitmap(mask_bits);
  return done != FALSE;
}

bool graphics::draw_icon_handle(int32 x, int32 y, HICON icon) {
  if (icon == nullptr) return false;
  const gdi_output out(*this);
  return DrawIcon(out.dc, x, y, icon) != FALSE;
}

bool graphics::flood_fill(int32 x, int32 y, uint32 color) {
  const gdi_output out(*this);
  return FloodFill(out.dc, x, y, color) != FALSE;
}
bool graphics::ext_flood_fill(int32 x, int32 y, uint32 color, uint32 type) {
  const gdi_output out(*this);
  return ExtFloodFill(out.dc, x, y, color, type) != FALSE;
}
bool graphics::set_pixel_v(int32 x, int32 y, uint32 color) { return SetPixelV(m_hdc, x, y, color) != FALSE; }

int32 graphics::escape(int32 code, int32 count, const char* in, void* out) { return Escape(m_hdc, code, count, in, out); }
int32 graphics::ext_escape(int32 code, int32 in_size, const char* in, int32 out_size, char* out) {
  return ExtEscape(m_hdc, code, in_size, in, out_size, out);
}
int32 graphics::draw_escape(int32 code, int32 in_size, const char* in) { return DrawEscape(m_hdc, code, in_size, in); }
bool graphics::add_metafile_comment(uint32 size, const BYTE* data) { return GdiComment(m_hdc, size, data) != FALSE; }
int32 graphics::set_abort_proc(ABORTPROC proc) { return SetAbortProc(m_hdc, proc); }

float graphics::get_miter_limit() {
  // Starts at zero, which is what the caller gets if GDI cannot supply a limit.
  float limit = 0;
  GetMiterLimit(m_hdc, &limit);
  return limit;
}

bool graphics::set_miter_limit(float limit) { return SetMiterLimit(m_hdc, limit, nullptr) != FALSE; }

int32 graphics::get_path(point* points, BYTE* types, int32 count) {
  // Stays empty for a size query. Otherwise GDI writes into this buffer, and the points are
  // converted afterwards.
  std::vector<POINT> device(points != nullptr && count > 0 ? static_cast<std::size_t>(count) : 0);
  const int answer = GetPath(m_hdc, device.empty() ? nullptr : device.data(), types, count);
  // Both bounds matter. A failure gives -1 and copies nothing, while a size query on a path of 5
  // points answers 5 with an empty buffer, so the second bound stops the loop at once.
  for (int32 i = 0; i < answer && i < static_cast<int32>(device.size()); ++i) points[i] = point(device[static_cast<std::size_t>(i)].x, device[static_cast<std::size_t>(i)].y);
  return answer;
}

uint32 graphics::get_text_align() { return GetTextAlign(m_hdc); }
uint32 graphics::set_text_align(uint32 flags) { return SetTextAlign(m_hdc, flags); }
int32 graphics::get_text_character_extra() { return GetTextCharacterExtra(m_hdc); }
int32 graphics::set_text_character_extra(int32 extra) { return SetTextCharacterExtra(m_hdc, extra); }
// GDI spreads the extra space over count break characters in later text output, so the setting
// stays until it is set back to zero.
int32 graphics::set_text_justification(int32 extra, int32 count) { return SetTextJustification(m_hdc, extra, count); }
uint32 graphics::set_mapper_flags(uint32 flags) { return SetMapperFlags(m_hdc, flags); }

bool graphics::get_text_extent_ex_point_i(WORD* glyphs, int32 count, int32 max_extent, INT* fit, INT* dx, ::size* s) {
  if (s == nullptr) throw invalid_argument_exception(get_app());
  SIZE measured{0, 0};
  // Measures into a local first, so the caller's size is written on success alone.
  if (GetTextExtentExPointI(text_dc(), glyphs, count, max_extent, fit, dx, &measured) == FALSE) return false;
  *s = ::size(measured.cx, measured.cy);
  return true;
}

bool graphics::get_text_extent_point_i(WORD* glyphs, int32 count, ::size* s) {
  if (s == nullptr) throw invalid_argument_exception(get_app());
  SIZE measured{0, 0};
  if (GetTextExtentPointI(text_dc(), glyphs, count, &measured) == FALSE) return false;
  *s = ::size(measured.cx, measured.cy);
  return true;
}

bool graphics::get_char_abc_widths_i(uint32 first, uint32 count, WORD* glyphs, ABC* widths) {
  // With a null glyph array GDI measures count glyphs in a row from first; with an array it uses
  // the indices in it and ignores first. The widths buffer must hold count entries.
  return GetCharABCWidthsI(text_dc(), first, count, glyphs, widths) != FALSE;
}

bool graphics::get_char_width_i(uint32 first, uint32 count, WORD* glyphs, INT* widths) {
  return GetCharWidthI(text_dc(), first, count, glyphs, widths) != FALSE;
}

}  // namespace draw2d_gdiplus
