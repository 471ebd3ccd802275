// draw2d::bitmap: what the abstract bitmap answers, and its GDI handle cache.
#include "draw2d/bitmap.h"

#include <cstring>

#include "containers/smart_pointer.h"
#include "draw2d/dib.h"
#include "draw2d/graphics.h"
#include "object_model/exception/exception.h"

namespace draw2d {

bitmap::bitmap() = default;
// The handle is not copied: the new bitmap starts with none and makes its own on demand. Sharing
// it would have both destructors delete the same GDI object.
bitmap::bitmap(const bitmap& source) : ::object(source), draw2d::object(source), m_stride(source.m_stride) {}
bitmap& bitmap::operator=(const bitmap& source) {
  // Only the stride and the updated flag are taken over; the target keeps its own GDI handle, and
  // no pixels are copied here.
  if (this != &source) m_stride = source.m_stride, m_updated = source.m_updated;
  return *this;
}

bitmap::~bitmap() {
  if (m_hbitmap != nullptr) {
    // Virtual calls do not reach the back end any more: the handle goes through GDI itself.
    DeleteObject(m_hbitmap);
    m_hbitmap = nullptr;
  }
}

// A back end overrides the operations it supports; a call that gets as far as this class throws
// not_implemented.
bool bitmap::create_bitmap(draw2d::graphics*, int32, int32, uint32, uint32, const void*) { throw not_implemented(get_app()); }
bool bitmap::create_indirect(void*, void*) { throw not_implemented(get_app()); }
bool bitmap::create_compatible_bitmap(draw2d::graphics*, int32, int32) { throw not_implemented(get_app()); }
bool bitmap::create_discardable_bitmap(draw2d::graphics*, int32, int32) { throw not_implemented(get_app()); }
bool bitmap::create_dib_section(draw2d::graphics*, const BITMAPINFO*, uint32, void**, int32*, HANDLE, uint32) {
  throw not_implemented(get_app());
}
// Answers false where its neighbours throw, so a caller can test for support without catching an
// exception.
bool bitmap::create_over_bits(draw2d::graphics*, const BITMAPINFO*, uint32, void*, int32, HANDLE, uint32) { return false; }
bool bitmap::create_dib_bitmap(void*, void*, void*, void*, void*, void*) { throw not_implemented(get_app()); }
bool bitmap::attach(void*) { throw not_implemented(get_app()); }
void* bitmap::detach() { throw not_implemented(get_app()); }
size bitmap::set_dimension(int32, int32, int32) { throw not_implemented(get_app()); }
size bitmap::set_dimension(size* out, int32 a, int32 b) { return set_dimension(static_cast<int32>(reinterpret_cast<intptr_t>(out)), a, b); }
size bitmap::get_size() const { throw not_implemented(get_app()); }
// Both forms with an output go through the virtual get_size(), so a back end that overrides that
// one serves all three. A null out is allowed here.
size bitmap::get_size(size* out) const {
  const size s = get_size();
  if (out != nullptr) *out = s;
  return s;
}
size bitmap::get_size(size& out) const { return out = get_size(); }
uint32 bitmap::read_bits(void*, uint32) { throw not_implemented(get_app()); }
uint32 bitmap::write_bits(const void*, uint32) { throw not_implemented(get_app()); }

// The handle is made on first use and stays owned by the bitmap, so callers must not delete it. It
// holds a copy of the pixels: later drawing does not show in it until it is released and made
// again.
HBITMAP bitmap::get_hbitmap() {
  // A failed creation caches nothing, so the next call tries again.
  if (m_hbitmap == nullptr) m_hbitmap = create_hbitmap();
  return m_hbitmap;
}

// Does nothing for a null handle or when none is cached. Afterwards the next get_hbitmap builds a
// new one from the current pixels.
void bitmap::release_hbitmap(HBITMAP handle) {
  if (handle == nullptr || m_hbitmap == nullptr) return;
  delete_hbitmap(handle);
  m_hbitmap = nullptr;
}

// Copies the bitmap in two steps: it is drawn through a memory context into a dib, whose rows then
// go into a new GDI section. Null means there was no native bitmap or that a step failed.
HBITMAP bitmap::create_hbitmap() {
  if (get_os_data() == nullptr) return nullptr;
  smart_pointer<draw2d::dib> pixels;
  pixels.alloc(this);
  if (pixels.is_null() || !pixels->create(get_size())) return nullptr;
  smart_pointer<draw2d::graphics> memory;
  memory.alloc(this);
  if (memory.is_null()) return nullptr;
  // The context must exist before the bitmap can be selected into it as the source of the blit.
  memory->create_compatible_dc(nullptr);
  memory->select_bitmap(this);
  pixels->get_graphics()->bit_blt(0, 0, pixels->m_cx, pixels->m_cy, memory, 0, 0, SRCCOPY);
  // Mapping follows the blit and precedes the reads of m_data and m_scan below.
  pixels->map();
  BITMAPINFO info{};
  // 40 is the size of the header. The negative height makes the section top-down, so its row 0 is
  // the top row, and 32 bits per pixel leave no padding between rows.
  info.bmiHeader = BITMAPINFOHEADER{40, pixels->m_cx, -pixels->m_cy, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  // The memory at bits belongs to the section and goes away when the handle is deleted.
  HBITMAP made = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (made == nullptr) return nullptr;
  // Rows are copied one by one because the source pitch may exceed the packed width. With m_cx 3
  // and m_scan 16, row 2 goes from byte 32 to byte 24, 12 bytes long.
  for (int32 y = 0; y < pixels->m_cy; ++y)
    std::memcpy(static_cast<unsigned char*>(bits) + static_cast<std::size_t>(y) * static_cast<std::size_t>(pixels->m_cx) * 4,
                reinterpret_cast<unsigned char*>(pixels->m_data) + static_cast<std::size_t>(y) * static_cast<std::size_t>(pixels->m_scan),
                static_cast<std::size_t>(pixels->m_cx) * 4);
  return made;
}

bool bitmap::delete_hbitmap(HBITMAP handle) { return DeleteObject(handle) != FALSE; }

}  // namespace draw2d
