// An application as a service: the predicate that says it is one, its service object, the four
// service commands through the operating-system service, the install and uninstall steps, and the
// "service" / "run" switches of its run. A program started with "service" (as its systemd user unit
// starts it) hands itself to the service dispatcher and runs in the foreground as with "run"; the
// dispatcher turns the unit's stop signal into the service's stop.
#pragma once

#include "containers/smart_pointer.h"
#include "multithreading/service_base.h"

class property_set;

namespace quelm {

class os;

class service_control {
public:
  // The operating-system service carries the four commands; without one they fail.
  explicit service_control(application* app = nullptr, os* operating_system = nullptr);
  virtual ~service_control();
  service_control(const service_control&) = delete;
  service_control& operator=(const service_control&) = delete;

  // Whether the application is a service; false here.
  virtual bool is_serviceable();
  // A newly made service object for the application, whose creation reference the control takes
  // over; null here.
  virtual service_base* allocate_service();
  // Takes allocate_service's object when it differs from the one held (the old one released);
  // true when one is held.
  bool ensure_service();
  service_base* get_service() const { return m_service.get(); }

  virtual bool create_service();
  virtual bool remove_service();
  virtual bool start_service();
  virtual bool stop_service();

  // For a service application, the first of "create_service", "start_service", "stop_service" and
  // "remove_service" the request's query holds is carried out; nothing is reported.
  void on_service_request(const property_set& query);
  // A service application creates and starts its service; any other arms crash dumps.
  bool install_step();
  bool uninstall_step();

  enum class run_mode { none, dispatched, in_process };
  // What the application's run does before its message loop, for the switches of the application:
  // "service" runs the dispatcher until the service has stopped (last_error_exception when it cannot
  // start); otherwise "run" or a service application starts the service object in the process.
  // Without a service object nothing is started.
  run_mode run_switches(const property_set& switches);

  application* get_app() const { return m_app; }
  void set_os(os* operating_system) { m_os = operating_system; }

private:
  application* m_app;
  os* m_os;
  smart_pointer<service_base> m_service;
};

}  // namespace quelm
