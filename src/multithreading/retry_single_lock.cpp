// The retrying scoped lock.
#include "multithreading/retry_single_lock.h"

#include "multithreading/sync_object.h"
#include "platform/kernel/kernel.h"

namespace {

// A scoped lock on a sync_object: the constructor can take it at once, lock tries again after a
// pause, and the destructor gives back what is held.
void pause(const duration& delay) {
  const int64 ms = delay.get_seconds() * 1000 + delay.get_nanoseconds() / 1000000;
  // The upper clamp stays one below INFINITE, so a huge delay never becomes an endless sleep.
  Sleep(ms <= 0 ? 0 : ms >= static_cast<int64>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(ms));
}

}  // namespace

retry_single_lock::retry_single_lock(sync_object* object, const duration& timeout, const duration& retry_delay,
                                     int32 retry_count, bool lock_now)
    : m_object(object), m_timeout(timeout), m_retry_delay(retry_delay), m_retry_count(retry_count) {
  if (lock_now) lock();
}

retry_single_lock::~retry_single_lock() { unlock(); }

bool retry_single_lock::lock() {
  if (m_object == nullptr) return false;
  if (m_acquired) return true;
  try {
    for (int32 attempts = 0;;) {
      m_acquired = m_object->lock(m_timeout);
      if (m_acquired) break;
      ++attempts;
      // Checked before the pause, so the last failure returns at once: a count of 3 gives three
      // attempts and two pauses, and 0 still gives one attempt.
      if (m_retry_count >= 0 && attempts >= m_retry_count) break;
      pause(m_retry_delay);
    }
  } catch (...) {
    m_acquired = false;
  }
  return m_acquired;
}

bool retry_single_lock::unlock() {
  if (m_object == nullptr) return false;
  if (!m_acquired) return true;
  try {
    m_acquired = !m_object->unlock();
  } catch (...) {
    m_acquired = true;
  }
  return !m_acquired;
}
