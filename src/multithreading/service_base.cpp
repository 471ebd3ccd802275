// The service's side of the Service Control Manager: status reports, the service main function, the
// control handler and the worker.
#include "multithreading/service_base.h"

#include "multithreading/thread.h"
#include "object_model/exception/exception.h"
#include "text/string_convert.h"
#include "values/datetime.h"

namespace {

// Carries a service from its start to its stopped report. The service main function registers the
// control handler, reports the initial status and calls start; later controls come in through the
// handler. Both find the object through this pointer, so it has to be set before the service is
// dispatched. A worker in serve polls until told to stop, quits the application's threads and
// signals stop_event, which a stop control waits for before it reports SERVICE_STOPPED.
std::atomic<service_base*> g_current_service{nullptr};

constexpr DWORD initial_controls = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN;
constexpr DWORD worker_poll_ms = 100;
constexpr uint32 dependents_wait_ms = 30000;
constexpr HRESULT facility_win32 = 7;

HRESULT hresult_from_win32(DWORD code) { return static_cast<HRESULT>((code & 0xFFFFu) | 0x80070000u); }

}  // namespace

service_base::service_base(quelm::application* app) : object(app), status{}, stop_event(app, false, true) {
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = SERVICE_START_PENDING;
  status.dwControlsAccepted = initial_controls;
}

service_base::~service_base() {
  service_base* self = this;
  // Clears the pointer only while it still designates this object; a service made current since
  // then stays. The exchange overwrites its first argument on a mismatch, hence the local copy.
  g_current_service.compare_exchange_strong(self, nullptr);
}

// A zero or positive exit code leaves the exit fields of the record as they were.
void service_base::update_state(uint32 state, HRESULT exit_code) {
  {
    std::lock_guard guard(state_lock);
    status.dwCurrentState = state;
  }
  if (exit_code < 0) {
    // Bits 16 to 28 hold the facility. 0x80070005 has facility 7 and is reported as plain 5;
    // 0x80004005 has facility 0 and goes out whole as the service-specific code.
    if (((static_cast<uint32>(exit_code) >> 16) & 0x1FFFu) == facility_win32) {
      status.dwWin32ExitCode = static_cast<DWORD>(exit_code) & 0x7FF8FFFFu;
    } else {
      status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
      status.dwServiceSpecificExitCode = static_cast<DWORD>(exit_code);
    }
  }
  set_status();
}

string service_base::get_service_name() { return service_name; }

void service_base::set_status() {
  if (!SetServiceStatus(status_handle, &status)) throw last_error_exception(get_app());
}

bool service_base::keep_serving() { return !stopping.load(std::memory_order_acquire); }

void service_base::serve() {
  {
    // A stop that came before the worker began is kept, or the worker would serve on forever.
    std::lock_guard guard(state_lock);
    // The state is read under the lock update_state writes it under, so a stop already reported as
    // pending keeps its flag.
    if (status.dwCurrentState != SERVICE_STOP_PENDING && status.dwCurrentState != SERVICE_STOPPED)
      stopping.store(false, std::memory_order_release);
    serving.store(true, std::memory_order_release);
  }
  thread* const previous_thread = get_thread();
  if (application_thread != nullptr) set_thread(application_thread);
  try {
    begin_work();
    while (keep_serving()) Sleep(worker_poll_ms);
  } catch (...) {
    set_thread(previous_thread);
    serving.store(false, std::memory_order_release);
    // Lets a stop that is waiting for the worker go on without running out its time-out; the
    // exception still reaches the caller of serve.
    stop_event.set_event();
    throw;
  }
  // Comes before the event is set, because the handler reports the service as stopped once it is
  // signalled.
  quit_application_threads();
  set_thread(previous_thread);
  serving.store(false, std::memory_order_release);
  stop_event.set_event();
}

void service_base::set_current(service_base* service) { g_current_service.store(service); }

service_base* service_base::get_current() { return g_current_service.load(); }

void service_base::service_main(DWORD argument_count, LPWSTR* arguments) {
  service_base* service = get_current();
  if (argument_count != 1 || arguments == nullptr || arguments[0] == nullptr)
    throw invalid_argument_exception(service != nullptr ? service->get_app() : get_thread_app());
  if (service == nullptr) throw invalid_argument_exception(get_thread_app());
  str::assign_utf16(service->service_name, arguments[0]);
  service->status_handle = RegisterServiceCtrlHandlerA("", control_handler);
  if (service->status_handle == nullptr) throw last_error_exception(service->get_app());
  service->set_status();
  try {
    service->start(0);
    // Reported only after start has returned, so a start that blocks holds the service in its
    // pending state.
    service->update_state(SERVICE_RUNNING, 0);
  } catch (const hresult_exception& failure) {
    service->report_failure(failure.m_result);
  }
}

void service_base::control_handler(DWORD control) {
  if (service_base* service = get_current()) service->handle_control(control);
}

void service_base::report_failure(HRESULT code) {
  try {
    update_state(SERVICE_STOPPED, code);
  } catch (...) {
    // Nothing is left to report it through.
  }
}

void service_base::handle_control(DWORD control) {
  try {
    switch (control) {
      case SERVICE_CONTROL_STOP:
      case SERVICE_CONTROL_SHUTDOWN: {
        // The pending state is recorded before stop runs, so a worker just entering serve sees it
        // and does not clear the stopping flag.
        update_state(SERVICE_STOP_PENDING, 0);
        stop(control);
        // Stopped is reported only once the worker has shut the application down.
        HRESULT outcome = 0;
        // Without a worker in serve nothing would signal the event, so the wait is skipped and the
        // outcome stays 0.
        if (is_serving() && !stop_event.lock(duration::milliseconds(stop_timeout_ms)))
          outcome = hresult_from_win32(ERROR_SERVICE_REQUEST_TIMEOUT);
        update_state(SERVICE_STOPPED, outcome);
        quit_system_thread();
        break;
      }
      case SERVICE_CONTROL_PAUSE:
        update_state(SERVICE_PAUSE_PENDING, 0);
        stop(control);
        update_state(SERVICE_PAUSED, 0);
        break;
      case SERVICE_CONTROL_CONTINUE:
        update_state(SERVICE_CONTINUE_PENDING, 0);
        start(control);
        update_state(SERVICE_RUNNING, 0);
        break;
      default:
        break;
    }
  } catch (const hresult_exception& failure) {
    report_failure(failure.m_result);
  }
}

void service_base::set_threads(thread* app_thread, thread* sys_thread) {
  application_thread = app_thread;
  system_thread = sys_thread;
}

void service_base::quit_application_threads() {
  if (application_thread == nullptr) return;
  try {
    application_thread->post_quit();
    application_thread->post_quit_to_all_dependents();
  } catch (...) {
  }
  // Tried separately, so that a failure while posting the quits does not skip the wait for the
  // dependents.
  try {
    application_thread->wait_for_dependents(duration::milliseconds(dependents_wait_ms));
  } catch (...) {
  }
}

void service_base::quit_system_thread() {
  if (system_thread != nullptr) system_thread->post_quit();
}
