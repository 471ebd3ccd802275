// The saver's character: catalogue fields, layout for a view, flight and animation.
#include "skiplets/character.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "draw2d/dib.h"
#include "draw2d/graphics.h"
#include "multithreading/microsecond_clock.h"
#include "platform/gdi/gdi.h"
#include "skiplets/app.h"
#include "skiplets/saver_math.h"

namespace {

std::atomic<character::clock_function> g_clock{nullptr};

// Nanoseconds since the first reading of the process, so the clock starts near zero whatever the
// machine's uptime.
uint64 clock_nanos() {
  // Relaxed order is enough because the pointer is the only thing handed over: no other data is
  // published with it. The clock is read again on each call, so a replacement takes effect at the
  // next tick.
  const character::clock_function injected = g_clock.load(std::memory_order_relaxed);
  if (injected != nullptr) return injected();
  static const uint64 origin = get_nanos();
  return get_nanos() - origin;
}

// The artwork is sized for a view 1920 pixels wide, so a sprite's width is its picture's width
// times view width over 1920.
constexpr double width_scale = 1.0 / 1920.0;
// 460800 is 1920 times 240. Together with the factor 1920 in layout, a step comes out as view
// width / 240, for example 8 pixels per tick in a view 1920 wide.
constexpr double step_scale = 1.0 / 460800.0;
constexpr int frame_count_cap = 15;
constexpr double height_scale = 1.0 / 1080.0;

}  // namespace

void character::set_clock(clock_function clock) { g_clock.store(clock, std::memory_order_relaxed); }

character::character(quelm::application* owner) : object(owner) {}

// The copy shares both frame lists with the original, since only the pointers are copied. Flight
// state is copied as well, so the copy goes on from the same point until layout or start is called
// on it.
character::character(const character& other)
    : object(other.get_app()),
      number(other.number),
      name(other.name),
      friendly_name(other.friendly_name),
      friendly_order(other.friendly_order),
      prefix(other.prefix),
      extension(other.extension),
      duration(other.duration),
      direction(other.direction),
      source_frames(other.source_frames),
      frames(other.frames),
      view_size(other.view_size),
      sprite_size(other.sprite_size),
      x(other.x),
      y(other.y),
      slope(other.slope),
      intercept(other.intercept),
      step(other.step),
      frame_index(other.frame_index),
      anim_time(other.anim_time),
      frame_period(other.frame_period),
      speed_factor(other.speed_factor),
      active(other.active),
      entry(other.entry),
      zorder(other.zorder) {}

character::~character() = default;

void character::load(property_set source) {
  entry = source;
  name = entry["Name"].get_string();
  friendly_name = entry["FriendlyName"].get_string();
  prefix = entry["Prefix"].get_string();
  extension = entry["Extension"].get_string();
  friendly_order = entry["FriendlyOrder"].int32(0);
  // An entry without a zorder, or with one that was never given a value, counts as 0.
  const property* z = entry.find("zorder");
  zorder = z == nullptr || z->is_new() ? 0 : z->int32(0);
  // The number is what follows the word in the prefix: "character07" gives 7. With no digits there
  // atoi gives 0. This number is the key under which bind_frames and layout look up the frames.
  string digits = prefix;
  digits.remove_prefix_ci("character");
  number = std::atoi(digits.c_str());
  duration = static_cast<float>(entry["Duration"].get_double());
  direction = entry["Direction"].get_string() == "RIGHT_TO_LEFT" ? 1 : 0;
  // Stays off until layout has found a real frame to show.
  active = false;
  speed_factor = 1.0f;
}

void character::bind_frames() {
  // Size 0 by 0 is the key of the decoded, unscaled frames. The character keeps a plain pointer
  // and does not own the list, so the list must outlive it. Layout needs this link: without it no
  // real frame is found.
  if (app* owner = dynamic_cast<app*>(get_app())) source_frames = &owner->frames_of(::size(0, 0), number);
}

void character::layout(int width, int height) {
  view_size = ::size(width, height);
  // The folder's frames are decoded the first time a character of it is laid out.
  if (app* owner = dynamic_cast<app*>(get_app()); owner != nullptr && source_frames != nullptr) owner->ensure_frames(number);
  // A folder with a gap in its numbering holds empty slots: the sprite is sized from the first
  // real frame, and only real frames are scaled.
  draw2d::dib* first = nullptr;
  int real_frames = 0;
  if (source_frames != nullptr) {
    for (int i = 0; i < source_frames->get_count(); ++i) {
      draw2d::dib* frame = source_frames->element_at(i).get();
      if (frame == nullptr || frame->get_size().cx <= 0) continue;
      if (first == nullptr) first = frame;
      ++real_frames;
    }
  }
  if (first != nullptr) active = true;
  if (!active) return;
  // The flag may still be set from an earlier layout or from its initial value, so having no real
  // frame has to switch it off here, before the size of a missing frame is read.
  if (first == nullptr) {
    active = false;
    return;
  }
  app* owner = dynamic_cast<app*>(get_app());
  // Frames are kept cropped: the picture's own size is what a sprite is sized from.
  auto whole_size = [owner](draw2d::dib* frame) { return owner != nullptr ? owner->geometry_of(frame).whole : frame->get_size(); };
  const ::size source_size = whole_size(first);
  const float aspect = static_cast<float>(source_size.cy) / static_cast<float>(source_size.cx);
  // A 200 by 100 picture in a view 960 wide becomes 100 wide, and its aspect of 0.5 then makes it
  // 50 high. The height follows the width alone; the view's height plays no part.
  sprite_size.cx = static_cast<int>(static_cast<double>(width * source_size.cx) * width_scale);
  sprite_size.cy = static_cast<int>(static_cast<float>(sprite_size.cx) * aspect);
  if (owner != nullptr) frames = &owner->frames_of(::size(width, height), number);
  // The list belongs to the view size and number, so characters with the same two share it and
  // only the first to arrive does the scaling. A frame that could not be made leaves the count
  // short, and the next layout then builds the list again.
  if (frames != nullptr && frames->get_count() != real_frames) {
    frames->remove_all();
    for (int i = 0; i < source_frames->get_count(); ++i) {
      draw2d::dib* frame = source_frames->element_at(i).get();
      if (frame == nullptr || frame->get_size().cx <= 0) continue;
      // At the artwork's own size (a view 1920 pixels wide) the scaled frame would be a copy of
      // the decoded one, pixel for pixel: the decoded one serves.
      if (whole_size(frame) == sprite_size) {
        frames->add(smart_pointer<draw2d::dib>(frame));
        continue;
      }
      // Scaled from the whole picture, so that its edges sample what they always did; kept
      // cropped as the decoded frames are.
      smart_pointer<draw2d::dib> source = owner != nullptr ? owner->whole_frame(frame) : smart_pointer<draw2d::dib>(frame);
      smart_pointer<draw2d::dib> scaled;
      scaled.alloc(this);
      if (source.is_null() || scaled.is_null() || !scaled->create(sprite_size.cx, sprite_size.cy)) continue;
      draw2d::graphics* g = scaled->get_graphics();
      g->set_stretch_blt_mode(4);
      g->set_alpha_mode(draw2d::graphics::alpha_mode_set);
      const ::size s = source->get_size();
      g->stretch_blt_raw(0, 0, sprite_size.cx, sprite_size.cy, source->get_graphics(), 0, 0, s.cx, s.cy, SRCCOPY);
      frames->add(owner != nullptr ? owner->keep_frame(scaled) : scaled);
    }
  }
  // The speed is in pixels per tick, not per second, so it depends on the timer's rate. The sign
  // carries the direction, and update only adds it.
  step = speed_factor * static_cast<float>(static_cast<double>(width) * 1920.0 * step_scale);
  if (direction == 1) step = -step;
  anim_time = 0.0;
  frame_index = 0;
  const int n = frames != nullptr ? frames->get_count() : 0;
  // Up to 15 frames, a whole cycle takes one second at speed factor 1: 10 frames last 0.1 s each.
  // Beyond that the rate stays at 15 frames a second, so 30 frames take two seconds. With no
  // frames the period is infinite, and the next line switches the character off.
  frame_period = static_cast<float>(1.0 / ((n <= frame_count_cap ? n : frame_count_cap) * static_cast<double>(speed_factor)));
  if (n == 0) active = false;
  start();
}

void character::start() {
  const int w = view_size.cx, h = view_size.cy;
  const int cx = sprite_size.cx, cy = sprite_size.cy;
  const double s = h * height_scale;
  const bool moon = name == moon_name;
  // The random distance outside the edge, up to half the view's width, spreads the arrivals out in
  // time.
  const int64 r = random_integer(0, w / 2);
  if (direction == 0) {
    x = moon ? static_cast<float>(-cx) : static_cast<float>(-cx - r);
  } else {
    x = static_cast<float>(w + r);
  }
  // Flying left to right, the moon thus starts at -cx / 2, already half in view.
  if (moon) x += static_cast<float>(cx / 2);
  // In a view 1080 high, a sprite 100 high enters between 100 and 1380, so it may start below the
  // bottom edge. The far end of the line lies between 100 and 780, which brings it back into view.
  y = static_cast<float>(random_real(cy, static_cast<float>((h - cy) + 400.0 * s)));
  if (moon) y = static_cast<float>(50.0 * s);
  const float x1 = direction == 0 ? static_cast<float>(w) : static_cast<float>(-cx);
  float y1 = static_cast<float>(random_real(cy, (h - cy) - 200.0 * s));
  if (moon) y1 = static_cast<float>(50.0 * s);
  // From (-100, 300) to (1920, 502) the slope is 202 / 2020 = 0.1 and the intercept 300 + 10 =
  // 310. The moon has the same height at both ends, so its slope is 0.
  slope = (y1 - y) / (x1 - x);
  intercept = y - slope * x;
}

void character::update() {
  if (!active) return;
  if (direction == 1) {
    // The test comes before the move, and the tick that switches the character off still moves it
    // once. Later ticks return at the top.
    if (x < static_cast<float>(-sprite_size.cx)) active = false;
  } else if (x > static_cast<float>(view_size.cx)) {
    active = false;
  }
  x += step;
  // Worked out from x each time instead of being added up, so rounding errors do not gather along
  // the flight.
  if (name != moon_name) y = slope * x + intercept;
  anim_time = static_cast<double>(clock_nanos()) * 1e-9;
  const int n = frames != nullptr ? frames->get_count() : 0;
  // At 2.35 s with a period of 0.1 s and 10 frames, 23.5 mod 10 is 3.5, so frame 3 is shown. The
  // remainder stays below the count, which keeps the index inside the list.
  frame_index = n > 0 && frame_period > 0.0f ? static_cast<int>(std::fmod(anim_time / frame_period, n)) : 0;
}

draw2d::dib* character::frame_to_draw() const {
  if (!active || frames == nullptr) return nullptr;
  return frames->element_at(frame_index).get();
}

void character::draw(draw2d::graphics* graphics) {
  if (graphics == nullptr) return;
  draw2d::dib* frame = frame_to_draw();
  if (frame == nullptr) return;
  // Only the frame's kept pixels: around them it is clear and would compose to nothing.
  app* owner = dynamic_cast<app*>(get_app());
  const app::frame_geometry g = owner != nullptr ? owner->geometry_of(frame) : app::frame_geometry{frame->get_size(), 0, 0};
  // The crop's offset plus its size must not pass the sprite's size, as rounding or a shared list
  // could otherwise let it.
  const int32 w = std::min(frame->m_cx, sprite_size.cx - g.left), h = std::min(frame->m_cy, sprite_size.cy - g.top);
  if (w <= 0 || h <= 0) return;
  graphics->bit_blt(static_cast<int32>(x) + g.left, static_cast<int32>(y) + g.top, w, h, frame->get_graphics(), 0, 0, SRCCOPY);
}

double character::random_real(double a, double b) const { return saver_math(get_app()).random_double(a, b); }

int64 character::random_integer(int64 a, int64 b) const { return saver_math(get_app()).random_int64(a, b); }
