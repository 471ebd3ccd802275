// visual::font, a drawing font with its text metrics and glyph outlines, and the font department:
// the user interface's standard fonts and, on demand, the installed font families.
#pragma once

#include <memory>

#include "containers/smart_pointer.h"
#include "containers/smart_pointer_array.h"
#include "draw2d/font.h"
#include "draw2d/graphics.h"
#include "platform/gdi/gdi.h"
#include "quelm/application.h"
#include "text/string.h"
#include "visual/glyph.h"

namespace visual {

class font_enumeration;

class font : virtual public ::object {
public:
  enum e_text_out : int32 { text_out_plain = 0, text_out_outlined = 1 };

  // The drawing font is made through the application's factory.
  explicit font(quelm::application* app = nullptr);
  ~font() override;
  font(const font&) = delete;
  font& operator=(const font&) = delete;

  // Reads the metrics of the drawing font on a screen-compatible memory context of its own.
  bool update_metrics();
  int32 get_line_spacing() const;

  const glyph* get_glyph(uint32 code) const { return m_glyphs.get_glyph(code); }
  const glyph* get_glyph(char16_t character) const { return get_glyph(static_cast<uint32>(character)); }
  // A byte is a signed character: bytes above 127 look up codes 0xFFFFFF80 to 0xFFFFFFFF.
  const glyph* get_glyph(char character) const {
    return get_glyph(static_cast<uint32>(static_cast<int32>(static_cast<signed char>(character))));
  }
  void clear_glyphs();

  void set_graphics(draw2d::graphics* graphics) { m_graphics = graphics; }
  void clear_graphics() { m_graphics = nullptr; }
  // Into the current graphics, keeping the font it held; unselect puts that one back.
  void select();
  void unselect();
  void begin_text(const string&) { select(); }

  // The text at (x, y) in this font with the text map mode; the graphics is left as it was.
  bool simple_text_out(draw2d::graphics* graphics, int32 x, int32 y, const string& text);
  // Plain (0) or outlined (1); any other mode draws nothing.
  bool text_out(draw2d::graphics* graphics, const POINT& at, const string& text, int32 mode);
  // The text drawn, then its outline stroked with the current pen; the stroke's result.
  bool outlined_text_out(draw2d::graphics* graphics, const POINT& at, const string& text);

  draw2d::font* get_font() const { return m_font.get(); }

  draw2d::text_metric m_text_metrics;
  int32 m_line_height = 0;
  draw2d::graphics* m_graphics = nullptr;
  glyph_set m_glyphs;
  smart_pointer<draw2d::font> m_font;
  smart_pointer<draw2d::font> m_saved_font;
};

// Owned by the visual department. The standard fonts are allocated with the department and
// given their faces by create_standard_fonts; the visual fonts and the three series exist from
// then on.
class font_department : virtual public quelm::department {
public:
  static constexpr int32 standard_font_count = 7;
  static constexpr int32 visual_font_count = 5;

  explicit font_department(quelm::application* app = nullptr);
  ~font_department() override;

  // False when the fonts exist already or one cannot be made.
  bool create_standard_fonts();
  bool is_created() const { return m_created; }
  static bool is_created(const font_department* department) { return department != nullptr && department->m_created; }
  // The created flag, cleared, so the next create_standard_fonts makes the fonts again.
  bool reset();
  void clear_second_flag() { m_second_flag = false; }
  // Made on first use; filling it is its users' business.
  font_enumeration* get_font_enumeration();

  // Standard fonts 1 to 7; null outside.
  draw2d::font* get_standard_font(int32 number) const;
  // Visual fonts A to E as 0 to 4; null outside or before the fonts are created.
  font* get_visual_font(int32 index) const;
  const smart_pointer_array<font>& get_large_series() const { return m_large_series; }
  const smart_pointer_array<font>& get_medium_series() const { return m_medium_series; }
  const smart_pointer_array<font>& get_small_series() const { return m_small_series; }
  font* get_large_font() const { return first_of(m_large_series); }
  font* get_medium_font() const { return first_of(m_medium_series); }
  font* get_small_font() const { return first_of(m_small_series); }

  std::unique_ptr<font_enumeration> m_pfont_enumeration;
  smart_pointer<draw2d::font> m_standard[standard_font_count];
  smart_pointer<font> m_visual[visual_font_count];
  smart_pointer_array<font> m_large_series;
  smart_pointer_array<font> m_medium_series;
  smart_pointer_array<font> m_small_series;
  bool m_created = false;
  bool m_second_flag = false;

private:
  static font* first_of(const smart_pointer_array<font>& series) {
    return series.get_size() > 0 ? series.get_data()[0].get() : nullptr;
  }
  // A new visual font of the face, its metrics read; null when it cannot be made.
  smart_pointer<font> make_visual_font(const char* face, double points, int32 weight, double width);
};

}  // namespace visual
