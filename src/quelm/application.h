// The lowest layer's application and system objects. An application is a framework thread that
// owns its identity texts, its single-instance mutexes, its string tables and the services made
// for it; the system is the process-wide application that owns the factory, the departments, the
// sessions and the library map. Every class of the layers above derives virtually from
// application, so one object holds exactly one application part.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "containers/map.h"
#include "containers/smart_pointer.h"
#include "containers/string_array.h"
#include "multithreading/action_context.h"
#include "multithreading/mutex.h"
#include "multithreading/thread.h"
#include "object_model/application_bias.h"
#include "text/id.h"
#include "object_model/interactive.h"
#include "values/property_set.h"

namespace file {
class path;
}

class base_factory;
class id;
class manual_reset_event;
class signal_details;
class var;
class service_base;
class dump_context;
class command_thread;
class create;
class not_installed;
namespace file {
class set;
class system;
class application;
namespace dir {
class system;
class application;
}  // namespace dir
}  // namespace file
namespace math {
class math;
}  // namespace math
namespace geometry {
class geometry;
}  // namespace geometry
namespace datetime {
class department;
}  // namespace datetime
namespace xml {
class department;
}  // namespace xml
namespace http {
class application;
class system;
}  // namespace http
namespace process {
class department;
}  // namespace process
namespace hilite {
class ParserFactory;
}  // namespace hilite
namespace str::international {
class locale_schema;
}  // namespace str::international
namespace quelm {
class ipi;
class log;
class os;
class library;
class service_control;
class session;
class system;
class application;
struct machine_event_data;
}  // namespace quelm

namespace quelm {

// The thread message (WM_APP + 0x7FB, wParam 2, the create request as lParam) that hands a new
// session its start request.
inline constexpr uint32 message_session_request = 0x87FB;

// The single-instance policy of an application.
enum e_exclusive_instance {
  exclusive_instance_none = 0,
  exclusive_instance_local = 1,
  exclusive_instance_local_id = 2,
  exclusive_instance_global = 3,
  exclusive_instance_global_id = 4,
};

// The start-up record handed to set_main_init_data.
struct main_init_data {
  string command_line;
  void* module_instance = nullptr;
  // The program entry's other two values (the previous instance and the show command).
  void* previous_instance = nullptr;
  int32 show_command = 0;
};

// Seconds and microseconds of the wall clock, as get_time_of_day fills them.
struct time_of_day {
  int32 seconds = 0;
  int32 microseconds = 0;
};

using application_map = ::map<string, const string&, application*, application*>;

// The record of the application signal: which step emits it, and whether the step may go on
// (a handler clears ok to make the step fail).
class application_life_details : public application_signal_details {
public:
  application_life_details(class ::signal* psignal, int32 step_kind) : application_signal_details(psignal), kind(step_kind) {}
  int32 kind;
  bool ok = true;
};

// The steps that emit the application signal.
enum e_application_signal : int32 {
  application_signal_initialize1 = 0,
  application_signal_initialize2 = 1,
  application_signal_initialize3 = 2,
  application_signal_initialize = 3,
  application_signal_start = 4,
  application_signal_process_initialize = 5,
  application_signal_exit = 7,
};

class application : virtual public ::thread, virtual public ::user::interactive {
public:
  application();
  ~application() override;
  application(const application&) = delete;
  application& operator=(const application&) = delete;

  // ---- kind ---------------------------------------------------------------------------------
  // Exactly one of the three holds: the system, a session, or a plain application.
  bool is_application() override { return !is_system() && !is_session(); }

  // ---- life ---------------------------------------------------------------------------------
  // The thread's pre-run: its own set-up, then application_pre_run, the install check and the
  // last hook; never throws (false, with the ready flag set, on any failure).
  bool pre_run() override;
  // process_initialize, then initialize_application; 0 on success, else the result code.
  virtual int32 application_pre_run();
  // The first check of application_pre_run; true here.
  virtual bool layer_hook_o() { return true; }
  // The start of a main thread: the hook the new main thread calls first (nothing here), and the
  // value its starter handed over, which the application keeps.
  virtual void on_main_thread_start(int64 argument) { (void)argument; }
  void set_main_thread_value(int64 value) { m_main_thread_value = value; }
  int64 get_main_thread_value() const { return m_main_thread_value; }
  virtual bool initial_check_directrix() { return true; }
  virtual bool layer_hook_n() { return true; }
  // Whether a start that is no install or uninstall request may run on; true here.
  virtual bool layer_hook_m() { return true; }
  // Once per object: later calls answer what the first call answered, without tracing.
  virtual bool process_initialize();
  // The account server candidates of the HTTP client, from the last-good file (start-up).
  void load_account_servers();
  // The last step of process_initialize; true here.
  virtual bool initialize1_hook() { return true; }
  // Once per object: the single-instance check (not for the system or a session), then
  // initialize1, initialize2, initialize3 and initialize.
  virtual bool initialize_application();
  // The language and style step: the pf1 threshold (every call), then once: the matter root, the
  // signal, the readiness hook and the locale and schema settled from the user's language, the
  // language-style file and the switches. initialize2 and initialize3 follow it; each step asks
  // its readiness hook (initialize2_hook, initialize3_hook, initialize4_hook: true here) first.
  virtual bool initialize1();
  virtual bool initialize2();
  virtual bool initialize3();
  virtual bool initialize2_hook() { return true; }
  virtual bool initialize3_hook() { return true; }
  virtual bool initialize4_hook() { return true; }
  virtual bool initialize() { return true; }
  // The layers' last step before the exit; true here.
  virtual bool finalize() { return true; }
  // The exit step's hook, before exit_application: the layers' finalize here; the session
  // and the system add their own work.
  virtual bool finalize_hook() { return finalize(); }
  // Tells the thread part to close the operating-system handle it keeps; 0.
  virtual int32 release_thread_handle();
  // The run: on_run, with the exit step after it; the result code.
  int32 main() override;
  // The run loop under the exception policy: a framework exception that on_run_exception or
  // the fallback accepts restarts it, at most run_restart_limit times in a row.
  virtual int32 on_run();
  bool on_run_exception(::exception::exception& e) override;
  virtual bool on_run_exception_fallback(::exception::exception& e);
  // The thread's exit step: finalize_hook, then exit_application.
  int32 exit_instance() override;
  // The run loop, after the service switches of a plain application ("service", "run").
  int32 run() override;
  // Commands posted to the thread go to the command thread; create requests to on_create_request.
  bool process_message(MSG* msg) override;
  // Releases what the application holds; runs once, a second call answers the first result.
  virtual int32 exit_application();
  // Binds the calling operating-system thread to the application's thread part.
  virtual void SetCurrentHandles();
  // Emits the application signal for a step; the record's ok flag (true without a signal).
  bool emit_application_signal(int32 kind);
  // Writes one trace line: the operation, "; ", the word, then the numbers.
  void trace_step(int32 level, const char* operation, const char* word, const char* numbers = nullptr);

  // ---- identity -----------------------------------------------------------------------------
  virtual string get_app_id() { return app_id; }
  virtual string get_app_name() { return app_name; }
  virtual string get_install_token() { return app_id; }
  // The install token with every "-" and "/" made "_".
  virtual string get_executable_title();
  virtual string get_executable_extension() { return ".exe"; }
  // The title (last element without extensions) of app_name read as a path.
  virtual string get_app_name_title();
  // app_name with "." as "_", "::" as "-" and ":" as "_" into app_name_token.
  virtual bool prepare_app_name_token();

  // ---- objects ------------------------------------------------------------------------------
  // Asks the system for an object of the type, owned by this application; null without one.
  virtual ::object* alloc(type* record);
  // The same for a type the system knows by its id (its type map); null for an unknown id.
  virtual ::object* alloc(const ::id& type_id);
  virtual bool find_application(const string& name, application*& found);
  virtual void set_application(const string& name, application* app);
  // A copy of the calling framework thread's settings record (made there on first use), owned
  // by the caller; null when asked with the flag, off a framework thread, or while that thread is
  // ending.
  virtual ::object* get_thread_state(bool none = false);
  // A new interface to the other instances of this module for app_name; null when it cannot be
  // made (no receiving window, say).
  virtual quelm::ipi* create_ipi();
  // The object part's last predicate.
  virtual bool object_check() { return is_alive(); }
  // Hands the message record to the dispatch part's entry.
  virtual void dispatch_forward(signal_details* details);
  // A text for an object of this application: the string the key names, else the fallback.
  string forward_to_app(const ::id& key, const char* default_text) override;

  // ---- messages -----------------------------------------------------------------------------
  // The message-box hook when one is installed, else the platform's box (a GTK dialog on a
  // display, else stderr and the default button), captioned app_name.
  virtual int32 message_box(void* owner, const char* text, uint32 flags);
  virtual int32 message_box_timeout(void* owner, const char* text, uint32 timeout_ms, uint32 flags);
  virtual void* get_message_box_owner(void* owner) { (void)owner; return nullptr; }
  // An OK box captioned app_id; answers the empty text.
  virtual string message_box_text(const char* text);
  // A question without an answer field: the prompt in an OK box captioned app_name; the
  // empty text.
  virtual string prompt_string(const char* prompt);
  void show_message(const char* text) { message_box_text(text); }
  // The display's wait cursor while busy; false leaves the cursor as it is.
  virtual void set_wait_cursor(bool wait);
  // The wall clock: seconds since 1970 (modulo 2^31) and microseconds.
  virtual void get_time_of_day(time_of_day& out);

  // ---- window operations --------------------------------------------------------------------
  // Enabling a window, sending it a message and setting its text. This layer has no windows:
  // they answer false or 0, and the windowing layer overrides them.
  virtual bool enable_window(void* window, bool enable) { (void)window; (void)enable; return false; }
  virtual intptr_t send_window_message(void* window, uint32 message, uintptr_t wparam, intptr_t lparam) {
    (void)window; (void)message; (void)wparam; (void)lparam;
    return 0;
  }
  virtual bool set_window_text(void* window, const char* text) { (void)window; (void)text; return false; }

  // ---- other applications -------------------------------------------------------------------
  // A new application for the id, made by the session through the id's library for the bias's
  // application (else this one), linked to this application's session and layers, given the keys
  // of the system's and this application's command threads. "session" makes a session. Null when
  // nothing was made; installing_exception when the library made another application than the
  // one asked for (the requested one is not installed). The application is floating (no
  // reference held yet), as the factory makes objects.
  virtual application* instantiate_application(const char* app_id, application_bias* start_bias = nullptr);
  // instantiate_application, then start_application; the application when it started, else null.
  virtual application* create_application(const char* app_id, bool wait, application_bias* start_bias = nullptr);
  // Starts the application's thread, waiting for its start when asked; the bias's options become
  // the application's. With wait, the answer is whether it started.
  virtual bool start_application(bool wait, application_bias* start_bias = nullptr);
  // The session's live application of the id, else one the session starts; null without one.
  virtual application* get_application(const char* app_id);
  // Makes sure the application of the id runs (get_application); whether one is had.
  virtual bool assert_running(const char* app_id);
  // Whether the application still runs (an exception counts as no).
  virtual bool is_alive_application();

  // ---- string tables ------------------------------------------------------------------------
  // The key is "table:id" (no colon, or one at the start: the whole key in the table of the
  // empty id). The table of that id in fixed_string_tables, else in string_tables, answers; when
  // neither holds one and load is set, the table is loaded once and asked again. Under the
  // application's mutex.
  virtual bool load_string_by_key(string& out, const char* key, bool load);
  virtual void load_string_table(const char* table, const char* path);
  virtual void load_default_string_table() { load_string_table("", ""); }
  // A string reference: a key "table:id" (a text, or an id of text kind), or a value of kind
  // "string" that carries an "id" (a property set with "id", and "table" when it names one).
  // With load set, a missing table is loaded once. False when the reference names no string.
  virtual bool load_string_from_value(string& out, const ::var& reference, bool load);
  virtual bool load_string(string& out, const ::var& reference);
  // The string, else the reference's own text.
  virtual string load_string_or_id(const ::var& reference);
  // Puts a text in a table of string_tables (of fixed_string_tables when fixed).
  void set_string(const char* table, const char* key, const char* text, bool fixed = false);

  // ---- back ends ----------------------------------------------------------------------------
  // "draw2d_" + the trimmed first line of config/system/draw2d.txt, else of the installation's
  // draw2d.txt; "draw2d_gdiplus" when neither gives a name.
  virtual string get_draw2d_library();
  virtual string get_audio_library();
  virtual string get_audio_mixer_library() { return "audio_mixer_mmsystem"; }
  virtual string get_music_midi_library() { return "music_midi_mmsystem"; }
  // Registers the drawing back end's classes in the factory.
  virtual void exchange_factories();

  // ---- single instance ----------------------------------------------------------------------
  virtual string get_local_mutex_id();
  virtual string get_global_mutex_id();
  virtual string get_local_mutex_name();
  virtual string get_local_mutex_name(const char* name);
  virtual string get_local_id_mutex_name();
  virtual string get_local_id_mutex_name(const char* name, const char* mutex_id);
  virtual string get_global_mutex_name();
  virtual string get_global_mutex_name(const char* name);
  virtual string get_global_id_mutex_name();
  virtual string get_global_id_mutex_name(const char* name, const char* mutex_id);
  ::mutex* get_local_mutex() { return local_mutex.get(); }
  ::mutex* get_global_mutex() { return global_mutex.get(); }
  // Creates the mutexes of the policy; false (with handled set by the conflict answer) when
  // another instance holds the one the policy is about.
  virtual bool check_exclusive(bool& handled);
  virtual bool release_exclusive();
  virtual bool on_exclusive_instance_conflict(e_exclusive_instance kind);
  virtual bool on_exclusive_instance_local_conflict() { return false; }

  // ---- services and links -------------------------------------------------------------------
  virtual bool is_service() { return false; }
  virtual bool is_serviceable() { return is_service(); }
  // A new service object for the application, whose creation reference the application takes;
  // null here.
  virtual service_base* allocate_service() { return nullptr; }
  // Takes allocate_service's object when it differs from the one held; true when one is held.
  virtual bool ensure_service();
  service_base* get_service() const;
  // The four service commands, through the system's operating-system services.
  virtual bool create_service();
  virtual bool remove_service();
  virtual bool start_service();
  virtual bool stop_service();
  // A service application runs the first service command the request's query names.
  virtual void on_service_request(create* request);
  virtual bool install_step();
  virtual bool uninstall_step();
  virtual bool on_install() { return install_step(); }
  // What the second layer's start runs for an "install" switch with a value, or for "uninstall";
  // true in this layer.
  virtual bool install_hook() { return true; }
  virtual bool uninstall_hook() { return true; }
  virtual bool on_uninstall() { return uninstall_step(); }
  // What a plain application does with a request that asks it to install or uninstall; the
  // second layer runs on_install or on_uninstall here.
  virtual bool handle_install_request() { return true; }
  service_control& get_service_control();

  // The system opens the link on a thread of its own; any other application asks the system.
  virtual bool open_link(const char* url, const char* target, const char* extra);
  // Opens the link on a new thread, with copies of the texts.
  virtual void fork_open_link(const char* url, const char* target, const char* extra);
  virtual void open_link_now(const char* url, const char* target, const char* extra);
  // The link in the user's browser, in the browser profile of the profile and target.
  virtual bool open_profile_link(const char* url, const char* profile, const char* target, const char* extra);
  virtual bool is_install_request();
  virtual bool is_uninstall_request();
  bool is_installing() { return is_install_request(); }
  bool is_uninstalling() { return is_uninstall_request(); }

  // ---- installation -------------------------------------------------------------------------
  // The gate of a not-installed request: marks it handled, then runs the debug installation (on
  // a developer's machine) or hands the install command to desktop_launch. Always false.
  virtual bool check_install(not_installed& request);
  // The layer hook that starts a program from the desktop; -1 in this layer.
  virtual int32 desktop_launch(application* owner, const char* command, int32 a, int32 b) {
    (void)owner, (void)command, (void)a, (void)b;
    return -1;
  }

  // A not_installed for this application: the system's install version, the command line's
  // build ("installed" without one), "application", app_name and the session's locale and schema.
  [[noreturn]] virtual void raise_not_installed();

  // ---- configuration files and the error log ------------------------------------------------
  // The FileVersion text of the executable's version resource for its first translation; empty
  // without a version resource or translation table.
  virtual string get_file_version();
  // Appends "<local time> <text>" to "<module title>_log_error.txt" in the application's data
  // folder, under the object's lock; with show set the log is then opened.
  virtual void log_error(const char* text, bool show = false);
  // Opens the error log in the editor the setting names, else with the desktop's default.
  virtual void show_error_log();
  // Where log_error writes.
  virtual file::path get_error_log_path();
  // The path of the running executable: the module folder, the executable title and extension.
  virtual file::path get_executable_path();

  // ---- hooks of the upper layers --------------------------------------------------------------
  // This layer answers the defaults below; the upper layers give them their meaning.
  virtual bool data_hook_1(const char* key, ::var& value) { (void)key, (void)value; return false; }
  virtual bool data_hook_2(const char* key, ::var& value) { (void)key, (void)value; return false; }
  virtual bool data_hook_3(const char* key, ::var& value) { (void)key, (void)value; return false; }
  virtual bool data_hook_4(const char* key, ::var& value) { (void)key, (void)value; return false; }
  virtual void layer_hook_a(const ::var& value) { (void)value; }
  virtual bool layer_hook_b(const ::var& a, const ::var& b, const ::var& c, const ::var& d, const ::var& e) {
    (void)a, (void)b, (void)c, (void)d, (void)e;
    return false;
  }
  virtual bool layer_hook_c(const ::var& value) { (void)value; return false; }
  virtual int32 layer_hook_d(const ::var& a, const ::var& b, const ::var& c, const ::var& d) {
    (void)a, (void)b, (void)c, (void)d;
    return 0;
  }
  virtual void layer_hook_e(const ::var& value) { (void)value; }
  virtual int32 layer_hook_f(const ::var& value) { (void)value; return 0; }
  virtual bool layer_hook_g(const ::var& a, const ::var& b) { (void)a, (void)b; return false; }
  virtual bool layer_hook_h(const ::var& a, const ::var& b) { (void)a, (void)b; return false; }
  // The install and the uninstall hook of a start-up step; true here.
  virtual bool layer_hook_i() { return true; }
  virtual bool layer_hook_j() { return true; }
  // Not available in this layer: throws todo.
  virtual void layer_hook_k();
  virtual void layer_hook_l(const char* value) { (void)value; }
  // These throw not_implemented (p) and interface_only_exception (the others) in this layer.
  virtual void layer_hook_p();
  virtual void layer_hook_q();
  virtual void layer_hook_r();
  virtual void layer_hook_s() {}
  virtual void layer_hook_t();
  virtual bool layer_hook_u(const char* a, const char* b, const char* c) { (void)a, (void)b, (void)c; return false; }
  virtual void layer_hook_v(const char* text) { (void)text; }
  virtual bool layer_hook_w() { return false; }
  virtual void layer_hook_x();
  virtual ::object* layer_hook_y(const ::var& a, const ::var& b) { (void)a, (void)b; return nullptr; }
  // What the session's open_documents and open_documents_ex ask of their owner application.
  virtual bool layer_hook_z(::object* hook_object, ::object* request) { (void)hook_object, (void)request; return false; }
  virtual bool layer_hook_aa(::object* hook_object, const ::var& a, const ::var& b) {
    (void)hook_object, (void)a, (void)b;
    return false;
  }
  virtual void layer_hook_ab();
  virtual void layer_hook_ac(const ::var& value) { (void)value; }
  virtual void layer_hook_ad(const ::var& value) { (void)value; }
  virtual string layer_hook_ae(const ::var& a, const ::var& b) { (void)a, (void)b; return string(); }
  // Not implemented in this layer (throws); the three-value form passes flag 0.
  virtual void layer_operation(const ::var& a, const ::var& b, const ::var& c, int32 flag);
  virtual void layer_operation_default(const ::var& a, const ::var& b, const ::var& c) { layer_operation(a, b, c, 0); }

  // ---- requests -----------------------------------------------------------------------------
  // The request entry: the request's files and query keys join the command thread's.
  virtual void request(create* request);
  // A create request arriving at the application's thread: an install or uninstall request of a
  // plain application runs handle_install_request and ends the system's loop; any other goes to
  // request. The request's ready event is set at the end.
  virtual void on_create_request(create* request);
  // Create requests of the application itself, parsed from a command line, argument text or URI.
  void request_command_line(const char* text, application_bias* bias = nullptr) override;
  void request_arguments(const char* text, application_bias* bias = nullptr) override;
  void request_url(const char* text, application_bias* bias = nullptr) override;
  void request_file(var& files) override;
  void request_file(var& files, var& query) override;
  // Hands the request to the application's thread when it runs, else handles it at once.
  void post_create_request(create* request);
  virtual bool on_request_query() { return true; }
  // A pending machine event met while the system starts; this layer has no handling for one yet
  // (todo), which stops the start.
  virtual void on_machine_event(const machine_event_data& event);
  // The wait-state hook of command targets: 1 begins a wait, -1 ends it, 0 restores it; nothing
  // in this layer, which shows no cursor.
  virtual void wait_cursor(int32 change) { (void)change; }
  // Credential requests go to the session unchanged; the session (or an application without one)
  // answers them itself: asked, through the user's prompt (on_credentials_request); not asked,
  // from the stored credentials.
  bool request_credentials(const char* title, const char* prompt, string& user_name, string& password, bool ask,
                           ::user::interactive* handler = nullptr) override;
  // The prompt on the user's display, else on the controlling terminal; false when there is
  // neither or the user cancelled.
  bool on_credentials_request(const char* title, const char* prompt, string& user_name, string& password) override;
  virtual void on_request_quit() { post_quit(); }
  virtual void set_environment_variable(const char* name, const char* value);
  virtual uint32 get_thread_id();
  virtual bool set_main_init_data(main_init_data* data);
  // Takes what the start-up record tells the application (its module); true.
  virtual bool process_init_main_data(main_init_data* data);
  virtual session* create_session() { return nullptr; }
  virtual string get_locale() { return locale; }
  virtual string get_schema() { return schema; }
  // The text without the white space at its ends becomes the locale (the schema); then
  // on_set_locale (on_set_schema) hears of it with the context.
  virtual void set_locale(const char* text, const ::action::context& context = ::action::context());
  virtual void set_schema(const char* text, const ::action::context& context = ::action::context());
  virtual void on_set_locale(const ::action::context& context) { (void)context; }
  virtual void on_set_schema(const ::action::context& context) { (void)context; }
  // The path locale/schema; a locale (and a schema) given and not empty stand for the current
  // ones. A URL as the first element makes a URL path.
  virtual file::path get_locale_schema_path();
  virtual file::path get_locale_schema_path(const char* locale_text);
  virtual file::path get_locale_schema_path(const char* locale_text, const char* schema_text);
  // The context's lists made anew for the locale and schema: (locale, schema), (current locale,
  // schema), ("_std", schema), ("en", schema), then closed.
  virtual void fill_locale_schema(::str::international::locale_schema& context, const char* locale_text,
                                  const char* schema_text);
  // The lists of the current locale and schema and of every "locale" and "schema" the command
  // line gave: each locale with each schema, then the current locale, "_std" and "en" with each
  // schema; then closed.
  virtual void fill_locale_schema(::str::international::locale_schema& context);

  // The command-line properties ("install", "uninstall", "local_mutex_id", "app", ...): the query
  // keys of every request the command thread has seen.
  property_set& command_line_properties();
  ::command_thread* get_command_thread() const { return m_pcommand_thread.get(); }

  // ---- links to the layers ------------------------------------------------------------------
  quelm::system* get_system() const { return m_psystem; }
  quelm::session* get_session() const { return m_psession; }
  void set_system(quelm::system* s) { m_psystem = s; }
  void set_session(quelm::session* s) { m_psession = s; }

  // ---- members ------------------------------------------------------------------------------
  quelm::system* m_psystem = nullptr;
  quelm::session* m_psession = nullptr;
  // The upper layers' system, session and application objects: the first two are the second
  // layer's system and session.
  application* layer_pointer[9] = {};
  // Answer of the last on_request_query, a query arrived, a quit request arrived.
  std::atomic<std::uint8_t> request_flags[3];
  smart_pointer<quelm::ipi> ipi;
  int32 unread_value_a = 0;
  int32 unread_value_b = 0;
  quelm::application_map application_by_id;
  string app_name;
  smart_pointer<quelm::allocator> m_allocator;
  smart_pointer<class ::signal> m_psignal;
  main_init_data* m_main_init_data = nullptr;
  e_exclusive_instance exclusive_instance = exclusive_instance_none;
  smart_pointer<::mutex> local_mutex;
  smart_pointer<::mutex> local_id_mutex;
  smart_pointer<::mutex> global_mutex;
  smart_pointer<::mutex> global_id_mutex;
  string_array<> library_paths;
  // The folders the application's matter is looked for in, the system's root first.
  string_array<> matter_roots;
  // The path text of the library that made the application (empty when none did).
  string library_name;
  string app_title;
  // What the HTTP client writes before its own product in the User-Agent; empty by default.
  string agent_text;
  // The application's HTTP face (made by the constructor).
  smart_pointer<::http::application> m_phttp_application;
  ::http::application* http_application() const { return m_phttp_application.get(); }
  // Yes: the HTTP face never adds the signed-in user to this application's requests.
  virtual bool http_sign_in_exempt() { return false; }
  string app_id;
  string app_name_token;
  void* module_instance = nullptr;
  std::uint8_t ready_flag = 0;
  string locale;
  string schema;
  // Made by start_application for a start that is waited for; set when the run loop starts and
  // again when it ends.
  smart_pointer<manual_reset_event> ready_event;
  string install_app_id;
  ::mutex mutex_a;
  ::mutex mutex_b;
  // Tables by key ("<table id>" or "<table id>\\<name>"): those loaded from matter, and those
  // other code puts in place, which are asked first.
  map<string, const string&, property_set*, property_set*> string_tables;
  map<string, const string&, property_set*, property_set*> fixed_string_tables;
  smart_pointer<::file::dir::application> dir;
  smart_pointer<::file::application> file;
  application_bias bias;
  string flat_name;
  int32 run_restart_limit = 16;
  bool once_process_initialize[2] = {false, false};
  bool once_initialize_application[2] = {false, false};
  bool once_initialize1[2] = {false, false};
  bool exit_done = false;
  int32 exit_result = 0;

protected:
  smart_pointer<::command_thread> m_pcommand_thread;
  std::unique_ptr<service_control> m_pservice_control;

private:
  int64 m_main_thread_value = 0;
  // The installer run of check_install: asks the user, runs it, reports the outcome.
  void run_debug_installation(not_installed& request);
  // The command thread and the service control, made by the constructor.
  void construct_requests();
  // Creates one named mutex into the holder; false on a conflict or a failed creation.
  bool create_exclusive_mutex(smart_pointer<::mutex>& holder, const string& name);
  static void free_tables(map<string, const string&, property_set*, property_set*>& tables) noexcept;
};

// A department: a service object an application owns, attaches and initialises in steps. In
// the base every step passes without doing anything.
class department : virtual public ::object {
public:
  explicit department(application* app = nullptr);
  ~department() override;

  // Makes the application the department's owner.
  virtual void connect_to(application* app);
  virtual void disconnect();
  virtual bool initialize1() { return true; }
  virtual bool initialize2() { return true; }
  virtual bool initialize3() { return true; }
  virtual bool initialize() { return true; }
  virtual bool check() { return true; }
  virtual bool finalize1() { return true; }
  virtual bool finalize() { return true; }
  virtual int32 exit_department() { return 0; }
};

class system : virtual public application {
public:
  system();
  ~system() override;

  bool is_system() override { return true; }
  // The system's exit: detach its applications, wait for the framework threads, stop the
  // services, end the session's thread, release the file and directory systems, the date-time
  // department (under its machine-wide mutex), the log, the application part and the
  // operating-system services. The application part's exit runs once.
  int32 exit_application() override;
  // The system's start-up: the application's own step, then the operating-system services,
  // the file and directory systems (with their trace lines), the session, the crypto service
  // and the drawing back end ("Unable to find draw2d plugin. Quitting..." when it is missing).
  bool process_initialize() override;
  // The application's language and style step, then the localised string tables of
  // "app/appmatter/main".
  bool initialize1() override;
  bool initialize_application() override;
  // Asks the threads that depend on the system's thread to quit and waits for them (at most
  // finalize_dependent_wait_ms); false when the wait throws. Then the layers' finalize.
  bool finalize_hook() override;
  // Waits for the other framework threads to end (at most finalize_thread_wait_ms, asking them
  // every 100 ms to quit); true whatever the wait gave.
  bool finalize() override;
  void layer_hook_l(const char* value) override { (void)value; }
  uint32 finalize_dependent_wait_ms = 384000;
  uint32 finalize_thread_wait_ms = 385000;
  // The crypto service of process_initialize: the registered class, else the interface itself;
  // null when none can be made.
  virtual ::object* create_crypto();
  // The session once: made by create_session, its links copied in.
  virtual bool initialize_session();

  // ---- requests and shut-down -----------------------------------------------------------------
  // The process command line: "version" sets the install version; the whole line is posted as a
  // create request unless it only names the application "krennet" (then " : show_platform=1" is
  // posted when it asks to show the platform, and nothing otherwise).
  bool process_init_main_data(main_init_data* data) override;
  // A create request joins the system's command thread and goes on to its session (on_request).
  void request(create* request) override;
  // Hands the request to the session of its index; without one the process ends with -17 after
  // the "Startup Error" box.
  virtual void on_request(create* request);
  // Asks every application of the session whether it may end, then tells each to quit, polling
  // finish_poll_limit times finish_poll_ms apart per phase; an application that answers no, or a
  // phase that runs out of polls, stops the finishing without the system's quit.
  virtual void finish_applications();
  // Unless the system keeps running, quits when no application is left but sessions, systems and
  // services that the command line did not ask for.
  virtual void check_quit();
  // Ends the process with the code (a test puts a stand-in in its place).
  virtual void end_process(int32 code);
  // Requests that came while the start-up had no session yet go on to the session now.
  void release_held_requests();
  bool m_hold_requests = false;
  array<smart_pointer<::object>> m_held_requests;
  uint32 finish_poll_ms = 84;
  int32 finish_poll_limit = 284;

  // ---- queries ------------------------------------------------------------------------------
  // A new session of this system, linked to it; null when none could be made.
  session* create_session() override;
  // The configuration, "stage" while none is set; the platform, "x86" while none is set.
  virtual string get_configuration() { return m_configuration.is_empty() ? string("stage") : m_configuration; }
  virtual void set_configuration(const char* text) { m_configuration = text != nullptr ? text : ""; }
  virtual string get_platform() { return m_platform.is_empty() ? string("x86") : m_platform; }
  virtual void set_platform(const char* text) { m_platform = text != nullptr ? text : ""; }
  // The machine-wide "Global\\zelq_weather_city" mutex, made once under the system's lock.
  ::mutex* get_weather_city_mutex();
  // The syntax-colouring parser factory, made on first use.
  hilite::ParserFactory* get_parser_factory();
  // Starts a system thread that runs the thread object's main operation; its handle (the caller
  // closes it), or null when none could be started.
  using ::thread::begin_thread;
  HANDLE begin_thread(::thread* pthread);
  // The name of the user the process runs as.
  virtual string get_user_name();
  // The text with the URL escapes.
  virtual string url_encode(const char* text);
  // The matter root of the application: the path of the empty text in this layer.
  virtual file::path get_default_path(application* app);
  // This layer asks no build server: "offline".
  virtual string get_latest_build_number(const char* configuration);
  // The applications the system keeps a list of itself: none in this layer.
  virtual void get_applications(std::vector<application*>& out) { out.clear(); }
  // Two values handed on by forward_to_system; nobody takes them in this layer.
  virtual bool take_forwarded(int64 first, int64 second) {
    (void)first;
    (void)second;
    return false;
  }
  // How long the exit waits for the framework threads and for the session's thread.
  uint32 exit_thread_wait_ms = 40000;
  uint32 exit_session_wait_ms = 60000;
  // The factory every object of this system's applications is made by.
  base_factory& factory();
  // The source of random numbers.
  ::math::math& math();
  ::geometry::geometry* geometry() { return m_pgeometry.get(); }
  ::datetime::department* datetime() { return m_pdatetime.get(); }
  ::xml::department* xml() { return m_pxml.get(); }
  // The process's HTTP client (made by the constructor; it opens nothing until asked).
  ::http::system* http() { return m_phttp.get(); }
  ::process::department* process() { return m_pprocess.get(); }
  quelm::log* log() { return m_plog.get(); }
  // The HTTP server's settings: whether text responses go out compressed, and the domain under
  // which the service answers (its "test." sub-domain is served as the domain; empty: none).
  bool compressed_responses = true;
  string service_domain;
  // Whether a file set should list its folders again (file::set::refresh_if asks, with the
  // argument its caller gave). This system answers the argument read as a truth value.
  virtual bool should_refresh_file_set(::file::set* set, const ::var& argument);

  // The type record of a compiled class, kept in the system's type map: the same record for
  // every call, one record however many threads ask first.
  virtual type* get_type_info(const std::type_info& info);
  // The record the type map holds for the id; null for an empty id or one the map does not hold.
  virtual type* get_type_info(const ::id& type_id);
  // The names data files give the values of an enumeration: the text is recorded as the name of
  // the value and the value as the meaning of the text, under the type's name; a later call for
  // the same value or text replaces the earlier entry.
  virtual void set_enum_text(type* enumeration, int64 value, const char* text);
  // The value recorded for the text under the type; the default when there is none.
  virtual int64 enum_from_text(type* enumeration, const char* text, int64 default_value = 0);
  // The text recorded for the value; empty when there is none.
  virtual string enum_text(type* enumeration, int64 value);
  // The registered class of the type, made for the application; null when nothing is.
  virtual ::object* create_object(application* app, type* record);
  virtual ::object* alloc(application* app, type* record) { return create_object(app, record); }
  using application::alloc;
  // create_object for the type the map holds under the id; null without one (the factory is not
  // asked for an empty id).
  virtual ::object* alloc_by_id(application* app, const ::id& type_id);
  virtual void on_allocation_error(application* app, type* record) { (void)app; (void)record; }
  // Gives a factory-made object back to its class's pool.
  virtual void discard(::object* made);
  // Posts the message to every framework thread (the quit message makes each quit); 0.
  virtual int32 post_to_all_threads(uint32 message, uintptr_t w_param, intptr_t l_param);
  // A report line: to the log while it writes ("file, tag: " before the text when either is
  // given; every "%" of the text kept literal), else to the assertion and trace reporter. True
  // for kind 2 on the log's path.
  virtual bool report(int32 kind, const char* file_name, int32 line, const char* tag, const char* format, ...)
      __attribute__((format(printf, 6, 7)));
  virtual bool report_v(int32 kind, const char* file_name, int32 line, const char* tag, const char* format,
                        va_list arguments);
  virtual bool default_false_check(const ::var& a, const ::var& b) { (void)a, (void)b; return false; }
  virtual bool default_true_check(const ::var& a, const ::var& b) { (void)a, (void)b; return true; }
  virtual bool default_true_hook(const ::var& value) { (void)value; return true; }
  virtual int32 reserved_query(const ::var& value) { (void)value; return 0; }
  virtual int32 reserved_count() { return 0; }
  virtual int32 reserved_number(const ::var& a, const ::var& b) { (void)a, (void)b; return -1; }
  virtual int32 reserved_number(const ::var& value) { (void)value; return -1; }
  virtual void reserved_hook_a(const ::var& value) { (void)value; }
  virtual void reserved_hook_b(const ::var& value) { (void)value; }
  int32* get_reserved_word() { return &m_reserved_word; }
  // Takes the object's mutex (84 ms tries, 84 ms apart, without limit) and gives it back; the
  // answer of the release. The context forms release the context they were given.
  virtual bool wait_object_lock();
  virtual bool wait_object_lock(smart_pointer<::object> context);
  virtual bool wait_object_lock(smart_pointer<::object> context, int32 reserved);
  // The empty path.
  virtual file::path get_empty_path();
  // Raises the "not implemented" error.
  [[noreturn]] virtual void not_implemented();
  // The path of the module the process runs from (its title names the error log).
  virtual file::path get_module_path();
  // Creates the log once; false (and no log) when its initialisation fails.
  virtual bool initialize_log(const char* log_id);
  // The log initialize_log sets up.
  virtual quelm::log* create_log();
  virtual session* get_session(int32 index);
  virtual string get_install_version() { return m_install_version.is_empty() ? string("stage") : m_install_version; }
  virtual void set_install_version(const char* text) { m_install_version = text; }
  virtual string get_install_platform() { return m_install_platform.is_empty() ? string("x86") : m_install_platform; }
  virtual void set_install_platform(const char* text) { m_install_platform = text; }
  virtual string get_latest_build(const char* version) { (void)version; return "offline"; }

  // The process's system: the first one constructed while none was set.
  static system* get_process_system();
  // "quelm", or the name of the upper layer whose system was constructed last.
  static const char* get_layer_name();
  static void set_layer_name(const char* name);

  std::uint8_t first_flag = 0;
  std::unique_ptr<dump_context> m_dump_context;
  map<int32, int32, session*, session*> m_session_map;
  smart_pointer<::datetime::department> m_pdatetime;
  smart_pointer<::object> m_pcrypto;
  array<smart_pointer<service_base>> m_services;
  smart_pointer<base_factory> m_pfactory;
  smart_pointer<::xml::department> m_pxml;
  smart_pointer<::http::system> m_phttp;
  // The resource addresses the resource lookup is fetching now, under their mutex.
  std::mutex m_matter_fetch_mutex;
  string_array<> m_matter_fetch_list;
  smart_pointer<quelm::log> m_plog;
  smart_pointer<::math::math> m_math;
  smart_pointer<::geometry::geometry> m_pgeometry;
  smart_pointer<::object> m_pstr;
  // Application id to library name, and library name to library.
  map<string, const string&, string, const string&> m_library_names;
  map<string, const string&, smart_pointer<quelm::library>, const smart_pointer<quelm::library>&> m_library_map;
  smart_pointer<::object> m_pmachine_event;
  smart_pointer<quelm::os> m_pos;
  ::mutex m_general_mutex;
  int32 m_reserved_word = 0;
  ::mutex m_type_map_mutex;
  // Run-time type name to record, under m_type_map_mutex.
  map<::id, const ::id&, smart_pointer<type>, const smart_pointer<type>&> m_type_map;
  // Enumeration names by type name: value to text and text to value, under m_enum_text_mutex.
  std::map<std::string, std::map<int64, std::string>> m_enum_texts;
  std::map<std::string, std::map<std::string, int64>> m_enum_values;
  std::mutex m_enum_text_mutex;
  smart_pointer<::process::department> m_pprocess;
  std::uint8_t flags_before_process[2] = {1, 0};
  int32 limit_value = 512;
  // While set, the end of an application never ends the process.
  bool keep_running = true;
  std::uint8_t second_flag = 1;
  smart_pointer<::file::system> m_pfile_system;
  smart_pointer<::file::dir::system> m_pdir_system;
  // The second layer's URL and compress departments, held here for every layer.
  smart_pointer<::object> m_purl_department;
  smart_pointer<::object> m_pcompress_department;
  // The HTML department, made by the second layer's start-up.
  smart_pointer<::object> m_phtml_department;
  // The session the system made (null while it has none of its own).
  smart_pointer<::object> m_session_holder;
  // The users signed in while the system runs (the account service's user set).
  smart_pointer<::object> m_puser_set;
  // Made when a session creates an application through its library.
  smart_pointer<::mutex> m_user_app_data_mutex;
  smart_pointer<::mutex> m_system_app_data_mutex;

private:
  string m_install_version;
  string m_install_platform;
  string m_configuration;
  string m_platform;
  smart_pointer<::mutex> weather_city_mutex;
  smart_pointer<::object> m_pparser_factory;
};

// The factory that creates a standalone system when the framework needs one; the second layer's
// module start replaces it. Null until the first start.
using system_factory_function = system* (*)();
system_factory_function get_system_factory_hook();
void set_system_factory_hook(system_factory_function hook);
system* create_quelm_system();

// Whether the path names an existing file that is not a folder.
bool file_exists(const char* path);
// Creates the parent folder and replaces the file by the text (up to its terminating zero); false
// when it cannot be written.
bool write_text_file(const char* path, const char* text);

}  // namespace quelm
