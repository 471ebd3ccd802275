// The plinket, the saver's own creature: a round winged puffball with a sprout on its head,
// facing left (the way it flies). Four generations of the same design, and a pose for each frame.
#pragma once

#include <cairo.h>

#include <functional>

#include "paint.h"

namespace sprites {

struct palette;

struct plinket_look {
  rgba body, body_line, belly, wing, wing_back, beak, feet, cheek, sprout, eye_white, pupil;
  int generation = 4;  // 1 crude first design ... 4 the current one
};

// Takes the plinket colours from a palette (keys body, line, belly, wing, beak, feet, cheek, sprout).
plinket_look look_from(const palette& p, int generation);

struct plinket_pose {
  double x = 50, y = 52;  // body centre, frame units
  double size = 1;        // 1: body radius 26 units
  double tilt = 0;        // radians, positive turns the face up (clockwise on screen)
  double flap = 0;        // -1 wings up ... 1 wings down
  double squash = 0;      // positive: wider and flatter
  double sprout = 0;      // sway of the sprout, radians
  double blink = 0;       // 0 eyes open ... 1 shut
  double look_x = 0, look_y = 0;  // pupils' offset
  bool beak_open = false;
  bool feet = true;
  bool wings = true;
};

// Draws in body space: origin at the body centre, body radius 26, the face to the left (-x).
using body_layer = std::function<void(cairo_t*)>;

// behind: drawn before everything (in body space); front: after the front wing (in body space).
void draw_plinket(cairo_t* cr, const plinket_look& look, const plinket_pose& pose, const body_layer& behind = {},
                  const body_layer& front = {}, const body_layer& over_body = {});

// Enters the body space of a pose on cr (the caller saves and restores).
void enter_body_space(cairo_t* cr, const plinket_pose& pose);

// One wing in wing space: pivot at the origin, reaching towards +x.
void wing_path(cairo_t* cr, double length, int generation);

}  // namespace sprites
