// Folder change notifications as framework events.
#include "multithreading/file_change_event.h"

#include "multithreading/sync_name.h"
#include "object_model/exception/exception.h"
#include "platform/kernel/kernel_notify.h"
#include "values/datetime.h"

namespace {

// Makes folder change notifications usable wherever an event is expected. watch obtains the handle
// and throws before the event base could adopt an invalid one; the lock and wait methods then wait
// on it. After a change has been reported, unlock or next must re-arm the notification to catch
// the next one.
HANDLE watch(quelm::application* app, const char* path, bool watch_subtree, uint32 notify_filter) {
  const std::u16string wide = sync_detail::wide_name(path);
  HANDLE handle = path != nullptr ? FindFirstChangeNotificationW(wide.c_str(), watch_subtree ? TRUE : FALSE, notify_filter)
                                  : INVALID_HANDLE_VALUE;
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
    throw runtime_error(app, "file_change_event: failed to create event");
  }
  return handle;
}

}  // namespace

file_change_event::file_change_event(quelm::application* app, const char* path, bool watch_subtree,
                                     uint32 notify_filter)
    : object(app), event_base(watch(app, path, watch_subtree, notify_filter)) {}

bool file_change_event::lock(const duration& limit) {
  // A time-out gives false; wait with the same limit tells a time-out from a failure through its
  // wait_result.
  const DWORD result = WaitForSingleObject(m_event_handle, wait_milliseconds(limit));
  return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

wait_result file_change_event::wait(const duration& limit) {
  return wait_result(WaitForSingleObject(m_event_handle, wait_milliseconds(limit)), 1);
}

wait_result file_change_event::wait() {
  return wait_result(WaitForSingleObject(m_event_handle, INFINITE) == WAIT_OBJECT_0 ? 0 : wait_result::code_failed);
}

bool file_change_event::unlock() {
  next();
  return true;
}

bool file_change_event::next() { return FindNextChangeNotification(m_event_handle) != FALSE; }

bool file_change_event::close() {
  // When closing fails the handle is kept, so the object stays as it was and close can be called
  // again.
  if (FindCloseChangeNotification(m_event_handle) == FALSE) return false;
  // Closed: the destructor must not close it again.
  m_event_handle = INVALID_HANDLE_VALUE;
  return true;
}
