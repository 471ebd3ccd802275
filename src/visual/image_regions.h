// The region and drawing forms of the image operations: a rectangle of a graphics copied into a
// fresh dib, the pixel operation run on it and the result drawn back; translucent fills and
// copies; and the text effects (the halo of a glowing text, outlined texts).
#pragma once

#include <cstdint>

#include "object_model/types.h"
#include "platform/gdi/gdi.h"
#include "text/string.h"

class image_list;

namespace draw2d {
class dib;
class font;
class graphics;
}  // namespace draw2d

namespace visual {

class fastblur;
class filter_maps;

// Region forms: true without drawing for an empty size; false when a dib cannot be made.
bool spread_channel_region(draw2d::graphics* destination, int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source,
                           int32 x_src, int32 y_src, int32 channel, int32 radius, filter_maps& maps);
bool spread_alpha_region(draw2d::graphics* destination, int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source,
                         int32 x_src, int32 y_src, int32 radius, filter_maps& maps);
bool channel_blur_grey_region(draw2d::graphics* destination, int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source,
                              int32 x_src, int32 y_src, int32 channel, int32 kernel_rows, int32 kernel_columns);
bool channel_blur_keep_alpha_region(draw2d::graphics* destination, int32 x, int32 y, int32 cx, int32 cy,
                                    draw2d::graphics* source, int32 x_src, int32 y_src, int32 channel, int32 radius);
bool channel_blur_region(draw2d::graphics* destination, int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source,
                         int32 x_src, int32 y_src, int32 channel, int32 radius);
// The tent blur of the fast blur with |radius|.
bool blur_region(draw2d::graphics* destination, int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src,
                 int32 y_src, int32 radius);
// Reading back what a graphics shows is not available here: false (true for an empty size, as
// the region forms built on it answer).
bool capture_region(draw2d::graphics* graphics, const RECT& r);
bool pixelate_region(draw2d::graphics* graphics, const RECT& r, int32 block);
bool pixelate_blend_region(draw2d::graphics* graphics, const RECT& r, int32 block, int32 opacity);
bool glow_region(draw2d::graphics* graphics, const RECT& r, int32 threshold, int32 radius);
bool glow_5x5_region(draw2d::graphics* graphics, const RECT& r, int32 threshold);

// A copy of the source rectangle with its alpha scaled by the opacity (0.0 to 1.0; 1.0 or more
// copies plainly); negative destination coordinates move the source point instead.
bool draw_with_opacity(draw2d::graphics* destination, int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source,
                       int32 x_src, int32 y_src, double opacity);
bool draw_with_opacity_rect(draw2d::graphics* destination, const RECT& r, draw2d::graphics* source, int32 x_src, int32 y_src,
                            double opacity);
bool bit_blt_rect(draw2d::graphics* destination, const RECT& r, draw2d::graphics* source, int32 x_src, int32 y_src);
// A solid fill of colour (its low 24 bits) with the alpha, blended.
bool fill_alpha_rect(draw2d::graphics* graphics, int32 x, int32 y, int32 cx, int32 cy, uint32 colour, int32 alpha);
bool fill_alpha_rect(draw2d::graphics* graphics, const RECT& r, uint32 colour, int32 alpha);
bool fill_dib_colour(draw2d::dib* target, uint32 colour, int32 alpha);
// The destination becomes a copy of the source, its strip then filled (or colourised).
bool fill_image_list(image_list* destination, image_list* source, uint32 colour, int32 alpha);
bool tint_image_list(image_list* destination, image_list* source, COLORREF colour, double minimum_lightness);
// A one-pixel frame: top and left edges in colour 1, right and bottom in colour 2, blended.
bool draw_3d_frame(draw2d::graphics* graphics, const RECT& r, uint32 colour1, int32 alpha1, uint32 colour2, int32 alpha2);

// Where the halo of a glowing text goes, and where the text lands inside it.
struct glow_layout {
  RECT halo;
  int32 text_x, text_y;
};
glow_layout text_glow_layout(const RECT& text_rect, int32 spread, int32 blur_radius, int32 passes);
// The halo behind a glowing text: the text's alpha, spread and blurred, in the colour, kept in the
// fastblur's dib and drawn with the opacity; rendered again only when forced or not yet made.
bool render_text_glow(draw2d::graphics* target, const RECT& text_rect, draw2d::font* font, const string& text,
                      const RECT& draw_rect, int32 format, fastblur& halo, uint32 colour, int32 spread, int32 blur_radius,
                      int32 passes, bool force, double opacity, filter_maps& maps);
// The text drawn with the current font and brush, then its outline stroked with the current pen.
bool outlined_text(draw2d::graphics* graphics, const POINT& at, const string& text);
bool text_out_at(draw2d::graphics* graphics, const POINT& at, const string& text);
// Each colour byte less the amount, held at 0; the top byte 0.
uint32 darken_colour(uint32 colour, int32 amount);

}  // namespace visual
