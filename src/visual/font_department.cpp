// The visual layer's fonts: visual::font's metrics and text output, and the font department's
// standard fonts, visual fonts, font series and installed-font list.
#include "visual/font_department.h"

#include "multithreading/single_lock.h"
#include "visual/font_enumeration.h"
#include "visual/image_regions.h"

namespace visual {

namespace {

// Builds fonts, measures them and draws text with them, putting the graphics' earlier state back
// afterwards. A font wraps one drawing font and borrows a graphics pointer between set_graphics
// and clear_graphics, with select and unselect working on that pointer. The department makes its
// fonts through make_visual_font, which also reads their metrics, and publishes them under its
// mutex once the whole set exists. m_created guards against a second build until reset clears it.
constexpr int32 font_text_map_mode = 1;  // MM_TEXT

}  // namespace

font::font(quelm::application* app) : object(app) { m_font.alloc(this); }

font::~font() {
  m_font.release();
  clear_glyphs();
}

// Measures on a temporary context, so no graphics has to be set. A failed read leaves
// m_line_height as it was.
bool font::update_metrics() {
  if (m_font.is_null()) return false;
  smart_pointer<draw2d::graphics> measure;
  measure.alloc(this);
  if (measure.is_null() || !measure->create_compatible_dc(nullptr)) return false;
  const smart_pointer<draw2d::font> previous = measure->get_current_font();
  measure->select_font(m_font.get());
  const bool read = measure->get_text_metrics(m_text_metrics);
  if (read) m_line_height = m_text_metrics.tmAscent + m_text_metrics.tmDescent;
  // The earlier font goes back before the context is deleted, so m_font is not left selected in
  // it.
  if (previous.is_set()) measure->select_font(previous.get());
  measure->delete_dc();
  return read;
}

int32 font::get_line_spacing() const {
  return m_text_metrics.tmHeight + m_text_metrics.tmInternalLeading + m_text_metrics.tmExternalLeading;
}

void font::clear_glyphs() {
  if (m_glyphs.empty()) return;
  // Swapping with an empty temporary hands the old glyphs to that temporary, which destroys them
  // at the end of the statement.
  glyph_set().swap(m_glyphs);
}

// There is room for one saved font, so a second select before unselect overwrites the first one's
// record. Without a graphics both calls do nothing.
void font::select() {
  if (m_graphics == nullptr) return;
  m_saved_font = m_graphics->get_current_font();
  m_graphics->select_font(m_font.get());
}

void font::unselect() {
  if (m_graphics == nullptr) return;
  if (m_saved_font.is_set()) m_graphics->select_font(m_saved_font.get());
  m_saved_font.release();
}

// The result says whether the earlier font could be selected again; it does not report on the
// drawing itself.
bool font::simple_text_out(draw2d::graphics* graphics, int32 x, int32 y, const string& text) {
  if (graphics == nullptr) return false;
  set_graphics(graphics);
  select();
  const int32 map_mode = graphics->get_map_mode();
  graphics->set_map_mode(font_text_map_mode);
  graphics->text_out(x, y, text);
  graphics->set_map_mode(map_mode);
  // A graphics that held no font keeps this one: there is nothing to put back.
  const bool restored = m_saved_font.is_null() || graphics->select_font(m_saved_font.get()) != nullptr;
  // Dropping the saved font and the graphics pointer keeps this object from holding on to the
  // caller's graphics between calls.
  m_saved_font.release();
  clear_graphics();
  return restored;
}

bool font::text_out(draw2d::graphics* graphics, const POINT& at, const string& text, int32 mode) {
  switch (mode) {
    case text_out_plain: return simple_text_out(graphics, static_cast<int32>(at.x), static_cast<int32>(at.y), text);
    case text_out_outlined: return outlined_text_out(graphics, at, text);
    default: return false;
  }
}

bool font::outlined_text_out(draw2d::graphics* graphics, const POINT& at, const string& text) {
  return outlined_text(graphics, at, text);
}

font_department::font_department(quelm::application* app)
    : object(app), quelm::department(app), m_large_series(app), m_medium_series(app), m_small_series(app) {
  // create_standard_fonts, reset and get_font_enumeration lock this mutex, so it has to exist
  // before they are called.
  defer_create_mutex();
  for (smart_pointer<draw2d::font>& standard : m_standard) standard.alloc(this);
}

// The destructor is defined here because m_pfont_enumeration needs the complete font_enumeration
// type to delete it.
font_department::~font_department() {
  m_created = false;
  m_second_flag = false;
  m_small_series.remove_all();
  m_medium_series.remove_all();
  m_large_series.remove_all();
  for (smart_pointer<font>& visual_font : m_visual) visual_font.release();
  for (smart_pointer<draw2d::font>& standard : m_standard) standard.release();
}

// Reports failure as null, which create_standard_fonts looks for after making the whole set. The
// width scale is set before the metrics are read.
smart_pointer<font> font_department::make_visual_font(const char* face, double points, int32 weight, double width) {
  smart_pointer<font> made(adopt_new(new font(get_app())));
  draw2d::font* drawing = made->get_font();
  if (drawing == nullptr || !drawing->create_point_font(face, points, weight)) return nullptr;
  drawing->m_width_scale = width;
  made->update_metrics();
  return made;
}

bool font_department::create_standard_fonts() {
  single_lock lock(get_mutex());
  if (m_created) return false;
  struct standard_face {
    int32 number;
    double points;
    int32 weight;
  };
  static constexpr standard_face standard_faces[] = {{2, 9, 400}, {4, 11, 700}, {3, 8, 400}, {1, 11, 400},
                                                     {5, 9, 400}, {6, 9, 400},  {7, 9, 400}};
  for (const standard_face& f : standard_faces) {
    // Font numbers start at 1 and slots at 0, so number 4, the one bold face, goes to slot 3. The
    // order of the table has no effect on which slot a face lands in.
    draw2d::font* standard = m_standard[f.number - 1].get();
    if (standard == nullptr || !standard->create_point_font("Arial Unicode", f.points, f.weight)) return false;
    standard->m_width_scale = 1.0;
  }

  // Each width of a series is 0.9 of the one before.
  static constexpr double narrowing[] = {0.9, 0.81, 0.729, 0.6561};
  // The new fonts stay in locals until they have been checked, so a failure leaves m_visual and
  // the three series as they were.
  smart_pointer<font> c = make_visual_font("Arial Unicode", 54, 700, 1.0);
  smart_pointer<font> d = make_visual_font("Tahoma", 12, 700, 1.0);
  smart_pointer_array<font> large(get_app()), medium(get_app()), small(get_app());
  // The Tahoma font is added first because get_large_font returns entry 0; the medium and small
  // series follow the same order.
  large.add(make_visual_font("Tahoma", 56, 700, 1.0));
  for (const double width : narrowing) large.add(make_visual_font("Arial Unicode", 48, 700, width));
  medium.add(make_visual_font("Tahoma", 24, 400, 1.0));
  for (const double width : narrowing) medium.add(make_visual_font("Arial Unicode", 24, 400, width));
  small.add(make_visual_font("Tahoma", 12, 400, 1.0));
  smart_pointer<font> a = make_visual_font("Arial Unicode", 12, 700, 1.0);
  smart_pointer<font> b = make_visual_font("Arial Unicode", 12, 700, 1.0);
  smart_pointer<font> e = make_visual_font("Arial Unicode", 10, 400, 1.0);

  const auto all_made = [](const smart_pointer_array<font>& series) {
    for (int i = 0; i < series.get_size(); ++i)
      if (series.get_data()[i].is_null()) return false;
    return true;
  };
  if (a.is_null() || b.is_null() || c.is_null() || d.is_null() || e.is_null() || !all_made(large) || !all_made(medium) ||
      !all_made(small))
    return false;
  // After a reset these assignments replace the previous fonts, so a raw pointer obtained earlier
  // from get_visual_font may no longer be valid.
  m_visual[0] = a;
  m_visual[1] = b;
  m_visual[2] = c;
  m_visual[3] = d;
  m_visual[4] = e;
  m_large_series = large;
  m_medium_series = medium;
  m_small_series = small;
  // Set last, so an early return above leaves the flag false and the next call tries again.
  m_created = true;
  return true;
}

// The fonts themselves stay in place and can still be fetched until the next successful build
// replaces them. The result is the flag's earlier value.
bool font_department::reset() {
  single_lock lock(get_mutex());
  m_second_flag = false;
  const bool was_created = m_created;
  m_created = false;
  return was_created;
}

font_enumeration* font_department::get_font_enumeration() {
  single_lock lock(get_mutex());
  // Testing and making under the lock gives two simultaneous first callers the same object. The
  // department keeps ownership, so callers must not delete it.
  if (!m_pfont_enumeration) m_pfont_enumeration = std::make_unique<font_enumeration>();
  return m_pfont_enumeration.get();
}

draw2d::font* font_department::get_standard_font(int32 number) const {
  return number >= 1 && number <= standard_font_count ? m_standard[number - 1].get() : nullptr;
}

font* font_department::get_visual_font(int32 index) const {
  return index >= 0 && index < visual_font_count ? m_visual[index].get() : nullptr;
}

}  // namespace visual
