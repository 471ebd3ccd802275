// Framework mutexes on the waitable core's kernel mutexes (named ones shared between processes).
#include "multithreading/mutex.h"

#include "multithreading/sync_name.h"
#include "object_model/exception/exception.h"
#include "platform/kernel/kernel_sync.h"
#include "values/datetime.h"

mutex::mutex(quelm::application* app, bool initially_owned, const char* name, SECURITY_ATTRIBUTES* security)
    : object(app), sync_object(name) {
  // A class built on this one constructs the virtual base itself, without the name.
  if (m_name == nullptr) m_name = sync_detail::copy_name(name);
  const std::u16string wide = sync_detail::wide_name(name);
  const LPCWSTR wide_name = name != nullptr ? wide.c_str() : nullptr;
  m_os_handle = CreateMutexExW(security, wide_name, initially_owned ? CREATE_MUTEX_INITIAL_OWNER : 0, MUTEX_ALL_ACCESS);
  m_already_exists = GetLastError() == ERROR_ALREADY_EXISTS;
  if (m_os_handle == nullptr && name != nullptr) m_os_handle = OpenMutexW(SYNCHRONIZE, FALSE, wide_name);
  if (m_os_handle == nullptr) throw resource_exception(app);
  // The system ignores the initial owner when the mutex existed; the caller asked to own it
  // and goes on as its owner, so it is taken here.
  if (initially_owned && m_already_exists && !is_owned_by_current_thread()) {
    if (WaitForSingleObjectEx(m_os_handle, INFINITE, FALSE) == WAIT_FAILED) {
      close_os_handle();
      throw resource_exception(app);
    }
  }
}

mutex::mutex(quelm::application* app, const char* name, HANDLE handle) : object(app), sync_object(name) {
  if (m_name == nullptr) m_name = sync_detail::copy_name(name);
  m_os_handle = handle;
}

mutex::mutex(const mutex& source) : object(source), sync_object(source), m_already_exists(source.m_already_exists) {}

bool mutex::lock(const duration& limit) {
  const wait_result result = wait(limit);
  return result.succeeded() || result.abandoned();
}

bool mutex::unlock() { return ReleaseMutex(m_os_handle) != FALSE; }

bool mutex::is_owned_by_current_thread() const { return platform::mutex_owned_by_caller(m_os_handle); }

mutex* mutex::open_mutex(quelm::application* app, const char* name) {
  if (name == nullptr) return nullptr;
  const std::u16string wide = sync_detail::wide_name(name);
  HANDLE handle = OpenMutexW(SYNCHRONIZE, FALSE, wide.c_str());
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  mutex* opened = nullptr;
  try {
    opened = new mutex(app, name, handle);
  } catch (...) {
    CloseHandle(handle);
    throw;
  }
  opened->adopt_creation_reference();
  return opened;
}
