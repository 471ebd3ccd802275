// Kernel events on the waitable core.
#include "multithreading/event.h"

#include "object_model/exception/exception.h"
#include "platform/kernel/kernel_sync.h"
#include "values/datetime.h"

event::event(quelm::application* app, bool initially_signaled, bool manual_reset, const char*, SECURITY_ATTRIBUTES*)
    : object(app), event_base(INVALID_HANDLE_VALUE) {
  // The initial state is honoured: a caller asking for a signalled event must not wait for a
  // signal that was never sent.
  HANDLE handle = CreateEventA(nullptr, manual_reset ? TRUE : FALSE, initially_signaled ? TRUE : FALSE, nullptr);
  if (handle == nullptr) throw resource_exception(app);
  m_event_handle = handle;
}

event::event(const event& source) : object(source), event_base(source) {}

bool event::lock(const duration& limit) { return wait(limit).code() >= 0; }

wait_result event::wait(const duration& limit) {
  return wait_result(WaitForSingleObjectEx(m_event_handle, wait_milliseconds(limit), FALSE), 1);
}

wait_result event::wait() {
  if (WaitForSingleObjectEx(m_event_handle, INFINITE, FALSE) != WAIT_OBJECT_0) {
    throw runtime_error(get_app(), "::dorv::pal::Event::wait: failure");
  }
  return wait_result(0);
}

bool event::set_event() {
  try {
    return SetEvent(m_event_handle) != FALSE;
  } catch (...) {
    return false;
  }
}

bool event::reset_event() { return ResetEvent(m_event_handle) != FALSE; }
