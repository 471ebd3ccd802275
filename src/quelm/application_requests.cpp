// An application's requests and services: the command thread that keeps every request it has
// seen, the create requests that reach its thread, the service commands and the links it opens.
#include <string>

#include "multithreading/forking_thread.h"
#include "multithreading/service_base.h"
#include "object_model/exception/exception.h"
#include "os/os.h"
#include "quelm/application.h"
#include "quelm/browser.h"
#include "quelm/command_line.h"
#include "quelm/service_control.h"
#include "text/str.h"
#include "values/property_set.h"

namespace quelm {

namespace {

// The service control of an application asks the application whether it is a service and for
// its service object, so the classes above decide by overriding the application's operations.
class application_service_control final : public service_control {
public:
  explicit application_service_control(application* app) : service_control(app, nullptr) {}
  bool is_serviceable() override { return get_app()->is_serviceable(); }
  service_base* allocate_service() override { return get_app()->allocate_service(); }
};

os* requests_operating_system(application* app) {
  system* owner = app->get_system();
  return owner != nullptr ? owner->m_pos.get() : nullptr;
}

// The command codes the system posts while it finishes its applications.
constexpr int32 command_query = 1;
constexpr int32 command_quit = 2;

}  // namespace

void application::construct_requests() {
  m_pcommand_thread = adopt_new(new ::command_thread(this, this));
  m_pcommand_thread->set_request_function([this](primitive::command* command) {
    if (auto* pending = dynamic_cast<create*>(command); pending != nullptr) {
      on_create_request(pending);
      return true;
    }
    if (command->get_code() == command_query) {
      request_flags[0].store(on_request_query() ? 1 : 0);
      request_flags[1].store(1);
    } else if (command->get_code() == command_quit) {
      request_flags[2].store(1);
      on_request_quit();
    }
    return true;
  });
  m_pservice_control = std::make_unique<application_service_control>(this);
}

property_set& application::command_line_properties() { return m_pcommand_thread->query_set(); }

// ---- the thread ---------------------------------------------------------------------------------

int32 application::run() {
  if (!is_system() && !is_session()) get_service_control().run_switches(command_line_properties());
  return ::thread::run();
}

bool application::process_message(MSG* msg) {
  // A session starting this application hands its create request over as a thread message
  // (never through a window, which anything could send to).
  if (msg != nullptr && msg->message == message_session_request && msg->hwnd == nullptr && msg->wParam == 2) {
    auto* carried = reinterpret_cast<::object*>(msg->lParam);
    if (carried == nullptr) return true;
    smart_pointer<::object> hold(carried);
    carried->release();
    if (auto* pending = dynamic_cast<create*>(carried); pending != nullptr) on_create_request(pending);
    return true;
  }
  // Commands come as control records that only this process posts (thread messages, no window).
  if (msg == nullptr || msg->message != thread_control_message || msg->hwnd != nullptr ||
      msg->wParam != control_command) {
    return ::thread::process_message(msg);
  }
  auto* carried = reinterpret_cast<::object*>(msg->lParam);
  if (carried == nullptr) return true;
  // The posted reference comes with the message and is given back here, whatever happens.
  smart_pointer<::object> hold(carried);
  carried->release();
  if (auto* command = dynamic_cast<primitive::command*>(carried); command != nullptr && m_pcommand_thread.is_set()) {
    m_pcommand_thread->on_command(command);
  }
  return true;
}

// ---- services -----------------------------------------------------------------------------------

service_control& application::get_service_control() {
  m_pservice_control->set_os(requests_operating_system(this));
  return *m_pservice_control;
}

service_base* application::get_service() const { return m_pservice_control->get_service(); }
bool application::ensure_service() { return get_service_control().ensure_service(); }
bool application::create_service() { return get_service_control().create_service(); }
bool application::remove_service() { return get_service_control().remove_service(); }
bool application::start_service() { return get_service_control().start_service(); }
bool application::stop_service() { return get_service_control().stop_service(); }
bool application::install_step() { return get_service_control().install_step(); }
bool application::uninstall_step() { return get_service_control().uninstall_step(); }

void application::on_service_request(create* pending) {
  if (pending == nullptr) return;
  get_service_control().on_service_request(pending->line().query_set());
}

// ---- links --------------------------------------------------------------------------------------

bool application::open_link(const char* url, const char* target, const char* extra) {
  if (is_system()) {
    fork_open_link(url, target, extra);
    return true;
  }
  if (m_psystem == nullptr || static_cast<application*>(m_psystem) == this) return false;
  return m_psystem->open_link(url, target, extra);
}

void application::fork_open_link(const char* url, const char* target, const char* extra) {
  fork(this, [this, address = str::or_empty(url), where = str::or_empty(target), more = str::or_empty(extra)] {
    try {
      open_link_now(address.c_str(), where.c_str(), more.c_str());
    } catch (...) {
    }
  });
}

void application::open_link_now(const char* url, const char* target, const char* extra) {
  open_profile_link(url, "", target, extra);
}

bool application::open_profile_link(const char* url, const char* profile, const char* target, const char*) {
  return ::quelm::open_profile_link(this, requests_operating_system(this), url, profile, target, app_name.c_str());
}

// ---- create requests ----------------------------------------------------------------------------

bool application::is_install_request() { return m_pcommand_thread->has_property("install"); }
bool application::is_uninstall_request() { return m_pcommand_thread->has_property("uninstall"); }

void application::request(create* pending) {
  if (pending != nullptr) m_pcommand_thread->consolidate(pending);
}

void application::on_create_request(create* pending) {
  if (pending == nullptr) return;
  pending->set_app(this);
  command_line& line = pending->line();
  try {
    const property_set& query = line.query_set();
    if ((query.has("install") || query.has("uninstall")) && is_application()) {
      handle_install_request();
      if (m_psystem != nullptr && static_cast<application*>(m_psystem) != this) m_psystem->post_quit();
    } else {
      request(pending);
    }
  } catch (const exit_exception&) {
    line.ready.set_event();
    throw;
  } catch (not_installed& e) {
    line.ready.set_event();
    if (m_psystem != nullptr) m_psystem->on_run_exception(e);
    throw exit_exception(this);
  } catch (::exception::exception& e) {
    if (!on_run_exception(e)) {
      line.ready.set_event();
      throw exit_exception(this);
    }
  } catch (...) {
  }
  line.ready.set_event();
}

void application::post_create_request(create* pending) {
  if (pending == nullptr) return;
  // A running thread takes the request from its queue; before it runs (or once it has ended)
  // the request is handled on the caller's thread.
  if (in_run() && m_pcommand_thread->post(pending)) return;
  m_pcommand_thread->on_command(pending);
}

void application::request_command_line(const char* text, application_bias*) {
  smart_pointer<create> pending(adopt_new(new create(this)));
  pending->line().parse_process_command_line(string(text != nullptr ? text : ""));
  post_create_request(pending);
}

void application::request_arguments(const char* text, application_bias*) {
  smart_pointer<create> pending(adopt_new(new create(this)));
  pending->line().parse_arguments(string(text != nullptr ? text : ""));
  post_create_request(pending);
}

void application::request_url(const char* text, application_bias*) {
  smart_pointer<create> pending(adopt_new(new create(this)));
  pending->line().parse_uri(string(text != nullptr ? text : ""));
  post_create_request(pending);
}

void application::request_file(var& files) {
  smart_pointer<create> pending(adopt_new(new create(this)));
  pending->line().file = files;
  post_create_request(pending);
}

void application::request_file(var& files, var& query) {
  smart_pointer<create> pending(adopt_new(new create(this)));
  pending->line().file = files;
  pending->line().query_set().merge(query.propset());
  post_create_request(pending);
}

}  // namespace quelm
