// A service whose worker runs on the system thread pool.
#include "quelm/plain_service.h"

#include "object_model/exception/exception.h"
#include "platform/kernel/kernel_work.h"

namespace {

DWORD run_service(LPVOID parameter) {
  plain_service* service = static_cast<plain_service*>(parameter);
  try {
    service->serve();
  } catch (...) {
    // serve has signalled the stop event on its way out; nobody waits on this thread for more.
  }
  service->release();
  return 0;
}

}  // namespace

plain_service::plain_service(quelm::application* app) : ::object(app), service_base(app) {}

plain_service::~plain_service() = default;

void plain_service::start(uint32) { start_work(); }

void plain_service::stop(uint32) { stop_work(); }

bool plain_service::start_work() {
  add_ref();
  if (!QueueUserWorkItem(&run_service, static_cast<plain_service*>(this),
                         WT_EXECUTELONGFUNCTION)) {
    const DWORD error = GetLastError();
    release();
    SetLastError(error);
    throw last_error_exception(get_app());
  }
  return true;
}

wait_result plain_service::stop_work() {
  stopping.store(true, std::memory_order_release);
  return stop_event.wait(stop_wait(stop_timeout_ms));
}

duration plain_service::stop_wait(uint32 timeout_ms) {
  return duration(static_cast<int64>(timeout_ms / 1000), static_cast<int64>(timeout_ms % 1000) * 1000000);
}
