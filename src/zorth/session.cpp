// The second layer's session: its start-up and shut-down, providers, keyboard and geometry.
#include "zorth/session.h"

#include "filesystem/dir_system.h"
#include "filesystem/fs/link.h"
#include "filesystem/fs/native.h"
#include "object_model/exception/exception.h"
#include "object_model/module.h"
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "platform/user/user_messages.h"
#include "account/department.h"
#include "quelm/thread_utilities.h"
#include "text/locale_schema.h"
#include "text/string_table.h"
#include "zorth/providers.h"
#include "net/ftp/command.h"

namespace zorth {

namespace {
::rect to_rect(const RECT& r) { return ::rect(r.left, r.top, r.right, r.bottom); }
RECT to_win(const ::rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

constexpr const char* session_process_initialize = "zorth::session::process_initialize";

// The sessions made on each thread, newest last, and the one keyboard hook through which the
// keys of that thread's windows reach the newest. A session may end on another thread than the
// one that made it, so the table is shared.
struct thread_sessions {
  // Null until a session of the thread has installed the hook. It is removed together with the
  // thread's last session.
  HHOOK hook = nullptr;
  std::vector<session*> sessions;
};
// Guards the table and its entries, which the hook procedure reads and which sessions change from
// other threads.
std::mutex key_sessions_lock;
std::map<DWORD, thread_sessions>& key_sessions() {
  // Allocated once and not deleted, so the table is still there for a session that ends while
  // static objects are being destroyed.
  static auto* table = new std::map<DWORD, thread_sessions>();
  return *table;
}

// Copies what it needs from the table and gives up the lock before calling the session. The mutex
// is not recursive, so a session made or ended from within that call would otherwise block on it.
LRESULT session_key_hook(int code, WPARAM w_param, LPARAM l_param) {
  session* target = nullptr;
  HHOOK own = nullptr;
  {
    std::lock_guard hold(key_sessions_lock);
    const auto found = key_sessions().find(GetCurrentThreadId());
    if (found != key_sessions().end()) {
      own = found->second.hook;
      // The newest session on the thread gets the key; older ones get none until it has gone.
      if (!found->second.sessions.empty()) target = found->second.sessions.back();
    }
  }
  // Other codes, such as HC_NOREMOVE for a message that was merely peeked at, are passed on
  // without being handled, so that one press is not typed twice.
  if (code == HC_ACTION && target != nullptr) {
    // The key goes on to the window whatever the session makes of it; a keyboard that cannot
    // start types nothing.
    try {
      // Bit 31 of l_param is set while a key is being released. Keys pressed with Alt arrive as
      // plain WM_KEYDOWN and WM_KEYUP too, as nothing else is looked at.
      const UINT message = (static_cast<uint64>(l_param) >> 31) & 1 ? WM_KEYUP : WM_KEYDOWN;
      user::key_message key;
      if (target->on_key_message(message, w_param, l_param, key)) target->on_key(message == WM_KEYDOWN, key);
    } catch (...) {
    }
  }
  // Reached on each path, also after an exception, so later hooks see the key with its code and
  // parameters unchanged.
  return CallNextHookEx(own, code, w_param, l_param);
}

// The first session on a thread installs the hook and later ones share it. If installing fails the
// handle stays null, and the next session on that thread tries again.
void listen_to_keys(session* s, DWORD thread) {
  std::lock_guard hold(key_sessions_lock);
  thread_sessions& entry = key_sessions()[thread];
  entry.sessions.push_back(s);
  // The module is null because the hook procedure belongs to this process and the hook is limited
  // to one of its threads.
  if (entry.hook == nullptr) entry.hook = SetWindowsHookExW(WH_KEYBOARD, &session_key_hook, nullptr, thread);
}

// Takes the thread under which the session was registered, since the calling thread may be another
// one.
void stop_listening_to_keys(session* s, DWORD thread) {
  std::lock_guard hold(key_sessions_lock);
  const auto found = key_sessions().find(thread);
  if (found == key_sessions().end()) return;
  auto& list = found->second.sessions;
  list.erase(std::remove(list.begin(), list.end(), s), list.end());
  // While other sessions remain the hook stays, and the last one in the list receives the keys
  // from now on.
  if (!list.empty()) return;
  // The handle is kept in the entry, so the hook must be removed before the entry is erased.
  if (found->second.hook != nullptr) UnhookWindowsHookEx(found->second.hook);
  key_sessions().erase(found);
}

}  // namespace

session::session(quelm::application* app) : object(app) {
  set_zorth_session(this);
  // The settings of the system below are copied here once; later changes there do not reach this
  // session.
  if (quelm::system* lowest = get_system(); lowest != nullptr && lowest->m_pdir_system.is_set())
    m_bMatterFromHttpCache = lowest->m_pdir_system->m_bMatterFromHttpCache;
  if (zorth::system* s = get_zorth_system()) {
    system_first_default = s->session_defaults[0];
    use_system_monitors = s->session_defaults[1];
  }
  m_savings = adopt_new(new quelm::savings(this));
  // Kept for the destructor, which must look up the same table entry even when it runs on another
  // thread.
  key_thread = GetCurrentThreadId();
  listen_to_keys(this, key_thread);
}

session::~session() {
  // Comes first, so that a later key no longer finds this session in the table while its members
  // are being released.
  stop_listening_to_keys(this, key_thread);
  work_area_rects.clear();
  monitor_rects.clear();
  file_system_set.release();
  file_system_department.release();
  remote_native_file_system.release();
  ftp_file_system.release();
}

// ---- start-up and shut-down -------------------------------------------------------------------

bool session::process_initialize() {
  trace_step(0, session_process_initialize, "start ");
  // The lower layer starts first and the application layer last, once the account department and
  // the file systems exist. Each step reports a different number, which tells in the trace how far
  // the start came.
  if (!quelm::session::process_initialize()) {
    trace_step(2, session_process_initialize, "failure ", "1");
    return false;
  }
  trace_step(0, session_process_initialize, "ok ", "1");
  // The objects below are made when absent, so those already supplied are kept.
  if (m_paccount.is_null()) {
    m_paccount = create_account_department();
    if (m_paccount.is_null()) {
      trace_step(2, session_process_initialize, "failure ", "2Failed to create vantorp");
      return false;
    }
    m_paccount->connect_to(this);
    m_paccount->initialize1();
  }
  if (m_pifs == nullptr) {
    // Owned through the one reference taken here, so that the set may share it.
    m_pifs = adopt_new(new ::ifs(this));
    m_pifs->add_ref();
  }
  if (remote_native_file_system.is_null()) remote_native_file_system = adopt_new(new ::fs::remote_native(this));
  if (ftp_file_system.is_null()) ftp_file_system = adopt_new(new ::ftpfs(this));
  // The set starts with the links and the native file system. The remote providers created above
  // join it later, in initialize.
  if (file_system_set.is_null()) {
    smart_pointer<::fs::set> made(adopt_new(new ::fs::set(this)));
    smart_pointer<::fs::link> links(adopt_new(new ::fs::link(this)));
    links->show_favorites();
    made->add_provider(links.get());
    smart_pointer<::fs::native> local(adopt_new(new ::fs::native(this)));
    made->add_provider(local.get());
    file_system_set = made;
  }
  trace_step(0, session_process_initialize, "ok ", "2");
  if (!zorth::application::process_initialize()) {
    trace_step(2, session_process_initialize, "failure ", "3");
    return false;
  }
  trace_step(0, session_process_initialize, "end ");
  return true;
}

// The file system department comes up before the two base layers and user presence after them. The
// first failure ends the start-up and leaves what has been created to finalize and the destructor.
bool session::initialize1() {
  file_system_department = adopt_new(new ::fs::fs(this));
  file_system_department->connect_to(this);
  if (!file_system_department->initialize1() || !file_system_department->check()) return false;
  if (!quelm::session::initialize1()) return false;
  if (!zorth::application::initialize1()) return false;
  // An exception while making the presence object becomes a false result, like the other failures
  // here.
  try {
    user_presence = adopt_new(new ::userpresence::userpresence(this));
  } catch (...) {
    return false;
  }
  user_presence->connect_to(this);
  if (!user_presence->initialize1() || !user_presence->check()) return false;
  // The application's locale and schema join the lists of the session's text context.
  if (text_context.is_set()) {
    ::str::international::locale_schema& lists = text_context->get_locale_schema();
    // Runs after the base layers have initialized, so the values read are those in force by then.
    const id locale(get_locale().c_str());
    const id schema(get_schema().c_str());
    lists.m_locales.add(locale);
    lists.m_schemas.add(schema);
  }
  return true;
}

bool session::initialize2() {
  if (!quelm::session::initialize2()) return false;
  return zorth::application::initialize2();
}

bool session::initialize_application() {
  if (m_paccount.is_null() || !m_paccount->initialize()) return false;
  // An install or uninstall run works under the "system" user, chosen before the layers initialize
  // their application part.
  if (is_install_request() || is_uninstall_request()) {
    if (!m_paccount->set_user("system")) return false;
  }
  // The application layer is skipped when the lower session fails.
  return quelm::session::initialize_application() && zorth::application::initialize_application();
}

bool session::initialize() {
  if (!zorth::application::initialize()) return false;
  // The flag governs the first two remote providers; the FTP file system is added below in either
  // case, provided there is a set.
  if (include_remote_file_systems) {
    if (file_system_set.is_null()) file_system_set = adopt_new(new ::fs::set(this));
    if (m_pifs != nullptr) file_system_set->add_provider(m_pifs);
    file_system_set->add_provider(remote_native_file_system.get());
    ::file::listing roots;
    file_system_set->list_roots(roots);
  }
  if (file_system_set.is_set()) file_system_set->add_provider(ftp_file_system.get());
  return true;
}

bool session::finalize() {
  bool result = true;
  // Runs one step and turns an exception into a false result, so a failing step does not keep the
  // later ones from releasing what they own.
  const auto guarded = [&result](auto&& step) {
    try {
      step();
    } catch (...) {
      result = false;
    }
  };
  // The call stands before "&& result" on purpose: with the operands swapped, an earlier failure
  // would skip the call itself.
  guarded([&] { result = zorth::application::finalize() && result; });
  guarded([&] { key_states.reset(); });
  guarded([&] {
    if (user_presence.is_set()) {
      result = user_presence->finalize() && result;
      user_presence.release();
    }
  });
  // The set goes before the providers it shares, so that its references to them are given up
  // first.
  guarded([&] { file_system_set.release(); });
  guarded([&] {
    if (m_pifs != nullptr) {
      ::fs::data* gone = m_pifs;
      // Cleared before the release, so that code reached from release(), or a second finalize,
      // does not find a pointer to an object that may be gone.
      m_pifs = nullptr;
      gone->release();
    }
  });
  guarded([&] {
    remote_native_file_system.release();
    ftp_file_system.release();
  });
  guarded([] {
    // Tested first, so that the shut-down works whether or not the table was ever made.
    if (::ftp::command::info2_exists()) ::ftp::command::destroy_info2();
  });
  // Comes before the lower session's finalize, the last step.
  guarded([&] { m_paccount.release(); });
  guarded([&] { result = quelm::session::finalize() && result; });
  return result;
}

int32 session::exit_application() {
  try {
    if (zorth::system* s = get_zorth_system()) {
      // Other applications may still point to this session. Their pointers are cleared while the
      // session exists; those that refer to another session are left alone.
      for (auto* node : s->application_by_id) {
        auto* second = dynamic_cast<zorth::application*>(node->m_element2);
        if (second != nullptr && second->get_zorth_session() == this) second->set_zorth_session(nullptr);
      }
    }
  } catch (...) {
  }
  try {
    // Stands in a block of its own, as do its neighbours, so an exception in one does not stop the
    // rest of the exit.
    application_by_id.remove_all();
  } catch (...) {
  }
  try {
    if (m_pcopydesk.is_set()) {
      m_pcopydesk->finalize();
      m_pcopydesk.release();
    }
  } catch (...) {
  }
  keyboard_object.release();
  // A plain pointer to an element the session does not own, so it is dropped and not released.
  keyboard_focus = nullptr;
  zorth::application::exit_application();
  quelm::session::exit_application();
  return 0;
}

// ---- keyboard ---------------------------------------------------------------------------------

user::keyboard& session::keyboard() {
  // The keyboard is made on first use and kept. It is stored before it is ready, so the failure
  // paths below have to release it, or the next call would return it half made.
  if (keyboard_object.is_set()) return *keyboard_object;
  try {
    // Belongs to the session's application, or to the session itself where there is none;
    // modifier_bits finds the key states through either.
    keyboard_object = adopt_new(new user::keyboard(get_app() != nullptr ? get_app() : this));
  } catch (...) {
    keyboard_object.release();
  }
  if (keyboard_object.is_null()) quelm::throw_simple_exception(get_app(), "Could not create keyboard");
  if (!keyboard_object->initialize()) {
    // A keyboard without its key descriptions would type raw key codes for ever after: the next
    // request tries again (the descriptions may have arrived by then).
    keyboard_object.release();
    quelm::throw_simple_exception(get_app(), "Could not initialize keyboard");
  }
  // The application loads the layout the user or the system chose; none found types key codes
  // as they are.
  auto* owner = dynamic_cast<zorth::application*>(get_app());
  if (owner == nullptr) owner = this;
  // keyboard_object is already set at this point, so a call to keyboard() made while the layout
  // loads returns at once and does not start over.
  owner->reload_keyboard_layout();
  return *keyboard_object;
}

void session::on_user_activity() {
  if (user_presence.is_set()) user_presence->on_user_activity();
}

// Turns one window message into a key: unpack the parameters, translate to a key value, record the
// state, then find the text. Gives false for messages that are not key messages. An exception from
// keyboard() reaches the caller.
bool session::on_key_message(uint32 message, uintptr_t w_param, intptr_t l_param, user::key_message& key) {
  const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  if (!down && message != WM_KEYUP && message != WM_SYSKEYUP) return false;
  on_user_activity();
  key = user::key_message();
  key.vkey = static_cast<uint32>(w_param);
  // Bits 16 to 23 hold the scan code and bit 24 the extended flag: 0x01380001 gives scan 56 and
  // extended 1, the right Alt key.
  key.scan = static_cast<int32>((static_cast<uint64>(l_param) >> 16) & 0xFF);
  key.extended = (static_cast<uint64>(l_param) >> 24) & 1;
  user::keyboard& board = keyboard();
  board.translate_os_key(key);
  // Recorded for releases as well as presses, and before the text is looked up, because
  // process_key asks the session for the state of Shift and right Alt.
  set_key_pressed(key.key, down);
  // Modifiers change what other keys type and type nothing themselves.
  const bool modifier = (key.key >= user::key_shift && key.key <= user::key_rcommand) || key.key == user::key_capslock;
  // A modifier must not go through the layout. Unmapped, it would arrive there as empty text and
  // end a pending dead key, so pressing Shift between the dead key and a capital letter would
  // break the sequence.
  if (down && !modifier) key.text = board.process_key(key);
  return true;
}

void session::set_key_pressed(user::e_key key, bool pressed) {
  // The map is made on demand here and in is_key_pressed, as finalize drops it and either may be
  // called first.
  if (!key_states) key_states = std::make_unique<std::map<user::e_key, bool>>();
  (*key_states)[key] = pressed;
}

// Shift, Control and Alt count as pressed when the plain key or either side is down. With left
// Shift held, key_shift gives true and key_rshift false.
bool session::is_key_pressed(user::e_key key) {
  if (!key_states) key_states = std::make_unique<std::map<user::e_key, bool>>();
  const auto state = [this](user::e_key k) {
    // Uses find, not operator[], so that asking about a key does not add an entry for it.
    auto found = key_states->find(k);
    return found != key_states->end() && found->second;
  };
  switch (key) {
    case user::key_shift:
      return state(user::key_shift) || state(user::key_lshift) || state(user::key_rshift);
    case user::key_control:
      return state(user::key_control) || state(user::key_lcontrol) || state(user::key_rcontrol);
    case user::key_alt:
      return state(user::key_alt) || state(user::key_lalt) || state(user::key_ralt);
    default:
      return state(key);
  }
}

// The old element is asked to give up the focus, then the new one to take it, then the new one's
// parent to allow it. A refusal at any of these points leaves keyboard_focus unchanged. Null takes
// the focus away without giving it to another element.
bool session::set_keyboard_focus(user::elemental* element) {
  if (keyboard_focus != nullptr && keyboard_focus != element) {
    try {
      debug_output("zorth::session::set_keyboard_focus pkeyboardfocusOld->keyboard_focus_OnKillFocus()\n");
      // An exception from the old element does not count as a refusal; the change goes on.
      if (!keyboard_focus->keyboard_focus_OnKillFocus()) return false;
    } catch (...) {
    }
  }
  if (element != nullptr) {
    if (!element->keyboard_focus_OnSetFocus()) return false;
    if (element->keyboard_focus_has_parent() != 0) {
      user::elemental* parent = element->keyboard_focus_parent();
      if (parent != nullptr && !parent->keyboard_focus_accept_child(element)) return false;
    }
  }
  // Stored before the notification, so code called from there already sees the new focus.
  keyboard_focus = element;
  return on_set_keyboard_focus(element);
}

// The answer depends on the application that owns this session: under a session the native focus
// is consulted too, under the system the stored element is returned as it is, and other
// applications may pass the question to their own session.
user::elemental* session::get_keyboard_focus() {
  quelm::application* owner = get_app();
  if (owner == nullptr) return nullptr;
  if (owner->is_session()) {
    auto* second = dynamic_cast<zorth::application*>(owner);
    zorth::session* own = second != nullptr ? second->get_zorth_session() : nullptr;
    user::elemental* native = own != nullptr ? own->get_native_keyboard_focus() : nullptr;
    // Without a native focus the stored element does not count as focused.
    if (keyboard_focus == nullptr || native == nullptr) return nullptr;
    property_set* options = get_property_set();
    // With this option on, the native focus has to be the very same element, not just some
    // element.
    if (options != nullptr && options->has("NativeWindowFocus") && (*options)["NativeWindowFocus"].get_bool() &&
        native != keyboard_focus)
      return nullptr;
    return keyboard_focus;
  }
  if (owner->is_system()) return keyboard_focus;
  auto* second = dynamic_cast<zorth::application*>(owner);
  if (second != nullptr && (owner->layer_pointer[2] != nullptr || owner->layer_pointer[3] != nullptr)) {
    zorth::session* own = second->get_zorth_session();
    // The test against this session keeps the call from recursing into itself without end.
    if (own != nullptr && own != this) return own->get_keyboard_focus();
  }
  return nullptr;
}

bool session::initialize_copydesk() {
  if (m_pcopydesk.is_set()) return true;
  smart_pointer<user::copydesk> made;
  try {
    made = adopt_new(new user::copydesk(this));
  } catch (...) {
    return false;
  }
  m_pcopydesk = made;
  return m_pcopydesk->initialize();
}

uint32 session::get_default_color(int64 index) { return quelm::session::default_system_color(index, false); }

// ---- monitors ---------------------------------------------------------------------------------

int32 session::get_monitor_count() {
  // The monitor and work area queries have two sources: the system's, or the rectangles held by
  // this session. Count and rectangles must come from the same one, so the methods test the same
  // flag.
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
  // The rectangle is optional; with a null pointer the call just tells whether the index is valid.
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
  // -1 means no choice of its own. The index is checked against the present count, which may
  // shrink later, so get_main_monitor checks it again.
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
    // A valid choice of this session goes before the system's main monitor.
    if (main_monitor >= 0 && main_monitor < s->get_monitor_count()) {
      RECT r{};
      if (s->get_monitor_rect(main_monitor, &r)) {
        if (out != nullptr) *out = r;
        return main_monitor;
      }
      // The chosen rectangle could not be read, so monitor 0 stands in for it.
      s->get_monitor_rect(0, out);
      return 0;
    }
    return s->get_main_monitor(out);
  }
  if (monitor_rects.empty()) return -1;
  // With its own list the session falls back to the first entry: a main_monitor of 2 with two
  // rectangles gives index 0.
  const int32 index = main_monitor >= 0 && main_monitor < static_cast<int32>(monitor_rects.size()) ? main_monitor : 0;
  if (out != nullptr) *out = to_win(monitor_rects[static_cast<std::size_t>(index)]);
  return index;
}

int32 session::get_main_work_area(RECT* out) {
  if (use_system_monitors) {
    zorth::system* s = get_zorth_system();
    if (s == nullptr) return -1;
    // Follows the same steps as get_main_monitor, with the work areas and their own chosen index.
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

// Shared by monitors and work areas, which differ in the member functions passed in: one counts,
// one reads a rectangle, and the fallback answers when no candidate fits.
int32 session::best_of(RECT* out, const RECT* r, count_query count, rect_query query,
                       int32 (session::*fallback)(RECT*)) {
  ::rect wanted = r != nullptr ? to_rect(*r) : ::rect();
  // A null or all-zero rectangle stands for "where the cursor is", so the search goes on with the
  // cursor's position.
  if (wanted.left == 0 && wanted.top == 0 && wanted.right == 0 && wanted.bottom == 0) {
    POINT cursor{};
    get_cursor_pos(&cursor);
    wanted.set(cursor.x, cursor.y);
  }
  int32 best = -1;
  // Starts below zero so that the first overlap is accepted, whatever its area.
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
      // The largest overlap wins and the first of equals stays. A window from x 1800 to 2200, 100
      // high, across monitors that meet at 1920 overlaps by 12000 and 28000, so the second is
      // chosen.
      if (area > best_area) {
        best = i;
        best_rect = m;
        best_area = area;
      }
    } else if (wanted.left >= monitor.left && wanted.right <= monitor.right && wanted.top >= monitor.top &&
               wanted.bottom <= monitor.bottom) {
      // Reached when intersect gives no overlap although the rectangle lies within the monitor,
      // edges included. best_area is left alone, so a later real overlap still replaces this
      // choice, and of several such monitors the last is kept.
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

int32 session::get_best_monitor_origin(RECT* out, const RECT* r) {
  RECT best{};
  const int32 index = get_best_monitor(&best, r);
  // Right and bottom repeat left and top, so the result is the monitor's corner as a rectangle
  // without size.
  if (out != nullptr) *out = RECT{best.left, best.top, best.left, best.top};
  return index;
}

// Keeps the size and the distance from the corner while changing the corner. With the work area at
// y 40 and the monitor at y 0, a top of 140 becomes 100. The rectangle is written back at the end,
// so a failure leaves it untouched.
bool session::work_area_to_monitor(RECT* r, int32 monitor, int32 work_area) {
  if (r == nullptr) return false;
  RECT area{};
  RECT screen{};
  if (!get_work_area_rect(work_area, &area)) return false;
  if (!get_monitor_rect(monitor, &screen)) return false;
  ::rect moved = to_rect(*r);
  moved.offset(-area.left, -area.top);
  moved.offset(screen.left, screen.top);
  *r = to_win(moved);
  return true;
}

bool session::monitor_to_work_area(RECT* r, int32 work_area, int32 monitor) {
  if (r == nullptr) return false;
  RECT screen{};
  RECT area{};
  if (!get_monitor_rect(monitor, &screen)) return false;
  if (!get_work_area_rect(work_area, &area)) return false;
  ::rect moved = to_rect(*r);
  // The reverse shift: with the same two corners a top of 100 becomes 140.
  moved.offset(-screen.left, -screen.top);
  moved.offset(area.left, area.top);
  *r = to_win(moved);
  return true;
}

bool session::work_area_to_monitor(RECT* r) {
  // The index found for the work area also serves for the monitor, so this relies on both lists
  // being in the same order. A null rectangle is turned down by the longer overload.
  const int32 index = get_best_work_area(nullptr, r);
  return work_area_to_monitor(r, index, index);
}

bool session::monitor_to_work_area(RECT* r) {
  const int32 index = get_best_monitor(nullptr, r);
  return monitor_to_work_area(r, index, index);
}

// Appends matching pairs, monitors[i] with parts[i], and does not clear the vectors, so the caller
// passes empty ones or collects over several calls.
void session::get_monitors_of_rect(std::vector<::rect>& monitors, std::vector<::rect>& parts, const RECT& r) {
  const ::rect wanted = to_rect(r);
  for (int32 i = 0; i < get_monitor_count(); ++i) {
    RECT m{};
    if (!get_monitor_rect(i, &m)) continue;
    ::rect part;
    if (part.intersect(wanted, to_rect(m)) && part.area() >= 0) {
      monitors.push_back(to_rect(m));
      parts.push_back(part);
    }
  }
}

namespace {

// The zone's rectangle within an area of the size, at the origin; false for no zone.
bool zone_rect(::rect& out, user::EAppearance zone, int32 w, int32 h) {
  // Halves are rounded down and the far edge is twice the half, so both halves are equally large.
  // A width of 1367 gives 0 to 683 and 683 to 1366, leaving the last column out.
  const int32 w2 = w / 2;
  const int32 h2 = h / 2;
  switch (zone) {
    case user::AppearanceZoneLeft: out.set(0, 0, w2, h); return true;
    case user::AppearanceZoneTop: out.set(0, 0, w, h2); return true;
    case user::AppearanceZoneRight: out.set(w2, 0, w2 + w2, h); return true;
    case user::AppearanceZoneBottom: out.set(0, h2, w, h2 + h2); return true;
    case user::AppearanceZoneTopLeft: out.set(0, 0, w2, h2); return true;
    case user::AppearanceZoneTopRight: out.set(w2, 0, w2 + w2, h2); return true;
    case user::AppearanceZoneBottomLeft: out.set(0, h2, w2, h2 + h2); return true;
    case user::AppearanceZoneBottomRight: out.set(w2, h2, w2 + w2, h2 + h2); return true;
    default: return false;
  }
}

}  // namespace

int32 session::get_zone_rect(RECT* io, const RECT* window, user::EAppearance zone) {
  RECT area{};
  const int32 index = get_best_work_area(&area, window);
  // Written before the checks, so when -1 is returned for an unusable size or zone the caller
  // still has the work area here.
  if (io != nullptr) *io = area;
  const ::rect a = to_rect(area);
  const ::rect w = window != nullptr ? to_rect(*window) : ::rect();
  if (a.width() <= 0 || a.height() <= 0 || w.width() <= 0 || w.height() <= 0) return -1;
  ::rect z;
  if (!zone_rect(z, zone, a.width(), a.height())) return -1;
  // zone_rect works from the origin; this moves the zone to where the work area lies.
  z.offset(a.left, a.top);
  if (io != nullptr) *io = to_win(z);
  return index;
}

int32 session::get_best_zone(user::EAppearance* zone, RECT* io, const RECT* window) {
  RECT screen{};
  const int32 index = get_best_monitor(&screen, window);
  if (io != nullptr) *io = screen;
  const ::rect m = to_rect(screen);
  const ::rect w = window != nullptr ? to_rect(*window) : ::rect();
  // Without a usable size there is no zone to compare, but the monitor's index is still returned,
  // and io holds its rectangle.
  if (m.width() < 1 || m.height() < 1 || w.width() < 1 || w.height() < 1) {
    if (zone != nullptr) *zone = user::AppearanceZoneNone;
    return index;
  }
  // The order decides ties, as a later zone has to be strictly better: halves stand before
  // quarters.
  static constexpr user::EAppearance order[] = {
      user::AppearanceZoneTop,     user::AppearanceZoneLeft,     user::AppearanceZoneRight,
      user::AppearanceZoneBottom,  user::AppearanceZoneTopLeft,  user::AppearanceZoneTopRight,
      user::AppearanceZoneBottomLeft, user::AppearanceZoneBottomRight,
  };
  // Fit: the share of the candidate the window covers, scaled by the monitor's area.
  const int64 reference = m.area();
  int64 best_fit = 0;
  int chosen = -1;
  ::rect chosen_rect;
  if (reference != 0) {
    for (int i = 0; i < 8; ++i) {
      ::rect candidate;
      zone_rect(candidate, order[i], m.width(), m.height());
      ::rect part;
      if (!part.intersect(w, candidate) || part.area() <= 0 || candidate.area() <= 0) continue;
      // The product of two areas may exceed 64 bits, hence the wide type. On 1920 by 1080, a
      // window filling the left half scores 2073600 for the left zone and 1036800 for the top one.
      // The top left quarter also reaches 2073600, but comes later and does not replace the left
      // half.
      const int64 fit = static_cast<int64>(static_cast<__int128>(part.area()) * reference / candidate.area());
      if (fit > best_fit) {
        best_fit = fit;
        chosen = i;
        chosen_rect = candidate;
      }
    }
  }
  // No zone overlaps the window, so io keeps the whole monitor written at the start.
  if (chosen < 0) {
    if (zone != nullptr) *zone = user::AppearanceZoneNone;
    return index;
  }
  if (io != nullptr) *io = to_win(chosen_rect);
  if (zone != nullptr) *zone = order[chosen];
  return index;
}

}  // namespace zorth
