// draw2d::font: a face, a size and a style; the back end builds the native font from it.
#pragma once

#include "draw2d/object.h"
#include "text/string.h"

namespace draw2d {

// Describes a font by plain values that a drawing back end can read directly. Creation calls and
// setters are virtual, so a back end can react to a change as well as record it. The size has
// meaning only together with its unit, and the character set is filled in on demand through a
// graphics object.
class graphics;

class font : virtual public draw2d::object {
public:
  enum e_cs : int32 {
    cs_none = 0, cs_ansi = 1, cs_default = 2, cs_symbol = 3, cs_shift_jis = 4, cs_hangul = 6, cs_gb2312 = 7,
    cs_big5 = 8, cs_johab = 9, cs_hebrew = 10, cs_arabic = 11, cs_greek = 12, cs_turkish = 13, cs_vietnamese = 14,
    cs_thai = 15, cs_east_europe = 16, cs_russian = 17, cs_mac = 18, cs_baltic = 19
  };
  enum e_unit : int32 { unit_pixel = 0, unit_point = 1 };

  font();
  font(const font& source);
  font& operator=(const font& source);
  ~font() override;

  virtual bool create_pixel_font(const char* face, double height, int32 weight = 400, bool italic = false,
                                 bool underline = false, bool strikeout = false, int32 ignored1 = 0, int32 ignored2 = 0);
  virtual bool create_point_font(const char* face, double points, int32 weight = 400, bool italic = false,
                                 bool underline = false, bool strikeout = false, int32 ignored1 = 0, int32 ignored2 = 0);
  virtual void set_face_name(const char* face);
  virtual void set_size(double size, e_unit unit);
  virtual void set_bold(bool bold = true);
  virtual void set_italic(bool italic = true);
  virtual void set_underline(bool underline = true);
  virtual void set_strikeout(bool strikeout = true);
  virtual e_cs calc_character_set(draw2d::graphics* graphics);
  virtual e_cs get_character_set(draw2d::graphics* graphics);
  virtual string get_sample_text(draw2d::graphics* graphics);

  string m_face_name = "Times New Roman";
  // Read in the unit held by m_unit, so the default is 17 points; changing one without the other
  // changes the real size.
  double m_size = 17.0;
  double m_width_scale = 1.0;
  int32 m_unit = unit_point;
  int32 m_weight = 400;
  bool m_italic = false;
  bool m_underline = false;
  bool m_strikeout = false;
  // Starts as cs_none, which get_character_set takes as a request to compute it.
  e_cs m_character_set = cs_none;
  int32 m_text_rendering_hint = 0;
};

}  // namespace draw2d
