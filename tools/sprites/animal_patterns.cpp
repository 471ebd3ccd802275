// The duck and the teddy bear.
#include <cmath>

#include "frame.h"

namespace sprites {

namespace {

// Draws two sprite patterns with cairo, a duck in flight and a sitting teddy bear, and registers
// them by name. Each function takes its colours from the frame and paints from back to front, so
// the order of the calls decides what covers what. The duck's pose follows the frame's index,
// while the teddy does not read it and looks the same in every frame.
void duck(const frame& f) {
  cairo_t* cr = f.cr;
  const rgba body = f.colour("body"), line = f.colour("line"), bill = f.colour("bill");
  const double flap = f.index - 1.0;  // up, level, down
  // Every height on the duck is measured from y0, so the whole bird bobs by 1.5 with the wings:
  // 50.5, 52 and 53.5 for frames 0, 1 and 2.
  const double y0 = 52 + flap * 1.5;
  // The wing is drawn with its root at the origin and its tip near x = 33, so the rotation swings
  // it about the shoulder at px, py.
  auto wing = [&](double px, double py, double angle, const rgba& fill) {
    scoped(cr, [&] {
      cairo_translate(cr, px, py);
      cairo_rotate(cr, angle);
      cairo_move_to(cr, 0, -4);
      cairo_curve_to(cr, 10, -10, 26, -9, 33, -2);
      cairo_curve_to(cr, 28, 2, 24, 4, 20, 3);
      cairo_curve_to(cr, 16, 6, 11, 6, 8, 4);
      cairo_curve_to(cr, 5, 6, 2, 6, 0, 5);
      cairo_close_path(cr);
      fill_and_outline(cr, fill, line, 1.3);
    });
  };
  // Gives -1.2, -0.35 and 0.5 for frames 0, 1 and 2; negative angles lift the tip.
  const double angle = -0.35 + flap * 0.85;
  // The far wing comes first so that the body hides its root, and it is darker and turned a little
  // further to set it apart from the near one.
  wing(58, y0 - 8, angle - 0.3, body.darker(0.15));
  // Tail flicked up, feet tucked, body.
  cairo_move_to(cr, 76, y0 - 4);
  cairo_curve_to(cr, 84, y0 - 10, 88, y0 - 14, 88, y0 - 16);
  cairo_curve_to(cr, 84, y0 - 4, 82, y0 + 4, 76, y0 + 6);
  cairo_close_path(cr);
  fill_and_outline(cr, body, line, 1.3);
  ellipse(cr, 74, y0 + 14, 5, 2, 0.3);
  fill_and_outline(cr, bill, bill.darker(0.4), 1);
  ellipse(cr, 56, y0 + 2, 25, 15, 0.05);
  // The stroke below outlines this same ellipse, so it relies on the path still being there after
  // the fill.
  fill_shaded(cr, 56, y0 + 2, 25, body, 0.4, 0.25);
  set_colour(cr, line);
  cairo_set_line_width(cr, 1.4);
  cairo_stroke(cr);
  // Head, bill, eye, cheek.
  circle(cr, 31, y0 - 14, 12.5);
  fill_shaded(cr, 31, y0 - 14, 12.5, body, 0.45, 0.2);
  set_colour(cr, line);
  cairo_set_line_width(cr, 1.4);
  cairo_stroke(cr);
  cairo_move_to(cr, 21, y0 - 17);
  cairo_curve_to(cr, 14, y0 - 18, 9, y0 - 15, 7, y0 - 12);
  cairo_curve_to(cr, 10, y0 - 9, 16, y0 - 8, 22, y0 - 10);
  cairo_close_path(cr);
  fill_and_outline(cr, bill, bill.darker(0.45), 1.1);
  cairo_move_to(cr, 9, y0 - 12.5);
  cairo_line_to(cr, 20, y0 - 13);
  set_colour(cr, bill.darker(0.45), 0.7);
  cairo_set_line_width(cr, 0.8);
  cairo_stroke(cr);
  circle(cr, 27, y0 - 18, 2.6);
  set_colour(cr, {0.05, 0.05, 0.08, 1});
  cairo_fill(cr);
  circle(cr, 26.2, y0 - 19, 0.9);
  set_colour(cr, {1, 1, 1, 1});
  cairo_fill(cr);
  ellipse(cr, 28, y0 - 9, 3.5, 2, 0);
  set_colour(cr, {1, 0.55, 0.4, 0.5});
  cairo_fill(cr);
  // The near wing goes last, over the body, and shares the angle so that both wings beat together.
  wing(55, y0 - 4, angle, body.lighter(0.1));
}

void teddy(const frame& f) {
  cairo_t* cr = f.cr;
  const rgba fur = f.colour("fur"), light = f.colour("light"), line = f.colour("line"), bow = f.colour("bow");
  const rgba dark{0.12, 0.07, 0.05, 1};
  // Each part is shaded with the same centre and radius, so the light runs across the whole bear
  // instead of starting afresh on every limb. Like the duck's body, it needs the path to survive
  // the fill for the outline.
  auto shape = [&](auto&& path, const rgba& c) {
    path();
    fill_shaded(cr, 50, 50, 60, c, 0.25, 0.2);
    set_colour(cr, line);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
  };
  // Legs and feet, arms, body, then the head on top.
  for (double lx : {33.0, 67.0}) {
    shape([&] { ellipse(cr, lx, 86, 13, 11); }, fur);
    ellipse(cr, lx, 88, 7, 6);
    set_colour(cr, light);
    cairo_fill(cr);
  }
  shape([&] { ellipse(cr, 23, 66, 8, 15, 0.5); }, fur);
  shape([&] { ellipse(cr, 77, 66, 8, 15, -0.5); }, fur);
  shape([&] { ellipse(cr, 50, 72, 22, 21); }, fur);
  ellipse(cr, 50, 76, 12, 12);
  set_colour(cr, light);
  cairo_fill(cr);
  // The ears come before the head, which then covers their lower edges.
  for (double ex : {31.0, 69.0}) {
    shape([&] { circle(cr, ex, 16, 10); }, fur);
    circle(cr, ex, 16, 5.2);
    set_colour(cr, light);
    cairo_fill(cr);
  }
  shape([&] { ellipse(cr, 50, 34, 24, 21); }, fur);
  // The muzzle, nose and eyes centre on x = 46 or 47 while the head is at 50, which turns the face
  // slightly to the left. Move them together.
  ellipse(cr, 47, 42, 11, 8);
  fill_and_outline(cr, light, line.with_alpha(0.6), 1);
  ellipse(cr, 46, 38.5, 4.5, 3.2);
  set_colour(cr, dark);
  cairo_fill(cr);
  cairo_move_to(cr, 46, 41.5);
  cairo_line_to(cr, 46, 44.5);
  cairo_curve_to(cr, 43, 47, 40, 46, 39.5, 44.5);
  // Returning to the foot of the nose line starts the other half of the mouth, so one stroke draws
  // both halves.
  cairo_move_to(cr, 46, 44.5);
  cairo_curve_to(cr, 49, 47, 52, 46, 52.5, 44.5);
  set_colour(cr, dark);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
  for (double ex : {37.0, 57.0}) {
    circle(cr, ex, 29, 3.3);
    set_colour(cr, dark);
    cairo_fill(cr);
    circle(cr, ex - 1, 28, 1.1);
    set_colour(cr, {1, 1, 1, 0.9});
    cairo_fill(cr);
  }
  // A bow at the neck.
  for (double side : {-1.0, 1.0}) {
    // Both loops have a point at 50, 55; side puts the outer edge at x = 38 or 62. The knot is
    // drawn afterwards to cover where they meet.
    cairo_move_to(cr, 50, 55);
    cairo_line_to(cr, 50 + side * 12, 49);
    cairo_line_to(cr, 50 + side * 12, 61);
    cairo_close_path(cr);
    fill_and_outline(cr, bow, bow.darker(0.45), 1.2);
  }
  circle(cr, 50, 55, 3.2);
  fill_and_outline(cr, bow.darker(0.1), bow.darker(0.45), 1.1);
}

}  // namespace

// The drawing functions are private to this file, so a new pattern here can be used by name only
// once it has a line in this function.
void add_animal_patterns(pattern_table& table) {
  table["duck"] = duck;
  table["teddy"] = teddy;
}

}  // namespace sprites
