// box_painter: a rotated 3-D box drawn far half or near half, farthest element first, each
// element coloured and faded by its depth with a hue that cycles with time.
#pragma once

#include <functional>
#include <vector>

#include "object_model/types.h"

struct box3d;

namespace draw2d {

class graphics;
class dib;

class box_painter {
public:
  explicit box_painter(graphics* device);

  // The corner indices touched, each once, in drawing order.
  std::vector<int> draw_edges(const box3d& box, bool hue_shift, int opacity, bool far_half);
  // The face indices drawn, in drawing order; the square dib paints the faces.
  std::vector<int> draw_faces(const box3d& box, bool hue_shift, int opacity, bool far_half, dib* paint);

  // Milliseconds of the monotonic clock; tests give their own.
  std::function<uint32()> m_clock_ms;

private:
  uint32 element_color(double depth, bool hue_shift, double alpha) const;
  graphics* m_device;
};

}  // namespace draw2d
