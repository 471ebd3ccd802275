// The back-buffer holder's bitmaps.
#include "visual/buffered_graphics.h"

namespace visual {

buffered_graphics::~buffered_graphics() {
  m_bitmap32.release();
  m_compatible.release();
}

bool buffered_graphics::update(const ::rect& r) {
  draw2d::graphics* g = get();
  if (g == nullptr) return false;
  g->set_viewport_org(r.left, r.top);
  if (m_compatible.is_null()) m_compatible.alloc(g);
  if (m_bitmap32.is_null()) m_bitmap32.alloc(g);
  if (m_compatible.is_null() || m_bitmap32.is_null()) return false;
  // Both creations run before their results are joined, so a failed compatible bitmap does not
  // keep the 32-bit one from being re-made. A holder that alloc left null is tried again on the
  // next call.
  const bool compatible = m_compatible->create_compatible_bitmap(g, r.width(), r.height());
  const bool wide = m_bitmap32->create_bitmap(g, r.width(), r.height(), 1, 32, nullptr);
  return compatible && wide;
}

}  // namespace visual
