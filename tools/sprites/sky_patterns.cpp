// The night sky: the moon, the cow jumping over the crescent, stars, the meteor and the asteroid.
#include <cmath>

#include "animals.h"
#include "frame.h"

namespace sprites {

namespace {

// The count n must match the list, since the loop can't check it: moon passes 10 rows, asteroid 6.
// Each row is x, y and radius, and the rim's width follows the radius, so a crater of radius 5
// gets a rim 1.1 wide.
void craters(cairo_t* cr, const rgba& base, const double (*list)[3], int n) {
  for (int k = 0; k < n; ++k) {
    const double x = list[k][0], y = list[k][1], r = list[k][2];
    circle(cr, x, y, r);
    set_colour(cr, base.darker(0.22), 0.55);
    cairo_fill(cr);
    // Lit lower-right rim, shaded upper-left inside.
    cairo_arc(cr, x, y, r, 0.1 * pi, 0.9 * pi);
    set_colour(cr, base.lighter(0.35), 0.7);
    cairo_set_line_width(cr, r * 0.22);
    cairo_stroke(cr);
  }
}

void moon(const frame& f) {
  cairo_t* cr = f.cr;
  const rgba face = f.colour("moon");
  glow(cr, 50, 50, 50, f.colour("halo"), 0.35);
  circle(cr, 50, 50, 39);
  fill_shaded(cr, 50, 50, 39, face, 0.3, 0.25);
  // The disc's path is still there after fill_shaded (asteroid strokes its outline on that basis),
  // so it is dropped before the clip is built.
  cairo_new_path(cr);
  cairo_save(cr);
  circle(cr, 50, 50, 39);
  // Holds the seas and craters to the disc, so a mark moved towards the rim can't spill onto the
  // halo. The restore at the end lifts it.
  cairo_clip(cr);
  // Seas: soft grey patches.
  const double seas[][4] = {{38, 38, 13, 9}, {60, 33, 9, 7}, {58, 57, 12, 9}, {36, 62, 7, 6}};
  for (const auto& s : seas) {
    ellipse(cr, s[0], s[1], s[2], s[3], 0.4);
    set_colour(cr, face.darker(0.18), 0.5);
    cairo_fill(cr);
  }
  const double list[][3] = {{30, 47, 4.5}, {64, 45, 3.2}, {47, 70, 5.5}, {70, 64, 2.6}, {45, 24, 3},
                            {57, 22, 1.8}, {24, 58, 2.2}, {77, 48, 2.4}, {52, 47, 1.8}, {38, 77, 2}};
  craters(cr, face, list, 10);
  cairo_restore(cr);
}

// A crescent with a sleepy face; the cow goes over it and round behind it.
void moon_cow(const frame& f) {
  cairo_t* cr = f.cr;
  const rgba gold = f.colour("crescent");
  const double cx = 50, cy = 56;
  // With the centre at 50, 56 the cow is at 79, 52 for theta 0, at 50, 16 a quarter of the way
  // round and at 50, 88 at three quarters, the lowest point.
  const double theta = tau * f.phase();  // 0: right, then over the top to the left, then behind
  const double ox = cx + 29 * std::cos(theta), oy = cy - 36 * std::sin(theta) - 4;
  // The small margin leaves the cow in front at both side points, where the sine is about 0, and
  // moves it behind only once it has dropped a little below them.
  const bool behind = std::sin(theta) < -0.05;
  // Facing along the path: over the top it travels left, behind the moon back to the right.
  const double dx = -std::sin(theta) * 29, dy = -std::cos(theta) * 36;
  // Draws the cow at the current point of its path. It is called once per frame, either before the
  // crescent or after it, and that order alone decides which covers the other.
  auto cow = [&](double scale, double alpha) {
    scoped(cr, [&] {
      cairo_translate(cr, ox, oy);
      const bool left = dx < 0;
      // The slope is measured against the absolute dx, then the turn is negated for leftward
      // travel. At theta = pi/4, dx is about -20.5 and dy about -25.5, so heading is -0.89 and the
      // cow turns by +0.89, which points its left-facing head up and to the left. Travelling
      // right, the negative x scale mirrors it instead.
      const double heading = std::atan2(dy, std::abs(dx));
      cairo_rotate(cr, left ? -heading : heading);
      cairo_scale(cr, left ? scale : -scale, scale);
      // The whole cow is drawn into a group and painted once, so at alpha 0.55 its overlapping
      // parts don't show through one another.
      cairo_push_group(cr);
      draw_cow(cr, 0.5 + 0.5 * std::sin(theta));
      cairo_pop_group_to_source(cr);
      cairo_paint_with_alpha(cr, alpha);
    });
  };
  if (behind) cow(0.75, 0.55);
  glow(cr, cx, cy, 42, gold, 0.3);
  // The crescent: the disc less a disc shifted up and to the right.
  cairo_save(cr);
  circle(cr, cx, cy, 30);
  cairo_clip(cr);
  // Under the even-odd rule the rectangle counts once and the shifted disc a second time, so the
  // overlap stays empty. The point 64, 47 lies in both and is left out, while 30, 56 lies only in
  // the rectangle and is filled. The clip trims the rest to the main disc, and the restore puts
  // the fill rule back.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_rectangle(cr, 0, 0, 100, 100);
  circle(cr, cx + 14, cy - 9, 26);
  cairo_pattern_t* p = cairo_pattern_create_radial(cx - 12, cy, 2, cx, cy, 32);
  const rgba hi = gold.lighter(0.45), lo = gold.darker(0.15);
  cairo_pattern_add_color_stop_rgb(p, 0, hi.r, hi.g, hi.b);
  cairo_pattern_add_color_stop_rgb(p, 1, lo.r, lo.g, lo.b);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  cairo_restore(cr);
  // Sleepy eye and smile on the inner curve.
  cairo_move_to(cr, cx - 16, cy - 4);
  cairo_curve_to(cr, cx - 14, cy - 1, cx - 10, cy - 1, cx - 8, cy - 3);
  cairo_move_to(cr, cx - 14, cy + 9);
  cairo_curve_to(cr, cx - 11, cy + 12, cx - 6, cy + 12, cx - 3, cy + 9);
  set_colour(cr, gold.darker(0.6));
  cairo_set_line_width(cr, 1.4);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_stroke(cr);
  ellipse(cr, cx - 15, cy + 4, 2.8, 1.6);
  set_colour(cr, {1, 0.5, 0.4, 0.45});
  cairo_fill(cr);
  if (!behind) cow(0.9, 1.0);
  // Two small stars keep them company, twinkling.
  const double tw = 0.6 + 0.4 * std::cos(theta * 3);
  star(cr, 16, 20, 3.5 * tw, 1.2, 4);
  star(cr, 86, 82, 2.6 * (1.6 - tw), 0.9, 4);
  set_colour(cr, f.colour("twinkle"));
  cairo_fill(cr);
}

// The glow is laid first so that the star stays crisp on top. Both scale with r, so one radius
// sets the whole size.
void sparkle(cairo_t* cr, double x, double y, double r, const rgba& c) {
  glow(cr, x, y, r * 2.4, c, 0.45);
  star(cr, x, y, r, r * 0.22, 4);
  set_colour(cr, c.lighter(0.5));
  cairo_fill(cr);
}

void single_star(const frame& f) {
  cairo_t* cr = f.cr;
  const rgba c = f.colour("star");
  glow(cr, 50, 50, 48, c, 0.35);
  // Long thin rays, then the five-pointed star.
  star(cr, 50, 50, 48, 1.4, 4, pi / 4);
  set_colour(cr, c.lighter(0.4), 0.55);
  cairo_fill(cr);
  star(cr, 50, 52, 27, 11.5, 5);
  cairo_pattern_t* p = cairo_pattern_create_radial(47, 45, 1, 50, 52, 28);
  const rgba hi = c.lighter(0.75), lo = c.darker(0.15);
  cairo_pattern_add_color_stop_rgb(p, 0, hi.r, hi.g, hi.b);
  cairo_pattern_add_color_stop_rgb(p, 1, lo.r, lo.g, lo.b);
  cairo_set_source(cr, p);
  // Keeps the star's path for the outline stroked below.
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  set_colour(cr, c.darker(0.35));
  cairo_set_line_width(cr, 1.2);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
}

void star_group(const frame& f) {
  cairo_t* cr = f.cr;
  const rgba c = f.colour("star"), d = f.colour("dim");
  const double stars[][3] = {{22, 24, 7}, {58, 16, 4.5}, {78, 36, 6}, {44, 46, 9}, {16, 62, 4}, {66, 66, 5.5},
                             {36, 82, 5}, {84, 84, 3.5}, {50, 28, 2.5}, {30, 42, 2.5}, {74, 52, 2.2}};
  // The test is strict: radii 7, 6, 9 and 5.5 take the star colour, and the star of radius 5 is
  // already dim.
  for (const auto& s : stars) sparkle(cr, s[0], s[1], s[2], s[2] > 5 ? c : d);
  const double dust[][2] = {{10, 40}, {90, 20}, {60, 88}, {24, 90}, {88, 60}, {52, 60}, {40, 10}, {8, 12}};
  for (const auto& p : dust) {
    circle(cr, p[0], p[1], 1.1);
    set_colour(cr, d, 0.8);
    cairo_fill(cr);
  }
}

// It flies left to right: the glowing head leads on the right, the tail streams back.
void meteor(const frame& f) {
  cairo_t* cr = f.cr;
  const rgba fire = f.colour("fire"), core = f.colour("core");
  const double hx = 78, hy = 60;
  cairo_move_to(cr, hx, hy - 12);
  cairo_curve_to(cr, 50, hy - 18, 24, hy - 30, 0, hy - 48);
  cairo_curve_to(cr, 20, hy - 20, 46, hy + 6, hx, hy + 12);
  cairo_close_path(cr);
  // The gradient runs from the head to the tail's tip at 0, 12 and ends at alpha 0, so the tail
  // fades out instead of stopping at an edge.
  cairo_pattern_t* p = cairo_pattern_create_linear(hx, hy, 0, hy - 48);
  cairo_pattern_add_color_stop_rgba(p, 0, core.r, core.g, core.b, 0.95);
  cairo_pattern_add_color_stop_rgba(p, 0.25, fire.r, fire.g, fire.b, 0.85);
  cairo_pattern_add_color_stop_rgba(p, 1, fire.r, fire.g * 0.3, 0.1, 0);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  const double sparks[][3] = {{48, 40, 1.6}, {36, 36, 1.2}, {58, 50, 1.3}, {26, 26, 1.0}, {42, 50, 1.0}};
  for (const auto& s : sparks) {
    circle(cr, s[0], s[1], s[2]);
    set_colour(cr, core, 0.8);
    cairo_fill(cr);
  }
  // The head comes after the tail and sparks, covering the tail's blunt end. The last circle lays
  // a thin veil of the core colour over the rock to make it look hot.
  glow(cr, hx, hy, 22, fire, 0.7);
  circle(cr, hx, hy, 11);
  fill_shaded(cr, hx, hy, 11, f.colour("rock"), 0.2, 0.35);
  cairo_new_path(cr);
  circle(cr, hx - 1, hy, 11.5);
  set_colour(cr, core, 0.45);
  cairo_fill(cr);
}

void asteroid(const frame& f) {
  cairo_t* cr = f.cr;
  const rgba rock = f.colour("rock");
  // A lumpy outline from a fixed list of radii.
  const double radii[] = {36, 32, 38, 34, 29, 35, 37, 30, 33, 38, 31, 35};
  const int n = 12;
  // The index wraps, so point(12) is point(0) and the last curve ends where the first began. The
  // 0.82 flattens the shape: point 0 is 86, 50 and point 3 is about 50, 77.9.
  auto point = [&](int k) {
    const double a = tau * k / n;
    return std::pair{50 + radii[k % n] * std::cos(a), 50 + radii[k % n] * 0.82 * std::sin(a)};
  };
  const auto [x0, y0] = point(0);
  cairo_move_to(cr, x0, y0);
  for (int k = 0; k < n; ++k) {
    const auto [xa, ya] = point(k);
    const auto [xb, yb] = point(k + 1);
    const double mx = (xa + xb) / 2, my = (ya + yb) / 2;
    const double bulge = 1.08;
    // The second control point is the edge's midpoint pushed 8% away from the centre, which rounds
    // the side outwards. For the first edge the midpoint 81.9, 56.6 becomes about 84.4, 57.1.
    cairo_curve_to(cr, xa + (mx - xa) * 0.5, ya + (my - ya) * 0.5, 50 + (mx - 50) * bulge, 50 + (my - 50) * bulge,
                   xb, yb);
  }
  cairo_close_path(cr);
  fill_shaded(cr, 50, 50, 38, rock, 0.35, 0.45);
  set_colour(cr, rock.darker(0.55));
  cairo_set_line_width(cr, 1.4);
  cairo_stroke(cr);
  const double list[][3] = {{38, 40, 7}, {62, 56, 9}, {58, 30, 4}, {34, 62, 4.5}, {74, 40, 3.5}, {48, 70, 3}};
  // There is no clip here, so the craters have to lie inside the outline by their own coordinates.
  craters(cr, rock, list, 6);
}

}  // namespace

// sprite_gen looks up a character's pattern by these keys, so a renamed key stops the run for
// characters that still use the old one. A key used twice keeps the later function.
void add_sky_patterns(pattern_table& table) {
  table["moon"] = moon;
  table["moon_cow"] = moon_cow;
  table["star"] = single_star;
  table["star_group"] = star_group;
  table["meteor"] = meteor;
  table["asteroid"] = asteroid;
}

}  // namespace sprites
