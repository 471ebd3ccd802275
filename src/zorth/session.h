// The second layer's session: the lowest layer's session with the second layer's application
// part, and the session's monitor and work-area geometry, answered from the second-layer
// system's lists or from lists of its own.
#pragma once

#include <vector>

#include "quelm/session.h"
#include "values/rect.h"
#include "zorth/application.h"

namespace zorth {

class session : virtual public quelm::session, virtual public zorth::application, virtual public database::client {
public:
  explicit session(quelm::application* app);
  ~session() override;

  bool is_session() override { return true; }

  virtual int32 get_main_monitor(RECT* out);
  // -1 (none) or an index below the monitor count; false for anything else.
  virtual bool set_main_monitor(int32 index);
  virtual int32 get_monitor_count();
  virtual bool get_monitor_rect(int32 index, RECT* out);
  virtual int32 get_main_work_area(RECT* out);
  virtual bool set_main_work_area(int32 index);
  virtual int32 get_work_area_count();
  virtual bool get_work_area_rect(int32 index, RECT* out);
  virtual int32 get_desk_monitor_count() { return get_monitor_count(); }
  virtual bool get_desk_monitor_rect(int32 index, RECT* out) { return get_monitor_rect(index, out); }
  // The monitor the rectangle overlaps most (the earlier on a tie), else one that holds it, else
  // the main monitor; an all-zero rectangle stands for the cursor position.
  virtual int32 get_best_monitor(RECT* out, const RECT* r);
  virtual int32 get_best_work_area(RECT* out, const RECT* r);
  virtual void get_cursor_pos(POINT* out);

  bool system_first_default = false;
  POINT cursor_position{0, 0};
  bool use_system_monitors = true;
  std::vector<::rect> monitor_rects;
  std::vector<::rect> work_area_rects;
  int32 main_monitor = -1;
  int32 main_work_area = -1;

private:
  using count_query = int32 (session::*)();
  using rect_query = bool (session::*)(int32, RECT*);
  int32 best_of(RECT* out, const RECT* r, count_query count, rect_query query, int32 (session::*fallback)(RECT*));
};

}  // namespace zorth
