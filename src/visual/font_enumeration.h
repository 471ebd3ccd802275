// visual::font_enumeration: the installed font families as three parallel lists (names, display
// names, character sets), filled through the drawing back end's font enumeration.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "object_model/object.h"
#include "object_model/types.h"

namespace visual {

class font_enumeration : virtual public ::object {
public:
  explicit font_enumeration(quelm::application* app = nullptr);

  // Fills the lists again from a screen-compatible memory graphics, families in name order;
  // false when no such graphics could be made.
  bool update();

  std::vector<std::string> names;
  std::vector<std::string> display_names;
  // The drawing layer's character-set codes (draw2d::font::e_cs).
  std::vector<int32> charsets;
  // Held by update and by readers that copy the lists while another thread may update them.
  mutable std::mutex lock;
};

}  // namespace visual
