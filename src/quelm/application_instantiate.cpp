// Applications made by applications: an id instantiated through the session's library, started
// on its own thread, and the session's start of the applications that a request names.
#include <string>
#include <vector>

#include "multithreading/manual_reset_event.h"
#include "object_model/application_bias.h"
#include "object_model/exception/exception.h"
#include "quelm/application.h"
#include "quelm/command_line.h"
#include "quelm/session.h"
#include "text/str.h"
#include "values/property_set.h"

namespace quelm {

application* application::instantiate_application(const char* requested, application_bias* start_bias) {
  trace_step(0, "quelm::application::instantiate_application", "start ");
  const std::string wanted = requested != nullptr ? requested : "";
  application* owner = get_app() != nullptr ? get_app() : this;
  application* made = nullptr;
  if (str::compare_ci(wanted.c_str(), "session") == 0) {
    made = create_session();
    if (made == nullptr) return nullptr;
    made->layer_hook_l("session");
    made->app_id = "session";
  } else {
    std::string id = wanted;
    if (wanted == "krennet") id = "app/dorv/krennet";
    if (wanted == "gristal") id = "app/dorv/gristal";
    session* maker = owner->m_psession;
    if (maker == nullptr) return nullptr;
    application* caller = start_bias != nullptr && start_bias->get_app() != nullptr ? start_bias->get_app() : this;
    made = maker->get_new_app(caller, "application", id.c_str());
    if (made == nullptr) return nullptr;
    made->m_psession = m_psession;
    made->layer_pointer[2] = layer_pointer[2];
    made->layer_pointer[5] = layer_pointer[5];
    if (wanted == "krennet" || wanted == "gristal") made->app_id = wanted.c_str();
    if (made->install_app_id.is_empty()) made->install_app_id = made->app_id;
  }
  made->layer_pointer[7] = layer_pointer[7];
  made->layer_pointer[4] = layer_pointer[4];
  if (m_psystem != nullptr && m_psystem->get_command_thread() != nullptr) {
    made->get_command_thread()->consolidate(m_psystem->get_command_thread());
  }
  made->get_command_thread()->consolidate(get_command_thread());
  property_set& options = made->defer_create_property_set();
  if (start_bias != nullptr && start_bias->get_property_set() != nullptr) {
    options.merge(*start_bias->get_property_set());
  } else {
    options["SessionSynchronizedInput"] = var(true);
    options["NativeWindowFocus"] = var(true);
  }
  // A session asked for in any case is the session made.
  if (made->is_session() || std::string(made->app_id.c_str()) == wanted || owner->is_install_request() ||
      owner->is_uninstall_request()) {
    return made;
  }
  // The library answered with another application: the one asked for is not installed.
  smart_pointer<application> unwanted(made);
  throw installing_exception(this);
}

application* application::create_application(const char* requested, bool wait, application_bias* start_bias) {
  application* made = instantiate_application(requested, start_bias);
  if (made == nullptr) return nullptr;
  // A floating application lives on through the reference its running thread holds; one that
  // did not start goes with this hold.
  smart_pointer<application> hold(made);
  if (!made->start_application(wait, start_bias)) return nullptr;
  return made;
}

bool application::start_application(bool wait, application_bias* start_bias) {
  if (start_bias != nullptr && start_bias != &bias && start_bias->get_property_set() != nullptr) {
    bias.defer_create_property_set().merge(*start_bias->get_property_set());
  }
  if (wait) {
    // The creator learns of the run loop's start through it.
    ready_event = adopt_new(new manual_reset_event(get_app() != nullptr ? get_app() : this));
    ready_event->reset_event();
    return begin_synch(nullptr, thread_priority_normal);
  }
  begin(thread_priority_normal);
  return true;
}

// ---- the session's start ------------------------------------------------------------------------

application* session::start_application(const char* app_type, const char* app_id, create* pending) {
  application* made = get_application(app_type, app_id);
  if (made == nullptr) return nullptr;
  const bool not_started = made->get_os_handle() == nullptr && !made->has_ended();
  const property_set* query = pending != nullptr ? &pending->line().query_set() : nullptr;
  if (query != nullptr && (query->has("install") || query->has("uninstall"))) {
    if (not_started) made->start_application(false);
    add_application(made);
    return made;
  }
  if (not_started && !made->start_application(true)) return nullptr;
  if (pending != nullptr) {
    manual_reset_event& ready = pending->line().ready;
    ready.reset_event();
    if (std::string(app_type != nullptr ? app_type : "") == "session") {
      pending->add_ref();
      // A request that cannot be handed over would never be taken: nothing to wait for.
      if (!made->post_message(message_session_request, 2, pending)) return nullptr;
      while (!ready.wait(duration::milliseconds(start_wait_step_ms)).succeeded()) {
        if (!get_run()) return nullptr;
      }
    }
  }
  add_application(made);
  return made;
}

}  // namespace quelm
