// draw2d::memory_graphics and graphics_state_guard: a fresh screen-compatible memory device,
// and a saved drawing state that its owner restores.
#pragma once

#include "containers/smart_pointer.h"
#include "draw2d/graphics.h"

namespace draw2d {

// Provides a graphics pointer that makes its own memory device on construction, and a guard that
// saves a device's state on construction. The guard has no restoring destructor, so its owner must
// call restore.
class memory_graphics : public smart_pointer<draw2d::graphics> {
public:
  explicit memory_graphics(const ::object* owner) {
    alloc(owner);
    if (is_set()) get()->create_compatible_dc(nullptr);
  }
  virtual ~memory_graphics() = default;
};

}  // namespace draw2d

class graphics_state_guard {
public:
  explicit graphics_state_guard(draw2d::graphics* device) : m_device(device) {
    if (m_device != nullptr) save();
  }
  int32 save() {
    // A second save without a restore keeps the first state, so save_dc and restore_dc calls stay
    // paired.
    if (m_device != nullptr && !m_saved) {
      m_state = m_device->save_dc();
      m_saved = true;
    }
    return m_state;
  }
  bool restore() {
    if (m_device == nullptr || !m_saved) return false;
    m_saved = false;
    return m_device->restore_dc(m_state);
  }
  int32 restore_and_save() {
    restore();
    return save();
  }

private:
  draw2d::graphics* m_device = nullptr;
  bool m_saved = false;
  int32 m_state = 0;
};
