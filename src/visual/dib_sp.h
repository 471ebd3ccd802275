// visual::dib_sp: the visual layer's image holder. A smart pointer to a dib that fills it from a
// file, a memory file or a path, choosing the decoder by type (SVG, GIF, anything else through
// FreeImage), writes it back as PNG, BMP, GIF or JPEG, and for an animation holds the frames.
#pragma once

#include <cstdint>
#include <vector>

#include "containers/smart_pointer.h"
#include "draw2d/dib.h"
#include "values/var.h"

class imaging;

namespace file {
class file;
}

namespace visual {

// One frame of an animation: its place on the logical screen and its picture.
class dib_sp_frame : virtual public ::object {
public:
  explicit dib_sp_frame(quelm::application* app = nullptr) : object(app) {}
  virtual bool draw(draw2d::graphics* graphics);

  RECT rect{};
  smart_pointer<draw2d::dib> image;
  uint32 delay_ms = 0;
  int32 disposal = 0;  // 0 unspecified, 1 keep, 2 restore to background, 3 restore to previous
  uint32 transparent_colour = 0xFFFFFFFFu;
  bool has_transparency = false;
  bool has_local_palette = false;
};

// The frames in file order with what the player needs.
class dib_sp_array : virtual public ::object {
public:
  explicit dib_sp_array(quelm::application* app = nullptr) : object(app) {}

  std::vector<smart_pointer<dib_sp_frame>> frames;
  uint32 start_ms = 0;
  uint32 duration_ms = 0;
  uint32 loop_limit = 0;
  uint32 loops_done = 0;
  int32 transparent_index = -1;
  uint8_t edge_known = 0;
  uint32 edge_colour = 0xFF7F7F7Fu;
  uint32 background_colour = 0;
  uint8_t background_index = 0;
  int32 screen_cx = 0, screen_cy = 0;
  int32 display_cx = 0, display_cy = 0;
  int32 current_frame = -1;
  bool started = false;
  smart_pointer<draw2d::dib> composition;
  std::vector<uint32> palette;

  int32 get_count() const { return static_cast<int32>(frames.size()); }
  dib_sp_frame* operator[](int32 i) const { return frames.at(static_cast<std::size_t>(i)).get(); }
};

struct image_save_options {
  int32 type = 0;  // 0 PNG, 1 BMP, 2 GIF, 3 JPEG
  int32 quality = 100;
};

class dib_sp : public smart_pointer<draw2d::dib> {
public:
  using array = dib_sp_array;
  using pointer = dib_sp_frame;

  dib_sp();
  // The dib is made through the owner's application factory.
  explicit dib_sp(const ::object* owner);
  virtual ~dib_sp();
  dib_sp(const dib_sp&) = delete;
  dib_sp& operator=(const dib_sp&) = delete;

  // The player. Prepares the composition for the next frame: false before any frame was shown
  // (the composition then holds the background) and for a disposal it does not know.
  virtual bool dispose_current_frame();
  // Draws the frame onto the composition and shows the composition in the holder's own dib;
  // index_out_of_bounds for a frame that is not there.
  virtual bool render_frame(int32 frame);
  // Shows the frame that belongs to the clock: the delays in order, sped up by `speed`, looped
  // until the loop limit and resting on frame 0 after it.
  virtual void update_frame();

  // By type: SVG, then GIF, then every other format through the imaging service's cached load.
  virtual bool load_from_file(var file, bool cache, bool opacity_masks);
  // An application resource ("matter") by name, through the cached load.
  virtual bool load_from_matter(const char* name, bool cache, bool opacity_masks);
  virtual bool read_from_file(smart_pointer<::file::file> file);
  // The image file drawn scaled into a dib of cx × cy; the load status stays.
  virtual bool load_sized_thumbnail(var file, int32 cx, int32 cy);
  // Written to the file the var names, made (with its folders) or cut to nothing first.
  virtual bool save_to_file(var file, const image_save_options* options);
  virtual bool write_to_file(smart_pointer<::file::file> file, const image_save_options* options);

  // The imaging service the loads go through; one of the holder's own when none is set.
  void set_imaging(::imaging* service);
  ::imaging* get_imaging();

  smart_pointer<array> frames;
  int32 load_status = 0;  // 0 new, 2 failed, 3 loaded
  double speed = 1.0;

private:
  // The holder's own dib while a frame's picture is shown: loads and rendering go to it.
  draw2d::dib* own_dib();
  void show(draw2d::dib* picture);

  smart_pointer<::imaging> m_imaging;
  smart_pointer<draw2d::dib> m_own;
};

// The FreeImage quality flag of a JPEG save quality.
int32 jpeg_quality_flags(int32 quality);

}  // namespace visual
