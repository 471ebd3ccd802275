// GDI+ objects that draw nothing themselves: start-up, matrices, images, pens, brushes, paths
// and regions (pixel sets on pixman).
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

#include "platform/gdi/gdi_internal.h"
#include "platform/gdiplus/gdiplus_internal.h"
#include "platform/kernel/kernel_text.h"

namespace gp = platform::gdiplus;

namespace {

// GDI+'s bounds of an infinite region.
constexpr int infinite_region_left = -4194304;
// The coordinates run from -4194304 to -4194304 + 8388608 = 4194304. Both ends are powers of two,
// so they pass through the float fields of GpRectF without rounding.
constexpr int infinite_region_extent = 8388608;

// Shared body of the create and clone calls. A null out pointer is rejected before anything is
// allocated, and a failed allocation leaves *out null, so callers may touch **out only after Ok.
// With no arguments the T() form value-initialises, so the default member values of the type
// apply; with an existing object it copies.
template <class T, class... A>
GpStatus make(T** out, A&&... args) {
  if (out == nullptr) return InvalidParameter;
  *out = new (std::nothrow) T(std::forward<A>(args)...);
  return *out == nullptr ? OutOfMemory : Ok;
}

// The list must not be empty, since back() has no element to name then. Callers either test for
// points first or have just added some.
GpPath::point& last(GpPath& p) { return p.points.back(); }

void add_point(GpPath& path, float x, float y, unsigned char type) { path.points.push_back({x, y, type}); }

// Starts a figure at (x, y) or joins the open figure to it with a line.
void begin_segment(GpPath& path, float x, float y) {
  // After a reset, a close or GdipStartPathFigure the next segment opens with a start point.
  // Otherwise the figure is still open: a segment that begins exactly where the last one ended
  // adds nothing, so lines (0,0)-(5,0) and (5,0)-(5,5) give three points, and one that begins
  // elsewhere gets a joining line.
  if (path.new_figure || path.points.empty()) {
    add_point(path, x, y, path_start);
    path.new_figure = false;
  } else if (last(path).x != x || last(path).y != y) {
    add_point(path, x, y, path_line);
  }
}

// Makes the infinite area a real box so that pixman can compute with it. The region passed in must
// already be initialised, because its old boxes are released first.
void infinite_rect(pixman_region32_t* r) {
  pixman_region32_fini(r);
  pixman_region32_init_rect(r, infinite_region_left, infinite_region_left, infinite_region_extent, infinite_region_extent);
}

// Compares with exact zeros, so the tiny shear left by rounding after a rotation counts as not
// aligned and sends region_to_device down its slower, general way.
bool axis_aligned(const cairo_matrix_t& m) { return m.xy == 0 && m.yx == 0; }

}  // namespace

// Releases the surface only. The pixel block in GpBitmap::owned is not freed here, so a bitmap has
// to be given back through GdipDisposeImage, which frees that block after the surface that points
// into it.
GpImage::~GpImage() {
  if (surface != nullptr) cairo_surface_destroy(surface);
}
// Virtual in the declaration, so deleting a brush through GpBrush*, as GdipDeleteBrush and the
// pen's unique_ptr do, also runs the destructor of the derived type and releases a texture's
// surface or a gradient's path.
GpBrush::~GpBrush() = default;
GpTexture::~GpTexture() {
  if (surface != nullptr) cairo_surface_destroy(surface);
}
GpRegion::GpRegion() { pixman_region32_init(&pixels); }
// A memberwise copy would leave two regions owning one block of pixman boxes, each freeing it. The
// pixel set is therefore initialised empty and then filled by pixman's own copy; the const_cast
// only satisfies its signature, as the source is read and not changed.
GpRegion::GpRegion(const GpRegion& other) : infinite(other.infinite), has_exact(other.has_exact), exact(other.exact) {
  pixman_region32_init(&pixels);
  pixman_region32_copy(&pixels, const_cast<pixman_region32_t*>(&other.pixels));
}
GpRegion::~GpRegion() { pixman_region32_fini(&pixels); }

namespace platform::gdiplus {

// Null text gives an empty string. A negative length, the flat API's way to say that the text is
// terminated, selects the overload that is given no length; otherwise just length units are
// converted.
std::string utf8(const WCHAR* text, INT length) {
  if (text == nullptr) return {};
  if (length < 0) return platform::utf8_of_utf16(text);
  return platform::utf8_of_utf16(text, static_cast<std::size_t>(length));
}

// Cairo takes straight components from 0 to 1 and premultiplies them itself, so the colour must
// not be premultiplied before. For 0x80FF0000 this sets red 1, green 0, blue 0 and alpha 128 /
// 255, about 0.502.
void set_argb(cairo_t* cr, ARGB c) {
  cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                        ((c >> 24) & 0xFF) / 255.0);
}

// Cuts the arc into pieces of at most 90 degrees of ray angle and writes each as one cubic Bézier,
// three points per piece. The first point goes through begin_segment, so an arc added to an open
// figure is joined to it by a line. At least one piece is written even for a zero sweep, so the
// path is never empty afterwards.
void add_arc(GpPath& path, float x, float y, float w, float h, float start, float sweep) {
  const double rx = w / 2.0, ry = h / 2.0, cx = x + rx, cy = y + ry;
  const double pi = 3.14159265358979323846;
  // GDI+ angles name the ray from the centre; the ellipse's own parameter differs from it.
  auto parameter = [&](double degrees) {
    // With rx = 2 and ry = 1, a ray at 45 degrees gives atan2(2, 1), about 63.4 degrees. The point
    // at that parameter is (2 * 0.447, 1 * 0.894), so x equals y and it does lie on the 45 degree
    // ray. For a circle both angles are the same.
    const double a = degrees * pi / 180.0;
    return std::atan2(rx * std::sin(a), ry * std::cos(a));
  };
  // More than a full turn would only retrace the ellipse. The sign is kept, as it gives the
  // direction.
  if (sweep > 360.0f) sweep = 360.0f;
  if (sweep < -360.0f) sweep = -360.0f;
  // A sweep of 100 degrees gives ceil(1.11) = 2 pieces of 50 degrees each, and a full turn gives
  // 4. The max keeps the divisor in the loop above zero.
  const int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / 90.0)));
  double t0 = parameter(start);
  begin_segment(path, static_cast<float>(cx + rx * std::cos(t0)), static_cast<float>(cy + ry * std::sin(t0)));
  // A full turn steps by exact quarter turns of the parameter. Taking its end from the ray angle
  // would bring atan2 back to about the start value, where rounding could decide whether the last
  // piece is a quarter turn or nearly nothing.
  const bool whole = std::fabs(sweep) >= 360.0f;
  for (int i = 1; i <= segments; ++i) {
    // Each piece spans at most a quarter turn, so its parameter step stays under a half turn.
    double t1 = whole ? t0 + (sweep > 0 ? pi / 2 : -pi / 2) : parameter(start + sweep * i / segments);
    while (sweep > 0 && t1 < t0) t1 += 2 * pi;
    while (sweep < 0 && t1 > t0) t1 -= 2 * pi;
    // atan2 answers within one turn around zero, so the two loops above first move t1 past t0 in
    // the direction of the sweep. The usual handle length for a circular arc follows: for a
    // quarter turn, 4/3 * tan(22.5 degrees) is about 0.5523. A negative step gives a negative k,
    // which turns the handles round for an anticlockwise arc.
    const double k = 4.0 / 3.0 * std::tan((t1 - t0) / 4.0);
    const double c0 = std::cos(t0), s0 = std::sin(t0), c1 = std::cos(t1), s1 = std::sin(t1);
    add_point(path, static_cast<float>(cx + rx * (c0 - k * s0)), static_cast<float>(cy + ry * (s0 + k * c0)), path_bezier);
    add_point(path, static_cast<float>(cx + rx * (c1 + k * s1)), static_cast<float>(cy + ry * (s1 - k * c1)), path_bezier);
    add_point(path, static_cast<float>(cx + rx * c1), static_cast<float>(cy + ry * s1), path_bezier);
    t0 = t1;
  }
}

void append_path(cairo_t* cr, const GpPath& path) {
  const auto& p = path.points;
  for (std::size_t i = 0; i < p.size(); ++i) {
    // The low three bits hold the point type and the close flag sits above them: 0x83 is a Bézier
    // point that also ends its figure, and 0x83 & 0x07 is 3.
    const unsigned char type = p[i].type & 0x07;
    if (type == path_start) {
      cairo_move_to(cr, p[i].x, p[i].y);
    } else if (type == path_bezier && i + 2 < p.size()) {
      cairo_curve_to(cr, p[i].x, p[i].y, p[i + 1].x, p[i + 1].y, p[i + 2].x, p[i + 2].y);
      // Three Bézier points make one curve, and the start is cairo's current point. Moving i to
      // the end point here matters for the test below, because the close flag of a curve is stored
      // on its last point. A Bézier point without two more after it is drawn as a line, which
      // keeps the reads inside the list.
      i += 2;
    } else {
      cairo_line_to(cr, p[i].x, p[i].y);
    }
    if ((p[i].type & path_close) != 0) cairo_close_path(cr);
  }
}

// Works in two passes: a probe context finds the bounds of the transformed path, then the path is
// filled without antialiasing into a mask of just that size, and runs of set pixels become one-row
// boxes. The region in out must be initialised on entry, as it is released first; an empty path
// leaves it empty.
void rasterize_path(const GpPath& path, const cairo_matrix_t* matrix, pixman_region32_t* out) {
  pixman_region32_fini(out);
  pixman_region32_init(out);
  // The probe is never drawn on. Cairo needs some target to build a path and measure it, and one
  // pixel is enough, as fill extents are not clipped to the surface.
  cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(probe);
  if (matrix != nullptr) cairo_set_matrix(cr, matrix);
  append_path(cr, path);
  // Cairo stores path points already transformed but reports extents in the current user space.
  // Going back to identity makes the extents come out in the space of the matrix: under a scale of
  // 2, a shape 10 wide measures 20.
  cairo_identity_matrix(cr);
  double x1, y1, x2, y2;
  cairo_fill_extents(cr, &x1, &y1, &x2, &y2);
  // Regions beyond GDI+'s own infinite bounds mean nothing.
  const int left = static_cast<int>(std::floor(std::max(x1, static_cast<double>(infinite_region_left))));
  const int top = static_cast<int>(std::floor(std::max(y1, static_cast<double>(infinite_region_left))));
  const int right = static_cast<int>(std::ceil(std::min(x2, static_cast<double>(infinite_region_left + infinite_region_extent))));
  const int bottom = static_cast<int>(std::ceil(std::min(y2, static_cast<double>(infinite_region_left + infinite_region_extent))));
  const int w = right - left, h = bottom - top;
  // The mask costs about one byte per pixel, so this caps it near 64 MiB. The product is formed in
  // long long because two int sides of up to 8388608 would overflow. When the test fails, out
  // stays the empty region set at the top.
  if (w > 0 && h > 0 && static_cast<long long>(w) * h <= 64LL * 1024 * 1024) {
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* m = cairo_create(mask);
    // Cairo applies the transform added last to the points first. The path therefore goes through
    // the matrix and is then shifted by whole pixels so that (left, top) lands on mask pixel (0,
    // 0); the other order would put the shift through the matrix too.
    cairo_translate(m, -left, -top);
    if (matrix != nullptr) cairo_transform(m, matrix);
    // Without antialiasing a pixel is either in the mask or not, which is what the zero test on
    // each byte below needs. Smoothed edges would count every slightly touched pixel as inside.
    cairo_set_antialias(m, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(m, path.fill_mode == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    append_path(m, path);
    cairo_fill(m);
    cairo_destroy(m);
    // Cairo may hold back drawing, so the surface is flushed before its bytes are read directly.
    cairo_surface_flush(mask);
    const unsigned char* data = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    std::vector<pixman_box32_t> boxes;
    for (int y = 0; y < h; ++y) {
      const unsigned char* row = data + static_cast<std::ptrdiff_t>(stride) * y;
      for (int x = 0; x < w;) {
        if (row[x] == 0) {
          ++x;
          continue;
        }
        const int run = x;
        while (x < w && row[x] != 0) ++x;
        // Moves the run back by the mask's origin. With left = 10 and set pixels 2 to 4, run is 2
        // and x stops at 5, giving a box from 12 to 15 whose right and bottom edges are exclusive,
        // as pixman expects.
        boxes.push_back({left + run, top + y, left + x, top + y + 1});
      }
    }
    // pixman_region32_init_rects writes over the structure without releasing it, hence the fini
    // first. It also merges the one-row boxes, so a plain rectangle of 100 rows ends up as a
    // single box.
    pixman_region32_fini(out);
    pixman_region32_init_rects(out, boxes.data(), static_cast<int>(boxes.size()));
    cairo_surface_destroy(mask);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(probe);
}

// An infinite region stays infinite under any matrix and needs no pixels. The old pixels of out
// are released before those of world are read, so the two must be different objects. The exact
// bounds in out are not touched.
void region_to_device(const GpRegion& world, const cairo_matrix_t& m, GpRegion& out) {
  out.infinite = world.infinite;
  pixman_region32_fini(&out.pixels);
  pixman_region32_init(&out.pixels);
  if (world.infinite) return;
  auto* source = const_cast<pixman_region32_t*>(&world.pixels);
  // A shift by whole pixels moves the boxes without loss, so no mask is needed. A shift of 0.5, a
  // scale or a rotation goes through the rasteriser below, which decides anew for each pixel.
  if (m.xx == 1 && m.yy == 1 && axis_aligned(m) && m.x0 == std::floor(m.x0) && m.y0 == std::floor(m.y0)) {
    pixman_region32_copy(&out.pixels, source);
    pixman_region32_translate(&out.pixels, static_cast<int>(m.x0), static_cast<int>(m.y0));
    return;
  }
  int count = 0;
  const pixman_box32_t* boxes = pixman_region32_rectangles(source, &count);
  // Each box becomes a closed figure of four corners, all wound the same way. The matrix can then
  // turn or shear them together, and the rasteriser turns the result back into pixels.
  GpPath path;
  for (int i = 0; i < count; ++i) {
    const pixman_box32_t& b = boxes[i];
    path.points.push_back({static_cast<float>(b.x1), static_cast<float>(b.y1), path_start});
    path.points.push_back({static_cast<float>(b.x2), static_cast<float>(b.y1), path_line});
    path.points.push_back({static_cast<float>(b.x2), static_cast<float>(b.y2), path_line});
    path.points.push_back({static_cast<float>(b.x1), static_cast<float>(b.y2), path_line | path_close});
  }
  // Boxes of a region share edges but do not overlap. With all of them turning the same way, the
  // winding rule cannot cancel one figure against another.
  path.fill_mode = FillModeWinding;
  rasterize_path(path, &m, &out.pixels);
}

}  // namespace platform::gdiplus

// ---- start-up ---------------------------------------------------------------------------------

namespace {

// The library keeps no notification work of its own (it has no background thread to replace),
// so a hook is a numbered registration that the unhook gives back.
std::mutex g_notification_lock;
// Guarded by g_notification_lock together with the next token. The set holds the tokens that are
// hooked at the moment, and its size is what notification_hook_count reports.
std::set<ULONG_PTR> g_notification_hooks;
ULONG_PTR g_next_notification_token = 1;
// Each holds the status the next matching call is to fail with, and Ok means no failure is
// pending. They are atomics, so setting and taking one needs no lock.
std::atomic<GpStatus> g_injected_startup_status{Ok};
std::atomic<GpStatus> g_injected_hook_status{Ok};

// Tokens start at 1 and count up, and *token is cleared first, so after a failure the caller holds
// 0, which was not handed out for a hook.
GpStatus gdiplus_notification_hook(ULONG_PTR* token) {
  if (token == nullptr) return InvalidParameter;
  *token = 0;
  // The exchange reads the status and puts Ok back in one step, so an injected failure hits one
  // call and the next succeeds. It comes after the argument check, so a call with a null token
  // does not use it up.
  if (const GpStatus injected = g_injected_hook_status.exchange(Ok); injected != Ok) return injected;
  std::lock_guard hold(g_notification_lock);
  *token = g_next_notification_token++;
  g_notification_hooks.insert(*token);
  return Ok;
}

// Erasing a token that is not in the set does nothing, so a second unhook or a token of 0 has no
// effect.
void gdiplus_notification_unhook(ULONG_PTR token) {
  std::lock_guard hold(g_notification_lock);
  g_notification_hooks.erase(token);
}

}  // namespace

namespace platform::gdiplus {

void inject_startup_failure(GpStatus status) { g_injected_startup_status.store(status); }
void inject_notification_hook_failure(GpStatus status) { g_injected_hook_status.store(status); }

int notification_hook_count() {
  std::lock_guard hold(g_notification_lock);
  return static_cast<int>(g_notification_hooks.size());
}

}  // namespace platform::gdiplus

// Accepts version 1 only. The two callbacks are handed out whenever there is an output structure,
// and the token is the same value for every start, as GdiplusShutdown keeps no state per token.
GpStatus GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
  if (token == nullptr || input == nullptr || input->GdiplusVersion != 1) return InvalidParameter;
  // A caller that suppresses the background thread has to run the notification hooks itself, and
  // the output structure is the only way it can get them.
  if (input->SuppressBackgroundThread && output == nullptr) return InvalidParameter;
  // Taken after the argument checks and used once, like the hook's status: a rejected call leaves
  // it pending. On this path neither output nor token is written.
  if (const GpStatus injected = g_injected_startup_status.exchange(Ok); injected != Ok) return injected;
  if (output != nullptr) {
    output->NotificationHook = &gdiplus_notification_hook;
    output->NotificationUnhook = &gdiplus_notification_unhook;
  }
  *token = 1;
  return Ok;
}
void GdiplusShutdown(ULONG_PTR) {
  // The font caches of the text layer (pango's font map of each thread, cairo's and fontconfig's
  // caches) stay until the process ends: pango loads fontconfig's configuration on a thread of its
  // own, other threads keep font maps of their own, and cairo and fontconfig end the process in an
  // assertion when their caches are torn down while a font is still held or being loaded.
}
// Blocks come from malloc and must go back through GdipFree, not delete. Freeing null does
// nothing.
void* GdipAlloc(size_t size) { return std::malloc(size); }
void GdipFree(void* block) { std::free(block); }

// ---- matrices ---------------------------------------------------------------------------------

GpStatus GdipCreateMatrix(GpMatrix** matrix) {
  const GpStatus s = make(matrix);
  if (s == Ok) cairo_matrix_init_identity(&(*matrix)->m);
  return s;
}
GpStatus GdipCreateMatrix2(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy, GpMatrix** matrix) {
  const GpStatus s = make(matrix);
  // GDI+ names the elements m11, m12, m21, m22, dx, dy and cairo xx, yx, xy, yy, x0, y0. Both list
  // the image of the x axis, then that of the y axis, then the shift, so the values pass straight
  // through in order.
  if (s == Ok) cairo_matrix_init(&(*matrix)->m, m11, m12, m21, m22, dx, dy);
  return s;
}
GpStatus GdipCloneMatrix(GpMatrix* matrix, GpMatrix** clone) {
  if (matrix == nullptr) return InvalidParameter;
  return make(clone, *matrix);
}
GpStatus GdipDeleteMatrix(GpMatrix* matrix) {
  delete matrix;
  return Ok;
}
GpStatus GdipSetMatrixElements(GpMatrix* matrix, REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy) {
  if (matrix == nullptr) return InvalidParameter;
  cairo_matrix_init(&matrix->m, m11, m12, m21, m22, dx, dy);
  return Ok;
}
// Writes six values, so the caller's array must have room for that many. The order matches the
// arguments of GdipSetMatrixElements, so that m.yx comes before m.xy; cairo's doubles are narrowed
// to float.
GpStatus GdipGetMatrixElements(const GpMatrix* matrix, REAL* e) {
  if (matrix == nullptr || e == nullptr) return InvalidParameter;
  const cairo_matrix_t& m = matrix->m;
  e[0] = static_cast<REAL>(m.xx), e[1] = static_cast<REAL>(m.yx), e[2] = static_cast<REAL>(m.xy);
  e[3] = static_cast<REAL>(m.yy), e[4] = static_cast<REAL>(m.x0), e[5] = static_cast<REAL>(m.y0);
  return Ok;
}
// Cairo's product applies its first operand to a point first. The result is built in a local and
// stored at the end, so matrix and other may be the same object. An order other than prepend is
// treated as append.
GpStatus GdipMultiplyMatrix(GpMatrix* matrix, GpMatrix* other, MatrixOrder order) {
  if (matrix == nullptr || other == nullptr) return InvalidParameter;
  cairo_matrix_t r;
  // GDI+ row vectors: prepend means other × matrix, which cairo writes as multiply(matrix-first).
  if (order == MatrixOrderPrepend)
    cairo_matrix_multiply(&r, &other->m, &matrix->m);
  else
    cairo_matrix_multiply(&r, &matrix->m, &other->m);
  matrix->m = r;
  return Ok;
}
// Goes through GdipMultiplyMatrix, which also rejects a null matrix. On a matrix that scales by 2,
// prepending a shift of 10 takes x = 1 to (1 + 10) * 2 = 22, while appending it gives 1 * 2 + 10 =
// 12.
GpStatus GdipTranslateMatrix(GpMatrix* matrix, REAL dx, REAL dy, MatrixOrder order) {
  GpMatrix t;
  cairo_matrix_init_translate(&t.m, dx, dy);
  return GdipMultiplyMatrix(matrix, &t, order);
}
GpStatus GdipScaleMatrix(GpMatrix* matrix, REAL sx, REAL sy, MatrixOrder order) {
  GpMatrix t;
  cairo_matrix_init_scale(&t.m, sx, sy);
  return GdipMultiplyMatrix(matrix, &t, order);
}

// ---- images -------------------------------------------------------------------------------------

GpStatus GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0, GpBitmap** bitmap) {
  if (bitmap == nullptr) return InvalidParameter;
  *bitmap = nullptr;
  // The upper limit also keeps width * 4 below 262144, far from overflowing an int in the stride
  // check.
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return InvalidParameter;
  if (format != PixelFormat32bppPARGB && format != PixelFormat32bppARGB && format != PixelFormat32bppRGB)
    return InvalidParameter;
  // The stride matters only when the caller supplies pixels: it must hold a full row of four-byte
  // pixels and be a multiple of four, which also rules out negative strides. Without scan0 it is
  // replaced below, so passing 0 is fine.
  if (scan0 != nullptr && (stride < width * 4 || stride % 4 != 0)) return InvalidParameter;
  auto* made = new (std::nothrow) GpBitmap;
  if (made == nullptr) return OutOfMemory;
  if (scan0 == nullptr) {
    stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    // calloc gives a bitmap that starts fully transparent, and it checks the product of stride and
    // height for overflow.
    made->owned = static_cast<unsigned char*>(std::calloc(static_cast<std::size_t>(stride), static_cast<std::size_t>(height)));
    if (made->owned == nullptr) {
      delete made;
      return OutOfMemory;
    }
    scan0 = made->owned;
  }
  // The surface uses scan0 in place and copies nothing, so memory supplied by the caller has to
  // stay valid as long as the bitmap does. In that case owned stays null and the block is not
  // freed here.
  made->surface = cairo_image_surface_create_for_data(scan0, CAIRO_FORMAT_ARGB32, width, height, stride);
  made->width = width;
  made->height = height;
  // Cairo reports failure through the status of a surface object, not through a null pointer. The
  // destructor of GpBitmap does not free the pixels, so they are freed by hand before the delete.
  if (cairo_surface_status(made->surface) != CAIRO_STATUS_SUCCESS) {
    std::free(made->owned);
    made->owned = nullptr;
    delete made;
    return OutOfMemory;
  }
  *bitmap = made;
  return Ok;
}

GpStatus GdipCreateBitmapFromFile(const WCHAR* path, GpBitmap** bitmap) {
  if (path == nullptr || bitmap == nullptr) return InvalidParameter;
  *bitmap = nullptr;
  const std::string file = gp::utf8(path, -1);
  cairo_surface_t* loaded = cairo_image_surface_create_from_png(file.c_str());
  const cairo_status_t status = cairo_surface_status(loaded);
  // Even a failed load returns a surface that has to be destroyed. A missing file gets its own
  // status and every other failure counts as an unknown format.
  if (status != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(loaded);
    return status == CAIRO_STATUS_FILE_NOT_FOUND ? FileNotFound : UnknownImageFormat;
  }
  const int w = cairo_image_surface_get_width(loaded), h = cairo_image_surface_get_height(loaded);
  // A PNG can load in another cairo format, such as one without alpha. Painting it into a fresh
  // ARGB32 bitmap gives the four-byte layout that GdipBitmapLockBits and GdipBitmapGetPixel index
  // into.
  GpStatus s = GdipCreateBitmapFromScan0(w, h, 0, PixelFormat32bppPARGB, nullptr, bitmap);
  if (s == Ok) {
    cairo_t* cr = cairo_create((*bitmap)->surface);
    cairo_set_source_surface(cr, loaded, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush((*bitmap)->surface);
  }
  cairo_surface_destroy(loaded);
  return s;
}

GpStatus GdipLoadImageFromFile(const WCHAR* path, GpImage** image) {
  GpBitmap* bitmap = nullptr;
  const GpStatus s = GdipCreateBitmapFromFile(path, &bitmap);
  // The bitmap pointer is still null when loading fails, so a caller that passed image gets null
  // along with the error.
  if (image != nullptr) *image = bitmap;
  return s;
}

// The encoder and its parameters are ignored: the output is PNG whatever is asked for, and a
// failed write is reported as Win32Error.
GpStatus GdipSaveImageToFile(GpImage* image, const WCHAR* path, const void*, const void*) {
  if (image == nullptr || path == nullptr) return InvalidParameter;
  cairo_surface_flush(image->surface);
  return cairo_surface_write_to_png(image->surface, gp::utf8(path, -1).c_str()) == CAIRO_STATUS_SUCCESS ? Ok : Win32Error;
}

GpStatus GdipGetImageThumbnail(GpImage* image, UINT width, UINT height, GpImage** thumbnail, GetThumbnailImageAbort, void*) {
  if (image == nullptr || thumbnail == nullptr) return InvalidParameter;
  // Zero asks for the default of 120, each side on its own, so the proportions are not kept: a 600
  // by 300 image with both zero is scaled by 0.2 across and 0.4 down.
  if (width == 0) width = 120;
  if (height == 0) height = 120;
  GpBitmap* made = nullptr;
  const GpStatus s = GdipCreateBitmapFromScan0(static_cast<INT>(width), static_cast<INT>(height), 0, PixelFormat32bppPARGB, nullptr, &made);
  if (s != Ok) return s;
  cairo_t* cr = cairo_create(made->surface);
  // The scale has to be set before the source, as cairo fixes a source to the user space in force
  // when it is set. The filter belongs to that source pattern and so comes after it.
  cairo_scale(cr, static_cast<double>(width) / image->width, static_cast<double>(height) / image->height);
  cairo_set_source_surface(cr, image->surface, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(made->surface);
  *thumbnail = made;
  return Ok;
}

GpStatus GdipDisposeImage(GpImage* image) {
  // The surface points into the owned pixels, so it goes first and they are freed after it.
  // Setting it to null keeps the GpImage destructor from destroying it a second time. For caller
  // memory owned is null and the free does nothing; a null image passes through to the delete
  // harmlessly.
  if (auto* b = dynamic_cast<GpBitmap*>(image); b != nullptr) {
    cairo_surface_destroy(b->surface);
    b->surface = nullptr;
    std::free(b->owned);
  }
  delete image;
  return Ok;
}

GpStatus GdipGetImageWidth(GpImage* image, UINT* width) {
  if (image == nullptr || width == nullptr) return InvalidParameter;
  *width = static_cast<UINT>(image->width);
  return Ok;
}
GpStatus GdipGetImageHeight(GpImage* image, UINT* height) {
  if (image == nullptr || height == nullptr) return InvalidParameter;
  *height = static_cast<UINT>(image->height);
  return Ok;
}

// Hands out a pointer into the bitmap's own pixels and makes no copy, so writes take effect in
// place and the pointer is good only while the bitmap lives. Only the premultiplied format, the
// one stored, can be locked; a null rectangle means the whole bitmap.
GpStatus GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* r, UINT flags, PixelFormat format, BitmapData* data) {
  if (bitmap == nullptr || data == nullptr || format != PixelFormat32bppPARGB) return InvalidParameter;
  GpRect whole{0, 0, bitmap->width, bitmap->height};
  if (r == nullptr) r = &whole;
  if (r->X < 0 || r->Y < 0 || r->Width <= 0 || r->Height <= 0 || r->X + r->Width > bitmap->width || r->Y + r->Height > bitmap->height)
    return InvalidParameter;
  cairo_surface_flush(bitmap->surface);
  const int stride = cairo_image_surface_get_stride(bitmap->surface);
  data->Width = static_cast<UINT>(r->Width);
  data->Height = static_cast<UINT>(r->Height);
  data->Stride = stride;
  data->PixelFormat = format;
  // The stride stays that of the whole bitmap, so rows of a partial lock are still a full row
  // apart. With a stride of 40, X = 3 and Y = 2 give an offset of 40 * 2 + 4 * 3 = 92 bytes.
  data->Scan0 = cairo_image_surface_get_data(bitmap->surface) + static_cast<std::ptrdiff_t>(stride) * r->Y + 4 * r->X;
  // Keeps the lock flags for GdipBitmapUnlockBits, so the caller must pass back the same structure
  // with this field untouched.
  data->Reserved = flags;
  return Ok;
}

GpStatus GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* data) {
  if (bitmap == nullptr || data == nullptr) return InvalidParameter;
  // Cairo cannot see direct writes to the pixels and may go on using cached data until told. A
  // lock for reading only needs no such notice.
  if ((data->Reserved & ImageLockModeWrite) != 0) cairo_surface_mark_dirty(bitmap->surface);
  return Ok;
}

GpStatus GdipBitmapGetPixel(GpBitmap* bitmap, INT x, INT y, ARGB* color) {
  if (bitmap == nullptr || color == nullptr || x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height)
    return InvalidParameter;
  cairo_surface_flush(bitmap->surface);
  const unsigned char* row = cairo_image_surface_get_data(bitmap->surface) +
                             static_cast<std::ptrdiff_t>(cairo_image_surface_get_stride(bitmap->surface)) * y;
  uint32_t p;
  // Reads the pixel as one native 32-bit word, which is how cairo defines ARGB32, so the shifts
  // below hold on either byte order.
  std::memcpy(&p, row + 4 * x, 4);
  // The straight colour, as GDI+ answers it.
  const uint32_t a = p >> 24;
  if (a == 0) {
    *color = 0;
  } else {
    // Undoes the premultiplication with rounding: alpha 128 and a stored 64 give (64 * 255 + 64) /
    // 128 = 128. The min covers pixels whose component is larger than their alpha, which would
    // otherwise spill into the next channel. Alpha 0 is handled above, as it would divide by zero.
    auto un = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
    *color = (a << 24) | (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
  }
  return Ok;
}

GpStatus GdipCreateHBITMAPFromBitmap(GpBitmap* bitmap, HBITMAP* out, ARGB background) {
  if (bitmap == nullptr || out == nullptr) return InvalidParameter;
  *out = platform::gdi::make_bitmap(bitmap->width, bitmap->height, nullptr, bitmap->width * 4);
  if (*out == nullptr) return OutOfMemory;
  cairo_t* cr = cairo_create((*out)->surface);
  gp::set_argb(cr, background);
  // The source operator makes every pixel exactly the background, alpha included, whatever the new
  // bitmap held. The image is then blended over it, so its transparent parts show that colour.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_surface(cr, bitmap->surface, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush((*out)->surface);
  return Ok;
}

GpStatus GdipCreateImageAttributes(GpImageAttributes** attributes) { return make(attributes); }
GpStatus GdipDisposeImageAttributes(GpImageAttributes* attributes) {
  delete attributes;
  return Ok;
}
GpStatus GdipSetImageAttributesColorMatrix(GpImageAttributes* attributes, ColorAdjustType, BOOL enable,
                                           const ColorMatrix* matrix, const ColorMatrix*, ColorMatrixFlags) {
  if (attributes == nullptr || (enable && matrix == nullptr)) return InvalidParameter;
  // Turning the matrix off clears only the flag and leaves the old values in place, so they mean
  // something only while has_matrix is set.
  attributes->has_matrix = enable != FALSE;
  if (enable) attributes->matrix = *matrix;
  return Ok;
}

GpStatus GdipCreateMetafileFromEmf(HENHMETAFILE, BOOL, GpMetafile** metafile) {
  if (metafile != nullptr) *metafile = nullptr;
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return NotImplemented;
}

// ---- pens ---------------------------------------------------------------------------------------

GpStatus GdipCreatePen1(ARGB color, REAL width, GpUnit, GpPen** pen) {
  const GpStatus s = make(pen);
  if (s == Ok) (*pen)->color = color, (*pen)->width = width;
  return s;
}

namespace {
// Gives the pen a brush of its own, so the caller may delete or change the original afterwards.
// The casts rely on kind, which each brush type sets in its constructor.
std::unique_ptr<GpBrush> copy_brush(const GpBrush* b) {
  switch (b->kind) {
    case brush_kind::solid:
      return std::make_unique<GpSolidFill>(*static_cast<const GpSolidFill*>(b));
    case brush_kind::linear:
      return std::make_unique<GpLineGradient>(*static_cast<const GpLineGradient*>(b));
    case brush_kind::path_gradient:
      return std::make_unique<GpPathGradient>(*static_cast<const GpPathGradient*>(b));
    case brush_kind::texture: {
      // The plain copy used for the other kinds would duplicate the surface pointer without a new
      // reference, and both destructors would then release it. Here the two textures share the
      // surface and each holds a reference.
      auto t = std::make_unique<GpTexture>();
      t->surface = cairo_surface_reference(static_cast<const GpTexture*>(b)->surface);
      t->wrap = static_cast<const GpTexture*>(b)->wrap;
      return t;
    }
  }
  return nullptr;
}
}  // namespace

GpStatus GdipCreatePen2(GpBrush* brush, REAL width, GpUnit, GpPen** pen) {
  if (brush == nullptr) return InvalidParameter;
  const GpStatus s = make(pen);
  if (s != Ok) return s;
  (*pen)->width = width;
  (*pen)->brush = copy_brush(brush);
  // Lets GdipGetPenColor answer for a pen made from a solid brush. With other kinds the color
  // field keeps its default, opaque black.
  if (brush->kind == brush_kind::solid) (*pen)->color = static_cast<GpSolidFill*>(brush)->color;
  return Ok;
}
GpStatus GdipDeletePen(GpPen* pen) {
  delete pen;
  return Ok;
}
GpStatus GdipSetPenLineJoin(GpPen* pen, GpLineJoin join) {
  if (pen == nullptr || join < 0 || join > 3) return InvalidParameter;
  pen->join = join;
  return Ok;
}
GpStatus GdipSetPenStartCap(GpPen* pen, GpLineCap cap) {
  // Only cap values 0 to 2 are stored. A rejected call leaves the pen as it was.
  if (pen == nullptr || cap < 0 || cap > 2) return InvalidParameter;
  pen->start_cap = cap;
  return Ok;
}
GpStatus GdipSetPenEndCap(GpPen* pen, GpLineCap cap) {
  if (pen == nullptr || cap < 0 || cap > 2) return InvalidParameter;
  pen->end_cap = cap;
  return Ok;
}
GpStatus GdipGetPenStartCap(GpPen* pen, GpLineCap* cap) {
  if (pen == nullptr || cap == nullptr) return InvalidParameter;
  *cap = pen->start_cap;
  return Ok;
}
GpStatus GdipGetPenEndCap(GpPen* pen, GpLineCap* cap) {
  if (pen == nullptr || cap == nullptr) return InvalidParameter;
  *cap = pen->end_cap;
  return Ok;
}
GpStatus GdipSetPenDashArray(GpPen* pen, const REAL* dashes, INT count) {
  if (pen == nullptr || dashes == nullptr || count <= 0) return InvalidParameter;
  // Every entry is checked before any is stored, so a bad array leaves the old dashes in force.
  // Writing the test as !(x > 0) refuses NaN as well as zero and negative lengths.
  for (INT i = 0; i < count; ++i)
    if (!(dashes[i] > 0)) return InvalidParameter;
  pen->dashes.assign(dashes, dashes + count);
  return Ok;
}
GpStatus GdipGetPenDashCount(GpPen* pen, INT* count) {
  if (pen == nullptr || count == nullptr) return InvalidParameter;
  *count = static_cast<INT>(pen->dashes.size());
  return Ok;
}
GpStatus GdipSetPenMode(GpPen* pen, GpPenAlignment alignment) {
  if (pen == nullptr) return InvalidParameter;
  pen->alignment = alignment;
  return Ok;
}
GpStatus GdipGetPenColor(GpPen* pen, ARGB* color) {
  if (pen == nullptr || color == nullptr) return InvalidParameter;
  *color = pen->color;
  return Ok;
}
GpStatus GdipGetPenWidth(GpPen* pen, REAL* width) {
  if (pen == nullptr || width == nullptr) return InvalidParameter;
  *width = pen->width;
  return Ok;
}

// ---- brushes ------------------------------------------------------------------------------------

GpStatus GdipCreateSolidFill(ARGB color, GpSolidFill** brush) {
  const GpStatus s = make(brush);
  if (s == Ok) (*brush)->color = color;
  return s;
}
GpStatus GdipGetSolidFillColor(GpSolidFill* brush, ARGB* color) {
  if (brush == nullptr || color == nullptr) return InvalidParameter;
  *color = brush->color;
  return Ok;
}
GpStatus GdipCreateLineBrush(const GpPointF* from, const GpPointF* to, ARGB color1, ARGB color2, GpWrapMode wrap,
                             GpLineGradient** brush) {
  // Two equal points give the gradient no direction and no length, so they are refused.
  if (from == nullptr || to == nullptr || (from->X == to->X && from->Y == to->Y)) return InvalidParameter;
  const GpStatus s = make(brush);
  if (s == Ok) (*brush)->from = *from, (*brush)->to = *to, (*brush)->color1 = color1, (*brush)->color2 = color2, (*brush)->wrap = wrap;
  return s;
}
GpStatus GdipCreatePathGradientFromPath(const GpPath* path, GpPathGradient** brush) {
  if (path == nullptr || path->points.empty()) return InvalidParameter;
  const GpStatus s = make(brush);
  if (s != Ok) return s;
  (*brush)->path = *path;
  float x1 = path->points[0].x, x2 = x1, y1 = path->points[0].y, y2 = y1;
  // The default centre is the middle of the box around all stored points, Bézier control points
  // included. Points (0,0), (10,0) and (10,4) give (5, 2); GdipSetPathGradientCenterPoint replaces
  // it.
  for (const auto& p : path->points) x1 = std::min(x1, p.x), x2 = std::max(x2, p.x), y1 = std::min(y1, p.y), y2 = std::max(y2, p.y);
  (*brush)->center = {(x1 + x2) / 2, (y1 + y2) / 2};
  return Ok;
}
GpStatus GdipSetPathGradientCenterPoint(GpPathGradient* brush, const GpPointF* point) {
  if (brush == nullptr || point == nullptr) return InvalidParameter;
  brush->center = *point;
  return Ok;
}
GpStatus GdipSetPathGradientCenterColor(GpPathGradient* brush, ARGB color) {
  if (brush == nullptr) return InvalidParameter;
  brush->center_color = color;
  return Ok;
}
GpStatus GdipSetPathGradientSurroundColorsWithCount(GpPathGradient* brush, const ARGB* colors, INT* count) {
  if (brush == nullptr || colors == nullptr || count == nullptr || *count < 1) return InvalidParameter;
  // The brush holds a single surround colour, so the first one is taken and *count tells the
  // caller that one was used.
  brush->surround_color = colors[0];
  *count = 1;
  return Ok;
}
GpStatus GdipCreateTexture(GpImage* image, GpWrapMode wrap, GpTexture** brush) {
  if (image == nullptr) return InvalidParameter;
  const GpStatus s = make(brush);
  if (s != Ok) return s;
  // A texture keeps its own copy of the image, as GDI+ does.
  (*brush)->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image->width, image->height);
  cairo_t* cr = cairo_create((*brush)->surface);
  cairo_set_source_surface(cr, image->surface, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  (*brush)->wrap = wrap;
  return Ok;
}
GpStatus GdipDeleteBrush(GpBrush* brush) {
  delete brush;
  return Ok;
}

// ---- paths --------------------------------------------------------------------------------------

GpStatus GdipCreatePath(GpFillMode mode, GpPath** path) {
  const GpStatus s = make(path);
  if (s == Ok) (*path)->fill_mode = mode;
  return s;
}
GpStatus GdipClonePath(GpPath* path, GpPath** clone) {
  if (path == nullptr) return InvalidParameter;
  return make(clone, *path);
}
GpStatus GdipDeletePath(GpPath* path) {
  delete path;
  return Ok;
}
GpStatus GdipResetPath(GpPath* path) {
  if (path == nullptr) return InvalidParameter;
  path->points.clear();
  path->new_figure = true;
  return Ok;
}
GpStatus GdipGetPointCount(GpPath* path, INT* count) {
  if (path == nullptr || count == nullptr) return InvalidParameter;
  *count = static_cast<INT>(path->points.size());
  return Ok;
}
GpStatus GdipStartPathFigure(GpPath* path) {
  if (path == nullptr) return InvalidParameter;
  path->new_figure = true;
  return Ok;
}
GpStatus GdipClosePathFigure(GpPath* path) {
  if (path == nullptr) return InvalidParameter;
  // The close flag is set on the last point, not added as a point of its own, so the point count
  // stays the same. Closing an empty path only marks that a new figure follows.
  if (!path->points.empty()) last(*path).type |= path_close;
  path->new_figure = true;
  return Ok;
}
GpStatus GdipAddPathLine(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2) {
  if (path == nullptr) return InvalidParameter;
  begin_segment(*path, x1, y1);
  add_point(*path, x2, y2, path_line);
  return Ok;
}
GpStatus GdipAddPathLineI(GpPath* path, INT x1, INT y1, INT x2, INT y2) {
  return GdipAddPathLine(path, static_cast<REAL>(x1), static_cast<REAL>(y1), static_cast<REAL>(x2), static_cast<REAL>(y2));
}
GpStatus GdipAddPathArc(GpPath* path, REAL x, REAL y, REAL width, REAL height, REAL start, REAL sweep) {
  // A flat box has no usable ellipse to measure the ray angles on, so it is refused before the
  // path is changed.
  if (path == nullptr || width <= 0 || height <= 0) return InvalidParameter;
  gp::add_arc(*path, x, y, width, height, start, sweep);
  return Ok;
}
GpStatus GdipAddPathBezier(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4, REAL y4) {
  if (path == nullptr) return InvalidParameter;
  begin_segment(*path, x1, y1);
  add_point(*path, x2, y2, path_bezier);
  add_point(*path, x3, y3, path_bezier);
  add_point(*path, x4, y4, path_bezier);
  return Ok;
}
GpStatus GdipAddPathRectangle(GpPath* path, REAL x, REAL y, REAL width, REAL height) {
  if (path == nullptr) return InvalidParameter;
  // An empty rectangle succeeds and adds nothing. GdipCreateRegionRect depends on this to get an
  // empty region from it.
  if (width <= 0 || height <= 0) return Ok;
  // Writes its own start point and does not use begin_segment, so an open figure before it is left
  // unclosed and not joined. Setting new_figure afterwards keeps later segments off the closed
  // rectangle.
  add_point(*path, x, y, path_start);
  add_point(*path, x + width, y, path_line);
  add_point(*path, x + width, y + height, path_line);
  add_point(*path, x, y + height, path_line | path_close);
  path->new_figure = true;
  return Ok;
}
GpStatus GdipAddPathRectangleI(GpPath* path, INT x, INT y, INT width, INT height) {
  return GdipAddPathRectangle(path, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width), static_cast<REAL>(height));
}
GpStatus GdipAddPathEllipse(GpPath* path, REAL x, REAL y, REAL width, REAL height) {
  if (path == nullptr) return InvalidParameter;
  // Set first so that add_arc begins with a start point and draws no line from an open figure. The
  // full turn then adds 1 + 4 * 3 = 13 points, and the last of them takes the close flag.
  path->new_figure = true;
  gp::add_arc(*path, x, y, width, height, 0, 360);
  last(*path).type |= path_close;
  path->new_figure = true;
  return Ok;
}
GpStatus GdipAddPathEllipseI(GpPath* path, INT x, INT y, INT width, INT height) {
  return GdipAddPathEllipse(path, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width), static_cast<REAL>(height));
}
GpStatus GdipAddPathPolygon(GpPath* path, const GpPointF* points, INT count) {
  if (path == nullptr || points == nullptr || count < 3) return InvalidParameter;
  add_point(*path, points[0].X, points[0].Y, path_start);
  for (INT i = 1; i < count; ++i) add_point(*path, points[i].X, points[i].Y, path_line);
  last(*path).type |= path_close;
  path->new_figure = true;
  return Ok;
}
GpStatus GdipAddPathPath(GpPath* path, const GpPath* other, BOOL connect) {
  if (path == nullptr || other == nullptr) return InvalidParameter;
  // Remembers where the appended points begin. When connecting to a figure that is still open, the
  // first of them changes from start to line, so cairo draws on from the old end. The open or
  // finished state is then that of the appended path.
  std::size_t first = path->points.size();
  path->points.insert(path->points.end(), other->points.begin(), other->points.end());
  if (connect && !path->new_figure && first > 0 && first < path->points.size()) path->points[first].type = path_line;
  path->new_figure = other->new_figure;
  return Ok;
}
GpStatus GdipGetPathLastPoint(GpPath* path, GpPointF* point) {
  if (path == nullptr || point == nullptr || path->points.empty()) return InvalidParameter;
  *point = {last(*path).x, last(*path).y};
  return Ok;
}
GpStatus GdipGetPathWorldBounds(GpPath* path, GpRectF* bounds, const GpMatrix* matrix, const GpPen*) {
  if (path == nullptr || bounds == nullptr) return InvalidParameter;
  *bounds = {0, 0, 0, 0};
  if (path->points.empty()) return Ok;
  cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(probe);
  if (matrix != nullptr) cairo_set_matrix(cr, &matrix->m);
  gp::append_path(cr, *path);
  cairo_identity_matrix(cr);
  double x1, y1, x2, y2;
  cairo_path_extents(cr, &x1, &y1, &x2, &y2);
  *bounds = {static_cast<REAL>(x1), static_cast<REAL>(y1), static_cast<REAL>(x2 - x1), static_cast<REAL>(y2 - y1)};
  cairo_destroy(cr);
  cairo_surface_destroy(probe);
  return Ok;
}
GpStatus GdipTransformPath(GpPath* path, GpMatrix* matrix) {
  if (path == nullptr) return InvalidParameter;
  if (matrix == nullptr) return Ok;
  // Moving the control points is enough, since an affine map of a Bézier is the Bézier of the
  // mapped points. Types and figure state do not change.
  for (auto& p : path->points) {
    double x = p.x, y = p.y;
    cairo_matrix_transform_point(&matrix->m, &x, &y);
    p.x = static_cast<float>(x), p.y = static_cast<float>(y);
  }
  return Ok;
}
GpStatus GdipFlattenPath(GpPath* path, GpMatrix* matrix, REAL flatness) {
  if (path == nullptr) return InvalidParameter;
  cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(probe);
  // The flatness is the largest distance allowed between the curve and its lines. It is measured
  // after the matrix, so a path scaled up is cut into more pieces; zero or less selects 0.25.
  cairo_set_tolerance(cr, flatness > 0 ? flatness : 0.25);
  if (matrix != nullptr) cairo_set_matrix(cr, &matrix->m);
  gp::append_path(cr, *path);
  cairo_identity_matrix(cr);
  cairo_path_t* flat = cairo_copy_path_flat(cr);
  GpPath result;
  result.fill_mode = path->fill_mode;
  // Cairo's path data is a header followed by its points, and header.length counts them all: a
  // move or line takes 2 entries with its point in d[1]. A flat copy has no curves, so that case
  // does nothing.
  for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
    const cairo_path_data_t* d = &flat->data[i];
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO:
        add_point(result, static_cast<float>(d[1].point.x), static_cast<float>(d[1].point.y), path_start);
        break;
      case CAIRO_PATH_LINE_TO:
        add_point(result, static_cast<float>(d[1].point.x), static_cast<float>(d[1].point.y), path_line);
        break;
      case CAIRO_PATH_CLOSE_PATH:
        if (!result.points.empty()) last(result).type |= path_close;
        break;
      case CAIRO_PATH_CURVE_TO:
        break;
    }
  }
  result.new_figure = path->new_figure;
  cairo_path_destroy(flat);
  cairo_destroy(cr);
  cairo_surface_destroy(probe);
  *path = std::move(result);
  return Ok;
}
GpStatus GdipWidenPath(GpPath* path, GpPen*, GpMatrix*, REAL) {
  if (path == nullptr) return InvalidParameter;
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return NotImplemented;
}

// ---- regions ------------------------------------------------------------------------------------

GpStatus GdipCreateRegion(GpRegion** region) { return make(region); }
GpStatus GdipCreateRegionRectI(const GpRect* r, GpRegion** region) {
  if (r == nullptr) return InvalidParameter;
  const GpStatus s = make(region);
  if (s != Ok) return s;
  (*region)->infinite = false;
  // The constructor left pixels as the empty region, which owns no memory, so it can be
  // initialised again without a fini. An empty rectangle keeps that state and, with infinite
  // cleared, gives an empty region.
  if (r->Width > 0 && r->Height > 0) pixman_region32_init_rect(&(*region)->pixels, r->X, r->Y, static_cast<unsigned>(r->Width), static_cast<unsigned>(r->Height));
  return Ok;
}
GpStatus GdipCreateRegionRect(const GpRectF* r, GpRegion** region) {
  if (r == nullptr) return InvalidParameter;
  GpPath path;
  GdipAddPathRectangle(&path, r->X, r->Y, r->Width, r->Height);
  const GpStatus s = GdipCreateRegionPath(&path, region);
  // The pixel set holds whole pixels only. The rectangle is kept beside it so that
  // GdipGetRegionBounds can answer a width of 10.4 as 10.4 and not as a whole number.
  if (s == Ok && r->Width > 0 && r->Height > 0) (*region)->has_exact = true, (*region)->exact = *r;
  return s;
}
GpStatus GdipCreateRegionPath(GpPath* path, GpRegion** region) {
  if (path == nullptr) return InvalidParameter;
  const GpStatus s = make(region);
  if (s != Ok) return s;
  (*region)->infinite = false;
  gp::rasterize_path(*path, nullptr, &(*region)->pixels);
  return Ok;
}
GpStatus GdipCloneRegion(GpRegion* region, GpRegion** clone) {
  if (region == nullptr) return InvalidParameter;
  return make(clone, *region);
}
GpStatus GdipDeleteRegion(GpRegion* region) {
  delete region;
  return Ok;
}
// Combines into region and leaves other as it was. Infinite regions are settled through the flag
// where the answer is plain, and are turned into a very large box only for the modes that need
// real subtraction.
GpStatus GdipCombineRegionRegion(GpRegion* region, GpRegion* other, CombineMode mode) {
  if (region == nullptr || other == nullptr) return InvalidParameter;
  pixman_region32_t& a = region->pixels;
  // Working on a copy lets region and other be the same object, and lets infinite_rect below write
  // into it.
  GpRegion b(*other);
  // Exact bounds survive a union only when both sides have them, and then become the box around
  // both: {0, 0, 10.5, 5} and {8, 2, 10, 6} give {0, 0, 18, 8}. Replace takes them over from
  // other, and other modes drop them, as the result need not be a rectangle.
  const bool exact_union = mode == CombineModeUnion && region->has_exact && b.has_exact;
  if (exact_union) {
    const float l = std::min(region->exact.X, b.exact.X), t = std::min(region->exact.Y, b.exact.Y);
    const float r = std::max(region->exact.X + region->exact.Width, b.exact.X + b.exact.Width);
    const float bt = std::max(region->exact.Y + region->exact.Height, b.exact.Y + b.exact.Height);
    region->exact = {l, t, r - l, bt - t};
  } else if (mode == CombineModeReplace) {
    region->has_exact = b.has_exact, region->exact = b.exact;
  } else {
    region->has_exact = false;
  }
  switch (mode) {
    case CombineModeReplace:
      region->infinite = b.infinite;
      pixman_region32_copy(&a, &b.pixels);
      return Ok;
    case CombineModeIntersect:
      // Intersecting with everything changes nothing, so an infinite region simply becomes the
      // other one, and an infinite other leaves region alone.
      if (region->infinite) {
        region->infinite = b.infinite;
        pixman_region32_copy(&a, &b.pixels);
      } else if (!b.infinite) {
        pixman_region32_intersect(&a, &a, &b.pixels);
      }
      return Ok;
    case CombineModeUnion:
      // Once infinite is set, pixels may hold old boxes. That does no harm as long as the flag is
      // tested before the boxes are used, which new code has to keep up.
      if (b.infinite) region->infinite = true;
      if (!region->infinite) pixman_region32_union(&a, &a, &b.pixels);
      return Ok;
    case CombineModeXor:
    case CombineModeExclude:
    case CombineModeComplement:
      break;
    default:
      return InvalidParameter;
  }
  // Subtraction needs real boxes on both sides. The result counts as finite from here on, even
  // when it reaches the infinite bounds: everything without a 10 by 10 square still has those
  // bounds, but GdipIsInfiniteRegion answers FALSE.
  if (region->infinite) infinite_rect(&a);
  if (b.infinite) infinite_rect(&b.pixels);
  region->infinite = false;
  pixman_region32_t t;
  pixman_region32_init(&t);
  if (mode == CombineModeExclude) {
    pixman_region32_subtract(&a, &a, &b.pixels);
  } else if (mode == CombineModeComplement) {
    // The reverse of exclude: what other covers and region does not.
    pixman_region32_subtract(&t, &b.pixels, &a);
    pixman_region32_copy(&a, &t);
  } else {
    pixman_region32_t u;
    pixman_region32_init(&u);
    // Exclusive or is the union without the intersection. Spans 0 to 10 and 5 to 15 leave 0 to 5
    // and 10 to 15.
    pixman_region32_union(&u, &a, &b.pixels);
    pixman_region32_intersect(&t, &a, &b.pixels);
    pixman_region32_subtract(&a, &u, &t);
    pixman_region32_fini(&u);
  }
  pixman_region32_fini(&t);
  return Ok;
}
GpStatus GdipCombineRegionRectI(GpRegion* region, const GpRect* r, CombineMode mode) {
  GpRegion* other = nullptr;
  GpStatus s = GdipCreateRegionRectI(r, &other);
  if (s == Ok) s = GdipCombineRegionRegion(region, other, mode);
  // Runs on every path: other is null when the rectangle was refused, and deleting null does
  // nothing.
  delete other;
  return s;
}
GpStatus GdipGetRegionBoundsI(GpRegion* region, GpGraphics*, GpRect* bounds) {
  if (region == nullptr || bounds == nullptr) return InvalidParameter;
  if (region->infinite) {
    *bounds = {infinite_region_left, infinite_region_left, infinite_region_extent, infinite_region_extent};
    return Ok;
  }
  const pixman_box32_t* e = pixman_region32_extents(&region->pixels);
  *bounds = {e->x1, e->y1, e->x2 - e->x1, e->y2 - e->y1};
  return Ok;
}
GpStatus GdipGetRegionBounds(GpRegion* region, GpGraphics* graphics, GpRectF* bounds) {
  // The exact rectangle wins over the whole-pixel bounds. A null region falls through to
  // GdipGetRegionBoundsI, which refuses it.
  if (region != nullptr && bounds != nullptr && region->has_exact) {
    *bounds = region->exact;
    return Ok;
  }
  GpRect r{};
  const GpStatus s = GdipGetRegionBoundsI(region, graphics, &r);
  if (s == Ok && bounds != nullptr) *bounds = {static_cast<REAL>(r.X), static_cast<REAL>(r.Y), static_cast<REAL>(r.Width), static_cast<REAL>(r.Height)};
  return s;
}
// The right and bottom edges are outside: for a rectangle of 10 by 10 at the origin, (9, 5) is
// visible and (10, 5) is not.
GpStatus GdipIsVisibleRegionPointI(GpRegion* region, INT x, INT y, GpGraphics*, BOOL* result) {
  if (region == nullptr || result == nullptr) return InvalidParameter;
  *result = region->infinite || pixman_region32_contains_point(&region->pixels, x, y, nullptr) ? TRUE : FALSE;
  return Ok;
}
GpStatus GdipIsInfiniteRegion(GpRegion* region, GpGraphics*, BOOL* result) {
  if (region == nullptr || result == nullptr) return InvalidParameter;
  *result = region->infinite ? TRUE : FALSE;
  return Ok;
}
GpStatus GdipIsEmptyRegion(GpRegion* region, GpGraphics*, BOOL* result) {
  if (region == nullptr || result == nullptr) return InvalidParameter;
  *result = !region->infinite && !pixman_region32_not_empty(&region->pixels) ? TRUE : FALSE;
  return Ok;
}
GpStatus GdipGetRegionScansCount(GpRegion* region, UINT* count, const GpMatrix*) {
  if (region == nullptr || count == nullptr) return InvalidParameter;
  int n = 1;
  // Pixman keeps a region as bands of boxes, so a square with a square hole in its middle counts
  // 4: above, left, right and below. An infinite region counts as 1.
  if (!region->infinite) pixman_region32_rectangles(&region->pixels, &n);
  *count = static_cast<UINT>(n);
  return Ok;
}

GpStatus GdipGetRegionHRgn(GpRegion* region, GpGraphics* graphics, HRGN* out) {
  if (region == nullptr || out == nullptr) return InvalidParameter;
  *out = nullptr;
  // Ok with a null handle is how the caller learns that the region is infinite; running out of
  // memory also leaves null but returns OutOfMemory.
  if (region->infinite) return Ok;
  cairo_matrix_t identity;
  cairo_matrix_init_identity(&identity);
  GpRegion device;
  // The region is in world space and an HRGN in device pixels, so the graphics' world matrix is
  // applied; without a graphics the pixels stay where they are. The work goes into a separate
  // region, and the caller's is unchanged.
  platform::gdiplus::region_to_device(*region, graphics != nullptr ? graphics->state.world : identity, device);
  HRGN made = CreateRectRgn(0, 0, 0, 0);
  if (made == nullptr) return OutOfMemory;
  pixman_region32_copy(&made->pixels, &device.pixels);
  *out = made;
  return Ok;
}
