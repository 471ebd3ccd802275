// The lowest layer's system object: construction with its departments and factory, the type
// lookup, object creation, the log and the sessions.
#include <cstdio>
#include <cstring>
#include <string>

#include "multithreading/process_department.h"
#include "multithreading/single_lock.h"
#include "multithreading/thread_registry.h"
#include "multithreading/service_base.h"
#include "net/http/http_system.h"
#include "object_model/exception/dump_context.h"
#include "object_model/exception/call_stack.h"
#include "object_model/exception/exception.h"
#include "object_model/factory.h"
#include "object_model/library.h"
#include "object_model/log/log.h"
#include "object_model/module.h"
#include "quelm/registration.h"
#include "os/os.h"
#include "os/windows/crypto.h"
#include "os/windows/factory_exchange.h"
#include "os/windows/startup.h"
#include "platform/user/window.h"
#include "quelm/common_strings.h"
#include "quelm/machine_event.h"
#include "quelm/worker_stop.h"
#include "filesystem/dir_system.h"
#include "filesystem/file_system.h"
#include "account/department.h"
#include "quelm/application.h"
#include "filesystem/file_application.h"
#include "quelm/session.h"
#include "streams/file_helpers.h"
#include "streams/plain_text_stream_log_line.h"
#include "text/string_table.h"
#include "filesystem/dir_locations.h"
#include "values/datetime.h"
#include "quelm/datetime_department.h"
#include "values/geometry.h"
#include "values/math.h"
#include "values/var.h"
#include "xml/department.h"

namespace quelm {

namespace {

// Set by the first system constructed and left alone by later ones, so it names the oldest system
// until that one is destroyed. Readers must expect null before and after.
std::atomic<system*> g_process_system{nullptr};

// An error line of the start-up, with its source position.
void system_error_line(system* owner, int line, const char* text) {
  plain_text_stream_log_line out(2, nullptr, __FILE__, line, owner);
  out.write("quelm::system::process_initialize");
  out.write("; ");
  out.write(text);
}
std::atomic<const char*> g_layer_name{"quelm"};
std::atomic<system_factory_function> system_factory_hook{nullptr};

// Objects made through a system's applications come from that system's factory; what it does
// not register comes from the process's default factory.
base_factory* factory_of_app(quelm::application* app) {
  // Null comes back at three stages: no application, an application without a system, and a system
  // that has not reached the factory step of its constructor or has already released its factory.
  if (app == nullptr) return nullptr;
  system* s = app->get_system();
  if (s == nullptr) return nullptr;
  return s->m_pfactory.get();
}

// The constant exists only for the side effect of its initialiser: the resolver is installed
// during static initialisation, and the comma expression then yields true.
[[maybe_unused]] const bool g_resolver_installed = (set_app_factory_resolver(&factory_of_app), true);

// The process's default factory stands in for a system: the system's own registrations, then the
// process's. Installed beside the resolver, so that whatever links the system has both.
void register_default_types(base_factory& factory) {
  register_system_types(factory);
  register_process_types(factory);
}

[[maybe_unused]] const bool g_default_registrations_installed =
    (set_default_registrations(&register_default_types), true);

// What the application framework adds to the module's start: the common strings, then the
// platform's sockets and drawing library (ended by the same single path at the module's end).
bool common_strings_setup() {
  create_common_strings();
  return true;
}
void common_strings_teardown() { release_common_strings(); }
// The second call runs only if the first succeeded, and either failure makes the whole step answer
// false.
bool platform_setup() { return ::windows::initialize_entry_points() && ::windows::node_quelm_pre_init(); }
void platform_teardown() { ::windows::terminate_platform(); }

// Commas evaluate left to right, so the strings step is added before the platform step.
[[maybe_unused]] const bool g_module_steps_added = (add_module_step(&common_strings_setup, &common_strings_teardown),
                                                    add_module_step(&platform_setup, &platform_teardown), true);

}  // namespace

system* system::get_process_system() { return g_process_system.load(std::memory_order_acquire); }
const char* system::get_layer_name() { return g_layer_name.load(std::memory_order_acquire); }
// Only the pointer is stored, not the text, so the name passed in must outlive every later reader.
// Each system constructed sets it back to the literal "quelm".
void system::set_layer_name(const char* name) { g_layer_name.store(name, std::memory_order_release); }

// Null until a hook is set. create_quelm_system below makes the plain system without asking the
// hook.
system_factory_function get_system_factory_hook() { return system_factory_hook.load(std::memory_order_acquire); }
void set_system_factory_hook(system_factory_function hook) { system_factory_hook.store(hook, std::memory_order_release); }

system* create_quelm_system() {
  auto* made = new system();
  return adopt_new(made);
}

// The departments made in this list receive `this` before the body has run, when the system has no
// log, no factory and no type table yet. The body then builds in dependency order: process
// pointer, log, factory, XML, HTTP, users. A failing log or XML step throws, so a caller gets a
// fully built system or an exception.
system::system()
    : m_pdatetime(adopt_new(new ::datetime::department(this))),
      m_general_mutex(this),
      m_type_map_mutex(this),
      m_pprocess(adopt_new(new ::process::department(this))) {
  first_flag = 0;
  m_dump_context = std::make_unique<dump_context>(nullptr);
  second_flag = 1;
  // Slot 0 is set here and slot 1 only after the XML, HTTP and user steps have succeeded, so the
  // pair tells a constructor still running from one that has finished.
  flags_before_process[0] = 1;
  system* expected = nullptr;
  // The exchange succeeds only while the pointer is null, and a failure is ignored on purpose: a
  // second system works without being the process's. From here on, code reached from the steps
  // below can already find this object through get_process_system().
  g_process_system.compare_exchange_strong(expected, this, std::memory_order_acq_rel);
  set_layer_name("quelm");
  set_app(this);
  limit_value = 512;
  m_math = adopt_new(new ::math::math(this));
  m_pgeometry = adopt_new(new ::geometry::geometry(this));
  // The system is an application too, and its own system. The destructor undoes this link by hand.
  m_psystem = this;
  // No parent system: the property holds no object.
  defer_create_property_set()["parent_system"] = var(static_cast<::object*>(nullptr));
  keep_running = true;
  m_pmachine_event.release();
  // Sized while the table is still empty, before the set_creatable calls below look up their types
  // in it.
  m_type_map.init_hash_table(2048);
  if (!initialize_log("zelqlog")) throw simple_exception(this, "failed to initialize log");
  m_reserved_word = 0;
  // Until this assignment factory() hands out the process's default factory. The system types go
  // in first, then the two file application classes, then whatever the Windows exchange object
  // does during its one-line scope.
  m_pfactory = adopt_new(new base_factory(this));
  register_system_types(*m_pfactory);
  m_pfactory->set_creatable<::file::application>(get_type_info(typeid(::file::application)));
  m_pfactory->set_creatable<::file::dir::application>(get_type_info(typeid(::file::dir::application)));
  { quelm::windows::factory_exchange exchange(this); }
  m_pxml = adopt_new(new ::xml::department(this));
  // The two stages run in order and each throws under its own message, so the text tells which one
  // failed.
  if (!m_pxml->initialize1()) throw simple_exception(this, "failed to construct system m_pxml->initialize1()");
  if (!m_pxml->initialize()) throw simple_exception(this, "failed to construct system m_pxml->initialize()");
  m_phttp = adopt_new(new ::http::system(this));
  m_puser_set = adopt_new(new ::vantorp::user_set(this));
  flags_before_process[1] = 1;
  app_name = "system";
  install_app_id = "system";
}

// Releases the parts in a fixed order instead of leaving it to the order of the members. Steps
// that may raise are shielded, because an exception leaving a destructor ends the process.
// exit_application may already have emptied several of these members.
system::~system() {
  try {
    m_pmachine_event.release();
  } catch (...) {
  }
  try {
    // The signed-in users go while the services they reach are still there.
    m_puser_set.release();
  } catch (...) {
  }
  try {
    if (m_pfactory.is_set()) m_pfactory->set_item_cache(false);
    m_pfactory.release();
  } catch (...) {
  }
  system* self = this;
  // Clears the process pointer only if it still names this object. With systems A and then B
  // constructed, destroying B leaves A in place, while destroying A sets null.
  g_process_system.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  // The applications of this system no longer reach it.
  m_psystem = nullptr;
  m_dump_context.reset();
  m_pdir_system.release();
  m_pfile_system.release();
  m_pcompress_department.release();
  m_purl_department.release();
  m_pprocess.release();
  m_pos.release();
  m_library_map.remove_all();
  m_library_names.remove_all();
  m_pstr.release();
  m_pgeometry.release();
  m_math.release();
  // The log outlives the releases above, so what they report can still be written. An exception
  // from finalize does not keep the log from being released.
  if (m_plog.is_set()) {
    try {
      m_plog->finalize();
    } catch (...) {
    }
  }
  m_plog.release();
  m_pxml.release();
  m_services.remove_all();
  m_pcrypto.release();
  m_pdatetime.release();
  m_session_map.remove_all();
  m_session_holder.release();
}

// Falls back to the process's default factory before the constructor has made the system's own and
// after it was released, so callers always get a usable reference.
base_factory& system::factory() { return m_pfactory.is_set() ? *m_pfactory : default_factory(); }

::math::math& system::math() { return *m_math; }

// The file set plays no part: the answer is the truth value of the argument alone.
bool system::should_refresh_file_set(::file::set*, const ::var& argument) { return argument.is_true(); }

type* system::get_type_info(const std::type_info& info) {
  // The key is the implementation's own name for the class, so an id holding that same text finds
  // the same entry through the overload below.
  const ::id key(info.name());
  single_lock lock(&m_type_map_mutex);
  // The entry is a reference into the map, so it is tested and filled while the lock is held. It
  // may be new, or left empty by an earlier lookup by id.
  smart_pointer<type>& entry = m_type_map.find_or_add(key)->m_element2;
  // The process keeps one record per class: the map holds that one, so that factory keys and
  // cached items agree whichever system a type was asked of.
  if (entry.is_null()) entry = smart_pointer<type>(get_type_record(info));
  return entry.get();
}

namespace {
// A null type and a type without a name both give the empty key, so such enumerations share one
// table.
std::string enum_key(type* enumeration) {
  if (enumeration == nullptr) return std::string();
  const char* name = enumeration->name();
  return name != nullptr ? name : "";
}
}  // namespace

// Keeps two tables in step under one lock: value to text and text to value. Registering a value
// again replaces its text but leaves the older text readable: after (3, "on") and then (3,
// "open"), enum_text gives "open" for 3, while enum_from_text gives 3 for both words.
void system::set_enum_text(type* enumeration, int64 value, const char* text) {
  const std::string key = enum_key(enumeration);
  const std::string name = text != nullptr ? text : "";
  const std::lock_guard<std::mutex> hold(m_enum_text_mutex);
  m_enum_texts[key][value] = name;
  m_enum_values[key][name] = value;
}

// The default answers both an unknown enumeration and an unknown text, so a caller who must tell
// them from a real value needs a default outside the range in use. A null text is looked up as the
// empty one. Looking up adds nothing to the tables.
int64 system::enum_from_text(type* enumeration, const char* text, int64 default_value) {
  const std::lock_guard<std::mutex> hold(m_enum_text_mutex);
  const auto by_type = m_enum_values.find(enum_key(enumeration));
  if (by_type == m_enum_values.end()) return default_value;
  const auto found = by_type->second.find(text != nullptr ? text : "");
  return found != by_type->second.end() ? found->second : default_value;
}

string system::enum_text(type* enumeration, int64 value) {
  const std::lock_guard<std::mutex> hold(m_enum_text_mutex);
  const auto by_type = m_enum_texts.find(enum_key(enumeration));
  // An empty string means that nothing is registered, or that the registered text is itself empty.
  if (by_type == m_enum_texts.end()) return string();
  const auto found = by_type->second.find(value);
  return found != by_type->second.end() ? string(found->second.c_str()) : string();
}

type* system::get_type_info(const ::id& type_id) {
  // Ids that name nothing (null, empty, empty text, integer 0) are turned away before the lookup,
  // because find_or_add would otherwise create an entry for them.
  if (type_id.kind() == ::id::kind_null || type_id.kind() == ::id::kind_empty) return nullptr;
  if (type_id.is_text() && type_id.is_empty()) return nullptr;
  if (type_id.is_integer() && type_id.as_int64() == 0) return nullptr;
  single_lock lock(&m_type_map_mutex);
  // An unknown id gives null but leaves an empty entry behind, which the overload taking a
  // type_info fills once the class is asked for by that name.
  return m_type_map.find_or_add(type_id)->m_element2.get();
}

::object* system::alloc_by_id(application* app, const ::id& type_id) {
  type* record = get_type_info(type_id);
  // An id without a recorded type ends here quietly: neither factory is asked and
  // on_allocation_error is not called.
  if (record == nullptr) return nullptr;
  return create_object(app, record);
}

void system::discard(::object* made) {
  if (made != nullptr && m_pfactory.is_set()) m_pfactory->discard(made);
}

int32 system::post_to_all_threads(uint32 message, uintptr_t w_param, intptr_t l_param) {
  ::thread::post_to_all_threads(message, w_param, l_param);
  // The answer is 0 whatever happened to the message, so it says nothing about delivery.
  return 0;
}

bool system::report(int32 kind, const char* file_name, int32 line, const char* tag, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // report_v consumes the list, so the list is used once and closed before the answer is returned.
  const bool answer = report_v(kind, file_name, line, tag, format, arguments);
  va_end(arguments);
  return answer;
}

bool system::report_v(int32 kind, const char* file_name, int32 line, const char* tag, const char* format,
                      va_list arguments) {
  // There are two outlets: the log if it exists and traces, otherwise debug_report. The second
  // receives the argument list untouched and the line number, but not the tag; the first leaves
  // the line number out of its text.
  if (m_plog.is_set() && m_plog->trace_enabled()) {
    std::string text;
    // Builds the prefix from whatever is there: "a.cpp" with "net" gives "a.cpp, net: ", either
    // one alone gives "a.cpp: " or "net: ", and neither gives no prefix.
    const bool has_file = file_name != nullptr && *file_name != '\0';
    const bool has_tag = tag != nullptr && *tag != '\0';
    if (has_file) text += file_name;
    if (has_file && has_tag) text += ", ";
    if (has_tag) text += tag;
    if (has_file || has_tag) text += ": ";
    if (format != nullptr) {
      va_list copy;
      // The text is formatted twice, first only to measure it. A va_list can be walked once, so
      // the measuring pass works on a copy. For "%d items" with 12 the length is 8: the buffer
      // gets 9 bytes for the terminator and is then cut back to 8.
      va_copy(copy, arguments);
      const int length = std::vsnprintf(nullptr, 0, format, copy);
      va_end(copy);
      // A negative length (a format that failed) or an empty result adds nothing, and the prefix
      // is still printed.
      if (length > 0) {
        std::string formatted(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(formatted.data(), formatted.size(), format, arguments);
        formatted.resize(static_cast<std::size_t>(length));
        text += formatted;
      }
    }
    // Written as it is: a percent sign of the text is no format of the log's.
    m_plog->print_text(text.c_str());
    return kind == 2;
  }
  return debug_report(kind, file_name, line, format, arguments) != 0;
}

// Works as a barrier: it waits until the object's mutex can be taken and gives it back at once.
// The caller does not own the lock afterwards, and the answer is that of the unlock.
bool system::wait_object_lock() {
  defer_create_mutex();
  sync_object* own = get_mutex();
  // Each try waits 84 ms; a busy mutex is tried again 84 ms later, as long as it takes.
  while (!own->lock(duration::milliseconds(84))) Sleep(84);
  return own->unlock();
}

// The context is held by value so that this reference keeps it alive for the whole wait, however
// long, and is dropped only afterwards.
bool system::wait_object_lock(smart_pointer<::object> context) {
  const bool answer = wait_object_lock();
  context.release();
  return answer;
}

bool system::wait_object_lock(smart_pointer<::object> context, int32) { return wait_object_lock(std::move(context)); }

void system::not_implemented() { throw ::not_implemented(this, "not implemented"); }

file::path system::get_module_path() {
  file::path module;
  // The file system's answer comes first; the direct lookup covers the time before the file system
  // exists, after it is released, and an empty answer.
  if (m_pfile_system.is_set()) module = m_pfile_system->module_path();
  if (module.is_empty()) module = ::dir::module_file_path(nullptr);
  return module;
}

::object* system::create_object(application* app, type* record) {
  // Without a factory of its own the system makes nothing, and the default factory is not asked
  // either. Otherwise the own factory comes first, the default one second, and on_allocation_error
  // is called only when both gave null.
  if (!m_pfactory.is_set()) return nullptr;
  ::object* made = m_pfactory->create(app, record);
  if (made == nullptr) made = default_factory().create(app, record);
  if (made == nullptr) on_allocation_error(app, record);
  return made;
}

quelm::log* system::create_log() { return adopt_new(new quelm::log(this)); }

bool system::initialize_log(const char* log_id) {
  // A log that is already running stays as it is, and the new id is ignored.
  if (m_plog.is_set()) return true;
  m_plog = smart_pointer<quelm::log>(create_log());
  if (m_plog.is_null()) return false;
  if (!m_plog->initialize(log_id)) {
    // A log that failed to start is dropped again, so a set m_plog means an initialised one, and a
    // later call can try afresh.
    m_plog.release();
    return false;
  }
  return true;
}

// Brings the process up in a fixed order: the application part, the command line, the machine
// event, the file and directory systems, the session, the held requests, crypto, then the factory
// exchange. The first required step that fails ends the start with false.
bool system::process_initialize() {
  // The process command line is read before the session exists: its request waits for it.
  m_hold_requests = true;
  // Completes the registrations: the constructor put only the system types into this factory.
  register_process_types(factory());
  if (!application::process_initialize()) return false;
  m_pos = smart_pointer<quelm::os>(dynamic_cast<quelm::os*>(create_object(this, get_type_record<quelm::os>())));
  if (!process_init_main_data(m_main_init_data)) return false;
  // A machine event pending for the framework's programs stops this start once its handler saw it.
  if (m_pmachine_event.is_null()) m_pmachine_event = smart_pointer<::object>(adopt_new(new machine_event_central(this)));
  if (auto* central = dynamic_cast<machine_event_central*>(m_pmachine_event.get())) {
    if (!central->m_started) central->begin();
    try {
      // A true answer and an exception from the check both stop the start.
      if (central->check()) return false;
    } catch (...) {
      return false;
    }
  }
  m_pfile_system =
      smart_pointer<::file::system>(dynamic_cast<::file::system*>(create_object(this, get_type_record<::file::system>())));
  // The pointer is null when no factory makes the class or when the made object is of another
  // class; initialize is then not called. The directory system is created only after this one has
  // started.
  if (m_pfile_system.is_null() || !m_pfile_system->initialize()) {
    system_error_line(this, __LINE__, "failed to initialize file-system");
    return false;
  }
  m_pdir_system = smart_pointer<::file::dir::system>(
      dynamic_cast<::file::dir::system*>(create_object(this, get_type_record<::file::dir::system>())));
  if (m_pdir_system.is_null() || !m_pdir_system->initialize()) {
    system_error_line(this, __LINE__, "failed to initialize dir-system");
    return false;
  }
  const std::string common = std::string(m_pdir_system->common_data().c_str()) + "\n";
  // The same path is traced once under each spelling of the label.
  for (const char* prefix : {"CommonAppData (matter) : ", "commonappdata (matter) : ", "Common App Data (matter) : ",
                             "common app data (matter) : "}) {
    trace_debug_message((prefix + common).c_str());
  }
  if (!initialize_session()) return false;
  // This must follow initialize_session: it clears the hold flag, and a request that then finds no
  // session ends the process in on_request.
  release_held_requests();
  m_pcrypto = smart_pointer<::object>(create_crypto());
  if (m_pcrypto.is_null()) return false;
  try {
    exchange_factories();
  } catch (...) {
    message_box(nullptr, "Unable to find draw2d plugin. Quitting...", MB_OK);
    return false;
  }
  return true;
}

::object* system::create_crypto() {
  // The second layer registers the platform's class; the plain system makes the interface, which
  // answers failure to every request rather than leaving callers without a service.
  ::object* made = create_object(this, get_type_record<::crypto::crypto>());
  if (made != nullptr) return made;
  try {
    return adopt_new(static_cast<::object*>(new ::crypto::crypto(this)));
  } catch (...) {
    return nullptr;
  }
}

bool system::initialize1() {
  if (!application::initialize1()) return false;
  auto* tables = new quelm::str(this);
  // m_pstr keeps the object under its base type; `tables` is only the typed view of it that load
  // needs below.
  m_pstr = adopt_new(static_cast<::object*>(tables));
  // The tables of an installation: without its matter folder the built-in ones stand alone.
  if (m_pdir_system.is_null()) return true;
  const file::path matter = m_pdir_system->install_root();
  // The folder tested lies below the root, but load receives the root itself. Once the folder
  // exists, a failing load makes the whole step fail.
  if (!::file::is_folder((matter / "app/appmatter/main").str())) return true;
  return tables->load(matter.c_str());
}

// Asks the dependents to quit before waiting for them, for a limited time. Only an exception turns
// the answer false; the result of the wait is not looked at. The application part stands first in
// the last line, so it runs even after such a failure.
bool system::finalize_hook() {
  bool answer = true;
  try {
    post_quit_to_all_dependents();
    wait_for_dependents(duration::milliseconds(finalize_dependent_wait_ms));
  } catch (...) {
    answer = false;
  }
  return application::finalize_hook() && answer;
}

bool system::finalize() {
  try {
    wait_other_threads_end(this, duration::milliseconds(finalize_thread_wait_ms));
  } catch (...) {
  }
  return true;
}

bool system::initialize_application() {
  // A session other than the system itself is begun first, and its failure ends the step before
  // the application part runs.
  if (m_psession != nullptr && static_cast<application*>(m_psession) != this && !m_psession->begin_synch()) return false;
  if (m_pfactory.is_set()) m_pfactory->set_item_cache(false);
  return application::initialize_application();
}

// May be called again: an existing session is kept. The holder keeps the object alive, while
// m_psession is a plain pointer to the same object.
bool system::initialize_session() {
  if (m_psession != nullptr) return true;
  session* made = create_session();
  if (made == nullptr) return false;
  m_session_holder = smart_pointer<::object>(made);
  m_psession = made;
  made->add_application(this);
  return true;
}

int32 system::exit_application() {
  // Applications that point at this system are detached first, before the parts they could reach
  // through it are released.
  for (auto* node : application_by_id) {
    try {
      if (node->m_element2 != nullptr && node->m_element2->m_psystem == this) node->m_element2->m_psystem = nullptr;
    } catch (...) {
    }
  }
  try {
    wait_for_dependents(duration::milliseconds(exit_thread_wait_ms));
  } catch (...) {
  }
  try {
    m_math.release();
    m_pgeometry.release();
  } catch (...) {
    // A failed release is recorded in the exit code, and the shut-down goes on.
    set_exit_code(-86);
  }
  // Every service gets stop(0) before any gets stop(10000): for A and B the order is A, B, A, B.
  // An exception from one service does not keep the others from being stopped.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < m_services.get_size(); ++i) {
      try {
        if (m_services[i].is_set()) m_services[i]->stop(pass == 0 ? 0 : 10000);
      } catch (...) {
      }
    }
  }
  m_services.remove_all();
  if (m_psession != nullptr && static_cast<application*>(m_psession) != this) {
    // The session is stopped within a limited wait before the holder below lets go of it.
    quelm::stop_and_wait(m_psession, duration::milliseconds(exit_session_wait_ms));
  }
  m_session_holder.release();
  m_pfile_system.release();
  m_pdir_system.release();
  try {
    ::mutex guard(this, false, "Global\\zelq_datetime_departament");
    // The named mutex keeps this release apart from other processes that take the same one. If
    // making or locking it raises, the handler releases the department without it.
    guard.lock();
    m_pdatetime.release();
    guard.unlock();
  } catch (...) {
    m_pdatetime.release();
  }
  if (m_plog.is_set()) {
    // Once the log is gone, report_v sends its lines to debug_report.
    try {
      m_plog->finalize();
    } catch (...) {
    }
    m_plog.release();
  }
  // Stays 0 if the application part raises.
  int32 result = 0;
  try {
    result = application::exit_application();
  } catch (...) {
  }
  try {
    m_pos.release();
  } catch (...) {
  }
  try {
    m_pmachine_event.release();
  } catch (...) {
  }
  {
    // The lock keeps out lookups from threads still running. Emptying the map loses nothing
    // lasting: a later get_type_info fetches the process's record again.
    single_lock lock(&m_type_map_mutex);
    m_type_map.remove_all();
  }
  // The application part's exit ran above: running it again here would emit its exit signal
  // and post its quit a second time.
  return result;
}

// Finds the session for an index, and binds an unknown index to the current session: the first
// call for 3 stores m_psession under 3, and later calls find it there. With no session yet nothing
// is stored, so an early request does not fix its index to null.
session* system::get_session(int32 index) {
  session* found = nullptr;
  if (m_session_map.lookup(index, found) && found != nullptr) return found;
  if (m_psession == nullptr) return nullptr;
  m_session_map.find_or_add(index)->m_element2 = m_psession;
  return m_psession;
}

}  // namespace quelm
