// draw2d::dibmap: one dib per requested size, made through the factory on first request.
#pragma once

#include <map>
#include <utility>

#include "containers/smart_pointer.h"
#include "draw2d/dib.h"

namespace draw2d {

class dibmap : virtual public ::object {
public:
  explicit dibmap(quelm::application* app) : ::object(app) {}

  smart_pointer<draw2d::dib>& get(int32 cx, int32 cy, bool& existed) {
    smart_pointer<draw2d::dib>& entry = m_map[{cx, cy}];
    existed = entry.is_set();
    if (!existed) {
      entry.alloc(this);
      if (entry.is_set()) entry->create(cx, cy);
    }
    return entry;
  }
  smart_pointer<draw2d::dib>& get(int32 cx, int32 cy) {
    bool existed = false;
    return get(cx, cy, existed);
  }

  std::map<std::pair<int32, int32>, smart_pointer<draw2d::dib>> m_map;
};

}  // namespace draw2d
