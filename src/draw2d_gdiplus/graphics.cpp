// draw2d_gdiplus::graphics: the native context's life, settings, transform, clipping, solid
// fills, GDI pass-throughs and the copies and blends between contexts.
#include "draw2d_gdiplus/graphics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "draw2d/bitmap.h"
#include "draw2d/brush.h"
#include "draw2d/dib.h"
#include "draw2d/font.h"
#include "draw2d/icon_image.h"
#include "draw2d/palette.h"
#include "draw2d/pen.h"
#include "draw2d/region.h"
#include "multithreading/mutex.h"
#include "multithreading/single_lock.h"
#include "multithreading/thread.h"
#include "object_model/exception/debug_print.h"
#include "object_model/module.h"
#include "platform/imaging/icon.h"
#include "platform/kernel/kernel.h"
#include "quelm/windows_services.h"

namespace draw2d_gdiplus {

// One counter for all contexts; count_threaded_blend() uses it to thin out its trace.
int32 graphics::s_threaded_blends = 0;

graphics::graphics(quelm::application* app) : ::object(app) {
  GdipCreateMatrix(&m_transform);
  m_text_rendering = static_cast<e_text_rendering>(1);
}

// The matrix is created afresh because the destructor deletes it, so two objects must not hold the
// same one. With m_target_dib null the copy does not count as drawing into a dib:
// pixel_path_allowed() refuses it and get_pixel() reads through m_hdc.
graphics::graphics(const graphics& source) : ::object(source), draw2d::graphics(source) {
  GdipCreateMatrix(&m_transform);
  m_target_dib = nullptr;
  // The copy draws into the same bitmap through a context of its own.
  if (source.m_bitmap.is_set()) {
    smart_pointer<draw2d::bitmap> same = source.m_bitmap;
    m_bitmap.release();
    select_bitmap(same);
  }
}

graphics::~graphics() {
  delete_dc();
  // The matrix belongs to the object rather than to a native context, so delete_native() leaves it
  // alone and it lives through every change of bitmap or HDC.
  if (m_transform != nullptr) GdipDeleteMatrix(m_transform);
}

// Ends the GDI+ context but not the HDC beneath it; m_hdc and m_owns_hdc stay for the caller to
// settle. A borrowed HDC goes back first, since it was obtained from the context that is about to
// be deleted.
void graphics::delete_native() {
  if (m_gdiplus != nullptr) {
    if (m_borrowed_hdc != nullptr) GdipReleaseDC(m_gdiplus, m_borrowed_hdc);
    m_borrowed_hdc = nullptr;
    GdipDeleteGraphics(m_gdiplus);
  }
  m_gdiplus = nullptr;
}

// Runs after the native context has been created from an HDC or a bitmap, and needs m_gdiplus set.
// Text rendering and smoothing go back to fixed defaults each time, so values chosen before a
// bitmap is selected do not last; the alpha mode does carry over.
void graphics::make_native_tail() {
  GdipSetPageUnit(m_gdiplus, UnitPixel);
  set_text_rendering(text_rendering_anti_alias);
  set_smooth_mode(smooth_mode_high);
  // A fresh native context starts in the device's stored alpha mode.
  GdipSetCompositingMode(m_gdiplus, m_alpha_mode == alpha_mode_blend ? CompositingModeSourceOver : CompositingModeSourceCopy);
}

smart_pointer<draw2d::pen> graphics::get_current_pen() { return m_pen; }
smart_pointer<draw2d::brush> graphics::get_current_brush() { return m_brush; }
smart_pointer<draw2d::palette> graphics::get_current_palette() { return nullptr; }
smart_pointer<draw2d::font> graphics::get_current_font() { return m_font; }
smart_pointer<draw2d::bitmap> graphics::get_current_bitmap() { return m_bitmap; }

// Kind 0 lends the GpGraphics itself, kind 1 an HDC borrowed from it. The HDC must come back
// through release_os_data_ex() with the same kind, because GDI+ refuses other calls on a context
// while its HDC is out.
void* graphics::get_os_data_ex(int32 kind) {
  if (kind == 0) return m_gdiplus;
  if (kind != 1 || m_gdiplus == nullptr) return nullptr;
  HDC dc = nullptr;
  m_last_status = GdipGetDC(m_gdiplus, &dc);
  return m_last_status == Ok ? dc : nullptr;
}

void graphics::release_os_data_ex(int32 kind, void* data) {
  if (kind == 1 && m_gdiplus != nullptr && data != nullptr) m_last_status = GdipReleaseDC(m_gdiplus, static_cast<HDC>(data));
}

// Takes over the given GpGraphics, which delete_native() will later delete. make_native_tail() is
// not run, so the context keeps the modes it arrives with.
bool graphics::attach(void* os_data) {
  delete_native();
  m_gdiplus = static_cast<GpGraphics*>(os_data);
  return false;
}

void* graphics::detach() {
  GpGraphics* held = m_gdiplus;
  m_gdiplus = nullptr;
  m_hdc = nullptr;
  m_owns_hdc = false;
  return held;
}

// Without a native context the mode is not stored, unlike in set_smooth_mode(). Set mode writes
// source pixels with their alpha over the target, blend mode composes them by alpha; pixel_copy()
// reads the same field to make that choice for dibs.
void graphics::set_alpha_mode(e_alpha_mode mode) {
  if (m_gdiplus == nullptr) return;
  m_alpha_mode = mode;
  if (mode == alpha_mode_set) m_last_status = GdipSetCompositingMode(m_gdiplus, CompositingModeSourceCopy);
  else if (mode == alpha_mode_blend) m_last_status = GdipSetCompositingMode(m_gdiplus, CompositingModeSourceOver);
}

void graphics::set_smooth_mode(e_smooth_mode mode) {
  m_smooth_mode = mode;
  if (m_gdiplus == nullptr) return;
  static constexpr SmoothingMode modes[] = {SmoothingModeNone, SmoothingModeHighSpeed, SmoothingModeHighQuality};
  if (mode >= 0 && mode <= 2) m_last_status = GdipSetSmoothingMode(m_gdiplus, modes[mode]);
}

// The hints from 2 to 5 map onto the table by subtracting 2, so 5 takes hints[3], ClearType with
// grid fitting. A value outside that range is remembered but leaves the native hint unchanged.
void graphics::set_text_rendering(e_text_rendering hint) {
  m_text_rendering = hint;
  if (m_gdiplus == nullptr) return;
  static constexpr TextRenderingHint hints[] = {TextRenderingHintAntiAlias, TextRenderingHintAntiAliasGridFit,
                                                TextRenderingHintSingleBitPerPixel, TextRenderingHintClearTypeGridFit};
  if (hint >= 2 && hint <= 5) m_last_status = GdipSetTextRenderingHint(m_gdiplus, hints[hint - 2]);
}

bool graphics::create_dc(const char* driver, const char* device, const char* output, const void* init) {
  HDC dc = CreateDCA(driver, device, output, static_cast<const DEVMODEA*>(init));
  if (dc == nullptr) return false;
  if (!set_hdc(dc)) return false;
  m_owns_hdc = true;
  // A display DC draws at once; a printer DC gets its context at the start of each page.
  if (GetDeviceCaps(dc, TECHNOLOGY) == DT_RASDISPLAY) {
    // With m_hdc cleared, attach_hdc() cannot take its early return for a handle it already knows
    // and has to build a context for this one. It also resets m_owns_hdc, which is why the flag is
    // set again afterwards.
    m_hdc = nullptr;
    const bool attached = attach_hdc(dc);
    m_owns_hdc = true;
    return attached;
  }
  return true;
}

bool graphics::create_ic(const char* driver, const char* device, const char* output, const void* init) {
  return create_dc(driver, device, output, init);
}

// Replaces whatever this object drew on with a new memory DC that it owns. The reference is the
// other context's HDC, then its borrowed one, then one borrowed just for this call; with none of
// them, CreateCompatibleDC(nullptr) matches the screen.
bool graphics::create_compatible_dc(draw2d::graphics* other) {
  HDC old = detach_hdc();
  if (old != nullptr && m_owns_hdc) DeleteDC(old);
  m_owns_hdc = false;
  delete_native();
  HDC reference = nullptr;
  HDC borrowed = nullptr;
  auto* o = dynamic_cast<graphics*>(other);
  if (o != nullptr) {
    reference = o->m_hdc != nullptr ? o->m_hdc : o->m_borrowed_hdc;
    if (reference == nullptr && o->m_gdiplus != nullptr && GdipGetDC(o->m_gdiplus, &borrowed) == Ok) reference = borrowed;
  }
  HDC made = CreateCompatibleDC(reference);
  // The temporary HDC goes back at once, before any failure return, so the other context is usable
  // again in every case.
  if (borrowed != nullptr) GdipReleaseDC(o->m_gdiplus, borrowed);
  if (made == nullptr) return false;
  m_hdc = made;
  m_owns_hdc = true;
  if (GdipCreateFromHDC(made, &m_gdiplus) != Ok) {
    // The memory DC stays in m_hdc as owned even though this call fails, so delete_dc() still
    // frees it.
    m_gdiplus = nullptr;
    return false;
  }
  make_native_tail();
  return true;
}

// The GDI+ context must go before the HDC it was created from, so the handle and its ownership are
// read first and DeleteDC comes after delete_native(). An HDC that is not owned is merely
// forgotten. The freed handles are nulled, so an explicit call followed by the destructor does not
// free them twice.
bool graphics::delete_dc() {
  drop_gdi_font();
  HDC dc = m_hdc;
  const bool owned = m_owns_hdc;
  delete_native();
  m_hdc = nullptr;
  m_owns_hdc = false;
  if (dc != nullptr && owned) DeleteDC(dc);
  if (m_open_path != nullptr) GdipDeletePath(m_open_path);
  if (m_closed_path != nullptr) GdipDeletePath(m_closed_path);
  m_open_path = m_closed_path = nullptr;
  return true;
}

// The result is the token restore_dc() expects. It is 0 when there is no context or the save
// failed.
int32 graphics::save_dc() {
  if (m_gdiplus == nullptr) return 0;
  GraphicsState state = 0;
  m_last_status = GdipSaveGraphics(m_gdiplus, &state);
  return static_cast<int32>(state);
}

bool graphics::restore_dc(int32 state) {
  if (m_gdiplus == nullptr) return false;
  m_last_status = GdipRestoreGraphics(m_gdiplus, static_cast<GraphicsState>(state));
  if (m_last_status != Ok) return false;
  // The modes kept here follow the restored native state.
  CompositingMode compositing = CompositingModeSourceOver;
  GdipGetCompositingMode(m_gdiplus, &compositing);
  // Smoothing and compositing are read back because set_smooth_mode() and pixel_copy() work with
  // the fields, not with the native state. If these went stale, a dib copy after a restore could
  // blend where GDI+ would overwrite.
  m_alpha_mode = compositing == CompositingModeSourceCopy ? alpha_mode_set : alpha_mode_blend;
  SmoothingMode smoothing = SmoothingModeNone;
  GdipGetSmoothingMode(m_gdiplus, &smoothing);
  m_smooth_mode = smoothing == SmoothingModeHighQuality ? smooth_mode_high : smoothing == SmoothingModeHighSpeed ? smooth_mode_high_speed : smooth_mode_none;
  return true;
}

int32 graphics::get_device_caps(int32 index) { return GetDeviceCaps(m_hdc, index); }
point graphics::get_brush_org() {
  POINT p{0, 0};
  GetBrushOrgEx(m_hdc, &p);
  return point(p.x, p.y);
}
point graphics::set_brush_org(int32 x, int32 y) {
  POINT p{0, 0};
  SetBrushOrgEx(m_hdc, x, y, &p);
  return point(p.x, p.y);
}

void* graphics::select_object(draw2d::object* object) {
  if (object == nullptr || m_hdc == nullptr) return reinterpret_cast<void*>(intptr_t(-1));
  return SelectObject(m_hdc, object->get_os_data());
}

// Draws into the bitmap through a new context, so the old transform and clip are lost even when
// the same bitmap is selected again. A null bitmap changes nothing. The return value is the bitmap
// now selected, not the previous one as with GDI's SelectObject, so it cannot be used to restore
// the earlier selection.
draw2d::bitmap* graphics::select_bitmap(draw2d::bitmap* bitmap) {
  if (bitmap == nullptr) return nullptr;
  delete_native();
  GpImage* image = static_cast<GpImage*>(bitmap->get_os_data());
  if (image != nullptr && GdipGetImageGraphicsContext(image, &m_gdiplus) == Ok) make_native_tail();
  else m_gdiplus = nullptr;
  if (m_bitmap.get() != bitmap) m_bitmap = bitmap;
  return m_bitmap;
}

draw2d::font* graphics::select_font(draw2d::font* font) { return set_font(font) ? m_font.get() : nullptr; }

draw2d::brush* graphics::select_brush(draw2d::brush* brush) {
  if (m_brush.get() != brush) m_brush = brush;
  return m_brush;
}

draw2d::pen* graphics::select_pen(draw2d::pen* pen) {
  if (m_pen.get() != pen) m_pen = pen;
  return m_pen;
}

uint32 graphics::get_nearest_color(uint32 color) { return GetNearestColor(m_hdc, color); }
int32 graphics::get_poly_fill_mode() { return GetPolyFillMode(m_hdc); }
int32 graphics::get_rop2() { return GetROP2(m_hdc); }
int32 graphics::get_stretch_blt_mode() { return GetStretchBltMode(m_hdc); }
int32 graphics::set_poly_fill_mode(int32 mode) { return SetPolyFillMode(m_hdc, mode); }
int32 graphics::set_rop2(int32 mode) { return SetROP2(m_hdc, mode); }

// Falls back to 96 when there is no native context, so callers can divide by the result.
double graphics::get_dpi() {
  REAL dpi = 96;
  if (m_gdiplus != nullptr) GdipGetDpiX(m_gdiplus, &dpi);
  return dpi;
}

double graphics::get_dpi_y() {
  REAL dpi = 96;
  if (m_gdiplus != nullptr) GdipGetDpiY(m_gdiplus, &dpi);
  return dpi;
}

// Mode 0 gives nearest neighbour, mode 4 high quality bicubic, and other values low quality.
// stretch_blt_raw() then scales with the target's setting. set_interpolation_mode() sets the same
// native property but takes GDI+ numbers directly.
int32 graphics::set_stretch_blt_mode(int32 mode) {
  if (m_gdiplus == nullptr) return -1;
  const InterpolationMode interpolation =
      mode == 0 ? InterpolationModeNearestNeighbor : mode == 4 ? InterpolationModeHighQualityBicubic : InterpolationModeLowQuality;
  m_last_status = GdipSetInterpolationMode(m_gdiplus, interpolation);
  return 1;
}

int32 graphics::set_interpolation_mode(int32 mode) {
  if (m_gdiplus == nullptr) return -1;
  m_last_status = GdipSetInterpolationMode(m_gdiplus, static_cast<InterpolationMode>(mode));
  return m_last_status == Ok ? 1 : 0;
}

bool graphics::flush() {
  defer_create_mutex();
  single_lock hold(get_mutex());
  if (m_gdiplus != nullptr) GdipFlush(m_gdiplus, FlushIntentionFlush);
  return true;
}

// Waits until GDI+ has finished the pending drawing, whereas flush() sends it off and returns
// without waiting. Both hold the object's mutex, which has to exist before get_mutex() is handed
// to the lock.
bool graphics::sync() {
  defer_create_mutex();
  single_lock hold(get_mutex());
  if (m_gdiplus != nullptr) GdipFlush(m_gdiplus, FlushIntentionSync);
  return true;
}

// Draws on a DC that stays the caller's: m_owns_hdc is cleared, so delete_dc() will not delete it.
// Attaching the current DC again keeps the live context with its transform, clip and modes. The
// handle is stored even if GDI+ cannot make a context for it.
bool graphics::attach_hdc(HDC dc) {
  if (dc == nullptr) return false;
  if (dc == m_hdc && m_gdiplus != nullptr) return true;
  delete_native();
  if (GdipCreateFromHDC(dc, &m_gdiplus) != Ok) m_gdiplus = nullptr;
  if (m_gdiplus != nullptr) make_native_tail();
  m_hdc = dc;
  m_owns_hdc = false;
  return m_gdiplus != nullptr;
}

// Answers null unless both an HDC and a context exist. m_owns_hdc is deliberately not touched,
// since create_compatible_dc() reads it after this call to decide whether to delete the returned
// handle.
HDC graphics::detach_hdc() {
  if (m_hdc == nullptr || m_gdiplus == nullptr) return nullptr;
  delete_native();
  HDC dc = m_hdc;
  m_hdc = nullptr;
  return dc;
}

// Stores the handle without making a GDI+ context and without changing ownership; create_dc() sets
// the ownership flag itself.
bool graphics::set_hdc(HDC dc) {
  if (dc == nullptr) return false;
  m_hdc = dc;
  return true;
}

HDC graphics::release_hdc() {
  HDC dc = m_hdc;
  m_hdc = nullptr;
  m_owns_hdc = false;
  return dc;
}

// ---- colours, transform and mapping ----

uint32 graphics::get_dc_brush_color() { return GetDCBrushColor(m_hdc); }
uint32 graphics::set_dc_brush_color(uint32 color) { return SetDCBrushColor(m_hdc, color); }
uint32 graphics::get_dc_pen_color() { return GetDCPenColor(m_hdc); }
uint32 graphics::set_dc_pen_color(uint32 color) { return SetDCPenColor(m_hdc, color); }

bool graphics::set_world_transform(const XFORM& t) {
  if (m_gdiplus == nullptr) return false;
  GpMatrix* m = nullptr;
  GdipCreateMatrix2(t.eM11, t.eM12, t.eM21, t.eM22, t.eDx, t.eDy, &m);
  m_last_status = GdipSetWorldTransform(m_gdiplus, m);
  // The context has taken its own copy of the elements, so the temporary matrix can go at once.
  GdipDeleteMatrix(m);
  return true;
}

// Overwrites m_transform as scratch space. Without a context t is left untouched; clip_to_device()
// passes a zeroed XFORM, so its test for a plain translation fails in that case.
bool graphics::get_world_transform(XFORM& t) {
  if (m_gdiplus == nullptr) return false;
  GdipGetWorldTransform(m_gdiplus, m_transform);
  REAL e[6] = {1, 0, 0, 1, 0, 0};
  GdipGetMatrixElements(m_transform, e);
  t = XFORM{e[0], e[1], e[2], e[3], e[4], e[5]};
  return true;
}

int32 graphics::get_map_mode() { return GetMapMode(m_hdc); }
int32 graphics::set_map_mode(int32 mode) { return SetMapMode(m_hdc, mode); }

point graphics::get_viewport_org() {
  if (m_gdiplus == nullptr) return point(0, 0);
  GpPoint p{0, 0};
  // Sends the world origin through the current transform, which yields its translation part: after
  // set_viewport_org(30, 20) this gives (30, 20). The page unit set in make_native_tail() is the
  // pixel, so the result is in pixels.
  GdipTransformPointsI(m_gdiplus, CoordinateSpacePage, CoordinateSpaceWorld, &p, 1);
  return point(p.X, p.Y);
}

// Replaces the whole world transform, so an earlier scale or rotation is dropped. The scratch
// matrix is first reset to identity because it may still hold what get_world_transform() read. The
// return value is the new origin, not the previous one as in GDI.
point graphics::set_viewport_org(int32 x, int32 y) {
  if (m_gdiplus == nullptr) return point(0, 0);
  GdipSetMatrixElements(m_transform, 1, 0, 0, 1, 0, 0);
  GdipTranslateMatrix(m_transform, static_cast<REAL>(x), static_cast<REAL>(y), MatrixOrderPrepend);
  m_last_status = GdipSetWorldTransform(m_gdiplus, m_transform);
  return point(x, y);
}

point graphics::get_window_org() {
  POINT p{0, 0};
  GetWindowOrgEx(m_hdc, &p);
  return point(p.x, p.y);
}

point graphics::set_window_org(int32 x, int32 y) {
  POINT p{0, 0};
  SetWindowOrgEx(m_hdc, x, y, &p);
  return point(p.x, p.y);
}

// Scales a size by window extent over viewport extent: with 1000 over 500, a width of 50 becomes
// 100. Absolute values keep a flipped axis from turning sizes negative, and the initial 1 by 1
// extents leave the size unchanged if GDI gives no answer. lp_to_dp() is the inverse.
void graphics::dp_to_lp(::size& s) {
  SIZE w{1, 1}, v{1, 1};
  GetWindowExtEx(m_hdc, &w);
  GetViewportExtEx(m_hdc, &v);
  s.cx = mul_div_32(s.cx, std::abs(w.cx), std::abs(v.cx));
  s.cy = mul_div_32(s.cy, std::abs(w.cy), std::abs(v.cy));
}

void graphics::lp_to_dp(::size& s) {
  SIZE w{1, 1}, v{1, 1};
  GetWindowExtEx(m_hdc, &w);
  GetViewportExtEx(m_hdc, &v);
  s.cx = mul_div_32(s.cx, std::abs(v.cx), std::abs(w.cx));
  s.cy = mul_div_32(s.cy, std::abs(v.cy), std::abs(w.cy));
}

// ---- clipping ----

int32 graphics::get_clip_box(rect& box) {
  if (m_gdiplus == nullptr) return 0;
  GpRect r{};
  // The bounds come back in world coordinates: with the viewport origin at (30, 20), a clip
  // starting at device pixel (30, 20) is reported as starting at (0, 0).
  m_last_status = GdipGetClipBoundsI(m_gdiplus, &r);
  box = rect(r.X, r.Y, r.X + r.Width, r.Y + r.Height);
  return 1;
}

// A null region lifts the clip altogether, while a region that yields no native handle leaves the
// current clip in place.
int32 graphics::select_clip_region(draw2d::region* region) {
  if (m_gdiplus == nullptr) return 0;
  if (region == nullptr) m_last_status = GdipResetClip(m_gdiplus);
  else if (auto* native = static_cast<GpRegion*>(region->get_os_data()); native != nullptr)
    m_last_status = GdipSetClipRegion(m_gdiplus, native, CombineModeReplace);
  return 0;
}

// Modes 1 to 5 index the table after subtracting 1, so 4 takes modes[3], exclude. A null region
// resets the clip before the mode is even looked at.
int32 graphics::select_clip_region(draw2d::region* region, int32 mode) {
  if (m_gdiplus == nullptr) return 0;
  if (region == nullptr) {
    m_last_status = GdipResetClip(m_gdiplus);
    return 0;
  }
  static constexpr CombineMode modes[] = {CombineModeIntersect, CombineModeUnion, CombineModeXor, CombineModeExclude,
                                          CombineModeReplace};
  if (mode < 1 || mode > 5) return 0;
  if (auto* native = static_cast<GpRegion*>(region->get_os_data()); native != nullptr)
    m_last_status = GdipSetClipRegion(m_gdiplus, native, modes[mode - 1]);
  return 0;
}

// Intersecting can only shrink the clip; widening it again takes select_clip_region(nullptr) or
// restore_dc().
int32 graphics::intersect_clip_rect(const rect& r) {
  if (m_gdiplus == nullptr) return 0;
  m_last_status = GdipSetClipRectI(m_gdiplus, r.left, r.top, r.width(), r.height(), CombineModeIntersect);
  return 2;
}

// ---- fills and frames ----

// Solid fills draw unsmoothed with a brush of their colour, made only when the selected one differs.
bool graphics::prepare_solid_fill(uint32 color) {
  // Smoothing stays off and the fill brush stays selected after the fill, so a caller that wants
  // smooth shapes next must set the mode again.
  if (m_smooth_mode != smooth_mode_none) set_smooth_mode(smooth_mode_none);
  if (m_brush.is_null() || m_brush->m_style != draw2d::brush::style_solid || m_brush->m_color != color) {
    // A new brush is made instead of recolouring the selected one, which other holders of the
    // pointer may still be using.
    smart_pointer<draw2d::brush> b;
    b.alloc(this);
    if (b.is_null()) return false;
    b->create_solid(color);
    select_brush(b);
  }
  return true;
}

void graphics::fill_solid_rect(int32 x, int32 y, int32 cx, int32 cy, uint32 color) {
  if (m_gdiplus == nullptr) return;
  try {
    if (!prepare_solid_fill(color)) return;
    m_last_status = GdipFillRectangleI(m_gdiplus, static_cast<GpBrush*>(m_brush->get_os_data()), x, y, cx, cy);
  } catch (...) {
  }
}

void graphics::fill_solid_rect(double x, double y, double cx, double cy, uint32 color) {
  if (m_gdiplus == nullptr) return;
  try {
    if (!prepare_solid_fill(color)) return;
    m_last_status = GdipFillRectangle(m_gdiplus, static_cast<GpBrush*>(m_brush->get_os_data()), static_cast<REAL>(x),
                                      static_cast<REAL>(y), static_cast<REAL>(cx), static_cast<REAL>(cy));
  } catch (...) {
  }
}

// Two strokes of three points each. For a 10 by 5 box at (0, 0) the first runs (0, 4), (0, 0), (9,
// 0) and the second (9, 1), (9, 4), (1, 4), starting and ending one pixel short of the first
// stroke's ends. The same pen is recoloured in between, so the first stroke must be drawn before
// that.
void graphics::draw_3d_rect(int32 x, int32 y, int32 cx, int32 cy, uint32 top_left, uint32 bottom_right) {
  smart_pointer<draw2d::pen> p;
  p.alloc(this);
  if (p.is_null()) return;
  p->create_solid(1.0, top_left);
  select_pen(p);
  move_to(x, y + cy - 1);
  line_to(x, y);
  line_to(x + cx - 1, y);
  p->create_solid(1.0, bottom_right);
  select_pen(p);
  move_to(x + cx - 1, y + 1);
  line_to(x + cx - 1, y + cy - 1);
  line_to(x + 1, y + cy - 1);
}

// Goes through the solid fill, so it obeys transform and clip, and also leaves smoothing off. The
// result is the requested colour, even where the clip kept the pixel unchanged.
uint32 graphics::set_pixel(int32 x, int32 y, uint32 color) {
  fill_solid_rect(x, y, 1, 1, color);
  return color;
}

uint32 graphics::get_pixel(int32 x, int32 y) {
  if (m_target_dib != nullptr) {
    // Reading pixel_row() bypasses GDI+, so the viewport origin has to be added by hand: with the
    // origin at (10, 0), x = -5 reads column 5. The bounds are tested after that shift.
    const point o = get_viewport_org();
    const int32 px = x + o.x, py = y + o.y;
    if (px < 0 || py < 0 || px >= m_target_dib->m_cx || py >= m_target_dib->m_cy) return CLR_INVALID;
    m_target_dib->map();
    const uint32 p = m_target_dib->pixel_row(py)[px];
    // Swaps red and blue and drops alpha, from the dib's order to the framework's: 0xFF112233
    // comes out as 0x00332211.
    return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
  }
  return GetPixel(m_hdc, x, y);
}

// ---- transfers ----

bool graphics::pixel_path_allowed(draw2d::graphics* source) const {
  // Dib to dib on a framework thread that may fork: the pixels are copied or blended directly.
  auto* caller = dynamic_cast<thread*>(get_thread_object());
  if (caller == nullptr || caller->tools_disabled()) return false;
  auto* s = dynamic_cast<graphics*>(source);
  return s != nullptr && m_target_dib != nullptr && s->m_target_dib != nullptr;
}

// Turns a block from world coordinates into clipped device pixels, moving the source position
// along with it. It refuses transforms that scale, rotate or shear, and clips made of several
// rectangles; those refusals come before any argument is changed. The size may end up zero or
// negative, which the caller has to test.
bool graphics::clip_to_device(int32& x, int32& y, int32& cx, int32& cy, int32& x_src, int32& y_src) {
  XFORM t{};
  get_world_transform(t);
  if (t.eM11 != 1 || t.eM22 != 1 || t.eM12 != 0 || t.eM21 != 0) return false;
  GpRegion* clip = nullptr;
  GdipCreateRegion(&clip);
  GdipGetClip(m_gdiplus, clip);
  BOOL infinite = FALSE;
  GdipIsInfiniteRegion(clip, m_gdiplus, &infinite);
  UINT scans = 0;
  GdipGetRegionScansCount(clip, &scans, nullptr);
  GpRect bounds{};
  GdipGetRegionBoundsI(clip, m_gdiplus, &bounds);
  GdipDeleteRegion(clip);
  // More than one scan means the clip is not a single rectangle, and its bounding box would let
  // pixels through where the clip forbids them.
  if (!infinite && scans > 1) return false;
  const point origin = get_viewport_org();
  x += origin.x, y += origin.y;
  if (!infinite) {
    // The clip in device pixels: where this view ends, its neighbour's begins.
    const int32 l = bounds.X + origin.x, t0 = bounds.Y + origin.y;
    const int32 r = l + bounds.Width, b = t0 + bounds.Height;
    // The source and the width must move while x still has its old value. With l = 10, x = 4, cx =
    // 20 and x_src = 0, this gives x_src = 6, cx = 14 and x = 10; a right edge at 20 then cuts cx
    // to 10.
    if (x < l) x_src += l - x, cx -= l - x, x = l;
    if (y < t0) y_src += t0 - y, cy -= t0 - y, y = t0;
    cx = std::min(cx, r - x);
    cy = std::min(cy, b - y);
  }
  return true;
}

void graphics::count_threaded_blend(int32 cx, int32 cy) {
  // Blends number 100, 200 and so on are traced, each with its own size as the sample.
  if (++s_threaded_blends % 100 != 0) return;
  // Through the framework's debug-output hook, where the other traces of drawing go.
  debug_output(("\nfork_blend(" + std::to_string(s_threaded_blends) + ") sample=" + std::to_string(cx) + "," + std::to_string(cy)).c_str());
}

// Has three ways to copy. A source without a bitmap image goes through GDI's BitBlt, the one path
// that uses rop; two dibs go through pixel_copy(); anything else, or a block that pixel_copy()
// declines, is drawn by GDI+.
bool graphics::bit_blt_raw(int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src, int32 y_src, uint32 rop) {
  auto* s = dynamic_cast<graphics*>(source);
  if (m_gdiplus == nullptr || s == nullptr) return false;
  try {
    GpImage* image = s->m_bitmap.is_set() ? static_cast<GpImage*>(s->m_bitmap->get_os_data()) : nullptr;
    if (image == nullptr) {
      HDC d = m_hdc, borrowed_d = nullptr;
      if (d == nullptr && GdipGetDC(m_gdiplus, &borrowed_d) == Ok) d = borrowed_d;
      if (d == nullptr) return false;
      HDC from = s->m_hdc, borrowed_s = nullptr;
      if (from == nullptr && s->m_gdiplus != nullptr && GdipGetDC(s->m_gdiplus, &borrowed_s) == Ok) from = borrowed_s;
      const bool copied = from != nullptr && BitBlt(d, x, y, cx, cy, from, x_src, y_src, rop) != FALSE;
      // HDCs borrowed from GDI+ go back whether or not the copy succeeded, or both contexts would
      // stay busy for later drawing.
      if (borrowed_s != nullptr) GdipReleaseDC(s->m_gdiplus, borrowed_s);
      if (borrowed_d != nullptr) GdipReleaseDC(m_gdiplus, borrowed_d);
      return copied;
    }
    if (pixel_path_allowed(source)) {
      const int copied = pixel_copy(x, y, cx, cy, s, x_src, y_src, -1);
      if (copied >= 0) return copied != 0;
    }
    s->m_target_dib != nullptr ? s->m_target_dib->unmap() : void();
    const point so = s->get_viewport_org();
    // GDI+ applies the target's transform to x and y, but the source rectangle is in raw image
    // pixels, so the source's viewport origin is added by hand.
    m_last_status = GdipDrawImagePointRectI(m_gdiplus, image, x, y, x_src + so.x, y_src + so.y, cx, cy, UnitPixel);
    return m_last_status == Ok;
  } catch (...) {
    return false;
  }
}

// The pixel path of the copies and blends between dibs: clipped to this device, the source's
// viewport origin added, and large blends spread over the workers. A negative opacity is a plain
// copy (from) outside the blending mode. Answers -1 when the block does not reach the device.
int graphics::pixel_copy(int32 x, int32 y, int32 cx, int32 cy, graphics* s, int32 x_src, int32 y_src, int32 opacity) {
  // Works on copies, because after -1 the caller still needs its original values for the GDI+
  // path.
  int32 dx = x, dy = y, w = cx, h = cy, sx = x_src, sy = y_src;
  if (!clip_to_device(dx, dy, w, h, sx, sy)) return -1;
  // A block clipped away completely counts as done; -1 comes solely from clip_to_device() refusing
  // the transform or the clip.
  if (w <= 0 || h <= 0) return 1;
  const point so = s->get_viewport_org();
  sx += so.x, sy += so.y;
  draw2d::dib* target = m_target_dib;
  // The dib adds its own origin: hand it positions without it, so nothing counts twice.
  dx -= target->m_origin.x, dy -= target->m_origin.y;
  if (m_alpha_mode != alpha_mode_blend)
    return (opacity < 0 ? target->from(dx, dy, s->m_target_dib, sx, sy, w, h)
                        : target->copy_with_opacity(dx, dy, s->m_target_dib, sx, sy, w, h, opacity))
               ? 1
               : 0;
  // When blending, a plain copy means full opacity, so the source pixels' own alpha alone decides
  // the mix.
  const int32 a = opacity < 0 ? 255 : opacity;
  // The system's processors, as the large-blend rule counts them (not the process's affinity).
  const int32 processors = std::max(1, windows::get_processor_count());
  // Each processor should have at least four rows and 64 pixels. With 8 processors, 16 by 32
  // qualifies with exactly 512 pixels, while 100 by 31 has too few rows. The product is taken in
  // 64 bits so that large sizes do not overflow.
  if (h >= 4 * processors && static_cast<int64>(w) * h >= 64 * processors) {
    count_threaded_blend(w, h);
    target->blend_threaded(dx, dy, s->m_target_dib, sx, sy, w, h, a);
  } else {
    target->blend(dx, dy, s->m_target_dib, sx, sy, w, h, a);
  }
  return 1;
}

bool graphics::stretch_blt_raw(int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src, int32 y_src,
                               int32 cx_src, int32 cy_src, uint32 rop) {
  // Equal sizes need no scaling, so they go through bit_blt().
  if (cx == cx_src && cy == cy_src) return bit_blt(x, y, cx, cy, source, x_src, y_src, rop);
  auto* s = dynamic_cast<graphics*>(source);
  if (m_gdiplus == nullptr || s == nullptr || s->m_bitmap.is_null()) return false;
  try {
    GpImage* image = static_cast<GpImage*>(s->m_bitmap->get_os_data());
    if (image == nullptr) return false;
    if (s->m_target_dib != nullptr) s->m_target_dib->unmap();
    m_last_status = GdipDrawImageRectRectI(m_gdiplus, image, x, y, cx, cy, x_src, y_src, cx_src, cy_src, UnitPixel, nullptr,
                                           nullptr, nullptr);
    return m_last_status == Ok;
  } catch (...) {
    return false;
  }
}

bool graphics::alpha_blend_raw(int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src, int32 y_src,
                               int32 cx_src, int32 cy_src, double opacity) {
  auto* s = dynamic_cast<graphics*>(source);
  if (m_gdiplus == nullptr || s == nullptr) return false;
  try {
    if (pixel_path_allowed(source) && cx == cx_src && cy == cy_src) {
      // Clamping comes before the conversion, so the result stays within 0 to 255; the fraction is
      // cut off, so 0.5 gives 127.
      const int copied = pixel_copy(x, y, cx, cy, s, x_src, y_src, static_cast<int32>(std::clamp(opacity, 0.0, 1.0) * 255) & 0xFF);
      if (copied >= 0) return copied != 0;
    }
    if (s->m_bitmap.is_null()) return false;
    GpImage* image = static_cast<GpImage*>(s->m_bitmap->get_os_data());
    if (image == nullptr) return true;
    if (s->m_target_dib != nullptr) s->m_target_dib->unmap();
    GpImageAttributes* attributes = nullptr;
    GdipCreateImageAttributes(&attributes);
    ColorMatrix m{};
    // An identity matrix leaves colours as they are; the alpha entry then scales each pixel's own
    // alpha, so 200 at opacity 0.5 becomes 100.
    for (int i = 0; i < 5; ++i) m.m[i][i] = 1;
    m.m[3][3] = static_cast<REAL>(opacity);
    GdipSetImageAttributesColorMatrix(attributes, ColorAdjustTypeBitmap, TRUE, &m, nullptr, ColorMatrixFlagsDefault);
    m_last_status = GdipDrawImageRectRect(m_gdiplus, image, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(cx),
                                          static_cast<REAL>(cy), static_cast<REAL>(x_src), static_cast<REAL>(y_src),
                                          static_cast<REAL>(cx_src), static_cast<REAL>(cy_src), UnitPixel, attributes, nullptr, nullptr);
    GdipDisposeImageAttributes(attributes);
    return m_last_status == Ok;
  } catch (...) {
    return false;
  }
}

// Draws the whole source image into a parallelogram given by its upper left, upper right and lower
// left corners; GDI+ derives the fourth. points must hold at least three entries. The source
// rectangle and the mask are not used.
bool graphics::plg_blt(const point* points, draw2d::graphics* source, int32, int32, int32, int32, draw2d::bitmap*, int32, int32) {
  auto* s = dynamic_cast<graphics*>(source);
  if (m_gdiplus == nullptr || s == nullptr || points == nullptr || s->m_bitmap.is_null()) return false;
  try {
    GpImage* image = static_cast<GpImage*>(s->m_bitmap->get_os_data());
    if (image == nullptr) return false;
    const GpPoint corners[3] = {{points[0].x, points[0].y}, {points[1].x, points[1].y}, {points[2].x, points[2].y}};
    m_last_status = GdipDrawImagePointsI(m_gdiplus, image, corners, 3);
    return m_last_status == Ok;
  } catch (...) {
    return false;
  }
}

bool graphics::draw_icon(int32 x, int32 y, visual::icon* icon, int32 cx, int32 cy, int32, HBRUSH, uint32 flags) {
  if (icon == nullptr || m_gdiplus == nullptr) return false;
  draw2d::dib* image = draw2d::icon_image(icon, cx, cy);
  if (image == nullptr || image->m_cx < 1 || image->m_cy < 1) return false;
  // The image bit is tested first, so flags with both bits set, as in DI_NORMAL, draw the picture
  // and never reach the mask branch.
  if ((flags & DI_IMAGE) != 0) return bit_blt(x, y, cx, cy, image->get_graphics(), 0, 0, SRCCOPY);
  if ((flags & DI_MASK) == 0) return false;
  // The mask alone, as the device draws it: white where the icon is clear, black where it covers.
  smart_pointer<draw2d::dib> mask;
  mask.alloc(this);
  if (mask.is_null() || !mask->create(image->m_cx, image->m_cy)) return false;
  mask->map();
  image->map();
  for (int32 row = 0; row < image->m_cy; ++row) {
    const uint32* from = image->pixel_row(row);
    uint32* to = mask->pixel_row(row);
    // Only alpha 0 counts as clear: a pixel with alpha 1 already turns black. Both results are
    // opaque, so the mask covers the target in blend mode too.
    for (int32 column = 0; column < image->m_cx; ++column) to[column] = (from[column] >> 24) == 0 ? 0xFFFFFFFFu : 0xFF000000u;
  }
  return bit_blt(x, y, cx, cy, mask->get_graphics(), 0, 0, SRCCOPY);
}

}  // namespace draw2d_gdiplus
