// The lowest layer's session: the application that owns the applications a user runs in one
// desktop session and starts the ones requested of it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "containers/flags_ex.h"
#include "quelm/application.h"
#include "quelm/application_library.h"
#include "quelm/session_sockets.h"
#include "values/point.h"
#include "values/var.h"

namespace fs {
class data;
}
namespace vantorp {
class user;
class vantorp;
}
namespace sockets {
class sockets;
}

namespace quelm {

class str_context;

// The session's resource-saving choices: two sets of resource numbers.
// The kinds of resource an application can be asked to spare.
enum e_resource : int32 {
  resource_processing = 0,
  resource_display_bandwidth = 1,
  resource_memory = 2,
  resource_network = 3,
};

// The resources an application is asked to spare, and those with a warning. Adding a kind that
// is there, or removing one that is not, answers false and announces nothing.
class savings : virtual public ::object {
public:
  explicit savings(application* app = nullptr) : object(app), saving_flags(this), warning_flags(this) {}

  virtual bool start_saving(e_resource resource) { return saving_flags.set(resource); }
  virtual bool prefer_saving(e_resource resource) { return start_saving(resource); }
  virtual bool stop_saving(e_resource resource) { return saving_flags.unset(resource); }
  virtual bool prefer_using(e_resource resource) { return stop_saving(resource); }
  virtual bool is_saving(e_resource resource) const { return saving_flags.is_set(resource); }
  virtual bool prefers_saving(e_resource resource) const { return is_saving(resource); }
  virtual bool set_warning(e_resource resource) { return warning_flags.set(resource); }
  virtual bool clear_warning(e_resource resource) { return warning_flags.unset(resource); }
  virtual bool has_warning(e_resource resource) const { return warning_flags.is_set(resource); }

  flags_ex<e_resource> saving_flags;
  flags_ex<e_resource> warning_flags;
};

// The applications of a session, in the order they were added.
using application_ptra = std::vector<application*>;

// The first application of the list with the id; an entry that throws while examined is skipped.
application* find_application(const application_ptra& list, const char* app_id);
// find_application, when the found one is still alive; a dead one is told to quit and not answered.
application* find_live_application(const application_ptra& list, const char* app_id);

// What the upper layers keep in a session's session_value: an object the session asks for a
// pointer, a value and an operation on a value.
class session_value_object : virtual public ::object {
public:
  explicit session_value_object(application* app = nullptr) : object(app) {}
  virtual ::object* get_pointer() { return nullptr; }
  virtual ::var query(int32 a, int32 b);
  virtual bool operation(::var& value, const ::var& a, const ::var& b) { (void)value, (void)a, (void)b; return false; }
};

class session : virtual public application {
public:
  session();
  ~session() override;

  bool is_session() override { return true; }
  // The application's own step, then the text context (made anew) and, when there is none yet,
  // the socket department with its two start-up steps; each step traced. False when the context
  // or the department cannot be made or started.
  bool process_initialize() override;
  // New departments for process_initialize; null when none can be made.
  virtual str_context* create_text_context();
  virtual ::sockets::sockets* create_sockets_department();
  ::sockets::sockets* get_sockets() const;
  str_context* get_text_context() const { return text_context.get(); }
  // 361 x 361.
  virtual bool get_default_window_size(::size& out);
  // The session's colour of a system colour index, alpha 0x7F: 0x7F000000 with the flag set, else
  // the session's own shade of the index (black for the indexes it has none of).
  virtual uint32 get_system_color(int32 index, bool flag);
  static uint32 default_system_color(int64 index, bool flag);
  // The session's applications, in the order they were added.
  virtual void add_application(application* app);
  virtual void remove_application(application* app);
  const application_ptra& applications() const { return m_applications; }

  // A new application for the id, made by the library the id names (kept per caller for the
  // session's life); null, after a message box when the library cannot be opened, otherwise.
  // Unless the system's query asks to install or uninstall, an application the system has not
  // installed (its configuration, the query's build_number or else the installed build, the
  // type, the name, the session's locale and schema) raises not_installed.
  virtual application* get_new_app(application* caller, const char* app_type, const char* app_id);
  // The session's application of the type and id, made on the first request. An exit_exception
  // while making it travels on; another framework exception is offered to the system's
  // on_run_exception, then to the session's, and raises exit_exception when neither takes it
  // (null when one does); any other exception gives null.
  using application::get_application;
  virtual application* get_application(const char* app_type, const char* app_id);
  // The application of the type and id, started: found or made by get_application. An install
  // or uninstall request starts it without waiting; otherwise its start is waited for and a
  // session hands over the request (message 0x87FB), waited for in 84 ms steps while this
  // session runs. Appended to the session's applications; null when none could be had.
  virtual application* start_application(const char* app_type, const char* app_id, create* request);
  // A request the system handed over. One whose "app" list names several applications (or that
  // asks for pelbrook) starts only the first through request_application. Otherwise its files
  // are kept, a request for the platform that is not for a client only is noted, a request
  // without an application opens its documents (else goes to the application started last),
  // and its own application joins the "app" list, whose applications are started in order,
  // each handed the request.
  void request(create* request) override;
  // The application started for the type and id, listed with the system; null when none started.
  virtual application* request_application(application*& out, const char* app_type, const char* app_id,
                                           create* request);
  // Documents of a request that names no application, through the owner application's
  // layer_hook_z; false when nothing opened them.
  virtual bool open_documents(create* request);
  virtual bool open_documents_ex(const ::var& a, const ::var& b);
  // Every library opened for each application is released (a failure does not stop the
  // others), then the layers' finalize.
  bool finalize_hook() override;
  // Applications of the system that belong to this session are detached from it, then the
  // application's exit runs; 0 whatever that answers.
  int32 exit_application() override;

  // Slots this layer answers with its defaults; session_query_c and session_query_d answer what
  // session_value holds.
  virtual void session_hook_a(const ::var& a, const ::var& b) { (void)a, (void)b; }
  virtual void session_hook_b(const ::var& value) { (void)value; }
  virtual void session_hook_c() {}
  virtual void session_hook_d(const ::var& value) { (void)value; }
  virtual int32 session_query_a() { return 0; }
  virtual int32 session_query_b() { return 0; }
  virtual ::object* session_query_c();
  virtual ::var session_query_d();
  virtual int32 session_query_e() { return 0; }
  virtual int32 session_query_f() { return 0; }
  // session_value's operation on the value and the two others, with a reference held on it
  // meanwhile; false without a session_value.
  virtual bool session_operation_b(::var& value, const ::var& a, const ::var& b);
  virtual string session_operation_c() { return string(); }
  uint32 start_wait_step_ms = 84;
  // A new account-service department for the session, floating (no reference held yet); null
  // when none can be made.
  virtual vantorp::vantorp* create_account_department();
  // The session id the account service has for the address.
  virtual string get_url_session_id(const char* url);
  // The account service tells the session which user is signed in now.
  virtual void on_account_user(vantorp::user* signed_in) { (void)signed_in; }
  // The user did something at the computer (a key in one of the framework's windows); a session
  // with user presence passes it on. Nothing in this layer.
  virtual void on_user_activity() {}
  // What the account service's session query answers; no in this layer.
  virtual bool account_session_query() { return false; }
  // The value a user signed in through this session records as its link (non-zero: linked).
  virtual uint32 account_session_link() { return 1; }

  smart_pointer<::object> session_hook_object;
  std::uint8_t system_flag = 0;
  session_value_object* session_value = nullptr;
  application_map m_application_by_id;
  application_ptra m_applications;
  smart_pointer<savings> m_savings;
  smart_pointer<::sockets::sockets> sockets_department;
  application* last_started_application = nullptr;
  var request_value_a;
  var request_files;
  std::uint8_t not_client_only = 0;
  // Its locale and schema lists hold the session's locales and schemas.
  smart_pointer<str_context> text_context;
  std::map<application*, std::map<std::string, smart_pointer<application_library>>> m_libraries;
  std::map<std::string, smart_pointer<application>> m_running;
  smart_pointer<vantorp::vantorp> m_paccount;
  // The user's remote file system; owned (the session's finalisation gives it back).
  ::fs::data* m_pifs = nullptr;
};

}  // namespace quelm
