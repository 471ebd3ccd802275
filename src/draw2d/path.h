// draw2d::path: a figure recorded as moves, lines, arcs, rectangles, strings and figure ends
// in double precision, with its current point and integer bounding box.
#pragma once

#include <vector>

#include "containers/smart_pointer.h"
#include "draw2d/object.h"
#include "text/string.h"
#include "values/rect.h"

namespace draw2d {

// Records a figure as a list of tagged elements instead of drawing it at once. The begin, move,
// line, arc, rectangle, string and end calls describe the figure, m_elements holds its pieces, and
// the expand_box family measures them into an integer box. The current point is kept beside the
// list, with a flag telling whether it means anything.
class font;

class path : virtual public draw2d::object {
public:
  enum e_element : int32 { element_none = 0, element_arc = 2, element_line = 3, element_move = 4, element_string = 5,
                           element_rect = 6, element_end = 7 };

  struct arc_data {
    double center_x, center_y, radius_x, radius_y, start_angle, end_angle, sweep_angle, start_x, start_y, end_x, end_y;
  };
  struct point_data {
    double x, y;
  };
  struct rect_data {
    double x, y, width, height;
  };
  struct end_data {
    bool close;
  };

  // m_type tells which union member may be read. A string element keeps its position, text and
  // font outside the union, because a string and a smart pointer need constructors and destructors
  // that a plain union does not run.
  class element : virtual public ::object {
  public:
    element() = default;
    element(const element& source);
    element& operator=(const element& source);
    ~element() override;

    e_element m_type = element_none;
    // No member here has an initializer, so a default-initialized element has unset numbers until
    // its payload is written.
    union {
      arc_data arc;
      point_data line;
      point_data move;
      rect_data rect;
      end_data end;
      // Spans the whole union: arc_data is the largest kind, with 11 doubles. A field added there
      // needs a longer block.
      double block[11];
    };
    // The string kind.
    double m_x = 0, m_y = 0;
    string m_text;
    smart_pointer<draw2d::font> m_font;
  };

  path();
  path(const path& source);
  path& operator=(const path& source);
  ~path() override;

  virtual bool has_current_point();
  // Throws the text "there is no point" without a current point.
  virtual pointd* get_current_point(pointd* out);
  virtual bool begin_figure(bool fill, int32 fill_mode);
  virtual bool end_figure(bool close);
  virtual bool add_capsule(const ::rect& r);
  virtual bool add_arc(const rectd& box, double start, double sweep);
  virtual bool add_arc(const ::rect& box, double start, double sweep);
  virtual bool add_arc_by_height(const point& p, double height, double angle);
  virtual bool add_arc_by_width(const point& p, double width, double angle);
  virtual bool add_line(pointd p);
  // Mixed arguments such as (1, 2.0) are ambiguous between this overload and the int32 one, so
  // both must have the same type.
  virtual bool add_line(double x, double y);
  virtual bool add_line(int32 x, int32 y);
  virtual bool add_line(point p1, point p2);
  virtual bool add_line(pointd p1, pointd p2);
  virtual bool add_line(int32 x1, int32 y1, int32 x2, int32 y2);
  virtual bool add_lines(const pointd* points, int32 count);
  virtual bool add_lines(const point* points, int32 count);
  virtual bool move_to(int32 x, int32 y);
  virtual bool move_to(pointd p);
  virtual bool move_to(double x, double y);
  virtual bool add_rect(const ::rect& r);
  virtual bool add_rect(int32 x1, int32 y1, int32 x2, int32 y2);
  virtual bool add_string(int32 x, int32 y, const string& text, const smart_pointer<draw2d::font>& font);
  virtual bool reserved();
  // Takes the whole element, unlike the other kinds, because the text and font are not in a union
  // payload.
  virtual void expand_box_string(::rect& box, const element& e);
  virtual void expand_box_line(::rect& box, const point_data& data);
  virtual void expand_box_move(::rect& box, const point_data& data);
  virtual void expand_box_arc(::rect& box, const arc_data& data);
  virtual void expand_box_rect(::rect& box, const rect_data& data);
  virtual void expand_box(::rect& box, const element& e);
  virtual void get_bounding_box(::rect& box);

  // The rounded outlines of the drawing helpers.
  bool add_round_rect(const ::rect& r, int32 diameter);
  bool add_round_bottom_right(const ::rect& r, int32 diameter);
  bool add_round_top_left(const ::rect& r, int32 diameter);

  // Elements are held by pointer, so growing the vector does not move them.
  std::vector<smart_pointer<element>> m_elements;
  bool m_fill = false;
  int32 m_fill_mode = 0;
  bool m_has_current_point = false;
  pointd m_current_point;

private:
  element& append(e_element type);
};

}  // namespace draw2d
