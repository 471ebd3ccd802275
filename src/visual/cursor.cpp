// The cursor set: images loaded through the imaging service's cache, hot spots from the XML file
// beside each image, and the system cursors that keep a cursor usable without its image.
#include "visual/cursor.h"

#include "draw2d/dib_conversions.h"
#include "draw2d/graphics.h"
#include "filesystem/dir_system.h"
#include "filesystem/file_system.h"
#include "platform/imaging/cursor.h"
#include "quelm/application.h"
#include "values/var.h"
#include "visual/imaging.h"
#include "xml/document.h"

namespace visual {

namespace {

struct cursor_entry {
  e_cursor id;
  const char* image;
  LPCSTR system;  // null: no system cursor stands for it
};

// The rows must stay in the order of the e_cursor ids without gaps, because find_cursor_entry
// reaches them by position and does not compare the id field.
const cursor_entry* cursor_table() {
  static const cursor_entry table[] = {
      {cursor_arrow, "arrow.png", IDC_ARROW},
      {cursor_hand, "hand.png", IDC_HAND},
      {cursor_text_select, "text_select.png", IDC_IBEAM},
      {cursor_size_top_left, "size_top_left.png", IDC_SIZENWSE},
      {cursor_size_top, "size_top.png", IDC_SIZENS},
      {cursor_size_top_right, "size_top_right.png", IDC_SIZENESW},
      {cursor_size_right, "size_right.png", IDC_SIZEWE},
      {cursor_size_bottom_right, "size_bottom_right.png", IDC_SIZENWSE},
      {cursor_size_bottom, "size_bottom.png", IDC_SIZENS},
      {cursor_size_bottom_left, "size_bottom_left.png", IDC_SIZENESW},
      {cursor_size_left, "size_left.png", IDC_SIZEWE},
      {cursor_size_vertical, "size_vertical.png", nullptr},
      {cursor_size_horizontal, "size_horizontal.png", nullptr},
  };
  return table;
}

const cursor_entry* find_cursor_entry(e_cursor id) {
  if (id < first_set_cursor || id > last_set_cursor) return nullptr;
  // The first id of the set is row 0: cursor_size_left, 15, gives 15 - 5 = 10, the "size_left.png"
  // row. The range test above keeps cursor_none and other ids from indexing outside the table.
  return &cursor_table()[id - first_set_cursor];
}

}  // namespace

const char* cursor_image_file(e_cursor id) {
  const cursor_entry* entry = find_cursor_entry(id);
  return entry != nullptr ? entry->image : nullptr;
}

cursor::cursor(quelm::application* app) : object(app) { m_dib.alloc(this); }

cursor::~cursor() {
  if (m_owns_hcursor && m_hcursor != nullptr) DestroyIcon(m_hcursor);
}

bool cursor::new_cursor(smart_pointer<cursor>& out, quelm::application* app, int32 x_hotspot, int32 y_hotspot) {
  out = adopt_new(new cursor(app));
  out->m_xHotSpot = x_hotspot;
  out->m_yHotSpot = y_hotspot;
  return true;
}

HCURSOR cursor::get_hcursor() {
  // A handle already present wins, including one put there by load_system_cursor. The hot spot is
  // built into the native cursor, so changing m_xHotSpot or m_yHotSpot afterwards does not alter a
  // handle already made. A failed creation leaves null, and the next call tries again.
  if (m_hcursor == nullptr && m_dib.is_set()) {
    m_hcursor = draw2d::create_alpha_cursor(m_dib.get(), m_xHotSpot, m_yHotSpot);
    m_owns_hcursor = m_hcursor != nullptr;
  }
  return m_hcursor;
}

bool cursor::to(draw2d::graphics* graphics, int32 x, int32 y) {
  if (graphics == nullptr || m_dib.is_null()) return false;
  graphics->set_alpha_mode(draw2d::graphics::alpha_mode_blend);
  // The picture is shifted back by the hot spot so that this point lands on (x, y): with x = 100
  // and a hot spot of 4, drawing starts at 96.
  return graphics->bit_blt(x - m_xHotSpot, y - m_yHotSpot, m_dib->m_cx, m_dib->m_cy, m_dib->get_graphics(), 0, 0, SRCCOPY);
}

bool cursor::load_system_cursor() {
  const cursor_entry* entry = find_cursor_entry(m_ecursor);
  if (entry == nullptr || entry->system == nullptr) return false;
  m_hcursor = LoadCursorA(nullptr, entry->system);
  return m_hcursor != nullptr;
}

cursor_set::cursor_set(quelm::application* app, ::imaging* service) : m_app(app), m_imaging(service) {}

cursor_set::~cursor_set() = default;

// The map owns the cursor and the caller gets a plain pointer, which clear_cursors can leave
// dangling unless the caller holds its own reference. The lock has to be recursive, since the
// other operations call this one while holding it.
cursor* cursor_set::get_or_create_cursor(e_cursor id) {
  std::lock_guard hold(m_lock);
  // Indexing inserts an empty pointer for an id not seen before, and the block below fills it. Ids
  // outside the set get a cursor too, but no system cursor.
  smart_pointer<cursor>& entry = m_cursors[id];
  if (entry.is_null()) {
    entry = smart_pointer<cursor>(adopt_new(new cursor(m_app)));
    entry->m_ecursor = id;
  }
  return entry.get();
}

cursor* cursor_set::get_cursor(e_cursor id) {
  std::lock_guard hold(m_lock);
  cursor* c = get_or_create_cursor(id);
  return c->load_system_cursor() ? c : nullptr;
}

cursor* cursor_set::load_cursor_image(e_cursor id, const string& path) {
  std::lock_guard hold(m_lock);
  cursor* c = get_or_create_cursor(id);
  const bool loaded = m_imaging != nullptr && m_imaging->load_cursor(c, var(path), true);
  // The system cursor is asked for just when the image failed, so a loaded image does not have
  // m_hcursor replaced here.
  if (!loaded && !c->load_system_cursor()) return nullptr;
  return c;
}

int32 cursor_set::load_cursor_set(const ::file::path& folder) {
  std::lock_guard hold(m_lock);
  int32 count = 0;
  for (int32 i = first_set_cursor; i <= last_set_cursor; ++i) {
    const auto id = static_cast<e_cursor>(i);
    if (load_cursor_image(id, (folder / cursor_image_file(id)).str()) != nullptr) {
      ++count;
      continue;
    }
    // The arrow picture goes into this id's own cursor, but the id is not counted. With just
    // "size_vertical.png" and "size_horizontal.png" missing, the answer is 11 when the other ids
    // load, and those two show the arrow.
    if (load_cursor_image(id, (folder / "arrow.png").str()) == nullptr && id == cursor_arrow) return 0;
  }
  return count;
}

int32 cursor_set::load_default_cursor_set() {
  quelm::system* system = m_app != nullptr ? m_app->get_system() : nullptr;
  if (system == nullptr || system->m_pdir_system.is_null()) return 0;
  // The arrow image serves as the marker of the folder: wherever it is located, the other images
  // are looked for beside it.
  const ::file::path arrow = system->m_pdir_system->matter_locate_file("arrow.png", m_app);
  if (arrow.is_empty()) return 0;
  return load_cursor_set(arrow.folder());
}

int32 cursor_set::count_cursors() {
  std::lock_guard hold(m_lock);
  int32 count = 0;
  for (int32 i = first_set_cursor; i <= last_set_cursor; ++i)
    if (get_cursor(static_cast<e_cursor>(i)) != nullptr) ++count;
  return count;
}

void cursor_set::clear_cursors() {
  std::lock_guard hold(m_lock);
  m_cursors.clear();
}

}  // namespace visual

bool imaging::load_cursor(visual::cursor* target, const var& image, bool use_cache) {
  if (target == nullptr) return false;
  const string name = image.get_string();
  if (!name.ends_with_ci(".png")) return false;
  if (target->m_dib.is_null()) target->m_dib.alloc(target);
  if (!load_dib_cached(target->m_dib.get(), use_cache, image)) return false;
  // The last four characters, ".png" in any case, are swapped for the new extension: "hand.png"
  // has 8, so the first 4 are kept and "hand.xml" results.
  const string hot_spot_file = name.mid(0, name.get_length() - 4) + ".xml";
  ::file::system files(nullptr);
  // The hot spot file is optional: without it, or when its text does not load as XML, the picture
  // still counts as loaded and the cursor keeps the hot spot it had.
  if (!files.exists(::file::path(hot_spot_file), get_app())) return true;
  const string text = files.as_string(::file::path(hot_spot_file), get_app());
  xml::document document(get_app());
  if (document.load(text)) {
    int32 x = 0, y = 0;
    document.get_root()->get_attribute("x", x);
    document.get_root()->get_attribute("y", y);
    target->m_xHotSpot = x;
    target->m_yHotSpot = y;
  }
  return true;
}
