// draw2d_gdiplus::bitmap: a GDI+ bitmap, over memory of its own (DIB sections) or the caller's.
#pragma once

#include <vector>

#include "draw2d/bitmap.h"

// Declared here so that includers need no GDI+ headers. The class below pairs such a bitmap with
// optional pixel storage: the create functions build it, attach and detach move ownership in and
// out, and get_os_data lends the pointer without giving it up.
struct GpBitmap;

namespace draw2d_gdiplus {

class bitmap : virtual public draw2d::bitmap {
public:
  explicit bitmap(quelm::application* app);
  // A copy has its own pixels and its own GDI+ bitmap over them.
  bitmap(const bitmap& source);
  ~bitmap() override;

  bool create_bitmap(draw2d::graphics* graphics, int32 cx, int32 cy, uint32 planes, uint32 bits, const void* data) override;
  bool create_indirect(void*, void*) override { return false; }
  bool create_compatible_bitmap(draw2d::graphics* graphics, int32 cx, int32 cy) override;
  bool create_discardable_bitmap(draw2d::graphics* graphics, int32 cx, int32 cy) override;
  bool create_dib_section(draw2d::graphics* graphics, const BITMAPINFO* info, uint32 usage, void** pixels, int32* row_pitch,
                          HANDLE section, uint32 offset) override;
  bool create_over_bits(draw2d::graphics* graphics, const BITMAPINFO* info, uint32 usage, void* pixels, int32 row_pitch,
                        HANDLE section, uint32 offset) override;
  bool create_dib_bitmap(void*, void*, void*, void*, void*, void*) override { return false; }
  bool attach(void* platform_bitmap) override;
  void* detach() override;
  size get_size() const override;
  // Copies no bits and reports 0 bytes; pixels are reached through the memory under the bitmap
  // instead.
  uint32 read_bits(void*, uint32) override { return 0; }
  uint32 write_bits(const void*, uint32) override { return 0; }
  HBITMAP create_hbitmap() override;
  void* get_os_data() override { return m_gdiplus_bitmap; }
  void verify() override {}
  dump_context& dump(dump_context& context) const override { return ::object::dump(context); }

  GpBitmap* m_gdiplus_bitmap = nullptr;
  // Backs m_gdiplus_bitmap when the bitmap owns its memory, and must not be resized while that
  // bitmap exists, since GDI+ keeps the raw address.
  std::vector<unsigned char> m_pixels;
  // Status of the latest recorded GDI+ call; 0 is Ok.
  int32 m_last_status = 0;

private:
  void delete_native();
  bool make_owned(int32 cx, int32 cy);
};

}  // namespace draw2d_gdiplus
