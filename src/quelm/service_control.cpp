// Service control of an application.
#include "quelm/service_control.h"

#include "object_model/exception/exception.h"
#include "os/os.h"
#include "os/windows/crash_dumps.h"
#include "platform/kernel/kernel.h"
#include "values/property_set.h"

namespace quelm {

// Lets an application be installed, controlled and run as a service. Commands go to the
// operating-system object, while a run either enters the service dispatcher or starts the service
// object in the process. Derived classes opt in through is_serviceable and allocate_service, and
// both ways of running call ensure_service first because they need a held object.
service_control::service_control(application* app, os* operating_system) : m_app(app), m_os(operating_system) {}

service_control::~service_control() = default;

bool service_control::is_serviceable() { return false; }

service_base* service_control::allocate_service() { return nullptr; }

bool service_control::ensure_service() {
  service_base* made = allocate_service();
  // When the maker returns the object already held, there is no new reference to take over. A null
  // result keeps the held object.
  if (made != nullptr && made != m_service.get()) {
    // The new object comes with the reference its maker gave it.
    m_service = smart_pointer<service_base>(adopt_new(made));
  }
  return m_service.is_set();
}

bool service_control::create_service() { return m_os != nullptr && m_os->create_service_for_app(m_app); }

bool service_control::remove_service() { return m_os != nullptr && m_os->remove_service_for_app(m_app); }

bool service_control::start_service() { return m_os != nullptr && m_os->start_service_for_app(m_app); }

bool service_control::stop_service() { return m_os != nullptr && m_os->stop_service_for_app(m_app); }

void service_control::on_service_request(const property_set& query) {
  if (!is_serviceable()) return;
  if (query.has("create_service")) {
    create_service();
  } else if (query.has("start_service")) {
    start_service();
  } else if (query.has("stop_service")) {
    stop_service();
  } else if (query.has("remove_service")) {
    remove_service();
  }
}

bool service_control::install_step() {
  if (is_serviceable()) {
    if (!create_service()) return false;
    // The result is dropped on purpose of the step's answer: a service that was created but did
    // not start still counts as installed.
    start_service();
    return true;
  }
  windows::enable_crash_dumps();
  return true;
}

bool service_control::uninstall_step() { return is_serviceable() ? remove_service() : true; }

service_control::run_mode service_control::run_switches(const property_set& switches) {
  if (switches.has("service")) {
    if (!ensure_service()) return run_mode::none;
    // The dispatcher calls the static service_main without an object, so the current service must
    // be set before the table is handed over.
    service_base::set_current(m_service.get());
    char16_t empty_name[1] = {0};
    const SERVICE_TABLE_ENTRYW table[] = {{empty_name, &service_base::service_main}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) throw last_error_exception(m_app);
    return run_mode::dispatched;
  }
  // The "service" switch was handled above, so it wins when both switches are given.
  if (switches.has("run") || is_serviceable()) {
    if (!ensure_service()) return run_mode::none;
    m_service->start(0);
    return run_mode::in_process;
  }
  return run_mode::none;
}

}  // namespace quelm
