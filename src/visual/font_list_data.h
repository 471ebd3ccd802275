// visual::font_list_data: the model behind a font chooser. Every installed font is an item showing
// a sample text in that font in three renderings (normal, hover, selected); items are built on
// several threads, laid out in rows that wrap at the view's width, hit-tested and drawn from
// cached images.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "containers/smart_pointer.h"
#include "draw2d/dib.h"
#include "draw2d/font.h"
#include "multithreading/forking_thread.h"
#include "object_model/object.h"
#include "platform/gdi/gdi.h"
#include "text/string.h"
#include "values/rect.h"

namespace draw2d {
class graphics;
}

namespace visual {

class font_enumeration;
class font_department;

class font_list_data : virtual public ::object {
public:
  enum e_box : int32 { box_normal = 0, box_hover = 1, box_selected = 2 };

  struct box {
    smart_pointer<draw2d::dib> image;
    smart_pointer<draw2d::font> font;
    ::rect placement;
    bool rendered = false;
    int32 width = 0;
    int32 height = 0;
  };

  struct item {
    box boxes[3];
    string name;
    string face;
    string text;
  };

  explicit font_list_data(quelm::application* app = nullptr);
  ~font_list_data() override;
  font_list_data(const font_list_data&) = delete;
  font_list_data& operator=(const font_list_data&) = delete;

  // The installed fonts the list follows: an enumeration of the caller's (not owned), or the one
  // the application's font department holds (the department is held while the list holds it).
  void set_enumeration(font_enumeration* enumeration) { m_enumeration = enumeration; }
  void set_font_department(font_department* department);

  // When the enumeration's lists differ from the list's copies: the builders of the previous
  // update are stopped, the items dropped and new builders started; returns without waiting.
  virtual void update();
  // The first item whose name equals the text ignoring case; -1 when none.
  virtual int32 find(const string& name);
  // The first item whose current box (hover, selected or normal) holds the point; -1 when none.
  virtual int32 hit_test(POINT point);
  virtual void draw(draw2d::graphics* graphics);
  virtual void layout();

  // Waits until every builder of the last update has finished.
  void wait_for_builders();
  // How many builders the last update started.
  int32 builder_count() const { return m_builders.size(); }
  // Builds item i with the graphics the builder measures with (under the list's lock).
  void build_item(int32 index, draw2d::graphics* measure);
  // The cached image of the box, made when it is not rendered yet.
  void render_box(item& it, int32 which);

  std::recursive_mutex m_lock;  // the items, their boxes and the layout
  std::vector<string> m_names;
  std::vector<string> m_display_names;
  string m_first_text;
  string m_sample_text;
  std::vector<int32> m_charsets;
  std::vector<std::unique_ptr<item>> m_items;
  ::rect m_client;
  ::rect m_margins{5, 5, 5, 5};
  int32 m_hover = -1;
  int32 m_selected = -1;
  uint32 m_background[3] = {0x00000000u, 0xFF98C880u, 0xFF505050u};
  uint32 m_text_colour[3] = {0xFF505050u, 0xFF2D2D2Du, 0xFFFFFFFFu};

private:
  void stop_builders();
  void run_builder(int32 first, int32 step);

  font_enumeration* m_enumeration = nullptr;
  smart_pointer<font_department> m_font_department;
  fork_count_group m_builders;
  std::atomic<bool> m_stopping{false};
};

}  // namespace visual
