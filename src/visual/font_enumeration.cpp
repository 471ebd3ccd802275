// The installed font families as the drawing back end lists them, with the character set the
// platform's enumeration settles for each.
#include "visual/font_enumeration.h"

#include "containers/array.h"
#include "containers/smart_pointer.h"
#include "containers/string_array.h"
#include "draw2d/font.h"
#include "draw2d/graphics.h"

namespace visual {

font_enumeration::font_enumeration(quelm::application* app) : object(app) { defer_create_mutex(); }

bool font_enumeration::update() {
  std::lock_guard hold(lock);
  smart_pointer<draw2d::graphics> graphics;
  graphics.alloc(this);
  if (graphics.is_null() || !graphics->create_compatible_dc(nullptr)) return false;
  string_array<> found_display_names, found_names;
  array<draw2d::font::e_cs> found_charsets;
  graphics->enum_fonts(found_display_names, found_names, found_charsets);
  names.clear();
  display_names.clear();
  charsets.clear();
  for (int i = 0; i < found_names.get_size(); ++i) names.emplace_back(found_names[i].c_str());
  for (int i = 0; i < found_display_names.get_size(); ++i) display_names.emplace_back(found_display_names[i].c_str());
  for (int i = 0; i < found_charsets.get_size(); ++i) charsets.push_back(found_charsets[i]);
  return true;
}

}  // namespace visual
