// visual::visual, the visual layer's department: the imaging service the visual layer's loads go
// through, the api object, the font department, the cursor set, and the glowing text drawn with
// them. Each second-layer system holds one.
#pragma once

#include "containers/smart_pointer.h"
#include "filesystem/path.h"
#include "platform/gdi/gdi.h"
#include "quelm/application.h"
#include "text/string.h"
#include "visual/cursor.h"
#include "visual/font_department.h"
#include "visual/image_operations.h"

class imaging;

namespace draw2d {
class font;
class graphics;
}  // namespace draw2d

namespace visual {

class fastblur;

// The visual layer's data-less service object.
class api : virtual public ::object {
public:
  explicit api(quelm::application* app = nullptr) : object(app) {}
};

// How the halo behind a glowing text is made; the caller keeps the halo between calls.
struct glow_parameters {
  // Rendered again only when forced or still empty; null renders a halo for this call alone.
  fastblur* halo = nullptr;
  uint32 colour = 0xFFFFFFFFu;
  int32 spread = 0;
  int32 blur_radius = 0;
  int32 passes = 0;
  bool force = false;
};

// The imaging service and the font department are made by initialize and given back by
// finalize; the department's mutex exists from the start, so the cursor operations may run at
// any time.
class visual : virtual public quelm::department {
public:
  explicit visual(quelm::application* app = nullptr);
  ~visual() override;
  visual(const visual&) = delete;
  visual& operator=(const visual&) = delete;

  virtual api* get_api() { return m_papi.get(); }
  // Null before initialize and after finalize.
  virtual ::imaging* get_imaging() { return m_pimaging.get(); }
  // The halo (with the opacity), then the text over it in the colour at the opacity. False,
  // nothing drawn, for an empty text.
  virtual bool draw_text_glow(draw2d::graphics* graphics, const string& text, const RECT& r, draw2d::font* font,
                              int32 format, uint32 colour, const glow_parameters& glow, double opacity);
  // The halo alone, kept in the caller's fastblur.
  bool render_text_glow(draw2d::graphics* target, const RECT& text_rect, draw2d::font* font, const string& text,
                        const RECT& draw_rect, int32 format, fastblur& halo, uint32 colour, int32 spread,
                        int32 blur_radius, int32 passes, bool force, double opacity);
  // Null before initialize and after finalize.
  font_department* get_font_department() { return m_pfonts.get(); }

  // Makes the font department with its standard fonts, then the imaging service, when they are
  // missing; false when the fonts cannot be made, memory_exception when the service cannot.
  bool initialize() override;
  // Gives back the api, the font department, the imaging service and every cursor. Never fails.
  bool finalize() override;
  // Takes and gives back the department's mutex.
  bool check() override;

  // The cursor set, each operation under the department's mutex.
  cursor* get_cursor(e_cursor id);
  cursor* get_or_create_cursor(e_cursor id);
  cursor* load_cursor_image(e_cursor id, const string& path);
  int32 load_cursor_set(const ::file::path& folder);
  int32 load_default_cursor_set();
  int32 count_cursors();

  smart_pointer<::imaging> m_pimaging;
  // The cursors by id; the department owns them.
  cursor_set m_cursors;
  smart_pointer<api> m_papi;
  smart_pointer<font_department> m_pfonts;

private:
  // The disc masks of the halos' spread, built once per radius.
  filter_maps m_glow_maps;
};

}  // namespace visual
