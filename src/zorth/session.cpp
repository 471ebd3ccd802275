// The second layer's session and its monitor geometry.
#include "zorth/session.h"

namespace zorth {

namespace {
::rect to_rect(const RECT& r) { return ::rect(r.left, r.top, r.right, r.bottom); }
RECT to_win(const ::rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }
}  // namespace

session::session(quelm::application* app) : object(app) {
  set_zorth_session(this);
  if (zorth::system* s = get_zorth_system()) {
    system_first_default = s->session_defaults[0];
    use_system_monitors = s->session_defaults[1];
  }
  m_savings = adopt_new(new quelm::savings(this));
}

session::~session() {
  work_area_rects.clear();
  monitor_rects.clear();
}

int32 session::get_monitor_count() {
  if (use_system_monitors) {
    zorth::system* s = get_zorth_system();
    return s != nullptr ? s->get_monitor_count() : 0;
  }
  return static_cast<int32>(monitor_rects.size());
}

bool session::get_monitor_rect(int32 index, RECT* out) {
  if (use_system_monitors) {
    zorth::system* s = get_zorth_system();
    return s != nullptr && s->get_monitor_rect(index, out);
  }
  if (index < 0 || index >= static_cast<int32>(monitor_rects.size())) return false;
  if (out != nullptr) *out = to_win(monitor_rects[static_cast<std::size_t>(index)]);
  return true;
}

int32 session::get_work_area_count() {
  if (use_system_monitors) {
    zorth::system* s = get_zorth_system();
    return s != nullptr ? s->get_work_area_count() : 0;
  }
  return static_cast<int32>(work_area_rects.size());
}

bool session::get_work_area_rect(int32 index, RECT* out) {
  if (use_system_monitors) {
    zorth::system* s = get_zorth_system();
    return s != nullptr && s->get_work_area_rect(index, out);
  }
  if (index < 0 || index >= static_cast<int32>(work_area_rects.size())) return false;
  if (out != nullptr) *out = to_win(work_area_rects[static_cast<std::size_t>(index)]);
  return true;
}

bool session::set_main_monitor(int32 index) {
  if (index != -1 && (index < 0 || index >= get_monitor_count())) return false;
  main_monitor = index;
  return true;
}

bool session::set_main_work_area(int32 index) {
  if (index != -1 && (index < 0 || index >= get_work_area_count())) return false;
  main_work_area = index;
  return true;
}

int32 session::get_main_monitor(RECT* out) {
  if (use_system_monitors) {
    zorth::system* s = get_zorth_system();
    if (s == nullptr) return -1;
    if (main_monitor >= 0 && main_monitor < s->get_monitor_count()) {
      RECT r{};
      if (s->get_monitor_rect(main_monitor, &r)) {
        if (out != nullptr) *out = r;
        return main_monitor;
      }
      s->get_monitor_rect(0, out);
      return 0;
    }
    return s->get_main_monitor(out);
  }
  if (monitor_rects.empty()) return -1;
  const int32 index = main_monitor >= 0 && main_monitor < static_cast<int32>(monitor_rects.size()) ? main_monitor : 0;
  if (out != nullptr) *out = to_win(monitor_rects[static_cast<std::size_t>(index)]);
  return index;
}

int32 session::get_main_work_area(RECT* out) {
  if (use_system_monitors) {
    zorth::system* s = get_zorth_system();
    if (s == nullptr) return -1;
    if (main_work_area >= 0 && main_work_area < s->get_work_area_count()) {
      RECT r{};
      if (s->get_work_area_rect(main_work_area, &r)) {
        if (out != nullptr) *out = r;
        return main_work_area;
      }
      s->get_work_area_rect(0, out);
      return 0;
    }
    return s->get_main_work_area(out);
  }
  if (work_area_rects.empty()) return -1;
  const int32 index =
      main_work_area >= 0 && main_work_area < static_cast<int32>(work_area_rects.size()) ? main_work_area : 0;
  if (out != nullptr) *out = to_win(work_area_rects[static_cast<std::size_t>(index)]);
  return index;
}

void session::get_cursor_pos(POINT* out) {
  if (out != nullptr) *out = cursor_position;
}

int32 session::best_of(RECT* out, const RECT* r, count_query count, rect_query query,
                       int32 (session::*fallback)(RECT*)) {
  ::rect wanted = r != nullptr ? to_rect(*r) : ::rect();
  if (wanted.left == 0 && wanted.top == 0 && wanted.right == 0 && wanted.bottom == 0) {
    POINT cursor{};
    get_cursor_pos(&cursor);
    wanted.set(cursor.x, cursor.y);
  }
  int32 best = -1;
  int64 best_area = -1;
  RECT best_rect{};
  for (int32 i = 0; i < (this->*count)(); ++i) {
    RECT m{};
    if (!(this->*query)(i, &m)) continue;
    const ::rect monitor = to_rect(m);
    ::rect part;
    if (part.intersect(wanted, monitor)) {
      // Wide: monitors and windows beyond 46341 pixels a side overflow a 32-bit product.
      const int64 area = part.area();
      if (area > best_area) {
        best = i;
        best_rect = m;
        best_area = area;
      }
    } else if (wanted.left >= monitor.left && wanted.right <= monitor.right && wanted.top >= monitor.top &&
               wanted.bottom <= monitor.bottom) {
      best = i;
      best_rect = m;
    }
  }
  if (best >= 0) {
    if (out != nullptr) *out = best_rect;
    return best;
  }
  return (this->*fallback)(out);
}

int32 session::get_best_monitor(RECT* out, const RECT* r) {
  return best_of(out, r, &session::get_monitor_count, &session::get_monitor_rect, &session::get_main_monitor);
}

int32 session::get_best_work_area(RECT* out, const RECT* r) {
  return best_of(out, r, &session::get_work_area_count, &session::get_work_area_rect, &session::get_main_work_area);
}

}  // namespace zorth
