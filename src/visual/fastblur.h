// visual::fastblur: an image holder with the buffers of three blurs of its 32-bit dib: a tent
// filter in floats with running sums (the one the imaging blurs use), a box filter on the bytes
// and three box passes in floats approximating a Gaussian.
#pragma once

#include <cstdint>
#include <vector>

#include "visual/dib_sp.h"

namespace visual {

class fastblur : public dib_sp {
public:
  fastblur() = default;
  // The dib is made through the owner's application factory.
  explicit fastblur(const ::object* owner);
  ~fastblur() override;

  // Sizes the dib and the buffers for width × height and the radius; nothing changes when all
  // three are as before. False without a dib or when it cannot be re-created.
  bool initialize(int32 width, int32 height, int32 radius);
  // The tent blur of the dib's pixels over the radius (all four channels alike). False when the
  // filter failed; the pixels are written back in any case.
  virtual bool blur(int32 unused1 = 0, int32 unused2 = 0);

  // A box filter of 2 × radius + 1 on 32-bit pixels, through the work buffer and a division table
  // for that window. Rows are `stride` bytes apart; only min(width, column_limit) columns and
  // min(height, row_limit) rows are filtered, the last ones of a bottom-up image. False for a
  // radius below 1.
  static bool box_blur_bytes(unsigned char* pixels, int32 width, int32 height, int32 radius, unsigned char* work,
                             const unsigned char* division, int32 stride, int32 column_limit, int32 row_limit, bool bottom_up);
  // Three box rounds in floats (quads of four channels, rows `stride` quads apart) between the
  // pixels and the float work buffer, ending in the pixels; values fall off near the edges.
  bool blur_three_boxes(float* pixels, int32 width, int32 height, int32 radius, int32 stride);

  int32 m_width = 0;
  int32 m_height = 0;
  int32 m_radius = 0;
  float* m_image = nullptr;  // width × height quads, 16-byte aligned
  float* m_work = nullptr;
  std::vector<int32> m_column_table;  // the column entering the window
  std::vector<int32> m_row_table;     // the offset of the row entering the window
  float* m_ring = nullptr;            // 2 × radius + 1 quads
  std::vector<unsigned char> m_byte_work;
  std::vector<unsigned char> m_division;

private:
  void free_buffers();
  void tent_pass(const float* from, float* to, int32 count, int32 lines, std::ptrdiff_t step, std::ptrdiff_t line_step,
                 const std::vector<int32>& entering, int32 entering_scale);
};

}  // namespace visual
