// draw2d_gdiplus::bitmap: 32-bit premultiplied GDI+ bitmaps with 16-byte-rounded rows.
#include "draw2d_gdiplus/bitmap.h"

#include <cstdlib>
#include <cstring>

#include "object_model/exception/exception.h"
#include "platform/gdiplus/gdiplus.h"

namespace draw2d_gdiplus {

// Keeps a GDI+ bitmap over one of three kinds of memory: the object's own m_pixels, a caller's
// buffer, or whatever an attached bitmap brings. GDI+ does not copy the memory it is given, so
// that memory must stay in place as long as the bitmap lives. Every creating path therefore starts
// with delete_native, before m_pixels is changed. Failures leave m_gdiplus_bitmap null, which
// get_size reports as 0 by 0.
bitmap::bitmap(quelm::application* app) : ::object(app) {}

bitmap::bitmap(const bitmap& source) : ::object(source), draw2d::object(source), draw2d::bitmap(source) {
  m_updated = false;
  if (source.m_gdiplus_bitmap == nullptr) return;
  const size s = source.get_size();
  // If the memory or the GDI+ bitmap cannot be had, the copy simply stays without an image.
  if (!make_owned(s.cx, s.cy)) return;
  // The pixels come over whole, rows and all.
  BitmapData from{}, to{};
  if (GdipBitmapLockBits(source.m_gdiplus_bitmap, nullptr, ImageLockModeRead, PixelFormat32bppPARGB, &from) == Ok &&
      GdipBitmapLockBits(m_gdiplus_bitmap, nullptr, ImageLockModeWrite, PixelFormat32bppPARGB, &to) == Ok) {
    // Rows are copied singly because the two strides can differ, for instance when the source lies
    // over a caller's buffer.
    for (int32 y = 0; y < s.cy; ++y)
      std::memcpy(static_cast<unsigned char*>(to.Scan0) + static_cast<std::ptrdiff_t>(to.Stride) * y,
                  static_cast<const unsigned char*>(from.Scan0) + static_cast<std::ptrdiff_t>(from.Stride) * y,
                  static_cast<std::size_t>(s.cx) * 4);
    GdipBitmapUnlockBits(m_gdiplus_bitmap, &to);
    GdipBitmapUnlockBits(source.m_gdiplus_bitmap, &from);
  }
}

bitmap::~bitmap() { delete_native(); }

void bitmap::delete_native() {
  // Only the GDI+ object is disposed here; m_pixels stays until it is reassigned, cleared or
  // destroyed.
  if (m_gdiplus_bitmap != nullptr) GdipDisposeImage(reinterpret_cast<GpImage*>(m_gdiplus_bitmap));
  m_gdiplus_bitmap = nullptr;
}

bool bitmap::make_owned(int32 cx, int32 cy) {
  delete_native();
  if (cx <= 0 || cy <= 0) return false;
  // Rounds the row up to 16 bytes: 5 pixels take 20 bytes and get 32, while 4 pixels fit 16
  // exactly.
  m_stride = (cx * 4 + 15) & ~15;
  try {
    // Zero bytes are fully transparent black in premultiplied format, so a new bitmap starts
    // clear.
    m_pixels.assign(static_cast<std::size_t>(m_stride) * static_cast<std::size_t>(cy), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  m_last_status = GdipCreateBitmapFromScan0(cx, cy, m_stride, PixelFormat32bppPARGB, m_pixels.data(), &m_gdiplus_bitmap);
  if (m_last_status != Ok) m_gdiplus_bitmap = nullptr;
  return m_gdiplus_bitmap != nullptr;
}

// A device bitmap is the dib's own pixel format: answers true only when the image exists.
bool bitmap::create_bitmap(draw2d::graphics*, int32 cx, int32 cy, uint32, uint32, const void* data) {
  if (!make_owned(cx, cy)) return false;
  // The caller's rows are read as packed 32-bit pixels, cx * 4 bytes apart, whatever planes and
  // bits say. Rows here are m_stride apart, so one single copy would shift every row after the
  // first at widths that need padding.
  if (data != nullptr)
    for (int32 y = 0; y < cy; ++y)
      std::memcpy(m_pixels.data() + static_cast<std::size_t>(m_stride) * static_cast<std::size_t>(y),
                  static_cast<const unsigned char*>(data) + static_cast<std::size_t>(cx) * 4 * static_cast<std::size_t>(y),
                  static_cast<std::size_t>(cx) * 4);
  return true;
}
bool bitmap::create_compatible_bitmap(draw2d::graphics* g, int32 cx, int32 cy) { return create_bitmap(g, cx, cy, 1, 32, nullptr); }
bool bitmap::create_discardable_bitmap(draw2d::graphics* g, int32 cx, int32 cy) { return create_bitmap(g, cx, cy, 1, 32, nullptr); }

bool bitmap::create_dib_section(draw2d::graphics*, const BITMAPINFO* info, uint32, void** pixels, int32* row_pitch, HANDLE,
                                uint32) {
  // Set before any check, so the caller finds null after every failure.
  if (pixels != nullptr) *pixels = nullptr;
  if (info == nullptr) return false;
  const int32 cx = info->bmiHeader.biWidth < 0 ? -info->bmiHeader.biWidth : info->bmiHeader.biWidth;
  // A negative height marks a top-down bitmap. Only its size is used, as rows run from the top
  // here for either sign.
  const int32 cy = info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
  if (!make_owned(cx, cy)) return false;
  if (pixels != nullptr) *pixels = m_pixels.data();
  if (row_pitch != nullptr) *row_pitch = cx * 4;
  return true;
}

bool bitmap::create_over_bits(draw2d::graphics*, const BITMAPINFO* info, uint32, void* pixels, int32 row_pitch, HANDLE, uint32) {
  delete_native();
  // The pixels now belong to the caller, who must keep them alive until this bitmap is replaced or
  // destroyed.
  m_pixels.clear();
  m_stride = row_pitch;
  if (pixels == nullptr || info == nullptr) return false;
  const int32 cx = info->bmiHeader.biWidth < 0 ? -info->bmiHeader.biWidth : info->bmiHeader.biWidth;
  const int32 cy = info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
  m_last_status = GdipCreateBitmapFromScan0(cx, cy, row_pitch, PixelFormat32bppPARGB, static_cast<BYTE*>(pixels), &m_gdiplus_bitmap);
  if (m_last_status != Ok) m_gdiplus_bitmap = nullptr;
  return m_gdiplus_bitmap != nullptr;
}

bool bitmap::attach(void* platform_bitmap) {
  delete_native();
  // Ownership passes to this object, which disposes the bitmap later unless detach hands it out
  // first.
  m_gdiplus_bitmap = static_cast<GpBitmap*>(platform_bitmap);
  return true;
}

// The caller takes the GDI+ bitmap: answering null would leave it with nobody to free it.
void* bitmap::detach() {
  GpBitmap* held = m_gdiplus_bitmap;
  m_gdiplus_bitmap = nullptr;
  return held;
}

size bitmap::get_size() const {
  if (m_gdiplus_bitmap == nullptr) return size(0, 0);
  // Asked from GDI+ each time, so the answer also holds for attached bitmaps.
  UINT w = 0, h = 0;
  GdipGetImageWidth(reinterpret_cast<GpImage*>(m_gdiplus_bitmap), &w);
  GdipGetImageHeight(reinterpret_cast<GpImage*>(m_gdiplus_bitmap), &h);
  return size(static_cast<int32>(w), static_cast<int32>(h));
}

HBITMAP bitmap::create_hbitmap() {
  if (m_gdiplus_bitmap == nullptr) return nullptr;
  HBITMAP made = nullptr;
  // Makes a separate GDI bitmap, which the caller has to delete; the last argument is the
  // background colour, here transparent black.
  m_last_status = GdipCreateHBITMAPFromBitmap(m_gdiplus_bitmap, &made, 0);
  return m_last_status == Ok ? made : nullptr;
}

}  // namespace draw2d_gdiplus
