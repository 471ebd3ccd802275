// A framework application run as a service: its status record, the service main function and the
// control handler, and the worker that keeps the service alive and shuts the application down in order.
#pragma once

#include <atomic>
#include <mutex>

#include "multithreading/event.h"
#include "object_model/object.h"
#include "platform/services/services.h"
#include "text/string.h"

class thread;

class service_base : virtual public object {
public:
  explicit service_base(quelm::application* app = nullptr);
  service_base(const service_base&) = delete;
  service_base& operator=(const service_base&) = delete;
  ~service_base() override;

  // Starts (control 0 or SERVICE_CONTROL_CONTINUE) the service's work.
  virtual void start(uint32 control) = 0;
  // Stops (SERVICE_CONTROL_STOP, SERVICE_CONTROL_SHUTDOWN) or pauses (SERVICE_CONTROL_PAUSE) the work;
  // a stop sets `stopping` so that the worker ends.
  virtual void stop(uint32 control) = 0;
  // Reports the state; a negative exit code becomes the Win32 exit code (Windows facility) or the
  // service-specific one.
  virtual void update_state(uint32 state, HRESULT exit_code);
  virtual string get_service_name();
  // SetServiceStatus; last_error_exception when it fails.
  virtual void set_status();
  virtual bool keep_serving();
  // The worker: begin_work, then waits until stopped, then shuts the application's threads down and
  // signals stop_event.
  virtual void serve();
  virtual void begin_work() = 0;

  // The process-wide current service, which the two functions below act on.
  static void set_current(service_base* service);
  static service_base* get_current();
  // The service main function for StartServiceCtrlDispatcherW.
  static void service_main(DWORD argument_count, LPWSTR* arguments);
  // The control handler. A stop is reported as SERVICE_STOPPED only once a running worker has finished
  // (at most stop_timeout_ms; past that the service stops with ERROR_SERVICE_REQUEST_TIMEOUT).
  static void control_handler(DWORD control);

  // The threads the worker and the stop act on: the application's thread (made the worker's current
  // thread, told to quit with its dependents) and the system's thread (told to quit after a stop).
  // Either may be null.
  void set_threads(thread* application_thread, thread* system_thread);
  // Whether a worker is in serve.
  bool is_serving() const { return serving.load(std::memory_order_acquire); }

  uint32 stop_timeout_ms = 30000;
  SERVICE_STATUS status;
  string service_name;
  // Signalled (and left signalled) once the worker has shut down.
  event stop_event;
  std::atomic<bool> stopping{false};
  SERVICE_STATUS_HANDLE status_handle = nullptr;

protected:
  void handle_control(DWORD control);
  void report_failure(HRESULT code);
  // The thread steps of the worker and of a stop.
  void quit_application_threads();
  void quit_system_thread();

  thread* application_thread = nullptr;
  thread* system_thread = nullptr;
  std::atomic<bool> serving{false};
  std::mutex state_lock;  // orders a stop's state against the worker's start
};
