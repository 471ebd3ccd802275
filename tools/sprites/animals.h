// Animals more than one template draws: the goose a plinket rides, the cow that jumps over the moon.
#pragma once

#include <cairo.h>

#include <functional>

namespace sprites {

// A flying goose facing left, body centre at the origin, about 80 units from beak to tail.
// flap: -1 wings up ... 1 down. rider, when given, is drawn last, sitting on the back.
void draw_goose(cairo_t* cr, double flap, const std::function<void()>& rider = {});

// A leaping cow facing left, centre at the origin, about 40 units long. stretch 0..1 opens the legs.
void draw_cow(cairo_t* cr, double stretch);

}  // namespace sprites
