// One animated sprite of the saver: a catalogue entry that flies once across a view along a
// straight line, cycling through its frames, until it has left the view.
#pragma once

#include "containers/smart_pointer_array.h"
#include "object_model/object.h"
#include "text/string.h"
#include "values/property_set.h"
#include "values/size.h"

namespace draw2d {
class dib;
class graphics;
}  // namespace draw2d

// The name of the moon, which has flight rules of its own.
inline constexpr char moon_name[] = "\xE6\x9C\x88";  // 月

class character : virtual public object {
public:
  using frame_list = smart_pointer_array<draw2d::dib>;

  explicit character(quelm::application* app);
  character(const character& other);
  character& operator=(const character&) = delete;
  ~character() override;

  // Fills the catalogue fields from a catalogue object.
  void load(property_set entry);
  // Links the character to its decoded frames in the application's frame cache.
  void bind_frames();
  // Sizes the sprite for a view, makes or reuses the scaled frames, sets speed and frame period,
  // then picks the entry point.
  void layout(int width, int height);
  void start();
  // One tick: exit test, move, frame choice.
  void update();
  void draw(draw2d::graphics* graphics);
  // The frame draw would draw now, or null when it draws nothing; a frame index outside the
  // list raises as draw does.
  draw2d::dib* frame_to_draw() const;

  // The animation clock in nanoseconds; replaceable for tests (null restores the counter).
  using clock_function = uint64 (*)();
  static void set_clock(clock_function clock);

  int number = 0;
  string name;
  string friendly_name;
  int friendly_order = 0;
  string prefix;
  string extension;
  float duration = 0.0f;
  int direction = 0;
  frame_list* source_frames = nullptr;
  frame_list* frames = nullptr;
  // The view it is laid out for, and the size it is drawn at.
  ::size view_size{0, 0};
  ::size sprite_size{0, 0};
  float x = 0.0f, y = 0.0f;
  float slope = 0.0f, intercept = 0.0f;
  float step = 0.0f;
  int frame_index = 0;
  // Seconds since the saver's clock origin, in double so that the frame choice stays smooth
  // however long the machine has been up.
  double anim_time = 0.0;
  float frame_period = 0.0f;
  float speed_factor = 1.0f;
  bool active = true;
  property_set entry;
  int zorder = 0;

private:
  double random_real(double a, double b) const;
  int64 random_integer(int64 a, int64 b) const;
};
