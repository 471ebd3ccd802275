// The icon image source: one function pointer, set before any icon can reach the back end.
#include "draw2d/icon_image.h"

#include <atomic>

namespace draw2d {

namespace {
std::atomic<icon_image_source> g_source{nullptr};
}  // namespace

void set_icon_image_source(icon_image_source source) { g_source.store(source, std::memory_order_release); }

dib* icon_image(visual::icon* icon, int32 cx, int32 cy) {
  const icon_image_source source = g_source.load(std::memory_order_acquire);
  return icon != nullptr && source != nullptr ? source(icon, cx, cy) : nullptr;
}

}  // namespace draw2d
