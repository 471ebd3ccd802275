// draw2d::path: the element list, the current point and the bounding box.
#include "draw2d/path.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "draw2d/font.h"
#include "object_model/exception/exception.h"

namespace draw2d {

namespace {
// Records figures as a list of typed elements for later drawing. The adding methods work out their
// geometry, append a zeroed element, fill it in and, for moves, lines and arcs, set the current
// point from which the next line runs. Changes clear m_updated, so that the native path is
// rebuilt. begin_figure forgets the current point, which makes the next line a move, and
// end_figure appends a closing or open end mark. Angles come in as degrees and are stored as
// radians.
constexpr double pi = 3.141592653589793;

// An arc's angles and its start and end points, from its centre and radii already set and its
// start and sweep in radians. A flat arc (radius_y 0) stays on its centre line.
void place_arc(path::arc_data& a, double start, double sweep) {
  a.start_angle = start;
  a.sweep_angle = sweep;
  a.end_angle = start + sweep;
  a.start_x = a.center_x + a.radius_x * std::cos(a.start_angle);
  a.start_y = a.radius_y == 0 ? a.center_y : a.center_y + a.radius_y * std::sin(a.start_angle);
  a.end_x = a.center_x + a.radius_x * std::cos(a.end_angle);
  a.end_y = a.radius_y == 0 ? a.center_y : a.center_y + a.radius_y * std::sin(a.end_angle);
}
void cover(::rect& box, double x, double y) {
  // The edges are compared as doubles and then cut to whole numbers towards zero, so an x of 10.7
  // moves the right edge to 10.
  box.left = static_cast<int32>(std::min<double>(box.left, x));
  box.top = static_cast<int32>(std::min<double>(box.top, y));
  box.right = static_cast<int32>(std::max<double>(box.right, x));
  box.bottom = static_cast<int32>(std::max<double>(box.bottom, y));
}
void cover_x(::rect& box, double x) {
  box.left = static_cast<int32>(std::min<double>(box.left, x));
  box.right = static_cast<int32>(std::max<double>(box.right, x));
}
void cover_y(::rect& box, double y) {
  box.top = static_cast<int32>(std::min<double>(box.top, y));
  box.bottom = static_cast<int32>(std::max<double>(box.bottom, y));
}
bool covers_zero(double a, double b) { return (a >= 0 && a >= b) || (a <= 0 && b >= 0); }
}  // namespace

path::element::element(const element& source) : ::object(source) { *this = source; }

path::element& path::element::operator=(const element& source) {
  if (this == &source) return *this;
  m_type = source.m_type;
  // Text and font are objects that need their own assignment. The other types hold plain numbers
  // in the shared block, where a byte copy does for whichever one is in use.
  if (m_type == element_string) {
    m_x = source.m_x, m_y = source.m_y;
    m_text = source.m_text;
    m_font = source.m_font;
  } else {
    std::memcpy(block, source.block, sizeof block);
  }
  return *this;
}

path::element::~element() = default;

path::path() = default;
path::~path() = default;

path::path(const path& source)
    : ::object(source), draw2d::object(source), m_elements(source.m_elements), m_fill(source.m_fill),
      m_fill_mode(source.m_fill_mode), m_has_current_point(source.m_has_current_point),
      m_current_point(source.m_current_point) {}

path& path::operator=(const path& source) {
  if (this == &source) return *this;
  m_elements = source.m_elements;
  m_fill = source.m_fill;
  m_fill_mode = source.m_fill_mode;
  m_has_current_point = source.m_has_current_point;
  m_current_point = source.m_current_point;
  // The native path still describes the old elements, so it has to be rebuilt.
  m_updated = false;
  return *this;
}

path::element& path::append(e_element type) {
  smart_pointer<element> e(adopt_new(new element()));
  // Zeroing the block first means that a field the caller leaves unset reads as 0.
  std::memset(e->block, 0, sizeof e->block);
  e->m_type = type;
  m_elements.push_back(e);
  m_updated = false;
  // The list holds the element through its pointer, so the reference stays good for the caller to
  // fill in after this returns.
  return *e;
}

bool path::has_current_point() { return m_has_current_point; }

pointd* path::get_current_point(pointd* out) {
  // This throws a string literal, not an exception object, so callers should ask has_current_point
  // first. A null out is allowed and is returned as it is.
  if (!m_has_current_point) throw "there is no point";
  if (out != nullptr) *out = m_current_point;
  return out;
}

bool path::begin_figure(bool fill, int32 fill_mode) {
  // Fill flag and mode belong to the whole path, so the last call decides them for all its
  // figures. Earlier elements stay in the list.
  m_fill = fill;
  m_fill_mode = fill_mode;
  m_has_current_point = false;
  m_updated = false;
  return true;
}

bool path::end_figure(bool close) {
  // The current point is left alone here; begin_figure is what resets it.
  append(element_end).end.close = close;
  return true;
}

bool path::add_capsule(const ::rect& r) {
  const int32 h = r.bottom - r.top;
  // For a rect from 0, 0 to 100, 20 the left cap runs from (10, 20) round to (10, 0), the line
  // goes to (90, 0), the right cap leads to (90, 20) and the last line returns to (10, 20).
  add_arc(rectd(r.left, r.top, r.left + h, r.bottom), 90, 180);
  add_line(static_cast<double>(r.right - h / 2), static_cast<double>(r.top));
  add_arc(rectd(r.right - h, r.top, r.right, r.bottom), -90, 180);
  add_line(static_cast<double>(r.left + h / 2), static_cast<double>(r.bottom));
  return true;
}

bool path::add_arc(const rectd& box, double start, double sweep) {
  // An empty or reversed box counts as success but adds no element and leaves the current point as
  // it was.
  if (box.right - box.left <= 0 || box.bottom - box.top <= 0) return true;
  element& e = append(element_arc);
  arc_data& a = e.arc;
  a.center_x = (box.left + box.right) / 2;
  a.center_y = (box.top + box.bottom) / 2;
  a.radius_x = std::fabs(box.right - box.left) / 2;
  a.radius_y = std::fabs(box.bottom - box.top) / 2;
  place_arc(a, pi * start / 180, pi * sweep / 180);
  m_has_current_point = true;
  m_current_point = pointd(a.end_x, a.end_y);
  return true;
}

bool path::add_arc(const ::rect& box, double start, double sweep) {
  if (box.right - box.left <= 0 || box.bottom - box.top <= 0) return true;
  element& e = append(element_arc);
  arc_data& a = e.arc;
  // Dividing by 2.0 keeps half-pixel centres: a box from 0 to 5 has its centre at 2.5.
  a.center_x = (box.left + box.right) / 2.0;
  a.center_y = (box.top + box.bottom) / 2.0;
  a.radius_x = box.right - a.center_x;
  a.radius_y = box.bottom - a.center_y;
  place_arc(a, pi * start / 180, pi * sweep / 180);
  m_has_current_point = true;
  // Unlike the rectd overload, this one drops the fraction of the end point before it becomes the
  // current point.
  m_current_point = pointd(std::trunc(a.end_x), std::trunc(a.end_y));
  return true;
}

// An arc through the point whose chord has the given height (or width) and turns by the angle.
bool path::add_arc_by_height(const point& p, double height, double angle) {
  // Angles near zero are refused because the radius below is divided by the sine of half the
  // angle.
  if (std::fabs(angle) <= 0.00001 || std::fabs(height) <= 0.001) return false;
  const double radians = angle * pi / 180;
  // Half the chord divided by the sine of half the angle gives the radius. A height of 20 at 180
  // degrees gives 10, with the centre at p.x, p.y + 10, so the arc runs from p to 20 below it.
  const double radius = height / 2 / std::sin(radians / 2);
  element& e = append(element_arc);
  arc_data& a = e.arc;
  a.center_x = p.x - radius * std::cos(radians / 2);
  a.center_y = p.y + height / 2;
  a.radius_x = a.radius_y = std::fabs(radius);
  place_arc(a, -radians / 2, radians);
  m_has_current_point = true;
  m_current_point = pointd(std::trunc(a.end_x), std::trunc(a.end_y));
  return true;
}

bool path::add_arc_by_width(const point& p, double width, double angle) {
  if (std::fabs(angle) <= 0.00001 || std::fabs(width) <= 0.001) return false;
  const double radians = angle * pi / 180;
  element& e = append(element_arc);
  arc_data& a = e.arc;
  a.center_x = p.x + width / 2;
  a.center_y = p.y;
  a.radius_x = std::fabs(width) / 2;
  a.radius_y = 0;
  // Starting at pi puts the start on p for a positive width: width 20 from x 0 has its centre at
  // 10, and a sweep of 180 degrees ends at x 20.
  place_arc(a, pi, radians);
  m_has_current_point = true;
  m_current_point = pointd(std::trunc(a.end_x), std::trunc(a.end_y));
  return true;
}

bool path::add_line(pointd p) { return add_line(p.x, p.y); }

bool path::add_line(double x, double y) {
  // Without a current point the line becomes a move, so a series of add_line calls can open a
  // figure by itself.
  if (!m_has_current_point) return move_to(x, y);
  element& e = append(element_line);
  e.line = {x, y};
  m_current_point = pointd(x, y);
  return true;
}

bool path::add_line(int32 x, int32 y) { return add_line(static_cast<double>(x), static_cast<double>(y)); }
bool path::add_line(point p1, point p2) { return add_line(p1.x, p1.y, p2.x, p2.y); }
bool path::add_line(pointd p1, pointd p2) {
  // The first point is joined to the current point if there is one, so the segment does not start
  // a separate figure.
  const bool a = add_line(p1.x, p1.y);
  const bool b = add_line(p2.x, p2.y);
  return a && b;
}
bool path::add_line(int32 x1, int32 y1, int32 x2, int32 y2) {
  const bool a = add_line(x1, y1);
  const bool b = add_line(x2, y2);
  return a && b;
}
bool path::add_lines(const pointd* points, int32 count) {
  bool all = true;
  // add_line stands before && so that it still runs for the remaining points after one has failed.
  for (int32 i = 0; i < count; ++i) all = add_line(points[i]) && all;
  return all;
}
bool path::add_lines(const point* points, int32 count) {
  bool all = true;
  for (int32 i = 0; i < count; ++i) all = add_line(points[i].x, points[i].y) && all;
  return all;
}

bool path::move_to(int32 x, int32 y) { return move_to(static_cast<double>(x), static_cast<double>(y)); }
bool path::move_to(pointd p) { return move_to(p.x, p.y); }
bool path::move_to(double x, double y) {
  element& e = append(element_move);
  e.move = {x, y};
  m_has_current_point = true;
  m_current_point = pointd(x, y);
  return true;
}

bool path::add_rect(const ::rect& r) { return add_rect(r.left, r.top, r.right, r.bottom); }
bool path::add_rect(int32 x1, int32 y1, int32 x2, int32 y2) {
  element& e = append(element_rect);
  // The element stores a corner with width and height. The subtraction is done in doubles, so
  // widely spaced int32 corners cannot overflow, and the current point is not changed.
  e.rect = {static_cast<double>(x1), static_cast<double>(y1), static_cast<double>(x2) - x1, static_cast<double>(y2) - y1};
  return true;
}

bool path::add_string(int32 x, int32 y, const string& text, const smart_pointer<draw2d::font>& font) {
  // Text and font are kept on the element itself, not in the shared block, and the current point
  // is not changed.
  element& e = append(element_string);
  e.m_x = x, e.m_y = y;
  e.m_text = text;
  e.m_font = font;
  return true;
}

bool path::reserved() { throw interface_only_exception(get_app()); }

// Strings add nothing to the bounding box here.
void path::expand_box_string(::rect&, const element&) {}
void path::expand_box_line(::rect& box, const point_data& d) { cover(box, d.x, d.y); }
void path::expand_box_move(::rect& box, const point_data& d) { cover(box, d.x, d.y); }
void path::expand_box_rect(::rect& box, const rect_data& d) {
  // Two opposite corners are enough to cover the rectangle, even with a negative width or height.
  cover(box, d.x, d.y);
  cover(box, d.x + d.width, d.y + d.height);
}

void path::expand_box_arc(::rect& box, const arc_data& d) {
  cover(box, d.center_x, d.center_y);
  cover(box, d.center_x + d.radius_x * std::cos(d.start_angle), d.center_y - d.radius_y * std::sin(d.start_angle));
  cover(box, d.center_x + d.radius_x * std::cos(d.end_angle), d.center_y - d.radius_y * std::sin(d.end_angle));
  double a = d.start_angle, b = d.end_angle;
  if (covers_zero(a, b)) cover_x(box, d.center_x + d.radius_x);
  a -= pi / 2, b -= pi / 2;
  if (covers_zero(a, b)) cover_y(box, d.center_y - d.radius_y);
  a -= pi / 2, b -= pi / 2;
  if (covers_zero(a, b)) cover_x(box, d.center_x - d.radius_x);
  a -= pi / 2, b -= pi / 2;
  if (covers_zero(a, b)) cover_y(box, d.center_y + d.radius_y);
}

void path::expand_box(::rect& box, const element& e) {
  switch (e.m_type) {
    case element_arc:
      return expand_box_arc(box, e.arc);
    case element_line:
      return expand_box_line(box, e.line);
    case element_move:
      return expand_box_move(box, e.move);
    case element_string:
      return expand_box_string(box, e);
    case element_rect:
      return expand_box_rect(box, e.rect);
    case element_end:
      return;
    default:
      throw "unexpected simple os graphics element type";
  }
}

void path::get_bounding_box(::rect& box) {
  // The box starts inside out, so the first point covered sets all four edges. A path without any
  // extent leaves it in that state, which callers must expect.
  box = ::rect(2147483647, 2147483647, -2147483647 - 1, -2147483647 - 1);
  for (const auto& e : m_elements) expand_box(box, *e);
}

bool path::add_round_rect(const ::rect& r, int32 d) {
  // The corner can be no larger than the shorter side: a diameter of 60 in a rect 100 by 40
  // becomes 40.
  const int32 e = std::min({d, r.right - r.left, r.bottom - r.top});
  // The corners follow clockwise from the left side. For a rect from 0, 0 to 100, 40 and a
  // diameter of 10 this one runs from (0, 5) to (5, 0), and the boxes on the far sides end at 99
  // and 39, inside the rect.
  add_arc(::rect(r.left, r.top, r.left + e, r.top + e), 180, 90);
  add_arc(::rect(r.right - e - 1, r.top, r.right - 1, r.top + e), 270, 90);
  add_arc(::rect(r.right - e - 1, r.bottom - e - 1, r.right - 1, r.bottom - 1), 0, 90);
  add_arc(::rect(r.left, r.bottom - e - 1, r.left + e, r.bottom - 1), 90, 90);
  return true;
}

bool path::add_round_bottom_right(const ::rect& r, int32 d) {
  const int32 e = std::min({d, r.right - r.left, r.bottom - r.top});
  // f is e made odd. With e 10 it is 11, so a corner box starting at right - 11 ends exactly on
  // r.right, where the straight side is drawn.
  const int32 f = e % 2 == 1 ? e : e + 1, h = e / 2;
  // Only the lower half of this corner is drawn. add_round_top_left ends its arc at the same 315
  // degrees, so the two outlines divide the corner between them.
  add_arc(::rect(r.right - e - 1, r.top, r.right - e - 1 + f, r.top + e), 315, 45);
  add_line(r.right, r.top + h, r.right, r.bottom - h);
  add_arc(::rect(r.right - e - 1, r.bottom - e - 1, r.right - e - 1 + f, r.bottom - e - 1 + f), 0, 90);
  add_line(r.left + h, r.bottom, r.right - h, r.bottom);
  add_arc(::rect(r.left, r.bottom - e - 1, r.left + f, r.bottom - e - 1 + f), 90, 45);
  return true;
}

bool path::add_round_top_left(const ::rect& r, int32 d) {
  const int32 e = std::min({d, r.right - r.left, r.bottom - r.top});
  const int32 f = e % 2 == 1 ? e : e + 1, h = e / 2;
  // The outline starts half way round the bottom left corner, at 135 degrees, where the bottom
  // right outline stops. From there it goes up the left side, round the full top left corner and
  // along the top.
  add_arc(::rect(r.left, r.bottom - e - 1, r.left + f, r.bottom - e - 1 + f), 135, 45);
  add_line(r.left, r.bottom - h, r.left, r.top + h);
  add_arc(::rect(r.left, r.top, r.left + f, r.top + f), 180, 90);
  add_line(r.left + h, r.top, r.right - h, r.top);
  // Half a corner, from 270 to 315 degrees, ends the outline where its counterpart begins.
  add_arc(::rect(r.right - e - 1, r.top, r.right - e - 1 + f, r.top + f), 270, 45);
  return true;
}

}  // namespace draw2d
