// The pixel operations of the visual layer on raw 24-bit buffers and on 32-bit dibs: mosaics,
// box blurs, alpha spread, glow, colour blends, colourisation, the web palette and the water
// ripple effect.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "object_model/types.h"
#include "platform/gdi/gdi.h"

namespace draw2d {
class dib;
}

namespace visual {

// Disc masks of radius r: (2r + 1)² bytes, 1 where (i − r)² + (j − r)² ≤ r². Built once per radius.
class filter_maps {
public:
  const std::vector<unsigned char>& get(int32 radius);

private:
  std::map<int32, std::vector<unsigned char>> m_maps;
};

// 24-bit buffers: blue, green, red per pixel, rows `stride` bytes apart.
bool pixelate(unsigned char* destination, int32 destination_stride, int32 width, int32 height, const unsigned char* source,
              int32 source_stride, int32 block);
bool pixelate_blend(unsigned char* destination, int32 destination_stride, int32 width, int32 height,
                    const unsigned char* second, int32 second_stride, const unsigned char* first, int32 first_stride,
                    int32 block, int32 opacity);
bool glow(unsigned char* destination, int32 destination_stride, int32 width, int32 height, const unsigned char* source,
          int32 source_stride, int32 threshold, int32 radius, filter_maps& maps);
bool glow_5x5(unsigned char* destination, int32 destination_stride, int32 width, int32 height, const unsigned char* source,
              int32 source_stride, int32 threshold);
bool tint_by_mask(unsigned char* destination, int32 x, int32 y, int32 stride, int32 width, int32 height, COLORREF colour,
                  const unsigned char* mask, int32 mask_x, int32 mask_y, int32 mask_stride);
bool blend_24(unsigned char* destination, int32 x, int32 y, int32 stride, int32 width, int32 height,
              const unsigned char* source, int32 source_x, int32 source_y, int32 source_stride, int32 opacity);
bool blend_24_by_mask(unsigned char* destination, int32 x, int32 y, int32 stride, int32 width, int32 height,
                      const unsigned char* source, int32 source_x, int32 source_y, int32 source_stride,
                      const unsigned char* mask, int32 mask_x, int32 mask_y, int32 mask_stride);

// 32-bit dibs of equal size (false otherwise).
bool blur(draw2d::dib* destination, draw2d::dib* source, int32 radius);
bool blur_5x5(draw2d::dib* destination, draw2d::dib* source);
bool channel_blur_grey(draw2d::dib* destination, draw2d::dib* source, int32 channel, int32 kernel_rows, int32 kernel_columns);
bool channel_blur(draw2d::dib* destination, draw2d::dib* source, int32 channel, int32 radius);
bool channel_blur_keep_alpha(draw2d::dib* destination, draw2d::dib* source, int32 channel, int32 radius);
// Pixels near an "on" source pixel become opaque white: byte `channel` not 0, or (alpha form)
// the whole pixel not 0.
bool spread_channel(draw2d::dib* destination, draw2d::dib* source, int32 channel, int32 radius, filter_maps& maps);
bool spread_alpha(draw2d::dib* destination, draw2d::dib* source, int32 radius, filter_maps& maps);
// Every pixel: alpha kept, colour from a 256-level ramp of the colour's lightness.
void colorize(draw2d::dib* target, double minimum_lightness, COLORREF colour);
inline bool is_empty_size(int32 width, int32 height) { return width <= 0 || height <= 0; }

// The 216 web colours: index = blue step × 36 + green step × 6 + red step, steps of 51.
class rgb_quad_array : public std::vector<RGBQUAD> {
public:
  void create_web_palette();
};

// The water ripple: two height fields over the pixels, stepped and rendered as refraction.
class water_routine {
public:
  water_routine() = default;
  virtual ~water_routine() = default;
  water_routine(const water_routine&) = delete;
  water_routine& operator=(const water_routine&) = delete;

  bool create(int32 width, int32 height);
  void clear();
  void step(int32 page, int32 density);
  void step_smooth(int32 page, int32 density);
  void smooth(int32 page);
  // Source and destination hold width × height 32-bit pixels.
  void render(const uint32* source, uint32* destination);
  // A negative x or y picks a random place that keeps the drop off the border.
  void drop_disc(int32 x, int32 y, int32 radius, int32 height, bool page);
  void drop_flat(int32 x, int32 y, int32 radius, int32 value, bool page);
  void drop_cone(int32 x, int32 y, int32 radius, int32 height, bool page);
  void drop_cosine(int32 x, int32 y, int32 radius, int32 height, bool page);
  bool is_ready() const { return true; }

  int32 width = 0, height = 0;
  bool interpolate = true;
  int32 page = 0;
  int32 density = 5;
  std::vector<int32> buffers[2];

private:
  template <class F>
  void each_in_drop(int32 x, int32 y, int32 radius, bool page, F f);
  int32 random_place(int32 extent, int32 radius) const;
  void render_plain(const uint32* source, uint32* destination);
  void render_shaded(const uint32* source, uint32* destination);
};

}  // namespace visual
