// Breakfast: toast, the dancing toast and its toaster, the pop tart, the wheat biscuit and the bagel.
#include <cmath>

#include "frame.h"

namespace sprites {

namespace {

// A slice of bread: square below, two rounded lobes on top. Centre at the origin, w wide.
void slice_path(cairo_t* cr, double w, double h) {
  const double x0 = -w / 2, x1 = w / 2, y1 = h / 2, top = -h / 2 + w * 0.22;
  cairo_move_to(cr, x0 + w * 0.08, y1);
  cairo_line_to(cr, x0 + w * 0.06, top + w * 0.1);
  cairo_curve_to(cr, x0 - w * 0.12, top - w * 0.05, x0 + w * 0.04, -h / 2, -w * 0.08, -h / 2 + w * 0.02);
  cairo_curve_to(cr, -w * 0.02, -h / 2 - w * 0.03, w * 0.02, -h / 2 - w * 0.03, w * 0.08, -h / 2 + w * 0.02);
  cairo_curve_to(cr, x1 - w * 0.04, -h / 2, x1 + w * 0.12, top - w * 0.05, x1 - w * 0.06, top + w * 0.1);
  cairo_line_to(cr, x1 - w * 0.08, y1);
  cairo_close_path(cr);
}

void draw_slice(cairo_t* cr, const frame& f, double w, double h, bool butter) {
  const rgba crust = f.colour("crust"), crumb = f.colour("crumb");
  slice_path(cr, w, h);
  fill_and_outline(cr, crust, crust.darker(0.45), w * 0.035);
  cairo_save(cr);
  cairo_translate(cr, 0, w * 0.02);
  cairo_scale(cr, 0.8, 0.82);
  slice_path(cr, w, h);
  cairo_restore(cr);
  cairo_pattern_t* p = cairo_pattern_create_radial(0, 0, w * 0.05, 0, 0, w * 0.5);
  const rgba toasted = crumb.darker(0.12);
  cairo_pattern_add_color_stop_rgb(p, 0, crumb.r, crumb.g, crumb.b);
  cairo_pattern_add_color_stop_rgb(p, 1, toasted.r, toasted.g, toasted.b);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  if (butter) {
    rounded_rect(cr, -w * 0.17, -w * 0.08, w * 0.34, w * 0.26, w * 0.05);
    fill_and_outline(cr, f.colour("butter"), f.colour("butter").darker(0.3), w * 0.02);
    ellipse(cr, -w * 0.06, -w * 0.02, w * 0.06, w * 0.03);
    set_colour(cr, {1, 1, 1, 0.6});
    cairo_fill(cr);
  }
}

void toast(const frame& f) {
  cairo_t* cr = f.cr;
  scoped(cr, [&] {
    cairo_translate(cr, 50, 50);
    cairo_rotate(cr, -tau * f.phase());  // tumbling the way it flies
    draw_slice(cr, f, 70, 76, true);
  });
}

void face(cairo_t* cr, double x, double y, double s, double smile) {
  for (double ex : {-0.5, 0.5}) {
    ellipse(cr, x + ex * s * 10, y, s * 2.4, s * 3.2);
    set_colour(cr, {0.1, 0.06, 0.04, 1});
    cairo_fill(cr);
    circle(cr, x + ex * s * 10 - s * 0.8, y - s * 1.1, s * 0.9);
    set_colour(cr, {1, 1, 1, 0.9});
    cairo_fill(cr);
  }
  cairo_move_to(cr, x - s * 5, y + s * 5);
  cairo_curve_to(cr, x - s * 2, y + s * (6 + smile * 3), x + s * 2, y + s * (6 + smile * 3), x + s * 5, y + s * 5);
  set_colour(cr, {0.35, 0.12, 0.08, 1});
  cairo_set_line_width(cr, s * 1.3);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_stroke(cr);
  for (double cx : {-1.0, 1.0}) {
    ellipse(cr, x + cx * s * 9, y + s * 4.5, s * 2.6, s * 1.5);
    set_colour(cr, {1, 0.45, 0.4, 0.45});
    cairo_fill(cr);
  }
}

void limb(cairo_t* cr, double x0, double y0, double x1, double y1, double x2, double y2, double width) {
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_line_to(cr, x2, y2);
  set_colour(cr, {0.32, 0.2, 0.12, 1});
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
}

void shoe(cairo_t* cr, double x, double y, double angle, const rgba& c) {
  ellipse(cr, x - 2.2, y, 5, 2.6, angle);
  fill_and_outline(cr, c, c.darker(0.5), 0.9);
}

// The slice dances a shuffle: each foot in turn kicks out and taps back.
void toast_shuffle(const frame& f) {
  cairo_t* cr = f.cr;
  const double a = tau * f.phase();
  const double bounce = -2.5 * std::abs(std::sin(a));
  const double sway = 0.08 * std::sin(a);
  const rgba shoes = f.colour("shoe");
  const double hip_y = 68 + bounce;
  for (int side = 0; side < 2; ++side) {
    const double kick = std::sin(a + side * pi);  // > 0 kicks out
    const double hx = 44 + side * 12;
    const double fx = hx + (side ? 1 : -1) * (2 + 9 * std::max(0.0, kick)), fy = 89 - 5 * std::max(0.0, kick);
    limb(cr, hx, hip_y, (hx + fx) / 2 + (side ? -2 : 2), (hip_y + fy) / 2, fx, fy, 2.6);
    shoe(cr, fx, fy + 1.5, (side ? -0.3 : 0.3) * std::max(0.0, kick), shoes);
  }
  const double arm = std::sin(a);
  limb(cr, 32, 54 + bounce, 22, 50 + bounce - 8 * arm, 18, 42 + bounce - 10 * arm, 2.4);
  limb(cr, 68, 54 + bounce, 78, 52 + bounce + 8 * arm, 84, 45 + bounce + 10 * arm, 2.4);
  for (const auto& [hx, hy] : {std::pair{18.0, 42 + bounce - 10 * arm}, std::pair{84.0, 45 + bounce + 10 * arm}}) {
    circle(cr, hx, hy, 3.2);
    fill_and_outline(cr, {1, 1, 1, 1}, {0.4, 0.4, 0.45, 1}, 0.9);
  }
  scoped(cr, [&] {
    cairo_translate(cr, 50, 48 + bounce);
    cairo_rotate(cr, sway);
    draw_slice(cr, f, 44, 48, false);
    face(cr, -4, -2, 1.0, 0.6 + 0.4 * std::sin(a));
  });
}

// The toaster shuffles its feet while two slices bob in and out of its slots.
void in_slot(const frame& f) {
  cairo_t* cr = f.cr;
  const double a = tau * f.phase();
  const rgba chrome = f.colour("chrome"), shoes = f.colour("shoe");
  const double hop = -2 * std::abs(std::sin(a));
  for (int side = 0; side < 2; ++side) {
    const double kick = std::max(0.0, std::sin(a + side * pi));
    const double hx = 36 + side * 28, fx = hx + (side ? 1 : -1) * 7 * kick;
    limb(cr, hx, 78 + hop, hx + (fx - hx) * 0.5, 84 + hop * 0.5, fx, 90 - 3 * kick, 3);
    shoe(cr, fx, 91.5 - 3 * kick, (side ? -0.3 : 0.3) * kick, shoes);
  }
  scoped(cr, [&] {
    cairo_translate(cr, 0, hop);
    for (int s = 0; s < 2; ++s) {
      const double up = 14 * std::max(0.0, std::sin(a + s * pi));
      scoped(cr, [&] {
        cairo_translate(cr, 40 + s * 20, 34 - up);
        draw_slice(cr, f, 17, 30, false);
      });
    }
    rounded_rect(cr, 16, 36, 68, 44, 14);
    cairo_pattern_t* p = cairo_pattern_create_linear(16, 0, 84, 0);
    const rgba hi = chrome.lighter(0.7), lo = chrome.darker(0.35);
    cairo_pattern_add_color_stop_rgb(p, 0, lo.r, lo.g, lo.b);
    cairo_pattern_add_color_stop_rgb(p, 0.3, hi.r, hi.g, hi.b);
    cairo_pattern_add_color_stop_rgb(p, 0.55, chrome.r, chrome.g, chrome.b);
    cairo_pattern_add_color_stop_rgb(p, 1, lo.r, lo.g, lo.b);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    set_colour(cr, chrome.darker(0.6));
    cairo_set_line_width(cr, 1.6);
    cairo_stroke(cr);
    for (int s = 0; s < 2; ++s) {  // slots
      rounded_rect(cr, 31 + s * 20, 35, 18, 4, 2);
      set_colour(cr, {0.15, 0.12, 0.12, 1});
      cairo_fill(cr);
    }
    rounded_rect(cr, 16, 70, 68, 10, 5);
    set_colour(cr, chrome.darker(0.45), 0.55);
    cairo_fill(cr);
    // Lever at the side, a dial, and a face.
    rounded_rect(cr, 84, 46 + 6 * (0.5 + 0.5 * std::sin(a)), 7, 5, 2);
    fill_and_outline(cr, f.colour("knob"), f.colour("knob").darker(0.5), 1);
    circle(cr, 72, 68, 3.5);
    fill_and_outline(cr, f.colour("knob"), f.colour("knob").darker(0.5), 1);
    face(cr, 42, 54, 1.05, 0.8);
    ellipse(cr, 28, 46, 4, 8, 0.3);
    set_colour(cr, {1, 1, 1, 0.5});
    cairo_fill(cr);
  });
}

void poptart(const frame& f) {
  cairo_t* cr = f.cr;
  const rgba pastry = f.colour("pastry"), icing = f.colour("icing");
  const rgba sprinkles[] = {f.colour("sprinkle1"), f.colour("sprinkle2"), f.colour("sprinkle3"), f.colour("sprinkle4")};
  scoped(cr, [&] {
    cairo_translate(cr, 50, 50 - 2 * std::sin(tau * f.phase()));
    cairo_rotate(cr, -tau * f.phase());
    rounded_rect(cr, -22, -29, 44, 58, 6);
    fill_and_outline(cr, pastry, pastry.darker(0.4), 1.6);
    // Crimped edge: small dents all round.
    set_colour(cr, pastry.darker(0.2));
    for (int k = 0; k < 9; ++k) {
      circle(cr, -18 + k * 4.5, -26.5, 0.8);
      circle(cr, -18 + k * 4.5, 26.5, 0.8);
    }
    for (int k = 0; k < 12; ++k) {
      circle(cr, -19.5, -23 + k * 4.2, 0.8);
      circle(cr, 19.5, -23 + k * 4.2, 0.8);
    }
    cairo_fill(cr);
    // Icing with a wavy edge.
    cairo_move_to(cr, -15, -20);
    for (int k = 0; k <= 6; ++k) cairo_line_to(cr, -15 + k * 5, -21.5 + (k % 2) * 2);
    for (int k = 0; k <= 8; ++k) cairo_line_to(cr, 15 + (k % 2) * 1.5, -20 + k * 5);
    for (int k = 0; k <= 6; ++k) cairo_line_to(cr, 15 - k * 5, 21.5 - (k % 2) * 2);
    for (int k = 0; k <= 8; ++k) cairo_line_to(cr, -15 - (k % 2) * 1.5, 20 - k * 5);
    cairo_close_path(cr);
    fill_and_outline(cr, icing, icing.darker(0.25), 1.2);
    const double marks[][3] = {{-9, -14, 0.4}, {2, -16, -0.8}, {10, -10, 1.2}, {-4, -6, 0.1}, {7, -1, -0.4},
                               {-10, 2, 1.0}, {0, 6, 0.6}, {9, 9, -1.1}, {-7, 12, -0.2}, {3, 15, 1.4},
                               {11, 17, 0.3}, {-11, -20 + 28, -0.9}, {-1, -11, 1.6}};
    int n = 0;
    for (const auto& m : marks) {
      rounded_rect(cr, -2, -0.8, 4, 1.6, 0.8);
      scoped(cr, [&] {
        cairo_translate(cr, m[0], m[1]);
        cairo_rotate(cr, m[2]);
        rounded_rect(cr, -2, -0.8, 4, 1.6, 0.8);
        set_colour(cr, sprinkles[n++ % 4]);
        cairo_fill(cr);
      });
      cairo_new_path(cr);
    }
    ellipse(cr, -8, -16, 5, 2, -0.4);
    set_colour(cr, {1, 1, 1, 0.35});
    cairo_fill(cr);
  });
}

// The wheat biscuit tumbles over its long axis, showing its woven strands.
void wheat(const frame& f) {
  cairo_t* cr = f.cr;
  const rgba gold = f.colour("wheat");
  const double a = tau * f.phase();
  const double turn = std::cos(a);
  scoped(cr, [&] {
    cairo_translate(cr, 50, 50);
    cairo_rotate(cr, -0.3);
    cairo_scale(cr, 1, std::max(0.18, std::abs(turn)));
    const rgba side = turn >= 0 ? gold : gold.darker(0.12);
    rounded_rect(cr, -40, -28, 80, 56, 22);
    fill_and_outline(cr, side, gold.darker(0.5), 3);
    cairo_save(cr);
    rounded_rect(cr, -40, -28, 80, 56, 22);
    cairo_clip(cr);
    for (int k = -6; k <= 6; ++k) {  // lengthwise strands
      cairo_move_to(cr, -42, k * 4.4);
      for (int x = -40; x <= 40; x += 8) cairo_line_to(cr, x, k * 4.4 + ((x / 8 + k) % 2 ? 1.2 : -1.2));
    }
    set_colour(cr, gold.darker(0.32));
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    for (int k = -4; k <= 4; ++k) {  // the threads across
      cairo_move_to(cr, k * 9, -30);
      cairo_curve_to(cr, k * 9 + 3, -10, k * 9 - 3, 10, k * 9, 30);
    }
    set_colour(cr, gold.lighter(0.35), 0.7);
    cairo_set_line_width(cr, 1.6);
    cairo_stroke(cr);
    cairo_restore(cr);
  });
}

void bagel(const frame& f) {
  cairo_t* cr = f.cr;
  const rgba crust = f.colour("bagel"), seed = f.colour("seed");
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  ellipse(cr, 50, 54, 40, 30);
  ellipse(cr, 50, 50, 11, 7.5);
  cairo_pattern_t* p = cairo_pattern_create_radial(42, 42, 4, 50, 54, 44);
  const rgba hi = crust.lighter(0.35), lo = crust.darker(0.4);
  cairo_pattern_add_color_stop_rgb(p, 0, hi.r, hi.g, hi.b);
  cairo_pattern_add_color_stop_rgb(p, 0.55, crust.r, crust.g, crust.b);
  cairo_pattern_add_color_stop_rgb(p, 1, lo.r, lo.g, lo.b);
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  set_colour(cr, crust.darker(0.6));
  cairo_set_line_width(cr, 1.8);
  cairo_stroke(cr);
  // The hole's inner wall, a glaze highlight, then seeds on the top.
  ellipse(cr, 50, 52, 11, 5.5);
  set_colour(cr, crust.darker(0.5), 0.7);
  cairo_set_line_width(cr, 2.4);
  cairo_stroke(cr);
  ellipse(cr, 34, 38, 12, 5, -0.5);
  set_colour(cr, {1, 1, 1, 0.35});
  cairo_fill(cr);
  const double seeds[][3] = {{28, 44, 0.3}, {38, 31, -0.6}, {58, 32, 0.9}, {70, 40, -0.2}, {75, 55, 1.1},
                             {66, 70, 0.4}, {48, 74, -0.9}, {30, 66, 0.7}, {22, 55, -0.4}, {44, 38, 1.4},
                             {62, 62, -1.2}, {36, 58, 0.2}, {54, 42, -0.1}, {69, 49, 0.6}, {41, 69, 1.0}};
  for (const auto& s : seeds) {
    ellipse(cr, s[0], s[1], 2.4, 1.3, s[2]);
    fill_and_outline(cr, seed, seed.darker(0.35), 0.5);
  }
}

}  // namespace

void add_food_patterns(pattern_table& table) {
  table["toast"] = toast;
  table["toast_shuffle"] = toast_shuffle;
  table["in_slot"] = in_slot;
  table["poptart"] = poptart;
  table["wheat"] = wheat;
  table["bagel"] = bagel;
}

}  // namespace sprites
