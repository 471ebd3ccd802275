// draw2d_gdiplus::dib: the bitmap, context and pixels made, mapped and unmapped together.
#include "draw2d_gdiplus/dib.h"

#include <algorithm>
#include <cstring>

#include "draw2d_gdiplus/graphics.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/imaging/icon.h"
#include "text/unicode/wstring.h"

namespace draw2d_gdiplus {

namespace {
// Keeps a bitmap, a drawing context and a pixel pointer over the same memory, and switches between
// two states. While mapped, the bitmap is locked and its pixels may be read and written directly;
// while unmapped, GDI+ may draw. get_graphics unmaps by itself, but code that touches pixels after
// drawing must call map first. All creation runs through make, which yields either a complete dib
// or an empty one.
GpBitmap* native_of(draw2d::bitmap* b) { return b == nullptr ? nullptr : static_cast<GpBitmap*>(b->get_os_data()); }
}  // namespace

dib::dib(quelm::application* app) : ::object(app) {}

dib::dib(const dib& source) : ::object(source), file::serializable(source), draw2d::dib(source) {
  // Mapping changes state, hence the cast; the source is left mapped afterwards.
  auto& original = const_cast<dib&>(source);
  if (original.m_cx > 0 && original.m_cy > 0 && create(original.m_cx, original.m_cy)) {
    map();
    original.map();
    // Goes row by row because the source may lie over a caller's buffer with another row length.
    for (int32 y = 0; y < m_cy; ++y) std::memcpy(pixel_row(y), original.pixel_row(y), static_cast<std::size_t>(m_cx) * 4);
  }
}

dib::~dib() { destroy(); }

draw2d::graphics* dib::get_graphics() {
  // Drawing into a locked bitmap fails, so the lock is given up before the context is handed out.
  // No reference is added, unlike in get_bitmap.
  unmap();
  return m_graphics;
}

draw2d::bitmap* dib::get_bitmap() {
  // The caller receives a reference of its own and must release it, as stretch does.
  if (m_bitmap.is_set()) m_bitmap->add_ref();
  return m_bitmap;
}

draw2d::bitmap* dib::detach_bitmap() { return m_bitmap.detach(); }

void dib::reset() {
  m_data = nullptr;
  create(0, 0);
}

// The pixels are the bitmap's own memory: drawing is finished before the caller reads them.
void dib::map(bool) {
  // A second lock on the same bitmap would fail, so repeated calls do nothing.
  if (m_mapped) return;
  m_mapped = true;
  GpBitmap* native = native_of(m_bitmap);
  BitmapData data{};
  // The lock's own data is dropped because m_data already points at this memory, and the matching
  // pixel format needs no conversion.
  if (native != nullptr) GdipBitmapLockBits(native, nullptr, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppPARGB, &data);
}

void dib::unmap() {
  if (!m_mapped) return;
  GpBitmap* native = native_of(m_bitmap);
  // map kept no lock data, so a fresh structure marked for writing is passed.
  BitmapData data{};
  data.Reserved = ImageLockModeWrite;
  if (native != nullptr) GdipBitmapUnlockBits(native, &data);
  if (m_graphics.is_set()) {
    m_origin = m_graphics->get_viewport_org();
    // Something else may have been selected into the context meanwhile; later drawing has to land
    // in this dib again.
    if (m_graphics->m_bitmap.get() != m_bitmap.get()) m_graphics->select_bitmap(m_bitmap);
  }
  m_mapped = false;
}

void dib::release_map() {
  // What was written must still reach later drawing.
  GpBitmap* native = native_of(m_bitmap);
  BitmapData data{};
  data.Reserved = ImageLockModeWrite;
  // Does the same unlocking as unmap but leaves the context, its origin and its selected bitmap
  // alone.
  if (m_mapped && native != nullptr) GdipBitmapUnlockBits(native, &data);
  m_mapped = false;
}

void dib::stretch(draw2d::dib* source) {
  // Widened before multiplying: 65536 by 65536 would wrap to 0 in 32 bits and pass for empty.
  if (source == nullptr || static_cast<int64>(m_cx) * m_cy < 1 || static_cast<int64>(source->m_cx) * source->m_cy < 1) return;
  unmap();
  // The source is unlocked as well, since GDI+ has to read from it.
  source->unmap();
  auto* g = m_graphics.cast<draw2d_gdiplus::graphics>();
  if (g == nullptr || g->m_gdiplus == nullptr) return;
  // Source pixels replace what is there, alpha included, rather than being blended over it.
  g->set_alpha_mode(draw2d::graphics::alpha_mode_set);
  g->set_stretch_blt_mode(4);
  draw2d::bitmap* image = source->get_bitmap();
  if (image != nullptr) {
    g->m_last_status = GdipDrawImageRectRectI(g->m_gdiplus, reinterpret_cast<GpImage*>(native_of(image)), 0, 0, m_cx, m_cy, 0, 0,
                                              source->m_cx, source->m_cy, UnitPixel, nullptr, nullptr, nullptr);
    image->release();
  }
}

bool dib::create_icon_alpha_map(visual::icon* icon, int32 cx, int32 cy) {
  create(cx, cy);
  if (cx < 1 || cy < 1) return false;
  // The icon drawn over white and over clear black: where it covers, the two agree; where it lets
  // the ground through they differ by the ground's share. The mask marks what it leaves clear.
  smart_pointer<draw2d::dib> white, black, mask;
  white.alloc(this);
  black.alloc(this);
  mask.alloc(this);
  if (white.is_null() || black.is_null() || mask.is_null() || !white->create(cx, cy) || !black->create(cx, cy) ||
      !mask->create(cx, cy))
    return false;
  white->fill_rgb(255, 255, 255);
  black->fill_argb(0, 0, 0, 0);
  mask->fill(0);
  for (draw2d::dib* ground : {white.get(), black.get()}) {
    draw2d::graphics* g = ground->get_graphics();
    // Blending lets each ground show through the icon, which is what the comparison below
    // measures.
    g->set_alpha_mode(draw2d::graphics::alpha_mode_blend);
    g->draw_icon(0, 0, icon, cx, cy, 0, nullptr, DI_NORMAL);
  }
  mask->get_graphics()->draw_icon(0, 0, icon, cx, cy, 0, nullptr, DI_MASK);
  // All four are mapped only now, after the last drawing, so that the loop reads finished pixels.
  map();
  white->map();
  black->map();
  mask->map();
  for (int32 y = 0; y < cy; ++y) {
    const auto* w = reinterpret_cast<const unsigned char*>(white->pixel_row(y));
    const auto* b = reinterpret_cast<const unsigned char*>(black->pixel_row(y));
    const auto* m = reinterpret_cast<const unsigned char*>(mask->pixel_row(y));
    auto* out = reinterpret_cast<unsigned char*>(pixel_row(y));
    for (int32 x = 0; x < cx; ++x, w += 4, b += 4, m += 4, out += 4) {
      unsigned char value = 0;
      if (m[0] != 255) {
        unsigned char t = 0;
        // With premultiplied colour 60 and alpha 128, white gives 60 + 127 = 187 and black gives
        // 60. The difference of 127 is the ground's share, leaving an opacity of 128. The channel
        // with the largest difference decides.
        for (int k = 0; k < 3; ++k) t = std::max(t, static_cast<unsigned char>(w[k] - b[k]));
        value = static_cast<unsigned char>(255 - t);
      }
      // An opaque grey picture of the icon's opacity.
      out[0] = out[1] = out[2] = value;
      out[3] = 255;
    }
  }
  return true;
}

bool dib::create_from_graphics(draw2d::graphics* graphics) {
  if (graphics == nullptr) return false;
  smart_pointer<draw2d::bitmap> current = graphics->get_current_bitmap();
  if (current.is_null() || !create(current->get_size())) return false;
  // The size already matches, so the create call inside returns at once and only the pixels are
  // copied.
  from_graphics_bitmap(graphics);
  return true;
}

bool dib::make(int32 cx, int32 cy, uint32* over, int32 over_scan) {
  destroy();
  std::memset(&m_bitmap_info, 0, sizeof m_bitmap_info);
  // The height is negative to describe rows running from the top.
  m_bitmap_info.bmiHeader = BITMAPINFOHEADER{40, cx, -cy, 1, 32, BI_RGB, static_cast<DWORD>(cx) * static_cast<DWORD>(cy) * 4, 0, 0, 0, 0};
  m_bitmap.alloc(this);
  m_graphics.alloc(this);
  if (m_bitmap.is_null() || m_graphics.is_null()) {
    destroy();
    return false;
  }
  void* pixels = nullptr;
  int32 pitch = 0;
  const bool made = over == nullptr
                        ? m_bitmap->create_dib_section(nullptr, &m_bitmap_info, DIB_RGB_COLORS, &pixels, &pitch, nullptr, 0)
                        : m_bitmap->create_over_bits(nullptr, &m_bitmap_info, DIB_RGB_COLORS, over, over_scan, nullptr, 0);
  // Any failure from here back ends in destroy, so no half-built dib is left behind.
  if (!made || m_bitmap->get_os_data() == nullptr) {
    destroy();
    return false;
  }
  m_graphics->select_bitmap(m_bitmap);
  // Links the context back to its dib; destroy has to clear this again.
  m_graphics->m_target_dib = this;
  // Pixels given by the caller are not owned and must outlive the dib.
  m_data = over != nullptr ? over : static_cast<uint32*>(pixels);
  m_cx = cx;
  m_cy = cy;
  // Rows may be longer than the picture: at width 5 the stride is 32 bytes, not 20. The value
  // counts bytes, not pixels.
  m_scan = over != nullptr ? over_scan : m_bitmap->m_stride;
  m_mapped = false;
  return true;
}

bool dib::create(int32 cx, int32 cy) {
  if (cx <= 0 || cy <= 0) return false;
  // An equal size keeps the present bitmap with its contents, so only a newly made one is sure to
  // start clear. This also holds for a dib over a caller's buffer, which stays over that buffer.
  if (m_bitmap.is_set() && m_bitmap->get_os_data() != nullptr && cx == m_cx && cy == m_cy) return true;
  return make(cx, cy, nullptr, 0);
}

bool dib::create_over(uint32* pixels, int32 scan, int32 cx, int32 cy) {
  if (cx <= 0 || cy <= 0 || pixels == nullptr || scan <= 0) return false;
  // Size alone is not enough here: another buffer or row length needs a new bitmap over it.
  if (m_bitmap.is_set() && m_bitmap->get_os_data() != nullptr && cx == m_cx && cy == m_cy && pixels == m_data && scan == m_scan)
    return true;
  return make(cx, cy, pixels, scan);
}

bool dib::destroy() {
  // Someone else may still hold the context, so its pointer to this dib is cleared before the
  // reference is dropped.
  if (m_graphics.is_set()) m_graphics->m_target_dib = nullptr;
  m_graphics.release();
  m_bitmap.release();
  m_cx = m_cy = m_scan = 0;
  m_data = nullptr;
  m_mapped = false;
  return true;
}

bool dib::to(draw2d::graphics* graphics, int32 x, int32 y, int32 cx, int32 cy, int32 x_src, int32 y_src) {
  if (graphics == nullptr) return false;
  // get_graphics unmaps first, so pixels written directly are included in the copy.
  return graphics->bit_blt(x, y, cx, cy, get_graphics(), x_src, y_src, SRCCOPY);
}

bool dib::from(int32 x, int32 y, draw2d::dib* source, int32 x_src, int32 y_src, int32 cx, int32 cy) {
  if (source == nullptr) return false;
  // Between two dibs the rows are copied in memory, without a drawing context.
  return copy_rows_from(x, y, source, x_src, y_src, cx, cy);
}

bool dib::from(int32 x, int32 y, draw2d::graphics* graphics, int32 x_src, int32 y_src, int32 cx, int32 cy) {
  if (m_graphics.is_null() || graphics == nullptr) return false;
  return get_graphics()->bit_blt(x, y, cx, cy, graphics, x_src, y_src, SRCCOPY);
}

// The selected bitmap's pixels come straight from its GDI+ image.
bool dib::from_graphics_bitmap(draw2d::graphics* graphics) {
  if (graphics == nullptr) return false;
  smart_pointer<draw2d::bitmap> current = graphics->get_current_bitmap();
  GpBitmap* native = native_of(current);
  if (native == nullptr) return false;
  const size s = current->get_size();
  // Done before the lock, so a failure here leaves nothing to unlock.
  if (!create(s)) return false;
  BitmapData data{};
  if (GdipBitmapLockBits(native, nullptr, ImageLockModeRead, PixelFormat32bppPARGB, &data) != Ok) return false;
  // This dib stays mapped on return, so the caller can read the pixels straight away.
  map();
  for (int32 y = 0; y < m_cy; ++y)
    std::memcpy(pixel_row(y), static_cast<const unsigned char*>(data.Scan0) + static_cast<std::ptrdiff_t>(data.Stride) * y,
                static_cast<std::size_t>(m_cx) * 4);
  GdipBitmapUnlockBits(native, &data);
  return true;
}

bool dib::load_thumbnail(const char* path) {
  if (path == nullptr) return false;
  // GDI+ takes file names as wide characters.
  const wstring wide(path);
  GpImage* image = nullptr;
  if (GdipLoadImageFromFile(wide.c_str(), &image) != Ok || image == nullptr) return false;
  GpImage* thumbnail = nullptr;
  bool drawn = false;
  auto* g = m_graphics.cast<draw2d_gdiplus::graphics>();
  // The thumbnail takes its size from this dib, which must therefore have been created beforehand;
  // without a context nothing is drawn and the result is false.
  if (g != nullptr && g->m_gdiplus != nullptr &&
      GdipGetImageThumbnail(image, static_cast<UINT>(m_cx), static_cast<UINT>(m_cy), &thumbnail, nullptr, nullptr) == Ok) {
    unmap();
    UINT w = 0, h = 0;
    GdipGetImageWidth(thumbnail, &w);
    GdipGetImageHeight(thumbnail, &h);
    drawn = GdipDrawImageRectI(g->m_gdiplus, thumbnail, 0, 0, static_cast<INT>(w), static_cast<INT>(h)) == Ok;
    GdipDisposeImage(thumbnail);
  }
  // Reached whether or not the drawing worked, so the loaded image is freed either way.
  GdipDisposeImage(image);
  return drawn;
}

}  // namespace draw2d_gdiplus
