// image_list: same-sized images side by side in one dib (the strip), slot i at x = i × width,
// added from files, icon files, other lists or any dib, and drawn back onto a graphics.
#pragma once

#include "containers/smart_pointer.h"
#include "filesystem/path.h"
#include "draw2d/dib.h"
#include "object_model/object.h"
#include "platform/gdi/gdi.h"
#include "text/string.h"

class var;
class imaging;

namespace draw2d {
class graphics;
}

namespace visual {
class icon;
}

class image_list : virtual public ::object {
public:
  // Where an image lies in the strip.
  struct info {
    RECT rect{};
    draw2d::dib* dib = nullptr;
  };

  explicit image_list(quelm::application* app = nullptr);
  image_list(const image_list& other);
  image_list& operator=(const image_list& other);
  ~image_list() override;

  // Empties the list for images of cx × cy: false, nothing changed, when cy < 1.
  bool create(int32 cx, int32 cy);
  // The same, also refusing cx < 1.
  bool create_nonempty(int32 cx, int32 cy);

  bool get_item_rect(int32 index, info* out);
  int32 get_capacity() const;
  void remove_all() { m_count = 0; }
  // Widens the strip by the grow step, keeping its pixels.
  bool grow();
  // A new width × height dib holding the slot; null when it cannot be made.
  bool get_item_dib(smart_pointer<draw2d::dib>& out, int32 index);

  // Each add places the image at index count and returns that index.
  // Any format through the image cache; -1, nothing changed, when it cannot be loaded.
  int32 add_dib(const var& image);
  int32 add_file(const string& resource);
  int32 add_file_in(const string& resource, quelm::application* app);
  int32 add_from_list(image_list* other, int32 index);
  int32 add_from_dib_at(draw2d::dib* source, int32 x);
  int32 add_icon_file(const string& resource);
  // The icon file's image of side min(width, height), or when it holds none of that size its
  // first image, drawn scaled; -1 when the file holds no icon image.
  int32 add_icon_path(const string& file_name);
  // The icon's image of the list's size drawn into a cleared slot.
  int32 add_icon(visual::icon* icon);
  // The native icon drawn the same way; the caller keeps the handle.
  int32 add_hicon(HICON icon);

  bool draw_item(draw2d::graphics* target, int32 index, int32 x, int32 y);
  // Width and offset x limited to the image width, height and offset y to its height.
  bool draw_item_part(draw2d::graphics* target, int32 index, int32 x, int32 y, int32 cx, int32 cy, int32 x_offset,
                      int32 y_offset);
  bool draw_item_with_opacity(draw2d::graphics* target, int32 index, int32 x, int32 y, uint8_t opacity);

  // The imaging service loads go through, held while the list holds it (so a department that
  // gives its service back leaves the list's loads working); the image holder's own when none
  // is set.
  void set_imaging(::imaging* service);

  int32 m_cx = 0;
  int32 m_cy = 0;
  int32 m_count = 0;
  int32 m_grow = 1;
  smart_pointer<draw2d::dib> m_strip;
  smart_pointer<draw2d::dib> m_work1;
  smart_pointer<draw2d::dib> m_work2;
  smart_pointer<draw2d::dib> m_work3;

private:
  smart_pointer<::imaging> m_imaging;
  void allocate();
  // The next slot, the strip grown first when full; cleared when asked.
  int32 open_slot(bool clear);
  ::file::path locate(const string& resource, quelm::application* app) const;
};
