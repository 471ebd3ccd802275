// One drawing area of the saver window (one per monitor, or one for a preview): its character
// slots, the spawning rules and the per-frame drawing back to front.
#pragma once

#include "containers/smart_pointer_array.h"
#include "containers/string_array.h"
#include "object_model/object.h"
#include "values/rect.h"

class character;
namespace draw2d {
class graphics;
}  // namespace draw2d

class view : virtual public object {
public:
  explicit view(quelm::application* app);
  ~view() override;

  // The next character for this view, laid out for its size; null when none can be made.
  smart_pointer<character> new_character();
  // One frame: black background, finished characters replaced, the rest moved and drawn by
  // zorder. The context already carries the view's origin and clip.
  void on_draw(draw2d::graphics* graphics);

  ::rect rect;
  smart_pointer_array<character> characters;
  smart_pointer_array<character> enabled_characters;
  string_array<> rare_names;
};

// Sorts by zorder ascending (lower drawn first), in place.
void sort_by_zorder(smart_pointer_array<character>& list);
