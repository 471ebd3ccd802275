// The goose and the cow.
#include "animals.h"

#include <cmath>

#include "paint.h"

namespace sprites {

namespace {

// Draws a goose and a cow with cairo, both facing left and laid out around the origin, so the
// caller places, scales or turns them by transforming the context first. The pose comes in as a
// number, flap for the goose's wings and stretch for the cow's legs, and the colours are fixed
// here. Parts are painted from back to front, and the goose can carry a rider drawn by a callback.
const rgba goose_white{0.98, 0.98, 0.95, 1};
const rgba goose_line{0.35, 0.36, 0.42, 1};
const rgba goose_orange{1.0, 0.6, 0.15, 1};

// The wing's root is at the origin and its tip near x = 44, so the angle turns it about the
// shoulder at px, py.
void goose_wing(cairo_t* cr, double px, double py, double angle, const rgba& fill) {
  scoped(cr, [&] {
    cairo_translate(cr, px, py);
    cairo_rotate(cr, angle);
    cairo_move_to(cr, 0, -5);
    cairo_curve_to(cr, 14, -12, 32, -12, 44, -4);
    // Long primaries, each a rounded tip.
    cairo_curve_to(cr, 46, 0, 42, 3, 38, 2);
    cairo_curve_to(cr, 36, 6, 31, 7, 28, 4);
    cairo_curve_to(cr, 25, 8, 20, 8, 17, 5);
    cairo_curve_to(cr, 12, 8, 6, 8, 0, 6);
    cairo_close_path(cr);
    fill_and_outline(cr, fill, goose_line, 1.2);
    // Grey tips on the flight feathers.
    cairo_save(cr);
    // The outline is traced again to serve as a clip. Keep it the same as the one above, or the
    // grey will spill over the drawn edge or stop short of it.
    cairo_move_to(cr, 0, -5);
    cairo_curve_to(cr, 14, -12, 32, -12, 44, -4);
    cairo_curve_to(cr, 46, 0, 42, 3, 38, 2);
    cairo_curve_to(cr, 36, 6, 31, 7, 28, 4);
    cairo_curve_to(cr, 25, 8, 20, 8, 17, 5);
    cairo_curve_to(cr, 12, 8, 6, 8, 0, 6);
    cairo_close_path(cr);
    cairo_clip(cr);
    // Only the part of the wing beyond x = 30 turns grey; the clip trims the rectangle to the
    // feathers.
    cairo_rectangle(cr, 30, -15, 20, 30);
    set_colour(cr, {0.55, 0.57, 0.62, 0.9});
    cairo_fill(cr);
    // A clip can only shrink, so restoring the saved state is what lets the feather lines below be
    // drawn over the whole wing.
    cairo_restore(cr);
    set_colour(cr, goose_line, 0.5);
    cairo_set_line_width(cr, 0.8);
    for (double x : {18.0, 28.0, 38.0}) {
      cairo_move_to(cr, x - 6, -2);
      cairo_line_to(cr, x, 3);
    }
    cairo_stroke(cr);
  });
}

}  // namespace

void draw_goose(cairo_t* cr, double flap, const std::function<void()>& rider) {
  // A flap of 0 gives -0.35, 1 gives 0.55 and -1 gives -1.25; negative angles raise the wing.
  const double angle = -0.35 + flap * 0.9;
  // The far wing goes under everything else, darker and turned 0.3 further so that it shows behind
  // the near one.
  goose_wing(cr, 8, -7, angle - 0.3, goose_white.darker(0.12));
  // Tail, feet tucked under it, body.
  cairo_move_to(cr, 28, -6);
  cairo_curve_to(cr, 36, -9, 42, -8, 44, -5);
  cairo_curve_to(cr, 40, 0, 34, 4, 28, 4);
  cairo_close_path(cr);
  fill_and_outline(cr, goose_white.darker(0.06), goose_line, 1.2);
  for (double dy : {0.0, 3.0}) {
    ellipse(cr, 31, 8 + dy, 5, 1.8, 0.2);
    fill_and_outline(cr, goose_orange, goose_orange.darker(0.4), 0.8);
  }
  ellipse(cr, 8, 0, 26, 11.5);
  fill_shaded(cr, 8, 0, 26, goose_white, 0.2, 0.22);
  set_colour(cr, goose_line);
  cairo_set_line_width(cr, 1.3);
  cairo_stroke(cr);
  // Neck stretched forward, head, beak with its knob, eye.
  for (int pass = 0; pass < 2; ++pass) {
    // The same curve is stroked twice, 9.6 wide in the line colour and then 7.4 wide in white,
    // which leaves a rim of 1.1 on each side as the outline.
    cairo_move_to(cr, -12, -3);
    cairo_curve_to(cr, -22, -6, -28, -10, -36, -11);
    set_colour(cr, pass ? goose_white : goose_line);
    cairo_set_line_width(cr, pass ? 7.4 : 9.6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
  }
  ellipse(cr, -38, -11.5, 7, 5.5, -0.1);
  fill_and_outline(cr, goose_white, goose_line, 1.2);
  cairo_move_to(cr, -43, -14);
  cairo_curve_to(cr, -48, -14, -52, -12, -54, -10);
  cairo_curve_to(cr, -50, -8, -46, -8, -43, -8.5);
  cairo_close_path(cr);
  fill_and_outline(cr, goose_orange, goose_orange.darker(0.45), 0.9);
  circle(cr, -43, -14.5, 1.6);
  set_colour(cr, goose_orange.darker(0.2));
  cairo_fill(cr);
  circle(cr, -38.5, -13, 1.5);
  set_colour(cr, {0.05, 0.05, 0.08, 1});
  cairo_fill(cr);
  goose_wing(cr, 5, -5, angle, goose_white);
  // The rider is painted last, over the near wing, in the goose's own coordinates. The test
  // matters because calling an empty std::function throws.
  if (rider) scoped(cr, rider);
}

void draw_cow(cairo_t* cr, double stretch) {
  const rgba white{0.97, 0.96, 0.93, 1}, black{0.12, 0.1, 0.1, 1}, pink{1, 0.7, 0.75, 1}, line{0.25, 0.22, 0.22, 1};
  // Legs: front pair reaching forward, hind pair pushing back.
  for (int leg = 0; leg < 4; ++leg) {
    // Legs 0 and 1 are the front pair, starting at x = -8 and -5; legs 2 and 3 are the hind pair,
    // at 7 and 10.
    const bool fore = leg < 2;
    const double hx = fore ? -8 + leg * 3 : 7 + (leg - 2) * 3;
    // At stretch 0 the feet stand 3 out from the hips at y = 13; at 1 they reach 12 out and rise
    // to y = 10, as in a full gallop. The hoof below repeats this end point, so change both
    // together.
    const double reach = (fore ? -1 : 1) * (3 + stretch * 9);
    cairo_move_to(cr, hx, 4);
    cairo_line_to(cr, hx + reach, 13 - stretch * 3);
    set_colour(cr, leg % 2 ? white.darker(0.12) : white);
    cairo_set_line_width(cr, 3.4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
    circle(cr, hx + reach, 13 - stretch * 3, 1.9);
    set_colour(cr, black);
    cairo_fill(cr);
  }
  // Tail with its tuft.
  cairo_move_to(cr, 14, -3);
  cairo_curve_to(cr, 19, -6, 21, -1, 22, 3);
  set_colour(cr, line);
  cairo_set_line_width(cr, 1.2);
  cairo_stroke(cr);
  circle(cr, 22, 4, 1.8);
  set_colour(cr, black);
  cairo_fill(cr);
  // Body with patches, udder.
  ellipse(cr, 8, 6.5, 3, 2);
  set_colour(cr, pink);
  cairo_fill(cr);
  ellipse(cr, 2, 0, 14, 7.5);
  fill_and_outline(cr, white, line, 1.1);
  cairo_save(cr);
  // The clip is slightly smaller than the body, which keeps the patches off the outline already
  // drawn. The patch at 13, 3 runs past the rump and is cut off here.
  ellipse(cr, 2, 0, 13.4, 7);
  cairo_clip(cr);
  ellipse(cr, 6, -3, 5, 3.5, 0.4);
  ellipse(cr, -5, 3, 3.5, 3, -0.3);
  ellipse(cr, 13, 3, 3, 4);
  set_colour(cr, black);
  cairo_fill(cr);
  cairo_restore(cr);
  // Head: horns, ear, face, muzzle, eye.
  for (double hx : {-13.5, -11.0}) {
    cairo_move_to(cr, hx, -8);
    cairo_curve_to(cr, hx - 1, -11, hx + 1, -12, hx + 2, -12.5);
    set_colour(cr, {0.95, 0.9, 0.75, 1});
    cairo_set_line_width(cr, 1.6);
    cairo_stroke(cr);
  }
  ellipse(cr, -8, -6, 3.5, 1.7, 0.5);
  fill_and_outline(cr, white.darker(0.1), line, 0.8);
  ellipse(cr, -15, -4, 5.2, 4.8, 0.3);
  fill_and_outline(cr, white, line, 1.1);
  ellipse(cr, -19.5, -1.5, 3.6, 3, 0.3);
  fill_and_outline(cr, pink, line, 0.9);
  for (double nx : {-20.8, -18.6}) {
    circle(cr, nx, -1.4, 0.55);
    set_colour(cr, line);
    cairo_fill(cr);
  }
  circle(cr, -16, -5.5, 0.95);
  set_colour(cr, black);
  cairo_fill(cr);
}

}  // namespace sprites
