// Small drawing helpers over cairo shared by every sprite template: colours, shapes, shading.
#pragma once

#include <cairo.h>

#include <string_view>

namespace sprites {

struct rgba {
  double r = 0, g = 0, b = 0, a = 1;

  rgba mix(const rgba& o, double t) const {
    return {r + (o.r - r) * t, g + (o.g - g) * t, b + (o.b - b) * t, a + (o.a - a) * t};
  }
  rgba lighter(double t) const { return mix({1, 1, 1, a}, t); }
  rgba darker(double t) const { return mix({0, 0, 0, a}, t); }
  rgba with_alpha(double alpha) const { return {r, g, b, alpha}; }
};

// "#rrggbb" or "#rrggbbaa"; throws std::invalid_argument on anything else.
rgba parse_colour(std::string_view text);

void set_colour(cairo_t* cr, const rgba& c);
void set_colour(cairo_t* cr, const rgba& c, double alpha);

void ellipse(cairo_t* cr, double cx, double cy, double rx, double ry, double angle = 0);
void circle(cairo_t* cr, double cx, double cy, double r);
void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double radius);
// A star of `points` tips around (cx, cy).
void star(cairo_t* cr, double cx, double cy, double outer, double inner, int points, double angle = 0);

// Fills the current path and strokes it with a line of the given width (width 0: no line).
void fill_and_outline(cairo_t* cr, const rgba& fill, const rgba& line, double width);
// Fills the current path with a ball-like radial shading lit from the upper left.
void fill_shaded(cairo_t* cr, double cx, double cy, double r, const rgba& base, double light = 0.45,
                 double shade = 0.3);
// A soft round glow, transparent at radius r.
void glow(cairo_t* cr, double cx, double cy, double r, const rgba& c, double alpha);

// Runs f with the current transformation saved and restored.
template <class F>
void scoped(cairo_t* cr, F&& f) {
  cairo_save(cr);
  f();
  cairo_restore(cr);
}

constexpr double pi = 3.14159265358979323846;
constexpr double tau = 2 * pi;

}  // namespace sprites
