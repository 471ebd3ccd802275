// The plinket in costume: hula hoop, bagel, future, baby, goose rider, loops, patrol car, sneeze,
// speeding and swimming.
#include <algorithm>
#include <cmath>

#include "animals.h"
#include "frame.h"
#include "plinket.h"

namespace sprites {

namespace {

// Draws one animation frame at a time, in units where the picture is 100 wide. A pattern fills in
// a plinket_pose, often from the frame's phase or index, paints its scenery from back to front,
// and gives draw_plinket callbacks for the parts behind or in front of the body; these draw in
// coordinates centred on the body. Cyclic motion is built so that the end of a cycle meets its
// start. add_costume_patterns makes the patterns reachable by name. smooth clamps to 0..1 and
// eases with no slope at either end.
double smooth(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

// An arc of an ellipse as a path, so a stroke keeps an even width.
void ellipse_arc(cairo_t* cr, double cx, double cy, double rx, double ry, double angle, double a0, double a1) {
  // rx and ry must not be zero: cairo rejects a scale it cannot invert and leaves the context in
  // an error state. Angles run clockwise on screen because y points down, so 0 to pi is the lower
  // half and pi to tau the upper.
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_rotate(cr, angle);
  cairo_scale(cr, rx, ry);
  // Without this cairo would join the current point to the start of the arc with a straight line.
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, a0, a1);
  // The path survives the restore while the scale does not, so the caller strokes with an
  // undistorted pen.
  cairo_restore(cr);
}

// Shared by speedy and swim. The strap arc covers slightly more than the lower half of its
// ellipse, and the lens is filled at 0.28 opacity so that the eye still shows through.
void goggles(cairo_t* cr, const rgba& strap, const rgba& lens) {
  // The strap round the head, then a round lens over the near eye.
  ellipse_arc(cr, 0, -6, 26, 7, 0, -0.2, pi + 0.2);
  set_colour(cr, strap);
  cairo_set_line_width(cr, 3);
  cairo_stroke(cr);
  circle(cr, -12, -6, 9.5);
  set_colour(cr, lens, 0.28);
  cairo_fill_preserve(cr);
  set_colour(cr, strap.darker(0.2));
  cairo_set_line_width(cr, 2.6);
  cairo_stroke(cr);
  ellipse(cr, -15, -10, 2.6, 1.6, -0.6);
  set_colour(cr, {1, 1, 1, 0.8});
  cairo_fill(cr);
}

// The far half of the hoop is the first callback and the near half the second, so the body stands
// inside it. Body and hoop swing on the same cosine with opposite signs: at phase 0 the body is at
// x 46, left of centre, and the hoop is shifted 10 to the right of the body.
void hula(const frame& f) {
  const plinket_look look = look_from(f.colours, 4);
  const double a = tau * f.phase();
  plinket_pose pose;
  pose.x = 50 - 4 * std::cos(a);  // the hips swing against the hoop
  pose.y = 44;
  pose.size = 0.85;
  pose.flap = -0.6 * std::cos(2 * a);
  pose.sprout = 0.35 * std::sin(a);
  pose.tilt = 0.06 * std::cos(a);
  const rgba hoop = f.colour("hoop"), stripe = f.colour("stripe");
  const double cx = 10 * std::cos(a), cy = 15, tilt = 0.12 * std::sin(a);
  auto hoop_arc = [&](cairo_t* cr, double a0, double a1) {
    for (int pass = 0; pass < 2; ++pass) {
      ellipse_arc(cr, cx, cy, 42, 10, tilt, a0, a1);
      set_colour(cr, pass ? stripe : hoop);
      cairo_set_line_width(cr, 5);
      if (pass) {
        const double dash[] = {7, 7};
        // The offset runs through 56 units a cycle, four repeats of the 14-unit dash, so the
        // stripes join up when the cycle restarts; another speed has to remain a multiple of 14.
        cairo_set_dash(cr, dash, 2, -28 * f.phase() * 2);
      }
      cairo_stroke(cr);
      // The dash is part of the context, so without this reset later outlines would come out
      // dashed.
      cairo_set_dash(cr, nullptr, 0, 0);
    }
  };
  draw_plinket(f.cr, look, pose, [&](cairo_t* cr) { hoop_arc(cr, pi, tau); }, [&](cairo_t* cr) { hoop_arc(cr, 0, pi); });
}

// bagel_plinket calls this twice with the same cy: the whole ring behind the body, then the half
// below cy over it. The calls differ just in the clip, so the front half lands exactly on the ring
// underneath and the body seems to sit in the hole.
void bagel_ring(cairo_t* cr, const frame& f, double cy, bool front_only) {
  const rgba crust = f.colour("bagel"), seed = f.colour("seed");
  cairo_save(cr);
  if (front_only) {
    cairo_rectangle(cr, -60, cy, 120, 60);
    cairo_clip(cr);
  }
  // With both ellipses in one path, even-odd leaves the inner one empty; the restore at the end
  // undoes this rule along with the clip.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  ellipse(cr, 0, cy, 44, 20);
  ellipse(cr, 0, cy - 2, 20, 6.5);
  // Shaded as a tube: light along the top of the ring, dark underneath.
  cairo_pattern_t* p = cairo_pattern_create_linear(0, cy - 20, 0, cy + 20);
  const rgba top = crust.lighter(0.45), bottom = crust.darker(0.45);
  cairo_pattern_add_color_stop_rgb(p, 0, crust.r, crust.g, crust.b);
  cairo_pattern_add_color_stop_rgb(p, 0.2, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(p, 0.4, crust.r, crust.g, crust.b);
  cairo_pattern_add_color_stop_rgb(p, 0.62, crust.darker(0.2).r, crust.darker(0.2).g, crust.darker(0.2).b);
  cairo_pattern_add_color_stop_rgb(p, 0.8, crust.lighter(0.2).r, crust.lighter(0.2).g, crust.lighter(0.2).b);
  cairo_pattern_add_color_stop_rgb(p, 1, bottom.r, bottom.g, bottom.b);
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  set_colour(cr, crust.darker(0.55));
  cairo_set_line_width(cr, 1.4);
  cairo_stroke(cr);
  // A shine along the top of the ring, and seeds.
  ellipse_arc(cr, 0, cy - 3, 34, 12, 0, pi * 1.08, pi * 1.92);
  set_colour(cr, {1, 1, 1, 0.35});
  cairo_set_line_width(cr, 3);
  cairo_stroke(cr);
  ellipse_arc(cr, 0, cy + 3, 34, 11, 0, pi * 0.15, pi * 0.85);
  set_colour(cr, {1, 0.92, 0.75, 0.3});
  cairo_set_line_width(cr, 2.5);
  cairo_stroke(cr);
  // The hole's front rim.
  ellipse_arc(cr, 0, cy - 2, 20, 6.5, 0, 0.1, pi - 0.1);
  set_colour(cr, crust.darker(0.6));
  cairo_set_line_width(cr, 1.6);
  cairo_stroke(cr);
  const double seeds[][2] = {{-33, -6}, {-25, 9}, {-6, 14}, {14, 13}, {31, 7}, {36, -7}, {18, -13}, {-18, -13}, {-38, 3}};
  for (const auto& s : seeds) {
    // The tilt follows x, so the seeds fan outwards: -0.99 radians at x = -33 and 1.08 at x = 36.
    ellipse(cr, s[0], cy + s[1], 3, 1.6, s[0] * 0.03);
    fill_and_outline(cr, seed, seed.darker(0.35), 0.6);
  }
  cairo_restore(cr);
}

void bagel_plinket(const frame& f) {
  const plinket_look look = look_from(f.colours, 4);
  const double a = tau * f.phase();
  plinket_pose pose;
  pose.y = 46 - 2.5 * std::sin(a);
  pose.size = 0.9;
  pose.flap = -std::cos(a);
  pose.sprout = 0.3 * std::sin(a - 1.2);
  pose.feet = false;
  pose.tilt = 0.05 * std::sin(a);
  draw_plinket(f.cr, look, pose, [&](cairo_t* cr) { bagel_ring(cr, f, 14, false); },
               [&](cairo_t* cr) { bagel_ring(cr, f, 14, true); });
}

// A still pose: nothing here reads the phase or index. The jetpack is the first callback and the
// helmet the second, so the pack sits behind the body and the dome lies over the face.
void future(const frame& f) {
  const plinket_look look = look_from(f.colours, 4);
  plinket_pose pose;
  pose.y = 45;
  pose.size = 0.85;
  pose.flap = 0.45;
  pose.feet = false;
  const rgba metal = f.colour("metal"), glass = f.colour("glass"), flame = f.colour("flame");
  auto jetpack = [&](cairo_t* cr) {
    // Flames first, then the pack over them.
    for (double nx : {20.0, 31.0}) {
      // The flame starts at 22, inside the nozzle that spans 16 to 23 and is drawn later, so its
      // flat top is covered.
      cairo_move_to(cr, nx - 4.5, 22);
      cairo_curve_to(cr, nx - 6, 34, nx - 1, 44, nx, 52);
      cairo_curve_to(cr, nx + 1, 44, nx + 6, 34, nx + 4.5, 22);
      cairo_close_path(cr);
      cairo_pattern_t* p = cairo_pattern_create_linear(0, 22, 0, 52);
      cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 0.85, 1);
      cairo_pattern_add_color_stop_rgba(p, 0.35, flame.r, flame.g, flame.b, 0.95);
      cairo_pattern_add_color_stop_rgba(p, 1, flame.r, flame.g * 0.4, 0, 0);
      cairo_set_source(cr, p);
      cairo_fill(cr);
      cairo_pattern_destroy(p);
    }
    rounded_rect(cr, 14, -20, 22, 38, 7);
    cairo_pattern_t* p = cairo_pattern_create_linear(14, 0, 36, 0);
    const rgba hi = metal.lighter(0.6), lo = metal.darker(0.3);
    cairo_pattern_add_color_stop_rgb(p, 0, lo.r, lo.g, lo.b);
    cairo_pattern_add_color_stop_rgb(p, 0.4, hi.r, hi.g, hi.b);
    cairo_pattern_add_color_stop_rgb(p, 1, lo.r, lo.g, lo.b);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    set_colour(cr, metal.darker(0.6));
    cairo_set_line_width(cr, 1.4);
    cairo_stroke(cr);
    for (double nx : {20.0, 31.0}) {
      rounded_rect(cr, nx - 4.5, 16, 9, 7, 2);
      fill_and_outline(cr, metal.darker(0.25), metal.darker(0.6), 1.2);
    }
    circle(cr, 25, -9, 2.4);
    set_colour(cr, glass);
    cairo_fill(cr);
  };
  auto helmet = [&](cairo_t* cr) {
    // A visor across both eyes, a collar, and the glass dome over all.
    rounded_rect(cr, -23, -14, 31, 12, 6);
    set_colour(cr, glass, 0.55);
    cairo_fill_preserve(cr);
    set_colour(cr, metal.darker(0.4));
    cairo_set_line_width(cr, 1.6);
    cairo_stroke(cr);
    cairo_move_to(cr, -19, -11);
    cairo_line_to(cr, -7, -11);
    set_colour(cr, {1, 1, 1, 0.8});
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    ellipse_arc(cr, 0, 17, 25, 8, 0, 0.15, pi - 0.15);
    set_colour(cr, metal);
    cairo_set_line_width(cr, 4);
    cairo_stroke(cr);
    circle(cr, 0, -6, 37);
    set_colour(cr, glass, 0.12);
    cairo_fill_preserve(cr);
    set_colour(cr, glass.lighter(0.3), 0.8);
    cairo_set_line_width(cr, 1.6);
    cairo_stroke(cr);
    ellipse_arc(cr, 0, -6, 31, 31, 0, pi * 1.12, pi * 1.42);
    set_colour(cr, {1, 1, 1, 0.75});
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
  };
  draw_plinket(f.cr, look, pose, jetpack, helmet);
}

void baby(const frame& f) {
  const plinket_look look = look_from(f.colours, 4);
  const double a = tau * f.phase();
  plinket_pose pose;
  pose.y = 50 - 3 * std::sin(a);
  pose.size = 0.78;
  pose.flap = -std::cos(2 * a);
  pose.tilt = 0.08 * std::sin(a);
  pose.sprout = 0.35 * std::sin(a - 1);
  pose.feet = true;
  // A slow sleepy blink halfway through.
  const double blink = 1 - std::min(1.0, std::abs(f.index - f.count * 0.6) / 2.0);
  pose.blink = std::max(0.0, blink);
  const rgba bonnet = f.colour("bonnet"), bonnet_line = f.colour("bonnet_line"), pacifier = f.colour("pacifier");
  auto diaper = [&](cairo_t* cr) {
    ellipse(cr, 0, 0, 26, 24);
    cairo_clip(cr);
    cairo_move_to(cr, -20, 12);
    cairo_curve_to(cr, -8, 17, 10, 17, 22, 10);
    cairo_line_to(cr, 30, 30);
    cairo_line_to(cr, -30, 30);
    cairo_close_path(cr);
    set_colour(cr, {1, 1, 1, 0.95});
    cairo_fill(cr);
    // The waist is traced again as an open curve so that the stroke leaves out the sides and
    // bottom.
    cairo_move_to(cr, -20, 12);
    cairo_curve_to(cr, -8, 17, 10, 17, 22, 10);
    set_colour(cr, bonnet_line, 0.6);
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
  };
  auto bonnet_and_pacifier = [&](cairo_t* cr) {
    cairo_move_to(cr, -17, -17);
    cairo_curve_to(cr, -14, -33, 16, -35, 26, -14);
    cairo_curve_to(cr, 29, -6, 28, 2, 24, 6);
    cairo_curve_to(cr, 20, -4, 12, -16, -3, -20);
    cairo_curve_to(cr, -9, -21, -14, -19, -17, -17);
    cairo_close_path(cr);
    fill_and_outline(cr, bonnet, bonnet_line, 1.3);
    // The frill along the face side, and a ribbon under the chin.
    for (int i = 0; i < 6; ++i) {
      const double t = i / 5.0;
      circle(cr, -17 + t * 14 + t * t * 4, -17 - std::sin(t * pi) * 4.5 - t * 3, 2.5);
    }
    fill_and_outline(cr, {1, 1, 1, 1}, bonnet_line, 0.9);
    cairo_move_to(cr, 23, 5);
    cairo_curve_to(cr, 18, 14, 8, 18, 2, 19);
    set_colour(cr, bonnet_line);
    cairo_set_line_width(cr, 1.3);
    cairo_stroke(cr);
    // Pacifier at the beak.
    ellipse(cr, -28, 5, 2.8, 6.5);
    fill_and_outline(cr, pacifier, pacifier.darker(0.4), 1.0);
    circle(cr, -32.5, 5, 3.6);
    set_colour(cr, pacifier.darker(0.15));
    cairo_set_line_width(cr, 1.8);
    cairo_stroke(cr);
  };
  draw_plinket(f.cr, look, pose, {}, bonnet_and_pacifier, diaper);
}

// Bob and wing beat share one angle a quarter beat apart, so the wings are fully up or down as the
// goose passes its middle height. The rider is posed in goose units, which makes its size on the
// picture 0.9 * 0.55, about 0.5.
void goose_rider(const frame& f) {
  const double a = tau * f.phase() * 2;  // two wing beats a cycle
  const double bob = -2.5 * std::sin(a);
  cairo_t* cr = f.cr;
  const plinket_look look = look_from(f.colours, 4);
  scoped(cr, [&] {
    cairo_translate(cr, 52, 54 + bob);
    cairo_scale(cr, 0.9, 0.9);
    draw_goose(cr, -std::cos(a), [&] {
      // Riding on the back, leaning into the wind.
      plinket_pose pose;
      pose.x = 4;
      // Takes back 0.3 of the bob, so the rider moves less than the goose.
      pose.y = -19 - bob * 0.3;
      pose.size = 0.55;
      pose.flap = 0.3 * std::sin(a);
      pose.feet = false;
      pose.tilt = 0.08;
      pose.sprout = 0.4 * std::sin(a - 1.5);
      draw_plinket(cr, look, pose);
    });
  });
}

// The body circles (50, 50) at radius 6 and tilts by the same angle, starting upright at the
// bottom; at a = pi it is at the top, y = 44, and upside down. The swooshes lie on a wider circle
// of radius 40 and are drawn first, beneath the body.
void loop(const frame& f) {
  const plinket_look look = look_from(f.colours, 4);
  const double a = tau * f.phase();
  plinket_pose pose;
  pose.x = 50 - 6 * std::sin(a);
  pose.y = 50 + 6 * std::cos(a);
  pose.size = 0.78;
  pose.tilt = a;
  pose.flap = 0.3 * std::sin(3 * a);
  pose.sprout = -0.3;
  // Above 0.9 means a between about 2.24 and 4.04, or phase 0.36 to 0.64, centred on the top of
  // the loop.
  pose.blink = std::abs(std::sin(a / 2)) > 0.9 ? 1 : 0;  // eyes shut when upside down
  cairo_t* cr = f.cr;
  // A few swoosh marks trailing along the loop.
  for (int k = 1; k <= 3; ++k) {
    const double b = a - 0.45 * k;
    ellipse_arc(cr, 50, 50, 40, 40, 0, pi / 2 + b - 0.25, pi / 2 + b + 0.05);
    set_colour(cr, f.colour("swoosh"), 0.5 - 0.13 * k);
    cairo_set_line_width(cr, 2.4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
  }
  draw_plinket(cr, look, pose);
}

// alpha is the position on the circle, and trail, sparkles and body are placed from it. With y
// pointing down, a growing alpha goes from the bottom to the left, over the top and back.
void loop_the_loop(const frame& f) {
  const plinket_look look = look_from(f.colours, 4);
  const double cx = 50, cy = f.h / 2, r = 22;
  const double alpha = pi / 2 + tau * f.phase();  // starts at the bottom heading left
  cairo_t* cr = f.cr;
  // The trail: a fading ribbon, then sparkles.
  for (int k = 24; k >= 1; --k) {
    // k counts down, so the tail is painted first and brighter pieces lie over fainter ones.
    // Pieces are 0.1 long at steps of 0.09, and the overlap hides the joints; at k = 24 the
    // opacity is exactly 0.
    const double b = alpha - k * 0.09;
    ellipse_arc(cr, cx, cy, r, r, 0, b - 0.1, b);
    set_colour(cr, f.colour("trail"), 0.55 * (1 - k / 24.0));
    cairo_set_line_width(cr, 3.5 * (1 - k / 30.0));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
  }
  for (int k = 1; k <= 5; ++k) {
    const double b = alpha - 0.35 * k - 0.2;
    const double sx = cx + (r + ((k % 2) ? 5 : -5)) * std::cos(b), sy = cy + (r + ((k % 2) ? 5 : -5)) * std::sin(b);
    // The outer radius shrinks from 2.45 to 1.05, staying above the inner 0.9; a sixth sparkle, at
    // 0.7, would turn the star inside out.
    star(cr, sx, sy, 2.8 - 0.35 * k, 0.9, 4, f.phase() * tau * 2);
    set_colour(cr, f.colour("sparkle"), 1 - k * 0.16);
    cairo_fill(cr);
  }
  plinket_pose pose;
  pose.x = cx + r * std::cos(alpha);
  pose.y = cy + r * std::sin(alpha);
  pose.size = 0.44;
  // Subtracting pi / 2 makes the body upright at the bottom, where the cycle starts.
  pose.tilt = alpha - pi / 2;
  pose.flap = -std::cos(tau * f.phase() * 6);
  pose.sprout = -0.35;
  draw_plinket(cr, look, pose);
}

// The car is built from back to front: cabin, windows with the driver clipped inside, light bar,
// then the lower body over the cabin's edge. The wheels are drawn after the shifted block, so they
// stay on the road while the rest shakes.
void patrol(const frame& f) {
  cairo_t* cr = f.cr;
  const double a = tau * f.phase();
  // Negative is up; the absolute sine gives four small hops of 0.8 a cycle.
  const double lift = -0.8 * std::abs(std::sin(2 * a));
  const rgba paint = f.colour("car"), door = f.colour("door"), glass = f.colour("window");
  const rgba tyre = {0.1, 0.1, 0.12, 1}, hub = {0.8, 0.82, 0.86, 1};
  const rgba outline = paint.darker(0.55);
  scoped(cr, [&] {
    cairo_translate(cr, 0, lift);
    // Cabin with the plinket at the wheel.
    cairo_move_to(cr, 24, 47);
    cairo_curve_to(cr, 27, 38, 30, 31, 38, 30);
    cairo_line_to(cr, 64, 30);
    cairo_curve_to(cr, 70, 31, 74, 40, 78, 47);
    cairo_close_path(cr);
    fill_and_outline(cr, paint, outline, 1.4);
    cairo_save(cr);
    cairo_move_to(cr, 29, 46);
    cairo_curve_to(cr, 31, 40, 33, 34, 39, 33.5);
    cairo_line_to(cr, 49, 33.5);
    cairo_line_to(cr, 49, 46);
    cairo_close_path(cr);
    cairo_move_to(cr, 52, 33.5);
    cairo_line_to(cr, 63, 33.5);
    cairo_curve_to(cr, 67, 35, 70, 41, 72, 46);
    cairo_line_to(cr, 52, 46);
    cairo_close_path(cr);
    // Clips to the window path and keeps it for the glass fill. The driver and the sheen below
    // stay within the panes until cairo_restore, which the light bar needs in order to show.
    cairo_clip_preserve(cr);
    set_colour(cr, glass);
    cairo_fill(cr);
    const plinket_look look = look_from(f.colours, 4);
    plinket_pose pose;
    pose.x = 44;
    pose.y = 45;
    pose.size = 0.42;
    pose.wings = false;
    pose.feet = false;
    draw_plinket(cr, look, pose, {}, [&](cairo_t* c) {
      // A peaked cap.
      cairo_move_to(c, -20, -16);
      cairo_curve_to(c, -16, -32, 16, -34, 20, -18);
      cairo_close_path(c);
      fill_and_outline(c, f.colour("cap"), f.colour("cap").darker(0.5), 1.5);
      ellipse(c, -22, -15, 10, 3);
      fill_and_outline(c, f.colour("cap").darker(0.3), f.colour("cap").darker(0.6), 1.2);
      star(c, -4, -24, 3.5, 1.5, 5);
      set_colour(c, f.colour("badge"));
      cairo_fill(c);
    });
    cairo_rectangle(cr, 0, 0, 100, 100);
    set_colour(cr, {1, 1, 1, 0.18});
    cairo_fill(cr);
    cairo_restore(cr);
    // Light bar: red and blue take turns.
    const bool red_lit = (f.index / 3) % 2 == 0;
    rounded_rect(cr, 43, 25, 7, 5, 1.5);
    set_colour(cr, red_lit ? rgba{1, 0.15, 0.15, 1} : rgba{0.45, 0.1, 0.1, 1});
    cairo_fill(cr);
    rounded_rect(cr, 51, 25, 7, 5, 1.5);
    set_colour(cr, red_lit ? rgba{0.1, 0.15, 0.45, 1} : rgba{0.2, 0.45, 1, 1});
    cairo_fill(cr);
    glow(cr, red_lit ? 46.5 : 54.5, 27, 14, red_lit ? rgba{1, 0.2, 0.2, 1} : rgba{0.3, 0.5, 1, 1}, 0.7);
    // Body: dark bonnet and boot, a white door band with a star.
    rounded_rect(cr, 7, 46, 87, 23, 8);
    fill_and_outline(cr, paint, outline, 1.4);
    cairo_save(cr);
    rounded_rect(cr, 7, 46, 87, 23, 8);
    cairo_clip(cr);
    cairo_rectangle(cr, 30, 46, 44, 23);
    set_colour(cr, door);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_move_to(cr, 52, 47);
    cairo_line_to(cr, 52, 67);
    set_colour(cr, outline, 0.6);
    cairo_set_line_width(cr, 0.9);
    cairo_stroke(cr);
    star(cr, 41, 57, 5.2, 2.2, 5);
    fill_and_outline(cr, f.colour("badge"), f.colour("badge").darker(0.45), 0.8);
    ellipse(cr, 9.5, 53, 2.6, 3.2);
    set_colour(cr, {1, 0.95, 0.6, 1});
    cairo_fill(cr);
    rounded_rect(cr, 90, 50, 4, 5, 1);
    set_colour(cr, {0.9, 0.1, 0.1, 1});
    cairo_fill(cr);
    cairo_move_to(cr, 12, 50);
    cairo_line_to(cr, 88, 50);
    set_colour(cr, {1, 1, 1, 0.35});
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
  });
  // Wheels turn to the left.
  for (double wx : {25.0, 75.0}) {
    circle(cr, wx, 70, 9.5);
    fill_and_outline(cr, tyre, tyre, 0);
    circle(cr, wx, 70, 5);
    fill_and_outline(cr, hub, hub.darker(0.4), 1);
    for (int s = 0; s < 5; ++s) {
      // Subtracting a turns the spokes anticlockwise, one full turn a cycle.
      const double b = -a + s * tau / 5;
      cairo_move_to(cr, wx, 70);
      cairo_line_to(cr, wx + 4.6 * std::cos(b), 70 + 4.6 * std::sin(b));
    }
    set_colour(cr, hub.darker(0.45));
    cairo_set_line_width(cr, 1.1);
    cairo_stroke(cr);
  }
}

void sneeze(const frame& f) {
  const plinket_look look = look_from(f.colours, 4);
  const int i = f.index;
  plinket_pose pose;
  pose.size = 0.82;
  pose.y = 50;
  // Fly (0-19), wind up (20-26), sneeze (27-29), recover (30-35).
  double windup = 0, burst = 0;
  if (i < 20) {
    // Ten frames a beat, so the 20 flying frames hold two whole beats and the wing is back at -1
    // when the wind-up starts.
    const double a = tau * i / 10.0;
    pose.flap = -std::cos(a);
    pose.y -= 2.5 * std::sin(a);
    pose.sprout = 0.3 * std::sin(a - 1.2);
  } else if (i < 27) {
    // Counting from 19 gives frame 20 a first small step, about 0.06, and brings frame 26 to
    // exactly 1.
    windup = smooth((i - 19) / 7.0);
    pose.tilt = 0.4 * windup;
    pose.flap = -1 + 0.3 * windup;
    pose.blink = 0.55 * windup;
    pose.beak_open = i >= 23;
    pose.sprout = -0.3 * windup;
    pose.squash = -0.3 * windup;
  } else if (i < 30) {
    burst = (i - 26) / 3.0;
    pose.tilt = -0.35;
    pose.flap = 1;
    pose.blink = 1;
    pose.beak_open = true;
    pose.x = 50 + 5 + burst * 2;
    pose.squash = 0.45;
    pose.sprout = 0.6;
  } else {
    // Starts from where frame 29 left off, at x 57, tilt -0.35, flap 1 and sprout 0.6, and reaches
    // x 50, tilt 0 and flap -1 at frame 35. Changing the sneeze values means changing these too.
    const double t = smooth((i - 29) / 6.0);
    pose.tilt = -0.35 * (1 - t);
    pose.flap = 1 - 2 * t;
    pose.x = 57 - 7 * t;
    pose.sprout = 0.6 * (1 - t);
    pose.blink = i < 32 ? 0.6 : 0;
  }
  cairo_t* cr = f.cr;
  draw_plinket(cr, look, pose);
  if (i >= 27) {
    // The puff blooms in front of the beak and drifts off as it fades.
    const double age = (i - 27) / 8.0;
    // Age runs from 0 at frame 27 to 1 at frame 35. Fade holds at 1 up to frame 29, is 0.1 at
    // frame 33 and 0 from frame 34 on, while the spread grows from 12 to 22.
    const double spread = 12 + age * 10, fade = std::clamp(1.6 - age * 2.0, 0.0, 1.0);
    const double px = 23 - age * 4, py = 58 + age * 3;
    const rgba mist = f.colour("mist");
    // Offset and size of each puff as factors of the spread, so the whole cloud grows together.
    const double puffs[][3] = {{0, 0, 1}, {-0.8, -0.6, 0.7}, {-0.9, 0.5, 0.75}, {-1.6, 0, 0.55}, {-0.3, 0.9, 0.5}, {-0.4, -1, 0.5}};
    for (const auto& p : puffs) {
      // Each puff is soft-edged and bright, so the cloud reads as mist, not smoke, as it thins.
      const double x = px + p[0] * spread * 0.8, y = py + p[1] * spread * 0.6, r = spread * 0.45 * p[2];
      cairo_pattern_t* g = cairo_pattern_create_radial(x, y, 0, x, y, r);
      cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 1, 0.95 * fade);
      cairo_pattern_add_color_stop_rgba(g, 0.6, mist.r, mist.g, mist.b, 0.8 * fade);
      cairo_pattern_add_color_stop_rgba(g, 1, mist.r, mist.g, mist.b, 0);
      cairo_set_source(cr, g);
      circle(cr, x, y, r);
      cairo_fill(cr);
      cairo_pattern_destroy(g);
    }
    for (int k = 0; k < 7; ++k) {  // droplets
      const double b = pi * 0.75 + k * 0.12;
      const double d = spread * 1.25 + (k % 3) * 3;
      ellipse(cr, px + d * std::cos(b) * 0.9, py + d * std::sin(b) * 0.6 - 6 + k * 2, 1.5, 1.1);
      set_colour(cr, f.colour("drop"), fade);
      cairo_fill(cr);
    }
  }
}

// A still pose: nothing here reads the phase. The streaks go first and lie under the body; the
// scarf's tail is the first callback, its neck band and the goggles the second.
void speedy(const frame& f) {
  cairo_t* cr = f.cr;
  const rgba lines = f.colour("speed");
  const double streaks[][3] = {{30, 60, 0.9}, {22, 50, 0.6}, {44, 66, 0.7}, {18, 30, 0.5}, {26, 40, 0.8}};
  for (int k = 0; k < 5; ++k) {
    const double y = streaks[k][0] + 4;
    cairo_move_to(cr, streaks[k][1], y);
    cairo_line_to(cr, 99, y);
    // The gradient starts at the streak's own left end, so each one fades out completely at 99
    // whatever its length.
    cairo_pattern_t* p = cairo_pattern_create_linear(streaks[k][1], 0, 99, 0);
    cairo_pattern_add_color_stop_rgba(p, 0, lines.r, lines.g, lines.b, streaks[k][2]);
    cairo_pattern_add_color_stop_rgba(p, 1, lines.r, lines.g, lines.b, 0);
    cairo_set_source(cr, p);
    cairo_set_line_width(cr, 2.2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
    cairo_pattern_destroy(p);
  }
  const plinket_look look = look_from(f.colours, 4);
  plinket_pose pose;
  pose.x = 46;
  pose.y = 36;
  pose.size = 0.78;
  pose.tilt = -0.2;
  pose.flap = 0.25;
  pose.sprout = 0.9;  // blown back
  pose.feet = false;
  pose.squash = 0.25;
  const rgba scarf = f.colour("scarf");
  auto scarf_behind = [&](cairo_t* c) {
    cairo_move_to(c, 14, 12);
    cairo_curve_to(c, 30, 4, 40, 16, 56, 6);
    cairo_curve_to(c, 60, 10, 60, 14, 58, 16);
    cairo_curve_to(c, 42, 24, 32, 14, 16, 20);
    cairo_close_path(c);
    fill_and_outline(c, scarf.darker(0.1), scarf.darker(0.5), 1);
  };
  auto gear = [&](cairo_t* c) {
    ellipse_arc(c, 0, 14, 22, 6, 0, 0.1, pi - 0.1);
    set_colour(c, scarf);
    cairo_set_line_width(c, 5.5);
    cairo_stroke(c);
    goggles(c, f.colour("strap"), f.colour("lens"));
  };
  draw_plinket(cr, look, pose, scarf_behind, gear);
}

// The translucent water is painted over the finished body, so the part below the surface looks
// submerged. The pose has its own wings switched off and arm draws both instead, half a turn
// apart: the far one behind the body, the near one last, over cap and goggles.
void swim(const frame& f) {
  const plinket_look look = look_from(f.colours, 4);
  const double a = tau * f.phase();
  cairo_t* cr = f.cr;
  const rgba water = f.colour("water");
  const double surface = 60;
  // The two ripples travel in opposite directions, and their time terms are whole multiples of a,
  // so the surface repeats each cycle. It stays within 2.8 of 60.
  auto wave = [&](double x) { return surface + 1.8 * std::sin(x * 0.16 + a) + 1.0 * std::sin(x * 0.31 - 2 * a); };
  // The stroking wing turns a full circle a cycle: back, over the head, forward, down.
  const double stroke = -0.4 - a;
  plinket_pose pose;
  pose.x = 50;
  pose.y = 56 + 1.5 * std::sin(2 * a);
  pose.size = 0.8;
  pose.tilt = -0.12 + 0.06 * std::sin(a);
  pose.wings = false;
  pose.feet = false;
  pose.sprout = 0.3 * std::sin(a);
  auto arm = [&](cairo_t* c, double angle, const rgba& fill) {
    scoped(c, [&] {
      // Moves the pivot to the shoulder before rotating; the other order would swing the shoulder
      // itself round the body centre.
      cairo_translate(c, 6, -2);
      cairo_rotate(c, angle);
      wing_path(c, 25, 4);
      fill_and_outline(c, fill, look.body_line, 1.3);
    });
  };
  draw_plinket(
      cr, look, pose, [&](cairo_t* c) { arm(c, stroke + pi, look.wing_back); },
      [&](cairo_t* c) {
        // Swimming cap and goggles, then the near wing.
        cairo_move_to(c, -22, -10);
        cairo_curve_to(c, -20, -30, 18, -34, 26, -8);
        cairo_curve_to(c, 12, -16, -8, -16, -22, -10);
        cairo_close_path(c);
        fill_and_outline(c, f.colour("cap"), f.colour("cap").darker(0.45), 1.3);
        ellipse(c, 0, -22, 8, 3, 0.25);
        set_colour(c, {1, 1, 1, 0.4});
        cairo_fill(c);
        goggles(c, f.colour("strap"), f.colour("lens"));
        arm(c, stroke, look.wing);
      });
  // Water over the lower half, a shine on the surface, bubbles below.
  cairo_move_to(cr, 0, wave(0));
  for (double x = 2; x <= 100; x += 2) cairo_line_to(cr, x, wave(x));
  cairo_line_to(cr, 100, f.h);
  cairo_line_to(cr, 0, f.h);
  cairo_close_path(cr);
  // The pool fades out towards the frame's sides and bottom, so it reads as water, not a box.
  cairo_push_group(cr);
  // The path built above is still current inside the group. The group collects water and shine so
  // that one mask can fade both.
  cairo_pattern_t* p = cairo_pattern_create_linear(0, surface, 0, f.h);
  cairo_pattern_add_color_stop_rgba(p, 0, water.r, water.g, water.b, 0.7);
  cairo_pattern_add_color_stop_rgba(p, 1, water.r * 0.6, water.g * 0.6, water.b, 0.15);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  cairo_move_to(cr, 4, wave(4) + 1);
  for (double x = 6; x <= 96; x += 2) cairo_line_to(cr, x, wave(x) + 1);
  set_colour(cr, {1, 1, 1, 0.7});
  cairo_set_line_width(cr, 1.3);
  cairo_stroke(cr);
  cairo_pop_group_to_source(cr);
  cairo_pattern_t* sides = cairo_pattern_create_linear(0, 0, 100, 0);
  cairo_pattern_add_color_stop_rgba(sides, 0, 0, 0, 0, 0);
  cairo_pattern_add_color_stop_rgba(sides, 0.22, 0, 0, 0, 1);
  cairo_pattern_add_color_stop_rgba(sides, 0.78, 0, 0, 0, 1);
  cairo_pattern_add_color_stop_rgba(sides, 1, 0, 0, 0, 0);
  // A mask uses the alpha of the pattern: 0 at the left edge, full from 22 to 78, and 0 again at
  // 100.
  cairo_mask(cr, sides);
  cairo_pattern_destroy(sides);
  for (int k = 0; k < 4; ++k) {
    // Bubbles are a quarter cycle apart. Each climbs from 95 to 65, short of the surface, and has
    // faded to nothing by the time it wraps back to the bottom.
    const double t = std::fmod(f.phase() + k * 0.25, 1.0);
    circle(cr, 70 + k * 6 - t * 4, 95 - t * 30, 1.2 + k * 0.4);
    set_colour(cr, {1, 1, 1, 0.6 * (1 - t)});
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
  }
  // Splash where the wing comes down into the water.
  const double entry = std::fmod(f.phase() + 1 - 0.3, 1.0);
  if (entry < 0.35) {
    const double t = entry / 0.35;
    for (int k = 0; k < 6; ++k) {
      // The angles stay between pi and tau, from pi + 0.3 to pi + 2.55, so the drops fly upwards.
      const double b = pi + 0.3 + k * 0.45;
      const double d = 4 + t * 12;
      circle(cr, 28 + d * std::cos(b) * 1.2, surface - 2 + d * std::sin(b) * 0.9 - t * 4, 1.6 - t * 0.6);
      set_colour(cr, {0.85, 0.95, 1, 1 - t * 0.8});
      cairo_fill(cr);
    }
  }
}

}  // namespace

// The patterns are local to this source and are handed out through the table, so a new one needs
// an entry here, and a renamed key is no longer found under its old name.
void add_costume_patterns(pattern_table& table) {
  table["hula"] = hula;
  table["bagel_plinket"] = bagel_plinket;
  table["future"] = future;
  table["baby"] = baby;
  table["goose_rider"] = goose_rider;
  table["loop"] = loop;
  table["loop_the_loop"] = loop_the_loop;
  table["patrol"] = patrol;
  table["sneeze"] = sneeze;
  table["speedy"] = speedy;
  table["swim"] = swim;
}

}  // namespace sprites
