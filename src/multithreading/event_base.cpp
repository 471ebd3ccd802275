// The event part: its own handle, adopted or shared, and the zero-time signal test.
#include "multithreading/event_base.h"

#include "platform/kernel/kernel_sync.h"

namespace {
// Looks after one kernel handle: the constructor or attach takes it over, and the destructor or
// the next attach closes it while it is owned. Copies borrow the handle, so their source must
// outlive them.
bool is_handle(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
}  // namespace

event_base::event_base(HANDLE handle) : m_event_handle(handle) {}

event_base::event_base(const event_base& source)
    : object(source), sync_object(source), m_event_handle(source.m_event_handle), m_owns_event(false) {}

event_base::~event_base() { close_event_handle(); }

void event_base::close_event_handle() noexcept {
  // After detach, or in a copy, the handle is only forgotten, not closed.
  if (m_owns_event && is_handle(m_event_handle)) CloseHandle(m_event_handle);
  m_event_handle = INVALID_HANDLE_VALUE;
}

bool event_base::is_locked() { return !platform::waitable_ready(m_event_handle); }

bool event_base::is_signaled() const { return WaitForSingleObjectEx(m_event_handle, 0, FALSE) == WAIT_OBJECT_0; }

void event_base::attach(HANDLE handle) {
  close_event_handle();
  m_event_handle = handle;
  m_owns_event = true;
}
