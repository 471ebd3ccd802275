// The second layer's application, system and simple application.
#include "zorth/application.h"

#include "filesystem/dir_system.h"
#include "object_model/exception/exception.h"
#include "object_model/factory.h"
#include "object_model/library.h"
#include "os/windows/factory_exchange.h"
#include "platform/gdi/gdi.h"
#include "account/department.h"
#include "quelm/credentials.h"
#include "streams/compress/compress_department.h"
#include "text/string_table.h"
#include "values/var.h"
#include "visual/trigonometric_tables.h"
#include "xml/html/html.h"
#include "zorth/session.h"

namespace zorth {

// ---- application ----------------------------------------------------------------------------

application::application() : m_simpledb(this) {
  // The links to the second layer were copied from the owner by the application part; an
  // application without an owner has no second-layer system yet.
  quelm::application* owner = get_app();
  // An application that is its own owner counts as one without an owner, so a link it may hold to
  // a second-layer system is dropped here.
  if (owner == nullptr || owner == static_cast<quelm::application*>(this)) {
    if (get_zorth_system() != nullptr && dynamic_cast<zorth::system*>(this) == nullptr) set_zorth_system(nullptr);
  }
  // The system's setting is taken over at construction, and initialize1 later reads it to decide
  // whether to start the database.
  if (zorth::system* s = get_zorth_system(); s != nullptr && s != this) database_enabled = s->database_enabled;
  m_data_server = nullptr;
}

application::~application() = default;

// Slot 0 of layer_pointer holds the system and slot 1 the session, shared with the setters below.
// The checked cast gives null when a slot is empty or holds an object of another type.
zorth::system* application::get_zorth_system() const {
  return dynamic_cast<zorth::system*>(layer_pointer[0]);
}

zorth::session* application::get_zorth_session() const {
  return dynamic_cast<zorth::session*>(layer_pointer[1]);
}

void application::set_zorth_system(zorth::system* s) { layer_pointer[0] = s; }
void application::set_zorth_session(zorth::session* s) { layer_pointer[1] = s; }

// The first non-empty text wins, in the order title override, install id, plain name; the last is
// returned even when it is empty.
string application::get_app_name() {
  if (!title_override.is_empty()) return title_override;
  if (!install_app_id.is_empty()) return install_app_id;
  return app_name;
}

// The first argument and the flags are ignored: the box has no owner window and just an OK button,
// so it can't be used to ask a question.
int32 application::message_box(void*, const char* text, uint32) {
  return MessageBoxA(nullptr, text, app_id.c_str(), MB_OK);
}

namespace {
constexpr const char* zorth_process_initialize = "zorth::application::process_initialize";
constexpr const char* zorth_initialize_application = "zorth::application::initialize_application";
}  // namespace

::object* application::create_html_department() {
  // An application without an owner becomes the owner of the department itself.
  quelm::application* owner = get_app() != nullptr ? get_app() : this;
  return adopt_new(new ::html::html(owner));
}

// The base class goes first because what is kept is the locale member as it stands after that
// call, not the text passed in.
void application::set_locale(const char* text, const ::action::context& context) {
  quelm::application::set_locale(text, context);
  m_simpledb.keep_locale(locale.c_str(), context);
}

void application::set_schema(const char* text, const ::action::context& context) {
  quelm::application::set_schema(text, context);
  m_simpledb.keep_schema(schema.c_str(), context);
}

bool application::data_set(const ::database::id& key, const var* value, ::database::update_hint* hint) {
  return ::database::client::data_save(key, value, hint);
}

bool application::data_get(const ::database::id& key, var& value) { return ::database::client::data_load(key, value); }

namespace {

// The session whose keyboard an application's layout operations reach: its owner's, else its own.
zorth::session* keyboard_session(application* self) {
  auto* owner = dynamic_cast<application*>(self->get_app());
  zorth::session* found = owner != nullptr ? owner->get_zorth_session() : nullptr;
  if (found == nullptr) found = self->get_zorth_session();
  // With no session linked on either side, an application that is itself a session serves.
  if (found == nullptr) found = dynamic_cast<zorth::session*>(self);
  return found;
}

// The base name a picked description is kept under: its file name without ".xml", when the
// matter's description of that name is the file picked; else empty.
string kept_layout_name(user::keyboard& board, const char* path) {
  std::string name(::file::path_name(path));
  // The name must be longer than the extension and the comparison is exact: "br.xml" goes on as
  // "br", while ".xml" and "br.XML" give an empty result.
  if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".xml") != 0) return string();
  name.resize(name.size() - 4);
  const string kept(name.c_str());
  // Looking the name up again must lead back to the same path; a file of the same name in another
  // folder would otherwise be kept as the matter's one.
  return board.named_layout_path(kept) == path ? kept : string();
}

}  // namespace

bool application::reload_keyboard_layout() {
  zorth::session* session = keyboard_session(this);
  return session != nullptr && session->load_keyboard_layout(nullptr, ::action::context());
}

// With a path, loads that description and has its name kept; with null, makes sure some layout is
// loaded. The null case calls back with a real path, so the recursion goes one level deep.
bool application::load_keyboard_layout(const char* path, const ::action::context& context) {
  zorth::session* session = keyboard_session(this);
  if (session == nullptr) return false;
  user::keyboard* board = nullptr;
  // A session may be unable to give its keyboard, which it reports by throwing; that counts as a
  // failed load and not as an error for the caller.
  try {
    board = &session->keyboard();
  } catch (const ::exception::base&) {
    return false;
  }
  // Marks the loads started below as defaults, so that the department can tell them from a layout
  // the user picked.
  const ::action::context chosen_by_us(static_cast<int64>(::action::context::source_default));
  // Whichever application sets or reloads it, the layout is kept by the department of the
  // application the session's keyboard belongs to.
  simpledb::simpledb* keeper = simpledb::simpledb::of(session->get_app() != nullptr ? session->get_app() : session);
  if (path != nullptr) {
    // A description that fails to load returns here, before its name could reach the department.
    if (!board->load_layout(path)) return false;
    // Kept by its name (the department keeps only the signed-in user's own picks), so that it
    // is found again here and on the user's other computers. A file from elsewhere would not be.
    const string name = kept_layout_name(*board, path);
    if (!name.is_empty() && keeper != nullptr) keeper->on_set_keyboard_layout(name.c_str(), context);
    return true;
  }
  // With no path given, a layout that is already loaded is enough and nothing is read again.
  if (board->get_current_layout() != nullptr) return true;
  // The layout the user picked last, then the system's choice. The kept name may come from the
  // account service: only a plain name of a description in the matter is taken.
  string kept;
  if (keeper != nullptr && keeper->kept_keyboard_layout(kept) && ::file::is_plain_name(kept)) {
    const string named = board->named_layout_path(kept);
    // If the kept layout can't be loaded, control falls through to the system's choice below.
    if (!named.is_empty() && load_keyboard_layout(named.c_str(), chosen_by_us)) return true;
  }
  const string chosen = board->current_layout_path();
  if (chosen.is_empty()) return false;
  return load_keyboard_layout(chosen.c_str(), chosen_by_us);
}

// Runs at most once. The result is set to false before the work begins, so a call made during the
// step, or after a failed one, gets false and does not start it again.
bool application::process_initialize() {
  if (once_process_initialize.called) return once_process_initialize.result;
  once_process_initialize.called = true;
  once_process_initialize.result = false;
  trace_step(0, zorth_process_initialize, "start ");
  if (!quelm::application::process_initialize()) {
    trace_step(2, zorth_process_initialize, "failure ");
    return false;
  }
  // The system has one HTML department for all its applications: it is made when the slot is still
  // empty and left alone otherwise.
  if (quelm::system* s = get_system(); s != nullptr && s->m_phtml_department.is_null()) {
    smart_pointer<::object> made(create_html_department());
    if (made.is_null()) {
      trace_step(2, zorth_process_initialize, "failure ");
      return false;
    }
    made->set_app(get_app());
    // Readers of the system may ask for it from now on: it is handed out with its tables filled.
    if (auto* html = dynamic_cast<::html::html*>(made.get()); html != nullptr && !html->initialize1()) {
      trace_step(2, zorth_process_initialize, "failure ");
      return false;
    }
    // Stored last, so a department whose first step failed never reaches the system.
    s->m_phtml_department = made;
  }
  once_process_initialize.result = true;
  trace_step(0, zorth_process_initialize, "end ");
  return true;
}

bool application::initialize_application() {
  if (once_initialize_application.called) return once_initialize_application.result;
  once_initialize_application.called = true;
  once_initialize_application.result = false;
  trace_step(0, zorth_initialize_application, "start ");
  if (!quelm::application::initialize_application()) {
    trace_step(2, zorth_initialize_application, "failure ");
    return false;
  }
  trace_step(0, zorth_initialize_application, "ok ");
  // The suffix is appended to the existing id, so this must not run twice; the check at the top of
  // the method sees to that.
  m_database_id += database_id_suffix;
  once_initialize_application.result = true;
  trace_step(0, zorth_initialize_application, "end ");
  return true;
}

// The database comes first and the step is marked as called only after it, unlike in the other
// guarded steps. From there on a failure is final and later calls return false.
bool application::initialize1() {
  if (once_initialize1.called) return once_initialize1.result;
  if (database_enabled) {
    // The database connects through the owner, or through this application when it has none.
    m_simpledb.connect_to(get_app() != nullptr ? get_app() : this);
    // A failed database start leaves the step open for another try.
    if (!m_simpledb.initialize1() || !m_simpledb.initialize2()) return false;
  }
  once_initialize1.called = true;
  once_initialize1.result = false;
  keep_alive();
  if (!quelm::application::initialize1()) return false;
  // The system's HTML department start step (its colour table is filled once).
  if (quelm::system* s = get_system(); s != nullptr) {
    auto* html = dynamic_cast<::html::html*>(s->m_phtml_department.get());
    if (html != nullptr && !html->initialize1()) return false;
  }
  once_initialize1.result = true;
  return true;
}

bool application::initialize2() {
  // The signal goes out only when the base step has succeeded, and its handlers can still make the
  // step fail.
  return quelm::application::initialize2() && emit_application_signal(quelm::application_signal_initialize2);
}

bool application::initialize3() {
  return quelm::application::initialize3() && emit_application_signal(quelm::application_signal_initialize3);
}

namespace {

// A switch that is there and carries something.
bool has_value(const property_set& switches, const char* name) {
  const property* entry = switches.find(name);
  // A bare "install" switch without a value therefore doesn't count as a request to install.
  return entry != nullptr && !entry->m_element2.is_new_or_null() && entry->m_element2.get_string().has_char();
}

}  // namespace

bool application::initialize() {
  if (once_initialize.called) return once_initialize.result;
  once_initialize.called = true;
  once_initialize.result = false;
  // A refusal by a signal handler ends the step before any switch is looked at, and the stored
  // false makes that final.
  if (!emit_application_signal(quelm::application_signal_initialize)) return false;
  keep_alive();
  property_set& switches = command_line_properties();
  if (is_system()) {
    quelm::session* s = get_session();
    if (s != nullptr && s->m_savings.is_set()) {
      // The resources the user asked the session to spare.
      static constexpr struct {
        const char* name;
        int32 resource;
      } saving_switches[] = {{"save_processing", 1}, {"save_blur_back", 3}, {"save_transparent_back", 5}};
      // Here the presence of a switch is enough, whatever its value, in contrast to "install".
      for (const auto& wanted : saving_switches) {
        if (switches.has(wanted.name)) s->m_savings->start_saving(static_cast<quelm::e_resource>(wanted.resource));
      }
    }
  }
  // "install" with a value takes precedence over "uninstall"; a bare "install" is passed over and
  // "uninstall" is still tried.
  if (has_value(switches, "install")) {
    if (!install_hook()) return false;
  } else if (switches.has("uninstall")) {
    if (!uninstall_hook()) return false;
  }
  // Otherwise the start would take on the signed-in user's identity: a process here already runs
  // as the user who started it, so there is nothing to take on.
  if (is_system()) {
    // Without an "app" switch the name is empty and matches none of the exceptions below, so the
    // account servers are loaded.
    const property* named = switches.find("app");
    const string app = named != nullptr ? named->m_element2.get_string() : string();
    const bool without_account = app.compare_ci("app-dorv/pandrel") == 0 ||
                                 app == "app-dorv/pandrel_dynamic_web_server" || app == "app-tavrin/alarm" ||
                                 app == "app-tavrin/quorrel_service";
    // The result is dropped on purpose of order: a start without a reachable account server still
    // goes on.
    if (!without_account) load_account_servers();
  }
  once_initialize.result = true;
  return true;
}

// True only when the session has an account, the account names a server host, and the lookup of
// the login server returns some text.
bool application::load_account_servers() {
  quelm::session* s = get_session();
  vantorp::vantorp* account = s != nullptr ? s->m_paccount.get() : nullptr;
  if (account == nullptr || account->m_account_server_host.is_empty()) return false;
  return account->get_login_server(account->m_account_server_host.c_str(), 3).has_char();
}

int32 application::exit_application() {
  if (exit_done) return exit_result;
  if (quelm::system* s = get_system()) {
    // The entries stay in the map but lose their pointer, so a lookup by id can't reach this
    // application after it has ended. Each entry has its own try, so one failure doesn't keep the
    // rest from being cleared.
    for (auto* node : s->application_by_id) {
      try {
        if (node->m_element2 == this) node->m_element2 = nullptr;
      } catch (...) {
      }
    }
    if (static_cast<quelm::application*>(s) == this || s->m_psystem == s) s->m_phtml_department.release();
  }
  // An exception from the base class becomes the result -1 instead of leaving the method, because
  // the database must still be finalized below.
  int32 result = 0;
  try {
    result = quelm::application::exit_application();
  } catch (...) {
    result = -1;
  }
  try {
    m_simpledb.finalize();
  } catch (...) {
  }
  return result;
}

// ---- system ---------------------------------------------------------------------------------

system::system() : m_email_department(this), m_visual(this) {
  base_factory& own = factory();
  own.set_creatable<::visual::icon>(get_type_info(typeid(::visual::icon)));
  // The "draw2d" entry stands for the drawing back end's library; nothing is loaded for it.
  m_library_map.find_or_add(string("draw2d"))->m_element2 = adopt_new(new quelm::library(this));
  quelm::system::set_layer_name("zorth");
  m_purl_department = adopt_new(new ::url::department(this));
  // Must be done in this body: the application part, built before it, drops the link when there is
  // no owner.
  set_zorth_system(this);
  ::visual::fill_trigonometric_tables();
  m_pinstall = adopt_new(new ::install::install(this));
  { ::windows::factory_exchange exchange(this); }
  auto* compress = new ::zorth::compress_department(this);
  m_pcompress_department = adopt_new(static_cast<::object*>(compress));
  // The second layer's class is registered under the type of the general ::file::application, not
  // under its own; the next line does the same for directories.
  own.set_creatable<::file::zorth::application>(get_type_info(typeid(::file::application)));
  own.set_creatable<::file::dir::zorth::application>(get_type_info(typeid(::file::dir::application)));
  // The system is its own owner from here on, so get_app() gives the system itself and the
  // fallbacks for a missing owner are not taken.
  set_app(this);
  // Built for no parent application: the property holds no object.
  defer_create_property_set()["parent_system"] = var(static_cast<::object*>(nullptr));
  session_defaults[0] = true;
  session_defaults[1] = true;
}

system::~system() {
  m_monitor_handles.clear();
  m_monitor_info.clear();
  m_pinstall.release();
}

// Zero until refresh_monitors has filled the list.
int32 system::get_monitor_count() { return static_cast<int32>(m_monitor_info.size()); }

// A null rect turns the call into a plain test of the index; on false the rectangle is left
// untouched.
bool system::get_monitor_rect(int32 index, RECT* rect) {
  if (index < 0 || index >= get_monitor_count()) return false;
  if (rect != nullptr) *rect = m_monitor_info[static_cast<std::size_t>(index)].rcMonitor;
  return true;
}

// The work area is the monitor's rectangle less the space taken by the taskbar and docked
// toolbars.
bool system::get_work_area_rect(int32 index, RECT* rect) {
  if (index < 0 || index >= get_work_area_count()) return false;
  if (rect != nullptr) *rect = m_monitor_info[static_cast<std::size_t>(index)].rcWork;
  return true;
}

namespace {
int32 primary_index(const std::vector<HMONITOR>& handles) {
  if (handles.empty()) return 0;
  // On Windows the primary monitor has its upper left corner at the origin, so the point (0, 0)
  // lies on it.
  const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  for (std::size_t i = 0; i < handles.size(); ++i) {
    if (handles[i] == primary) return static_cast<int32>(i);
  }
  // Index 0 is also the answer for an empty list or a primary monitor not in it, so it doesn't
  // prove that a monitor is there.
  return 0;
}
}  // namespace

int32 system::get_main_monitor(RECT* rect) {
  const int32 index = primary_index(m_monitor_handles);
  // With no monitors listed the rectangle keeps the caller's contents, although an index is still
  // returned.
  if (rect != nullptr && !m_monitor_info.empty()) get_monitor_rect(index, rect);
  return index;
}

int32 system::get_main_work_area(RECT* rect) {
  const int32 index = primary_index(m_monitor_handles);
  if (rect != nullptr && !m_monitor_info.empty()) get_work_area_rect(index, rect);
  return index;
}

// Both lists are emptied first, or the monitors would be listed twice. EnumDisplayMonitors calls
// the callback before it returns, so passing this as the data needs no further care for its
// lifetime.
void system::refresh_monitors() {
  if (!m_monitor_info.empty()) {
    m_monitor_info.clear();
    m_monitor_handles.clear();
  }
  EnumDisplayMonitors(nullptr, nullptr, &system::monitor_enum_proc, reinterpret_cast<LPARAM>(this));
}

BOOL system::monitor_enum_proc(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  auto* target = reinterpret_cast<system*>(data);
  MONITORINFO& info = target->m_monitor_info.emplace_back();
  info = MONITORINFO{};
  // One handle is added for each info, so the same index means the same monitor in both lists;
  // primary_index finds its position in the handles and the rectangles are read from the infos.
  target->m_monitor_handles.push_back(monitor);
  // GetMonitorInfoW requires the size to be set beforehand: 4 bytes for the size, 16 for each of
  // two rectangles and 4 for the flags make 40.
  info.cbSize = 40;
  GetMonitorInfoW(monitor, &info);
  return TRUE;
}

quelm::session* system::create_session() {
  try {
    auto* made = new zorth::session(this);
    return adopt_new(static_cast<quelm::session*>(made));
  } catch (...) {
    return nullptr;
  }
}

::file::path system::get_default_path(quelm::application* app) {
  // Without a directory system the path is empty; a null application stands for the system itself.
  if (m_pdir_system.is_null()) return ::file::path();
  return m_pdir_system->appmatter_of_app(app != nullptr ? app : this);
}

bool system::process_initialize() {
  return quelm::system::process_initialize() && zorth::application::process_initialize() && m_visual.initialize();
}

bool system::initialize_application() {
  return quelm::system::initialize_application() && zorth::application::initialize_application();
}

namespace {
::html::html* html_department_of(quelm::system& s) { return dynamic_cast<::html::html*>(s.m_phtml_department.get()); }
}  // namespace

bool system::initialize1() {
  if (!quelm::system::initialize1() || !zorth::application::initialize1()) return false;
  ::html::html* html = html_department_of(*this);
  // The department is made in process_initialize, so that step has to come before this one.
  if (html == nullptr) return false;
  html->set_app(this);
  if (!html->initialize()) return false;
  // The session's texts come from the system's tables once they are loaded.
  if (quelm::session* s = m_psession; s != nullptr && s->get_text_context() != nullptr) {
    auto* tables = dynamic_cast<quelm::str*>(m_pstr.get());
    // The texts are prepared only when the session doesn't already use these tables.
    if (tables != nullptr && s->get_text_context()->get_table_set() != tables) s->get_text_context()->prepare(tables);
  }
  return true;
}

bool system::initialize2() {
  return quelm::application::initialize2() && zorth::application::initialize2();
}

bool system::initialize() {
  if (!zorth::application::initialize()) return false;
  ::html::html* html = html_department_of(*this);
  return html != nullptr && html->on_initialize();
}

// Each release has its own try, so a failing one stops neither the other nor the application's
// finalize, whose result is the one returned.
bool system::finalize() {
  quelm::system::finalize();
  try {
    m_purl_department.release();
  } catch (...) {
  }
  try {
    if (m_pcompress_department.is_set()) m_pcompress_department.release();
  } catch (...) {
  }
  return zorth::application::finalize();
}

int32 system::exit_application() {
  if (exit_done) return exit_result;
  try {
    m_visual.finalize();
  } catch (...) {
  }
  m_phtml_department.release();
  try {
    m_simpledb.finalize();
  } catch (...) {
  }
  // This call goes to quelm::system, not to zorth::application::exit_application, which is why the
  // HTML department and the database are let go above.
  return quelm::system::exit_application();
}

quelm::system* create_zorth_system() {
  try {
    auto* made = new zorth::system();
    return adopt_new(static_cast<quelm::system*>(made));
  } catch (...) {
    return nullptr;
  }
}

// ---- simple application ---------------------------------------------------------------------

simple_app::simple_app() = default;
simple_app::~simple_app() = default;

// Each stage runs only if the one before succeeded. A stage that fails without setting an exit
// code gets -1, so a failed start is not reported as 0.
int32 simple_app::main() {
  try {
    set_exit_code(simple_pre_run());
    if (get_exit_code() != 0) return get_exit_code();
    MSG peek{};
    // Peeking makes Windows create the thread's message queue, so messages can be posted to it
    // from here on; PM_NOREMOVE leaves what is waiting in place.
    PeekMessageA(&peek, nullptr, 0, 0xFFFFFFFFu, PM_NOREMOVE);
    PeekMessageA(&peek, nullptr, 0, 0xFFFFFFFFu, PM_NOREMOVE);
    if (!quelm::application::pre_run()) {
      if (get_exit_code() == 0) set_exit_code(-1);
      return get_exit_code();
    }
    SetCurrentHandles();
    if (!intro()) {
      if (get_exit_code() == 0) set_exit_code(-1);
      return get_exit_code();
    }
    set_exit_code(run());
    // end() sets the exit code again from exit_instance, so the code that run() returned holds
    // only until then.
    end();
  } catch (...) {
    if (get_exit_code() == 0) set_exit_code(-1);
  }
  return get_exit_code();
}

int32 simple_app::message_loop() {
  for (;;) {
    // GetMessageW gives 0 for WM_QUIT and -1 for an error, so the result can't be tested as a
    // plain true or false.
    const BOOL got = GetMessageW(&m_msg, nullptr, 0, 0);
    if (got == 0) return 0;
    if (got == -1) return -1;
    TranslateMessage(&m_msg);
    DispatchMessageW(&m_msg);
  }
}

// A failure shows only in the exit code, which becomes -1; the return value is true either way.
bool simple_app::end() {
  try {
    set_exit_code(exit_instance());
  } catch (...) {
    set_exit_code(-1);
  }
  return true;
}

// The store key is used for the lookup and the other key only in the prompt's title. Stored
// credentials count when the status isn't "failed" and both texts are non-empty; otherwise the
// user is asked.
bool application::get_cred(const string& key, const string& store_key, string& user, string& password) {
  const string status = vantorp::get_cred(this, store_key.c_str(), user, password);
  if (status != "failed" && user.has_char() && password.has_char()) return true;
  // The password from the lookup is wiped before the prompt, while the user name is passed on to
  // it.
  quelm::wipe_text(password);
  const string title = string("Enter Credentials for : ") + key;
  // From the prompt an empty password is accepted, but not an empty user name.
  return quelm::ask_credentials(this, title.c_str(), user, password) && user.has_char();
}

bool application::set_cred(const string& store_key, const string& user, const string& password) {
  // The store key goes last here, after the user and password.
  return vantorp::set_cred(this, user.c_str(), password.c_str(), store_key.c_str());
}

bool application::set_cred_ok(const string& store_key, bool ok) { return vantorp::set_cred_status(this, ok, store_key.c_str()); }

}  // namespace zorth

// The caller owns the returned bitmap and frees it with DeleteObject; the pixels belong to it and
// are gone with it. On failure *bits is set to null and *stride is left alone.
HBITMAP create_dib_section_32bpp(uint32** bits, int* stride, int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height makes the bitmap top-down, so the first row in memory is the top one.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP section = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  if (section == nullptr) {
    if (bits != nullptr) *bits = nullptr;
    return nullptr;
  }
  if (bits != nullptr) *bits = static_cast<uint32*>(pixels);
  // Four bytes a pixel already meet the 4-byte row alignment of a DIB, so no padding is added: a
  // width of 100 gives a stride of 400.
  if (stride != nullptr) *stride = width * 4;
  return section;
}
