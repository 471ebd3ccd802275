// The lowest layer's session.
#include "quelm/session.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "filesystem/fs/data.h"
#include "object_model/exception/exception.h"
#include "object_model/module.h"
#include "account/department.h"
#include "quelm/installed_apps.h"
#include "text/string_table.h"
#include "platform/user/window.h"

namespace quelm {

// Brings up a session's text context and sockets, starts applications on request and cuts their
// links to the session at exit. A request enters through get_application, which answers from the
// map of running applications or lets get_new_app check the installation, load the library and
// have it make the application. Libraries are kept by requesting application and id, running
// applications by type and id. The text context and the sockets department are made in
// process_initialize, not in the constructor, and the destructor releases both.
session::session() {
  session_value = nullptr;
  m_psession = this;
  if (m_psystem != nullptr) system_flag = m_psystem->flags_before_process[0];
  m_savings = adopt_new(new savings(this));
  not_client_only = 0;
  last_started_application = nullptr;
}

session::~session() {
  if (m_pifs != nullptr) {
    m_pifs->release();
    m_pifs = nullptr;
  }
  m_paccount.release();
  // Applications are let go before the libraries that made them, because an application's
  // destructor may lie in its library's code.
  m_running.clear();
  m_libraries.clear();
  text_context.release();
  sockets_department.release();
  m_savings.release();
  m_applications.clear();
  m_application_by_id.remove_all();
  session_hook_object.release();
}

namespace {
constexpr const char* quelm_session_process_initialize = "quelm::session::process_initialize";
}  // namespace

// An exception while making the context becomes null, which process_initialize turns into its
// false result. The sockets and account makers follow the same pattern.
str_context* session::create_text_context() {
  try {
    return adopt_new(new str_context(this));
  } catch (...) {
    return nullptr;
  }
}

::sockets::sockets* session::create_sockets_department() {
  try {
    return adopt_new(new ::sockets::sockets(this));
  } catch (...) {
    return nullptr;
  }
}

::sockets::sockets* session::get_sockets() const { return sockets_department.get(); }

bool session::process_initialize() {
  trace_step(0, quelm_session_process_initialize, "start ");
  // The base layer has to be up first; when it fails, neither the text context nor the sockets
  // department is touched.
  if (!application::process_initialize()) return false;
  text_context.release();
  text_context = smart_pointer<str_context>(create_text_context());
  if (text_context.is_null()) return false;
  trace_step(0, quelm_session_process_initialize, "ok ", "2");
  // An existing department is kept and not initialized again, whereas the text context above is
  // replaced at each call.
  if (sockets_department.is_null()) {
    sockets_department = smart_pointer<::sockets::sockets>(create_sockets_department());
    if (sockets_department.is_null()) {
      trace_step(2, quelm_session_process_initialize, "failure ", "4");
      return false;
    }
    // The department is connected to this session before its two initialization stages run, and
    // the second stage runs only when initialize1 has succeeded.
    sockets_department->connect_to(this);
    if (!sockets_department->initialize1()) {
      trace_step(2, quelm_session_process_initialize, "failure ", "4");
      return false;
    }
    trace_step(0, quelm_session_process_initialize, "ok ", "4");
    if (!sockets_department->initialize()) {
      trace_step(2, quelm_session_process_initialize, "failure ", "4.1");
      return false;
    }
    trace_step(0, quelm_session_process_initialize, "ok ", "4.1");
  }
  trace_step(0, quelm_session_process_initialize, "end ");
  return true;
}

bool session::get_default_window_size(::size& out) {
  out = ::size(361, 361);
  return true;
}

uint32 session::get_system_color(int32 index, bool flag) { return default_system_color(index, flag); }

uint32 session::default_system_color(int64 index, bool flag) {
  // The flag outranks the index: index 5 gives 0x7FFFFFFF without it, but 0x7F000000 with it, the
  // same value that unlisted indexes get.
  if (flag) return 0x7F000000u;
  switch (index) {
    case 5: return 0x7FFFFFFFu;
    case 15: return 0x7FB8C0C0u;
    case 16: return 0x7F828A8Au;
    case 20: return 0x7FE6EEEEu;
    case 21: return 0x7F4D5454u;
    case 22: return 0x7FD2DADAu;
    default: return 0x7F000000u;
  }
}

vantorp::vantorp* session::create_account_department() {
  try {
    return adopt_new(new vantorp::vantorp(this));
  } catch (...) {
    return nullptr;
  }
}

string session::get_url_session_id(const char* url) {
  // The local pointer holds its own reference, so the department outlives the call even if
  // m_paccount is released meanwhile. Without a department the id is empty.
  smart_pointer<vantorp::vantorp> account(m_paccount);
  return account.is_set() ? account->get_sessid(url) : string();
}

// Each release has its own try block, so one failing library does not keep the others from being
// released. The map entries themselves stay, and get_new_app treats an emptied one as not loaded.
bool session::finalize_hook() {
  for (auto& [app, libraries] : m_libraries) {
    for (auto& [name, library] : libraries) {
      try {
        library.release();
      } catch (...) {
      }
    }
  }
  return application::finalize_hook();
}

int32 session::exit_application() {
  if (m_psystem != nullptr) {
    // The applications the system lists and those it registered by name; the system's own
    // link to its session is its exit's to clear.
    std::vector<application*> listed;
    m_psystem->get_applications(listed);
    for (auto* node : m_psystem->application_by_id) listed.push_back(node->m_element2);
    for (application* app : listed) {
      try {
        // Only links that lead to this session are cleared, so applications of another session
        // keep theirs. An application found in both lists does no harm, as its link is already
        // null the second time.
        if (app != nullptr && app != this && !app->is_system() && app->m_psession == this) app->m_psession = nullptr;
      } catch (...) {
      }
    }
  }
  // A failure in the base exit is swallowed, so the caller gets 0 in that case too.
  try {
    application::exit_application();
  } catch (...) {
  }
  return 0;
}

::object* session::session_query_c() { return session_value != nullptr ? session_value->get_pointer() : nullptr; }

::var session::session_query_d() { return session_value != nullptr ? session_value->query(1, 0) : ::var(); }

bool session::session_operation_b(::var& value, const ::var& a, const ::var& b) {
  if (session_value == nullptr) return false;
  // Holds a reference for the length of the operation, so the value object stays alive even if the
  // operation makes the session drop it.
  smart_pointer<session_value_object> hold(session_value);
  return session_value->operation(value, a, b);
}

::var session_value_object::query(int32, int32) { return ::var(); }

void session::add_application(application* app) {
  // Null and applications already listed are ignored, so adding twice leaves one entry.
  if (app != nullptr && std::find(m_applications.begin(), m_applications.end(), app) == m_applications.end())
    m_applications.push_back(app);
}

void session::remove_application(application* app) {
  std::erase(m_applications, app);
}

}  // namespace quelm

namespace quelm {

namespace {

// One numbered block of the instantiation trace, a text at a time as the debug output takes them.
void trace_instantiation_block(int number, const std::string& line) {
  debug_output(("\n\n\n|(" + std::to_string(number) + ")----").c_str());
  debug_output(line.c_str());
  debug_output("|\n");
  debug_output("|\n");
  debug_output("|----");
}

}  // namespace

application* session::get_new_app(application* caller, const char* app_type, const char* app_id) {
  const std::string id(app_id != nullptr ? app_id : "");
  std::string name = id;
  // The short name serves the installation check and the messages. The library path and the map
  // key still use the full id.
  if (id == "app/dorv/krennet") name = "krennet";
  if (id == "app/dorv/system") name = "system";
  // The build: the system's "build_number", else whatever build is installed.
  if (m_psystem != nullptr && !id.empty()) {
    property_set& query = m_psystem->command_line_properties();
    // Installing or uninstalling makes the application whether it is installed or not.
    if (!query.has("install") && !query.has("uninstall")) {
      const property* number = query.find("build_number");
      std::string build = number != nullptr ? number->get_value().get_string().c_str() : "";
      // A missing "build_number" and an empty one end the same way, as "installed".
      if (build.empty()) build = "installed";
      const string configuration = m_psystem->get_configuration();
      const string type(app_type != nullptr ? app_type : "");
      const string locale = get_locale();
      const string schema = get_schema();
      installed_apps installed(*m_psystem);
      if (!installed.is_application_installed(configuration.c_str(), build.c_str(), type.c_str(), name.c_str(),
                                              locale.c_str(), schema.c_str())) {
        // Thrown before the library map is touched, so a refused application leaves no entry
        // there.
        throw not_installed(this, configuration.c_str(), build.c_str(), type.c_str(), name.c_str(), locale.c_str(),
                            schema.c_str());
      }
    }
  }
  application* who = caller != nullptr ? caller : this;
  // The index operators create an empty entry on first use. The same id asked for by two callers
  // gets two library objects, since the caller is part of the key.
  smart_pointer<application_library>& library = m_libraries[who][id];
  if (library.is_null()) {
    library = adopt_new(new application_library(who));
    // Until the implementation names itself, the library is named by the id's first part.
    library->m_library_name = string(id.substr(0, id.find('/')).c_str());
    // The id "app/dorv/krennet" gives the library name "app" and the path "app_dorv_krennet";
    // dashes turn into underscores too. An id without a slash is its own library name.
    std::string path = id;
    for (char& c : path) if (c == '/' || c == '-') c = '_';
    debug_output(("\n\n::quelm::session::get_new_app assembled library path " + path + "\n\n").c_str());
    if (!library->open(path.c_str())) {
      const std::string text = "Application \"" + name + "\" cannot be created.\n\nThe library \"" + path +
                               "\" could not be loaded. " + library->get_message().c_str();
      MessageBoxA(nullptr, text.c_str(), "zelq", MB_ICONERROR);
      return nullptr;
    }
    debug_output(("\n\n::quelm::session::get_new_app Found library : " + path + "\n\n").c_str());
    if (!library->is_opened()) {
      debug_output(("\n\n::quelm::session::get_new_app Failed to load library : " + path + "\n\n").c_str());
      return nullptr;
    }
    debug_output(("\n\n::quelm::session::get_new_app Opened library : " + path + "\n\n").c_str());
    if (!library->open_zelq_library()) {
      debug_output(("\n\n::quelm::session::get_new_app open_zelq_library failed(2) : " + path + "\n\n").c_str());
      return nullptr;
    }
    // The trace blocks count down to 1. Block 5 appears only when this call loaded the library;
    // with one already held the trace starts at 4.
    trace_instantiation_block(5, "| app : " + name + "\n");
  }
  application* made = library->get_new_application(id.c_str());
  char address[32];
  // A library that makes nothing shows up in the trace as papp=0x0, because the null test comes
  // after these blocks.
  std::snprintf(address, sizeof address, "%llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(made)));
  trace_instantiation_block(4, "| app : " + name + "(papp=0x" + address + ")\n");
  trace_instantiation_block(3, "| app : " + name + "\n");
  trace_instantiation_block(2, "| app : " + name + "\n");
  if (made == nullptr) return nullptr;
  if (m_psystem != nullptr) {
    try {
      // Both mutexes are made anew for each application made. A failure here is swallowed and the
      // application is still returned.
      m_psystem->m_user_app_data_mutex = adopt_new(new ::mutex(m_psystem, false, "Local\\zelq.UserAppData"));
      m_psystem->m_system_app_data_mutex = adopt_new(new ::mutex(m_psystem, false, "Local\\zelq.SystemAppData"));
    } catch (...) {
    }
  }
  trace_instantiation_block(1, "| app : " + name + "\n");
  // An application that already set its own id keeps it; the requested id only fills an empty one.
  if (made->app_id.is_empty()) made->app_id = string(id);
  // The system link of each layer comes from the session's application; the session links stay
  // the application's own.
  made->m_psystem = m_psystem;
  for (int i : {0, 3, 6}) made->layer_pointer[i] = layer_pointer[i];
  return made;
}

application* session::get_application(const char* app_type, const char* app_id) {
  // Null parts count as empty, so a null type with the id "app/dorv/krennet" gives the key
  // ":app/dorv/krennet".
  const std::string key = std::string(app_type != nullptr ? app_type : "") + ":" + (app_id != nullptr ? app_id : "");
  auto found = m_running.find(key);
  if (found != m_running.end()) return found->second.get();
  application* made = nullptr;
  try {
    // The session passes itself as the caller, so libraries loaded this way are filed under the
    // session.
    made = get_new_app(this, app_type, app_id);
  } catch (const exit_exception&) {
    // An exit request travels on to the caller and is not offered to the exception handlers below.
    throw;
  } catch (::exception::exception& e) {
    // The system's handler sees the failure first (a not-installed application goes to its
    // installation gate there), then the session's; when neither takes it the requester ends.
    bool taken = false;
    // When the session is itself the system, this step is skipped so that the same handler is not
    // asked twice.
    if (m_psystem != nullptr && static_cast<application*>(m_psystem) != this) taken = m_psystem->on_run_exception(e);
    if (!taken) taken = on_run_exception(e);
    if (!taken) throw exit_exception(this);
    // A failure that a handler took still yields no application, so callers must expect null.
    return nullptr;
  } catch (...) {
    return nullptr;
  }
  // Nothing is entered in the running map for a failed request, so the next one with the same key
  // goes through get_new_app again.
  if (made == nullptr) return nullptr;
  // Made floating, like a factory's objects: the session's map holds the first reference.
  m_running[key] = smart_pointer<application>(made);
  add_application(made);
  return made;
}

}  // namespace quelm
