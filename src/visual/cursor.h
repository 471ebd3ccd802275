// visual::cursor and the cursor set: thirteen mouse cursors, each a PNG with an optional XML file
// beside it giving the hot spot, with the matching system cursor to fall back on.
#pragma once

#include <map>
#include <mutex>

#include "containers/smart_pointer.h"
#include "filesystem/path.h"
#include "draw2d/dib.h"
#include "object_model/object.h"
#include "platform/gdi/gdi.h"
#include "text/string.h"

class imaging;

namespace draw2d {
class graphics;
}

namespace visual {

enum e_cursor : int32 {
  cursor_none = 0,
  cursor_arrow = 5,
  cursor_hand = 6,
  cursor_text_select = 7,
  cursor_size_top_left = 8,
  cursor_size_top = 9,
  cursor_size_top_right = 10,
  cursor_size_right = 11,
  cursor_size_bottom_right = 12,
  cursor_size_bottom = 13,
  cursor_size_bottom_left = 14,
  cursor_size_left = 15,
  cursor_size_vertical = 16,
  cursor_size_horizontal = 17,
};

constexpr e_cursor first_set_cursor = cursor_arrow;
constexpr e_cursor last_set_cursor = cursor_size_horizontal;

// The image file of a cursor of the set ("arrow.png", …); null for other ids.
const char* cursor_image_file(e_cursor id);

class cursor : virtual public ::object {
public:
  explicit cursor(quelm::application* app = nullptr);
  ~cursor() override;
  cursor(const cursor&) = delete;
  cursor& operator=(const cursor&) = delete;

  // A new cursor of the application with the hot spot, into the out pointer (which owns it).
  static bool new_cursor(smart_pointer<cursor>& out, quelm::application* app, int32 x_hotspot, int32 y_hotspot);

  // The system cursor of the id into m_hcursor; ids without one give false without a call.
  virtual bool load_system_cursor();
  // The native cursor: on first call made from the dib and hot spot, and kept.
  HCURSOR get_hcursor();
  // The dib blended onto the graphics with the hot spot at (x, y).
  bool to(draw2d::graphics* graphics, int32 x, int32 y);

  e_cursor m_ecursor = cursor_none;
  smart_pointer<draw2d::dib> m_dib;
  int32 m_xHotSpot = 0;
  int32 m_yHotSpot = 0;
  HCURSOR m_hcursor = nullptr;
  // Whether m_hcursor was made here (system cursors are shared and never destroyed).
  bool m_owns_hcursor = false;
};

// The department's map of cursors and its operations on them, each under one lock so any thread
// may call them. Cursors live until the set goes.
class cursor_set {
public:
  // Loads go through the imaging service (not owned); cursors are made for the application.
  cursor_set(quelm::application* app, ::imaging* service);
  virtual ~cursor_set();
  cursor_set(const cursor_set&) = delete;
  cursor_set& operator=(const cursor_set&) = delete;

  cursor* get_or_create_cursor(e_cursor id);
  // The id's cursor when its system cursor loads (asked on every call), else null.
  cursor* get_cursor(e_cursor id);
  // The image (cached) and hot spot into the id's cursor; null when neither the image nor a
  // system cursor makes it usable.
  cursor* load_cursor_image(e_cursor id, const string& path);
  // Ids 5 to 17 from the folder, each falling back to "arrow.png"; the number of ids whose own
  // image or system cursor gave a cursor; 0 at once when not even the arrow is usable.
  int32 load_cursor_set(const ::file::path& folder);
  // The set from the folder where the application's resource "arrow.png" is found.
  int32 load_default_cursor_set();
  // The ids 5 to 17 whose cursor is usable.
  int32 count_cursors();
  // Deletes every cursor, as the department's finalisation does.
  void clear_cursors();

  void set_imaging(::imaging* service) { m_imaging = service; }

private:
  quelm::application* m_app;
  ::imaging* m_imaging;
  std::recursive_mutex m_lock;
  std::map<int32, smart_pointer<cursor>> m_cursors;
};

}  // namespace visual
