// The plain flying plinket of each generation.
#include <cmath>

#include "frame.h"
#include "plinket.h"

namespace sprites {

namespace {

void flying_plinket(const frame& f) {
  const int generation = static_cast<int>(f.num("generation", 4));
  const plinket_look look = look_from(f.colours, generation);
  const double a = tau * f.phase();
  plinket_pose pose;
  pose.x = 50 + f.num("shift_x", 0);
  pose.y = f.h / 2 + 2 - f.num("bob", 2.5) * std::sin(a);
  pose.size = f.num("scale", 1);
  if (f.count == 3) {
    // Three drawings: wings up, level, down.
    pose.flap = f.index - 1.0;
    pose.y = f.h / 2 + 2 - f.num("bob", 2.5) * (f.index - 1.0) * -1;
  } else {
    pose.flap = -std::cos(a);
  }
  pose.sprout = 0.3 * std::sin(a - 1.2);
  pose.squash = 0.15 * std::sin(a);
  const double tilt = f.num("tilt", 0);
  pose.tilt = tilt;
  // The current design blinks once a cycle, on the frame the parameters name.
  const int blink = static_cast<int>(f.num("blink_frame", -1));
  if (f.index == blink) pose.blink = 1;
  else if (blink >= 0 && (f.index == blink - 1 || f.index == (blink + 1) % f.count)) pose.blink = 0.5;
  draw_plinket(f.cr, look, pose);
}

}  // namespace

void add_plinket_patterns(pattern_table& table) { table["plinket"] = flying_plinket; }

}  // namespace sprites
