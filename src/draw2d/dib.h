// draw2d::dib: the framework's 32-bit premultiplied BGRA pixel buffer with its pixel
// operations; a back end supplies the pixel memory and the drawing context bound to it.
#pragma once

#include <cstdint>
#include <vector>

#include "object_model/object.h"
#include "platform/gdi/gdi.h"
#include "streams/serializable.h"
#include "text/string.h"
#include "values/rect.h"

// Declares a pixel buffer whose operations run directly on m_data, while a derived back end
// provides the memory, the native bitmap and the drawing context. A dib is given a size by create,
// made reachable by map, and then read or written through pixel_row, which steps by m_scan.
// m_mapped records which side is in use: while it is set, the shown setters store their value
// without touching the context. Many operations are virtual so that a back end can replace them
// one at a time; the protected helpers hold the clipping and row loops they share.
class color;

namespace visual {
class icon;
}

namespace draw2d {

// Pointers to these classes are all this header uses, so declarations are enough and their headers
// stay out of it.
class graphics;
class bitmap;

// Both bases are virtual, so the most derived class constructs them. A back end's copy constructor
// has to name ::object and file::serializable itself if it wants their copy constructors.
class dib : virtual public ::object, virtual public file::serializable {
public:
  dib();
  // Size, scan, mapped flag and work planes stay at their defaults, so a fresh copy is 0 by 0
  // until the back end creates it.
  dib(const dib& source);
  // Assignment would have to decide who owns the raw pixel pointer; copy_from copies the pixels
  // into this dib's own buffer instead.
  dib& operator=(const dib&) = delete;
  ~dib() override;

  // The base versions of these three throw, so whatever reaches for the context, such as stretch
  // or draw_to, needs a back end.
  virtual draw2d::graphics* get_graphics();
  virtual draw2d::bitmap* get_bitmap();
  virtual draw2d::bitmap* detach_bitmap();
  // Returns the pointer as it stands, without mapping; call map first where the pixels have to be
  // current.
  virtual uint32* get_data() const { return m_data; }
  virtual void set_origin(int32 x, int32 y);
  virtual void set_graphics_double(double value);
  virtual void set_alpha_mode(int32 mode);
  // Fills m_work from the alpha bytes as they are now. Later changes to the pixels do not update
  // it, so call it again after them.
  virtual void build_opacity_masks();
  virtual void reset();
  virtual void stretch(dib* source);
  virtual size get_size() const { return size(m_cx, m_cy); }
  using ::object::verify;
  // Without the using-declaration above, this overload would hide the inherited verify.
  virtual bool verify(void* argument);
  virtual uint32 get_average_color();
  virtual uint32 get_average_opaque_color();
  virtual bool blend(int32 x, int32 y, dib* source, int32 x_src, int32 y_src, int32 cx, int32 cy, int32 opacity);
  virtual bool blend(int32 x, int32 y, dib* source, int32 x_src, int32 y_src, int32 cx, int32 cy);
  virtual bool blend_straight(int32 x, int32 y, dib* source, int32 x_src, int32 y_src, dib* mask, int32 ignored1,
                              int32 ignored2, int32 cx, int32 cy);
  virtual bool mix_by_weights(dib* source, dib* weights);
  virtual bool mix(dib* source, int32 amount);
  virtual bool mix_by_alpha(dib* source, dib* weights);
  virtual bool mix_by_channel(dib* source, dib* weights, int32 channel);
  virtual bool blend_exact(int32 x, int32 y, dib* source, int32 x_src, int32 y_src, int32 cx, int32 cy, int32 opacity);
  virtual bool blend_exact(int32 x, int32 y, dib* source, int32 x_src, int32 y_src, int32 cx, int32 cy);
  virtual bool blend_threaded(int32 x, int32 y, dib* source, int32 x_src, int32 y_src, int32 cx, int32 cy, int32 opacity);
  virtual bool blend_threaded(int32 x, int32 y, dib* source, int32 x_src, int32 y_src, int32 cx, int32 cy);
  virtual bool draw_to(draw2d::graphics* graphics, const RECT& r);
  virtual bool tint_toward(uint32 colorref, int32 keep);
  // cx and cy are upper limits; the copy is also cut to both dibs and starts at the top left
  // corner of each.
  virtual bool copy_pixels(int32 cx, int32 cy, dib* source, int32 mode);
  virtual bool copy_on_code(dib* source, int32 code);
  virtual bool unnamed_a();
  virtual bool unnamed_b();
  virtual bool unnamed_c();
  virtual bool unnamed_d();
  virtual void rotate_hue(double angle);
  // The base version ignores the flag and just sets m_mapped. Default arguments follow the static
  // type of the call, so an override should repeat the same default.
  virtual void map(bool flag = true);
  virtual void unmap();
  virtual void release_map();
  virtual bool flip_copy(dib* source);
  virtual bool mirror_copy(dib* source);
  virtual bool is_black();
  virtual bool xor_with(dib* source);
  virtual void alpha_from_channel(int32 channel);
  virtual void alpha_from_channel_colored(int32 channel, uint32 colorref);
  virtual void alpha_from_blue_tinted(uint32 colorref);
  virtual void grey_from_alpha();
  virtual void premultiply_rect(int32 x, int32 y, int32 cx, int32 cy);
  virtual void premultiply();
  virtual void premultiply_fast(int32 ignored1 = 0, int32 ignored2 = 0);
  virtual void premultiply_trimmed();
  virtual void unpremultiply_rect(int32 x, int32 y, int32 cx, int32 cy);
  virtual void unpremultiply();
  virtual bool rotate_copy(dib* source, double degrees);
  virtual void rotate_from(dib* source, double degrees, double scale);
  virtual void rotate_mirrored_at(dib* source, const rect& r, double degrees, double scale);
  virtual void rotate_mirrored(dib* source, double degrees, double scale);
  virtual void set_rgb(int32 red, int32 green, int32 blue);
  virtual void set_color(uint32 colorref);
  virtual bool colorize_from_alpha(dib* source, int32 red, int32 green, int32 blue);
  virtual void set_color_keep_alpha(int32 first, int32 second, int32 third, int32 opacity);
  virtual bool copy_rgb_to(dib* target);
  virtual void saturate(double factor);
  virtual bool create_icon_alpha_map(visual::icon* icon, int32 cx, int32 cy);
  virtual void radial_gradient(int32 a1, int32 r1, int32 g1, int32 b1, int32 a2, int32 r2, int32 g2, int32 b2, int32 x,
                               int32 y, int32 radius);
  virtual void radial_spot(int32 alpha, int32 red, int32 green, int32 blue, int32 x, int32 y, int32 radius);
  virtual void linear_gradient(uint32 color1, uint32 color2, int32 x1, int32 y1, int32 x2, int32 y2);
  virtual void vertical_gradient(uint32 color1, uint32 color2);
  virtual void vertical_gradient(uint32 color1, uint32 color2, int32 y1, int32 y2);
  virtual void horizontal_gradient(uint32 color1, uint32 color2);
  virtual void horizontal_gradient(uint32 color1, uint32 color2, int32 x1, int32 x2);
  virtual uint32 get_pixel(int32 x, int32 y);
  virtual void map_two_colors(uint32 match, uint32 then, uint32 otherwise);
  virtual void replace_channel_value(int32 value, int32 if_equal, int32 otherwise, int32 channel);
  virtual void color_key_mask(const color& key);
  virtual bool create_from_graphics(draw2d::graphics* graphics);
  // A class that overrides one create hides the other by name, so a back end needs a
  // using-declaration to keep both callable. If it overrides neither, the two call each other
  // without end.
  virtual bool create(int32 cx, int32 cy);
  virtual bool create(size s);
  // The base answers false and takes no hold of the pointer.
  virtual bool create_over(uint32* pixels, int32 scan, int32 cx, int32 cy);
  virtual bool destroy();
  virtual bool realize(draw2d::graphics* graphics);
  virtual bool unrealize();
  virtual bool is_realized();
  virtual bool ensure_realized(draw2d::graphics* graphics);
  virtual void divide_rgb(int32 divisor);
  virtual void divide(int32 divisor);
  virtual void divide_alpha(int32 divisor);
  virtual bool to(draw2d::graphics* graphics, int32 x, int32 y, int32 cx, int32 cy, int32 x_src, int32 y_src);
  virtual bool to(draw2d::graphics* graphics, const rect& r);
  virtual bool to(draw2d::graphics* graphics, int32 x, int32 y, int32 cx, int32 cy);
  virtual bool to(draw2d::graphics* graphics, size s);
  virtual bool to(draw2d::graphics* graphics, point p);
  virtual bool to(draw2d::graphics* graphics);
  // Returns 1 or 0 rather than bool, and 0 for a null target.
  virtual int32 copy_to(dib* target);
  virtual bool copy_with_opacity(int32 x, int32 y, dib* source, int32 x_src, int32 y_src, int32 cx, int32 cy, int32 opacity);
  virtual bool from(int32 x, int32 y, dib* source, int32 x_src, int32 y_src, int32 cx, int32 cy);
  virtual bool from(int32 x, int32 y, draw2d::graphics* graphics, int32 x_src, int32 y_src, int32 cx, int32 cy);
  virtual bool from_graphics_bitmap(draw2d::graphics* graphics);
  // May recreate this dib at the source's size, so pointers taken from get_data before the call
  // can be stale afterwards.
  virtual bool copy_from(dib* source);
  virtual bool copy_opaque(int32 x, int32 y, dib* source, int32 x_src, int32 y_src, int32 cx, int32 cy);
  virtual bool pixelate(int32 block);
  virtual void set_channel(int32 value, int32 channel);
  // Maps the buffer and returns get_pixel_count; the base ignores both arguments.
  virtual int64 map_pixels(int32 ignored1 = 0, int32 ignored2 = 0);
  virtual void fill_byte(int32 value);
  virtual void fill_argb(int32 alpha, int32 red, int32 green, int32 blue);
  virtual void fill(uint32 pixel);
  // Unlike fill, this keeps the alpha of the existing pixels.
  virtual void fill_rgb(int32 red, int32 green, int32 blue);
  virtual void tint_rgb(int32 red, int32 green, int32 blue, int32 amount);
  virtual void checkerboard(int32 red, int32 green, int32 blue);
  virtual void invert();
  virtual void invert_channel(int32 channel);
  virtual bool multiply_channel_rect(int32 channel, dib* source, const rect& r, bool raw);
  virtual bool multiply_channel(int32 channel, dib* source, bool raw);
  virtual bool scale_channel(int32 channel, double factor, bool raw);
  virtual bool max_channel(int32 channel, dib* source);
  virtual bool min_channel(int32 channel, dib* source);
  virtual bool copy_channel_rect(int32 channel, dib* source, const rect& r);
  virtual bool copy_channel(int32 channel, dib* source);
  virtual bool copy_channel_from(int32 channel, int32 source_channel, dib* source);
  virtual bool copy_channel_within(int32 channel, int32 source_channel);
  virtual void replace_first_byte(int32 new_value, int32 old_value);
  virtual void load_svg(string text);
  virtual void render_svg(string text);
  virtual void rasterize_svg(const string& text);
  virtual bool apply_transform(const char* name);
  virtual bool darken(dib* source);
  virtual bool difference(dib* source);
  virtual bool lighten(dib* source);
  virtual bool multiply(dib* source);
  virtual bool screen(dib* source);
  // Here x and y are a position in this dib and the target receives the pixels; in paste they are
  // also a position in this dib, but it is the one written to.
  virtual bool copy_region_to(dib* target, int32 x, int32 y);
  virtual bool paste(dib* source, int32 x, int32 y);
  virtual void fill_rect_argb(int32 x, int32 y, int32 cx, int32 cy, int32 alpha, int32 red, int32 green, int32 blue);
  virtual void fill_rect_rgb(int32 x, int32 y, int32 cx, int32 cy, int32 red, int32 green, int32 blue);
  virtual void blend_rect_rgb(int32 x, int32 y, int32 cx, int32 cy, int32 red, int32 green, int32 blue, int32 amount);
  virtual void checkerboard_rect(int32 x, int32 y, int32 cx, int32 cy, int32 red, int32 green, int32 blue);
  virtual bool mix_at(dib* source, int32 x, int32 y, int32 amount);
  virtual bool darken_at(dib* source, int32 x, int32 y);
  virtual bool difference_at(dib* source, int32 x, int32 y);
  virtual bool lighten_at(dib* source, int32 x, int32 y);
  virtual bool multiply_at(dib* source, int32 x, int32 y);
  virtual bool screen_at(dib* source, int32 x, int32 y);
  virtual void horizontal_line(int32 y, int32 red, int32 green, int32 blue, int32 alpha, int32 x1, int32 x2);
  virtual void line(int32 x1, int32 y1, int32 x2, int32 y2, int32 red, int32 green, int32 blue);
  virtual void blend_line(int32 x1, int32 y1, int32 x2, int32 y2, int32 red, int32 green, int32 blue, int32 amount);
  virtual bool create_tile(int32 cx, int32 cy, int32 tile_count);
  virtual void write_tile_bottom_up(const std::vector<uint32>& values, int32 index, int32 tile_count);
  virtual void write_tile(const std::vector<uint32>& values, int32 index, int32 tile_count);
  virtual void read_tile(std::vector<uint32>& values, int32 index, int32 tile_count);
  virtual void xor_tile_bottom_up(const std::vector<uint32>& values, int32 index, int32 tile_count);
  virtual bool create_circle(dib* source, int32 diameter);
  virtual bool create_framed(dib* source, int32 size, int32 margin, uint32 pixel);
  virtual void invert_rect(const rect* r);
  virtual long double pi() const { return 3.141592653589793L; }
  // Keeps the low 8 bits of each value without clamping, so 256 becomes 0, and does not
  // premultiply. The values 255, 1, 2, 3 give 0xFF010203.
  virtual uint32 make_pixel(int32 alpha, int32 red, int32 green, int32 blue) const;
  // Counts padding as pixels: a 3 by 2 image with a scan of 16 gives 16 * 2 / 4 = 8, not 6. That
  // suits loops over the whole buffer, not statistics about the image. Widening to int64 first
  // avoids overflow.
  virtual int64 get_pixel_count() const { return static_cast<int64>(m_scan) * m_cy / 4; }
  virtual bool load_thumbnail(const char* path);

  // Serialisation: width, height, then packed rows. Reading refuses sizes beyond max_side.
  void write(file::ostream& stream) const override;
  // Sizes below 1, refused sizes and short data leave the dib unchanged; pixels are replaced once
  // the whole block has arrived.
  void read(file::istream& stream) override;

  // The largest width or height a dib takes from a stream, so that a damaged or crafted file
  // cannot make it ask for gigabytes.
  static constexpr int32 max_side = 32768;
  // At 4 bytes a pixel this is 1 GiB. The side limit alone would let through 32768 * 32768, four
  // times as many pixels; 32768 * 8192 just passes.
  static constexpr int64 max_pixels = int64(1) << 28;

  // The scan is in bytes, so the step is taken on a byte pointer before casting back. The
  // ptrdiff_t product keeps large images from overflowing int32 on 64-bit targets. y is not
  // checked.
  uint32* pixel_row(int32 y) const {
    return reinterpret_cast<uint32*>(reinterpret_cast<unsigned char*>(m_data) + static_cast<std::ptrdiff_t>(m_scan) * y);
  }
  // Compares width and height but not the scan, so equal sizes do not by themselves permit a
  // single block copy.
  bool same_size(const dib* other) const { return other != nullptr && other->m_cx == m_cx && other->m_cy == m_cy; }

  BITMAPINFO m_bitmap_info{};
  // Start of row 0, null until a back end sets it. The base destructor does not free it; the
  // memory belongs to whoever supplied it.
  uint32* m_data = nullptr;
  int32 m_cx = 0;
  int32 m_cy = 0;
  // Bytes from one row to the next, at least m_cx * 4 for the row copies to stay inside the
  // buffer.
  int32 m_scan = 0;
  // Set by map and cleared by unmap and release_map; in the base these change nothing else.
  bool m_mapped = false;
  point m_origin;
  double m_graphics_double = 0;
  // Kept as a plain integer because graphics is only declared here, so its nested enum cannot be
  // named; it is cast where it is used.
  int32 m_alpha_mode = 0;
  // Holds 2 * m_cx * m_cy bytes after build_opacity_masks, without row padding, so its rows step
  // by m_cx and not by m_scan.
  std::vector<unsigned char> m_work;

protected:
  // The clipped block of a region copy or blend; false when nothing is to be done.
  struct block {
    // clip_block edits these in place. When it returns true, cx and cy are at least 1 and the
    // block lies inside both source and target.
    int32 x, y, x_src, y_src, cx, cy;
  };
  // Clips as every region operation does; `answer` is what the caller answers when done.
  bool clip_block(block& b, const dib* source, bool with_origin, bool& answer) const;
  // Adds m_origin to the position while clipping, so callers pass coordinates relative to the
  // origin.
  bool copy_rows_from(int32 x, int32 y, dib* source, int32 x_src, int32 y_src, int32 cx, int32 cy);
  bool blend_rows(int32 x, int32 y, dib* source, int32 x_src, int32 y_src, int32 cx, int32 cy, int32 opacity,
                  void (*rows)(unsigned char*, const unsigned char*, int32, int32));
  // A plain function pointer carries no state, so whatever op needs besides the pixel travels
  // through context.
  void for_each_pixel(void (*op)(unsigned char* p, const void* context), const void* context);
};

}  // namespace draw2d
