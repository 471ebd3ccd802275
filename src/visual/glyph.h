// visual::glyph: one character's outline as poly-Bézier point arrays (start point, then three
// points a segment) converted from the native outline buffer of polygon headers with line and
// quadratic-spline records in 16.16 fixed point; visual::glyph_set keeps glyphs ordered by code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "object_model/types.h"
#include "platform/gdi/gdi.h"

namespace visual {

struct glyph_point {
  int32 x = 0, y = 0;
  bool operator==(const glyph_point&) const = default;
};

struct glyph_metrics {
  uint32 black_box_x = 0, black_box_y = 0;
  int32 origin_x = 0, origin_y = 0;
  int16_t cell_inc_x = 0, cell_inc_y = 0;
};

class glyph {
public:
  virtual ~glyph() = default;
  // Appends the buffer's contours; an empty buffer or one that starts with anything but a
  // polygon header leaves the glyph as it was.
  void initialize(const void* buffer, uint32 size, int32 flip_height);
  void clear_metrics() { metrics = glyph_metrics{}; }
  // (x − origin x, y − origin y) to (x + black box width, y + black box height).
  RECT get_bounding_rect(int32 x, int32 y) const {
    return RECT{x - metrics.origin_x, y - metrics.origin_y, x + static_cast<int32>(metrics.black_box_x),
                y + static_cast<int32>(metrics.black_box_y)};
  }
  bool operator<(const glyph& other) const { return code < other.code; }

  uint32 code = 0;
  std::vector<std::vector<glyph_point>> contours;
  glyph_metrics metrics;
};

class glyph_set : public std::vector<glyph> {
public:
  // Appends a copy, then sorts by code; the index it was appended at.
  int32 add(const glyph& g);
  // The first glyph with the code, or −1.
  int32 find_index(uint32 code) const;
  const glyph* get_glyph(uint32 code) const;
};

// The native outline buffer of one glyph of a font file, as the platform's outline call gives it
// (font units, y up); empty when the font or glyph cannot be read.
std::vector<unsigned char> freetype_outline_buffer(const std::string& font_file, uint32 code);

// Buffer records, laid out as the outline call writes them.
inline constexpr uint32 tt_polygon_type = 24;
inline constexpr uint16_t tt_prim_line = 1;
inline constexpr uint16_t tt_prim_qspline = 2;

}  // namespace visual
