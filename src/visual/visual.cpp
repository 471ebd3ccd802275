// The visual department: its services' life with the system's department steps, the cursor set
// under the department's mutex, and glowing text.
#include "visual/visual.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

#include "draw2d/brush.h"
#include "draw2d/graphics.h"
#include "multithreading/single_lock.h"
#include "object_model/exception/exception.h"
#include "values/rect.h"
#include "visual/fastblur.h"
#include "visual/image_regions.h"
#include "visual/imaging.h"

namespace visual {

// Runs the life of the department's services and puts its mutex round the shared cursor set and
// glow masks. The constructor makes the mutex and the api object; initialize adds the fonts, then
// the imaging service, and lends the latter to the cursor set; finalize takes it all back. The
// cursor methods lock and forward to the cursor set, while draw_text_glow lays a halo down and
// draws the text over it.
visual::visual(quelm::application* app) : object(app), quelm::department(app), m_cursors(app, nullptr) {
  defer_create_mutex();
  m_papi = adopt_new(new api(app));
}

visual::~visual() {
  m_papi.release();
  m_pfonts.release();
  m_pimaging.release();
  m_cursors.clear_cursors();
}

bool visual::initialize() {
  single_lock lock(get_mutex());
  // Each service is tested on its own, so a repeated call makes just what is missing and leaves
  // the rest as it is.
  if (m_pfonts.is_null()) {
    smart_pointer<font_department> fonts(adopt_new(new font_department(get_app())));
    // Without its fonts the department is not kept, so a later initialize tries again.
    if (!fonts->create_standard_fonts()) return false;
    m_pfonts = fonts;
  }
  if (m_pimaging.is_null()) {
    try {
      m_pimaging = adopt_new(new ::imaging(get_app()));
    } catch (const std::bad_alloc&) {
      throw memory_exception(get_app());
    }
    m_cursors.set_imaging(m_pimaging.get());
  }
  return true;
}

bool visual::finalize() {
  single_lock lock(get_mutex());
  if (m_pfonts.is_set()) {
    try {
      m_pfonts->reset();
    } catch (...) {
      // The finalisation goes on whatever the fonts answer.
    }
  }
  m_papi.release();
  m_pfonts.release();
  // The cursor set was lent a bare pointer, so that is taken back before the department drops its
  // reference to the service.
  m_cursors.set_imaging(nullptr);
  m_pimaging.release();
  m_cursors.clear_cursors();
  return true;
}

bool visual::check() {
  single_lock lock(get_mutex());
  return true;
}

cursor* visual::get_cursor(e_cursor id) {
  single_lock lock(get_mutex());
  return m_cursors.get_cursor(id);
}

cursor* visual::get_or_create_cursor(e_cursor id) {
  single_lock lock(get_mutex());
  return m_cursors.get_or_create_cursor(id);
}

cursor* visual::load_cursor_image(e_cursor id, const string& path) {
  single_lock lock(get_mutex());
  return m_cursors.load_cursor_image(id, path);
}

int32 visual::load_cursor_set(const ::file::path& folder) {
  single_lock lock(get_mutex());
  return m_cursors.load_cursor_set(folder);
}

int32 visual::load_default_cursor_set() {
  single_lock lock(get_mutex());
  return m_cursors.load_default_cursor_set();
}

int32 visual::count_cursors() {
  single_lock lock(get_mutex());
  return m_cursors.count_cursors();
}

bool visual::render_text_glow(draw2d::graphics* target, const RECT& text_rect, draw2d::font* font, const string& text,
                              const RECT& draw_rect, int32 format, fastblur& halo, uint32 colour, int32 spread,
                              int32 blur_radius, int32 passes, bool force, double opacity) {
  // The disc masks are shared by every caller of the department.
  single_lock lock(get_mutex());
  // The leading :: reaches the namespace's free function; inside the class, visual alone would
  // name the class and so this method.
  return ::visual::render_text_glow(target, text_rect, font, text, draw_rect, format, halo, colour, spread, blur_radius,
                                    passes, force, opacity, m_glow_maps);
}

bool visual::draw_text_glow(draw2d::graphics* graphics, const string& text, const RECT& r, draw2d::font* font,
                            int32 format, uint32 colour, const glow_parameters& glow, double opacity) {
  if (text.is_empty() || graphics == nullptr) return false;
  fastblur once;
  fastblur& halo = glow.halo != nullptr ? *glow.halo : once;
  // The halo goes first so that the text lands on top. The mutex is held only inside this call, so
  // the text below is drawn without it.
  const bool halo_drawn = render_text_glow(graphics, r, font, text, r, format, halo, glow.colour, glow.spread,
                                           glow.blur_radius, glow.passes, glow.force, opacity);
  // Opacity 0.5 gives 127 (127.5 rounded down). It replaces the top byte of colour, so an alpha
  // passed in there has no effect.
  const auto alpha = static_cast<uint32>(std::floor(std::clamp(opacity, 0.0, 1.0) * 255.0));
  smart_pointer<draw2d::brush> brush;
  brush.alloc(this);
  if (brush.is_null() || !brush->create_solid((colour & 0x00FFFFFFu) | alpha << 24)) return false;
  graphics->select_brush(brush.get());
  if (font != nullptr) graphics->select_font(font);
  graphics->draw_text(text, ::rect(r.left, r.top, r.right, r.bottom), format);
  // The text is drawn even when the halo fails; the result tells of the halo.
  return halo_drawn;
}

}  // namespace visual
