// The second layer's session: the lowest layer's session with the second layer's application
// part; its file-system providers, account service and user presence; the keyboard, key states,
// keyboard focus and clipboard; and the session's monitor and work-area geometry, answered from
// the second-layer system's lists or from lists of its own, with the half and quarter zones of
// a screen.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "filesystem/fs/fs.h"
#include "filesystem/fs/set.h"
#include "quelm/session.h"
#include "values/rect.h"
#include "zorth/application.h"
#include "zorth/elemental.h"
#include "zorth/keyboard.h"

class ftpfs;
namespace fs {
class remote_native;
}
namespace userpresence {
class userpresence;
}

namespace user {
// Screen zones: halves and quarters of a monitor or work area.
enum EAppearance : int32 {
  AppearanceZoneLeft = 4,
  AppearanceZoneTop = 5,
  AppearanceZoneRight = 6,
  AppearanceZoneBottom = 7,
  AppearanceZoneTopLeft = 8,
  AppearanceZoneTopRight = 9,
  AppearanceZoneBottomLeft = 10,
  AppearanceZoneBottomRight = 11,
  AppearanceZoneNone = 12,
};
}  // namespace user

namespace zorth {

class session : virtual public quelm::session, virtual public zorth::application, virtual public database::client {
public:
  explicit session(quelm::application* app);
  ~session() override;

  bool is_session() override { return true; }

  // ---- start-up and shut-down -----------------------------------------------------------------
  // The lowest layer's step, the account service and the file-system providers (each made only
  // when missing), then the second layer's application step; traced.
  bool process_initialize() override;
  // The file-system department, both layers' step, user presence, the locale and schema.
  bool initialize1() override;
  bool initialize2() override;
  bool initialize_application() override;
  // The second layer's step, then the remote providers join the set (link, native, the user's
  // remote file system, remote native, FTP).
  bool initialize() override;
  // Every step runs whatever the one before did; the answer is false when one failed.
  bool finalize() override;
  // Detaches the applications, empties the name map, ends the clipboard and the keyboard; 0.
  int32 exit_application() override;

  // The user presence department hears of it.
  void on_user_activity() override;

  // ---- keyboard -------------------------------------------------------------------------------
  // The session's keyboard, made, initialised and given its layout on first use;
  // simple_exception "Could not create keyboard" / "Could not initialize keyboard". A keyboard
  // that cannot start is not kept: every request raises until one starts.
  user::keyboard& keyboard();
  // The generic keys (shift, control, alt) are down when either side is.
  virtual bool is_key_pressed(user::e_key key);
  virtual void set_key_pressed(user::e_key key, bool pressed);
  // A window's key message (WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP) as the framework's
  // key: the virtual key, scan code and extended flag it carries, the key they stand for, that
  // key's pressed state kept, and for a press the text it types in the current layout (empty
  // for a dead key, which waits for the next key); the user counts as active. False, leaving
  // the record, for any other message.
  virtual bool on_key_message(uint32 message, uintptr_t w_param, intptr_t l_param, user::key_message& key);
  // A key of a window of the thread that made the session, as on_key_message made it (its
  // text typed through the session's keyboard); every such key reaches the session before the
  // window. What a key does is the user interface's; the base does nothing.
  virtual void on_key(bool pressed, user::key_message& key) {
    (void)pressed;
    (void)key;
  }
  // Whether the element may take the keyboard focus now; the base lets every element.
  virtual bool is_keyboard_focusable(user::elemental* element) {
    (void)element;
    return true;
  }
  virtual user::elemental* get_keyboard_focus();
  // False, keeping the old focus, when the old element will not let it go or the new one (or
  // its focus parent) will not take it.
  virtual bool set_keyboard_focus(user::elemental* element);
  virtual user::elemental* get_native_keyboard_focus() { return nullptr; }
  virtual bool on_set_keyboard_focus(user::elemental* element) {
    (void)element;
    return true;
  }

  // ---- clipboard ------------------------------------------------------------------------------
  virtual bool initialize_copydesk();
  user::copydesk* get_copydesk() { return m_pcopydesk.get(); }

  // ---- monitors and work areas ----------------------------------------------------------------
  virtual int32 get_main_monitor(RECT* out);
  // -1 (none) or an index below the monitor count; false for anything else.
  virtual bool set_main_monitor(int32 index);
  virtual int32 get_monitor_count();
  virtual bool get_monitor_rect(int32 index, RECT* out);
  virtual int32 get_main_work_area(RECT* out);
  virtual bool set_main_work_area(int32 index);
  virtual int32 get_work_area_count();
  virtual bool get_work_area_rect(int32 index, RECT* out);
  // Moves a rectangle from work-area to monitor coordinates (and back); false, leaving it, when
  // either index is not there. The one-argument forms take the best area for the rectangle.
  virtual bool work_area_to_monitor(RECT* r);
  virtual bool work_area_to_monitor(RECT* r, int32 monitor, int32 work_area);
  virtual bool monitor_to_work_area(RECT* r);
  virtual bool monitor_to_work_area(RECT* r, int32 work_area, int32 monitor);
  virtual int32 get_desk_monitor_count() { return get_monitor_count(); }
  virtual bool get_desk_monitor_rect(int32 index, RECT* out) { return get_monitor_rect(index, out); }
  // The monitors the rectangle meets, with the part of it on each.
  virtual void get_monitors_of_rect(std::vector<::rect>& monitors, std::vector<::rect>& parts, const RECT& r);
  // The zone of the best work area for the window; -1 for no zone or an empty area or window.
  virtual int32 get_zone_rect(RECT* io, const RECT* window, user::EAppearance zone);
  // The half or quarter of the best monitor (at the origin) that fits the window best.
  virtual int32 get_best_zone(user::EAppearance* zone, RECT* io, const RECT* window);
  // The monitor the rectangle overlaps most (the earlier on a tie), else one that holds it, else
  // the main monitor; an all-zero rectangle stands for the cursor position.
  virtual int32 get_best_monitor(RECT* out, const RECT* r);
  virtual int32 get_best_work_area(RECT* out, const RECT* r);
  // The best monitor's top-left corner as an empty rectangle.
  virtual int32 get_best_monitor_origin(RECT* out, const RECT* r);
  virtual void get_cursor_pos(POINT* out);

  // ARGB of a system colour number (alpha 0x7F).
  static uint32 get_default_color(int64 index);

  std::unique_ptr<std::map<user::e_key, bool>> key_states;
  user::elemental* keyboard_focus = nullptr;
  smart_pointer<user::keyboard> keyboard_object;
  smart_pointer<userpresence::userpresence> user_presence;
  smart_pointer<::ftpfs> ftp_file_system;
  smart_pointer<::fs::remote_native> remote_native_file_system;
  smart_pointer<::fs::fs> file_system_department;
  smart_pointer<::fs::set> file_system_set;
  bool include_remote_file_systems = true;
  bool m_bMatterFromHttpCache = false;
  bool system_first_default = false;
  POINT cursor_position{0, 0};
  bool use_system_monitors = true;
  std::vector<::rect> monitor_rects;
  std::vector<::rect> work_area_rects;
  int32 main_monitor = -1;
  int32 main_work_area = -1;
  smart_pointer<user::copydesk> m_pcopydesk;
  // The thread whose windows' keys reach the session.
  uint32 key_thread = 0;

private:
  using count_query = int32 (session::*)();
  using rect_query = bool (session::*)(int32, RECT*);
  int32 best_of(RECT* out, const RECT* r, count_query count, rect_query query, int32 (session::*fallback)(RECT*));
};

}  // namespace zorth
