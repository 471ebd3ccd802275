// draw2d::save_context: a drawing context's state saved for a scope and restored when it ends,
// transform and clip included; a null context is left alone. Neither the save nor the restore
// lets an exception out, so the guard is safe on every path out of the scope.
#pragma once

#include "draw2d/graphics.h"

namespace draw2d {

class save_context {
public:
  explicit save_context(graphics* g) : m_graphics(g) {
    if (m_graphics == nullptr) return;
    try {
      m_state = m_graphics->save_dc();
    } catch (...) {
    }
  }
  ~save_context() {
    if (m_graphics == nullptr) return;
    try {
      m_graphics->restore_dc(m_state);
    } catch (...) {
    }
  }
  save_context(const save_context&) = delete;
  save_context& operator=(const save_context&) = delete;

private:
  graphics* m_graphics;
  int32 m_state = 0;
};

}  // namespace draw2d
