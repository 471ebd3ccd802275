// Drawing the plinket.
#include "plinket.h"

#include <cmath>

#include "character_spec.h"

namespace sprites {

plinket_look look_from(const palette& p, int generation) {
  plinket_look l;
  l.body = p["body"];
  l.body_line = p["line"];
  l.belly = p["belly"];
  l.wing = p["wing"];
  l.wing_back = l.wing.darker(0.25);
  l.beak = p["beak"];
  l.feet = p["feet"];
  l.cheek = p["cheek"];
  l.sprout = p["sprout"];
  l.eye_white = {1, 1, 1, 1};
  l.pupil = {0.08, 0.08, 0.12, 1};
  l.generation = generation;
  return l;
}

void enter_body_space(cairo_t* cr, const plinket_pose& pose) {
  cairo_translate(cr, pose.x, pose.y);
  cairo_rotate(cr, pose.tilt);
  cairo_scale(cr, pose.size * (1 + pose.squash * 0.12), pose.size * (1 - pose.squash * 0.12));
}

void wing_path(cairo_t* cr, double L, int generation) {
  cairo_new_sub_path(cr);
  if (generation <= 1) {  // the first design had paddles
    ellipse(cr, L * 0.5, 0, L * 0.5, L * 0.2);
    return;
  }
  cairo_move_to(cr, 0, -L * 0.16);
  cairo_curve_to(cr, L * 0.35, -L * 0.42, L * 0.85, -L * 0.38, L * 1.02, -L * 0.06);
  if (generation == 2) {
    cairo_curve_to(cr, L * 0.9, L * 0.22, L * 0.4, L * 0.3, 0, L * 0.2);
  } else {
    // Three rounded feathers along the trailing edge.
    cairo_curve_to(cr, L * 1.0, L * 0.12, L * 0.86, L * 0.2, L * 0.76, L * 0.1);
    cairo_curve_to(cr, L * 0.72, L * 0.3, L * 0.52, L * 0.32, L * 0.48, L * 0.16);
    cairo_curve_to(cr, L * 0.42, L * 0.34, L * 0.2, L * 0.34, L * 0.14, L * 0.2);
    cairo_curve_to(cr, L * 0.08, L * 0.22, 0, L * 0.2, 0, L * 0.2);
  }
  cairo_close_path(cr);
}

namespace {

double line_width(int generation) { return generation == 1 ? 3.2 : generation == 2 ? 2.6 : generation == 3 ? 2.0 : 1.7; }

void draw_wing(cairo_t* cr, const plinket_look& look, double px, double py, double angle, const rgba& fill,
               double length) {
  scoped(cr, [&] {
    cairo_translate(cr, px, py);
    cairo_rotate(cr, angle);
    wing_path(cr, length, look.generation);
    fill_and_outline(cr, fill, look.body_line, line_width(look.generation) * 0.8);
    if (look.generation >= 3) {  // feather veins
      set_colour(cr, look.body_line, 0.35);
      cairo_set_line_width(cr, 0.8);
      for (double t : {0.52, 0.78}) {
        cairo_move_to(cr, length * 0.12, length * 0.02);
        cairo_line_to(cr, length * t, length * 0.1);
      }
      cairo_stroke(cr);
    }
  });
}

void draw_eye(cairo_t* cr, const plinket_look& look, const plinket_pose& pose, double cx, double cy, double rx,
              double ry) {
  const double lw = line_width(look.generation);
  if (look.generation == 1) {  // dots
    circle(cr, cx - 1, cy, 3.6);
    set_colour(cr, look.pupil);
    cairo_fill(cr);
    return;
  }
  if (pose.blink >= 0.95) {  // a closed eye is a smile-shaped lash line
    cairo_move_to(cr, cx - rx, cy);
    cairo_curve_to(cr, cx - rx * 0.4, cy + ry * 0.5, cx + rx * 0.4, cy + ry * 0.5, cx + rx, cy);
    set_colour(cr, look.pupil);
    cairo_set_line_width(cr, lw);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
    return;
  }
  const double open = 1 - pose.blink;
  ellipse(cr, cx, cy, rx, ry * open);
  fill_and_outline(cr, look.eye_white, look.body_line, lw * 0.7);
  scoped(cr, [&] {
    ellipse(cr, cx, cy, rx, ry * open);
    cairo_clip(cr);
    const double px = cx - rx * 0.28 + pose.look_x, py = cy + ry * 0.05 + pose.look_y;
    ellipse(cr, px, py, rx * 0.62, ry * 0.62);
    set_colour(cr, look.pupil);
    cairo_fill(cr);
    if (look.generation >= 3) {
      circle(cr, px - rx * 0.22, py - ry * 0.28, rx * 0.22);
      set_colour(cr, {1, 1, 1, 0.95});
      cairo_fill(cr);
      circle(cr, px + rx * 0.2, py + ry * 0.25, rx * 0.1);
      cairo_fill(cr);
    }
  });
}

}  // namespace

void draw_plinket(cairo_t* cr, const plinket_look& look, const plinket_pose& pose, const body_layer& behind,
                  const body_layer& front, const body_layer& over_body) {
  const int g = look.generation;
  const double lw = line_width(g);
  cairo_save(cr);
  enter_body_space(cr, pose);
  if (behind) scoped(cr, [&] { behind(cr); });

  const double flap_angle = -0.25 + pose.flap * 0.85;
  const double wing_len = g == 1 ? 20 : 27;
  // The far wing shows above the back, a little behind the near one.
  if (pose.wings) draw_wing(cr, look, 10, -9, flap_angle - 0.25, look.wing_back, wing_len * 0.92);

  if (g >= 4) {  // tail feathers
    scoped(cr, [&] {
      cairo_translate(cr, 24, -4);
      for (double a : {-0.7, -0.25, 0.2}) {
        scoped(cr, [&] {
          cairo_rotate(cr, a);
          ellipse(cr, 6, 0, 7, 2.6);
          fill_and_outline(cr, look.wing, look.body_line, lw * 0.6);
        });
      }
    });
  }
  if (pose.feet && g >= 3) {
    for (double fx : {-7.0, 5.0}) {
      cairo_move_to(cr, fx, 20);
      cairo_line_to(cr, fx - 1, 29);
      set_colour(cr, look.feet.darker(0.15));
      cairo_set_line_width(cr, 2.2);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_stroke(cr);
      for (double toe : {-3.5, 0.0, 3.0}) {
        cairo_move_to(cr, fx - 1, 29);
        cairo_line_to(cr, fx - 1 + toe - 1.2, 32);
      }
      cairo_set_line_width(cr, 1.8);
      cairo_stroke(cr);
    }
  }

  // Body.
  const double rx = g == 1 ? 23 : 27, ry = g == 1 ? 28 : 25;
  ellipse(cr, 0, 0, rx, ry);
  if (g >= 3) {
    fill_shaded(cr, 0, 0, 27, look.body, g == 4 ? 0.5 : 0.35, 0.3);
    set_colour(cr, look.body_line);
    cairo_set_line_width(cr, lw);
    cairo_stroke(cr);
  } else {
    fill_and_outline(cr, look.body, look.body_line, lw);
  }
  if (g >= 2) {  // belly
    scoped(cr, [&] {
      ellipse(cr, 0, 0, rx - lw / 2, ry - lw / 2);
      cairo_clip(cr);
      ellipse(cr, -7, 13, 17, 13);
      set_colour(cr, look.belly, g == 2 ? 1 : 0.9);
      cairo_fill(cr);
    });
  }
  if (g == 4) {  // gloss
    ellipse(cr, -8, -15, 8, 4, -0.35);
    set_colour(cr, {1, 1, 1, 0.35});
    cairo_fill(cr);
  }
  if (over_body) scoped(cr, [&] { over_body(cr); });

  // Sprout on the head.
  scoped(cr, [&] {
    cairo_translate(cr, 2, -ry + 2);
    cairo_rotate(cr, pose.sprout);
    cairo_move_to(cr, 0, 0);
    cairo_curve_to(cr, 1, -5, -2, -8, 0, -12);
    set_colour(cr, look.sprout.darker(0.3));
    cairo_set_line_width(cr, g == 1 ? 2.4 : 1.8);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
    if (g == 1) {
      circle(cr, 0, -13, 3.2);
      fill_and_outline(cr, look.sprout, look.body_line, 1.5);
    } else {
      for (double side : {-1.0, 1.0}) {  // two leaves
        scoped(cr, [&] {
          cairo_translate(cr, 0, -12);
          cairo_rotate(cr, side * 0.9);
          ellipse(cr, 0, -4.5, 2.6, 5);
          fill_and_outline(cr, look.sprout, look.sprout.darker(0.45), 1.0);
        });
      }
    }
  });

  // Face, to the left.
  draw_eye(cr, look, pose, 2, -7, 5.5, 7.6);   // the far eye
  draw_eye(cr, look, pose, -12, -6, 7, 9);      // the near eye
  if (g >= 3) {
    ellipse(cr, -17, 7, 4.6, 2.8);
    set_colour(cr, look.cheek, 0.75);
    cairo_fill(cr);
  }
  // Beak.
  scoped(cr, [&] {
    cairo_translate(cr, -rx + 2, 3);
    if (pose.beak_open) {
      cairo_move_to(cr, 1, -4);
      cairo_curve_to(cr, -4, -6, -8, -4, -10, -2.5);
      cairo_line_to(cr, 1, -0.5);
      cairo_close_path(cr);
      cairo_move_to(cr, 1, 1.5);
      cairo_line_to(cr, -8, 3.5);
      cairo_curve_to(cr, -5, 6, -1, 6, 1, 4.5);
      cairo_close_path(cr);
    } else {
      cairo_move_to(cr, 1, -4);
      cairo_curve_to(cr, -4, -5, -8, -2, -10, 0.5);
      cairo_curve_to(cr, -7, 3.5, -3, 5, 1, 4);
      cairo_close_path(cr);
    }
    fill_and_outline(cr, look.beak, look.beak.darker(0.45), lw * 0.6);
  });

  if (pose.wings) draw_wing(cr, look, 9, 0, flap_angle, look.wing, wing_len);
  if (front) scoped(cr, [&] { front(cr); });
  cairo_restore(cr);
}

}  // namespace sprites
