// draw2d::bitmap: a device bitmap a drawing context can select, with its cached GDI handle.
#pragma once

#include "draw2d/object.h"
#include "platform/gdi/gdi.h"
#include "values/point.h"

namespace draw2d {

// A forward declaration is enough, as the class below uses graphics only through pointers.
class graphics;

// Back ends derive from this and supply the creation and size operations. The base is virtual, so
// the most derived class constructs draw2d::object itself, also in its copy constructor.
class bitmap : virtual public draw2d::object {
public:
  bitmap();
  bitmap(const bitmap& source);
  bitmap& operator=(const bitmap& source);
  ~bitmap() override;

  virtual bool create_bitmap(draw2d::graphics* graphics, int32 cx, int32 cy, uint32 planes = 1, uint32 bits = 32,
                             const void* data = nullptr);
  virtual bool create_indirect(void* first, void* second);
  virtual bool create_compatible_bitmap(draw2d::graphics* graphics, int32 cx, int32 cy);
  virtual bool create_discardable_bitmap(draw2d::graphics* graphics, int32 cx, int32 cy);
  virtual bool create_dib_section(draw2d::graphics* graphics, const BITMAPINFO* info, uint32 usage, void** pixels,
                                  int32* row_pitch, HANDLE section, uint32 offset);
  virtual bool create_over_bits(draw2d::graphics* graphics, const BITMAPINFO* info, uint32 usage, void* pixels,
                                int32 row_pitch, HANDLE section, uint32 offset);
  virtual bool create_dib_bitmap(void* a, void* b, void* c, void* d, void* e, void* f);
  virtual bool attach(void* platform_bitmap);
  virtual void* detach();
  virtual size set_dimension(int32 a, int32 b, int32 c);
  virtual size set_dimension(size* out, int32 a, int32 b);
  // The form to override. An override hides the two below by name in the derived class, unless
  // that class brings them in with a using declaration.
  virtual size get_size() const;
  virtual size get_size(size* out) const;
  virtual size get_size(size& out) const;
  virtual uint32 read_bits(void* a, uint32 b);
  virtual uint32 write_bits(const void* a, uint32 b);
  virtual HBITMAP get_hbitmap();
  virtual void release_hbitmap(HBITMAP handle);
  // Makes a new handle at each call and does not cache it; a direct caller must delete the result.
  virtual HBITMAP create_hbitmap();
  virtual bool delete_hbitmap(HBITMAP handle);

  int32 m_stride = 0;
  // Owned by this bitmap and deleted in its destructor. Null means not made yet, released, or that
  // the last attempt failed.
  HBITMAP m_hbitmap = nullptr;
};

}  // namespace draw2d
