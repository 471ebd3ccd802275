// One drawing area of the saver window (one per monitor, or one for a preview): its character
// slots, the spawning rules and the per-frame drawing back to front.
#pragma once

#include <unordered_map>
#include <vector>

#include "containers/smart_pointer_array.h"
#include "containers/string_array.h"
#include "object_model/object.h"
#include "values/rect.h"

class character;
namespace draw2d {
class dib;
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

  // The frame step without drawing: finished characters replaced, every character updated back
  // to front and its place recorded. When `changed` is given, the rectangles whose pixels differ
  // from the previous step's are added to it (window coordinates, within the view).
  void advance(std::vector<::rect>* changed);
  // Draws the recorded places: black, then each sprite blended over it. The context already
  // carries the view's origin and clip.
  void draw(draw2d::graphics* graphics);
  // The same picture straight into the pixels of `target`, whose (0, 0) is the window's, for the
  // part `area` (window coordinates) of the view only.
  void paint(draw2d::dib* target, const ::rect& area) const;

  // Where an active character is drawn this frame, in view coordinates: the sprite's whole
  // rectangle, and the part of it whose pixels are not clear (only that part changes anything).
  struct place {
    const character* who;
    draw2d::dib* frame;
    ::rect box;
    ::rect content;
    // Where the frame's kept pixels begin in the box (frames are kept cropped).
    int32 left = 0;
    int32 top = 0;
  };

  ::rect rect;
  smart_pointer_array<character> characters;
  smart_pointer_array<character> enabled_characters;
  string_array<> rare_names;
  // This frame's places in drawing order, and the previous frame's; kept to reuse their storage.
  std::vector<place> places;
  std::vector<place> places_before;

private:
  void collect_changes(std::vector<::rect>& changed);
  std::vector<character*> drawing_order;
  // For each of this frame's places, where its character stood in the previous frame's list
  // (that list's size when it was not there).
  std::vector<std::size_t> before_index;
  // Of each frame drawn so far: the size of the whole picture, where its kept pixels lie in it,
  // and the bounds of those that are not clear, relative to the picture's corner. Frames never
  // change once made.
  struct frame_layout {
    ::size whole;
    int32 left, top;
    ::rect content;
  };
  std::unordered_map<const draw2d::dib*, frame_layout> frame_layouts;
  // A paint's parts (kept to reuse their storage): a place's pixels within the clip, and whether
  // no earlier part overlaps them.
  struct paint_part {
    const place* who;
    ::rect area;
    bool alone;
  };
  mutable std::vector<paint_part> paint_parts;
  mutable std::vector<const paint_part*> alone_parts;
  const frame_layout& layout_of(draw2d::dib* frame);
};

// Sorts by zorder ascending (lower drawn first), in place.
void sort_by_zorder(smart_pointer_array<character>& list);
