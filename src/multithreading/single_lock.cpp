// The scoped lock: calls its object only when needed and never lets an exception out of a release.
#include "multithreading/single_lock.h"

#include "multithreading/critical_section.h"
#include "multithreading/sync_object.h"
#include "values/datetime.h"

single_lock::single_lock(sync_object* object, bool lock_now) : m_object(object) {
  if (lock_now) lock();
}

single_lock::single_lock(critical_section* section, bool lock_now) : m_section(section) {
  if (lock_now) lock();
}

single_lock::~single_lock() { unlock(); }

bool single_lock::lock() {
  if (m_acquired) return true;
  if (m_section != nullptr) {
    m_section->lock();
    m_acquired = true;
    return true;
  }
  if (m_object == nullptr) return true;
  try {
    m_acquired = m_object->lock();
  } catch (...) {
    m_acquired = false;
  }
  return m_acquired;
}

bool single_lock::lock(const duration& limit) {
  if (m_acquired) return true;
  if (m_section != nullptr) {
    // A critical section waits without limit or not at all.
    m_acquired = limit.is_infinite() ? (m_section->lock(), true) : m_section->try_lock();
    return m_acquired;
  }
  if (m_object == nullptr) return false;
  try {
    m_acquired = m_object->lock(limit);
  } catch (...) {
    m_acquired = false;
  }
  return m_acquired;
}

bool single_lock::unlock() {
  if (!m_acquired) return true;
  if (m_section != nullptr) {
    if (m_section->unlock()) m_acquired = false;
    return !m_acquired;
  }
  if (m_object == nullptr) return true;
  try {
    if (m_object->unlock()) m_acquired = false;
  } catch (...) {
  }
  return !m_acquired;
}

bool single_lock::unlock(int32 count, int32* previous_count) {
  if (!m_acquired) return true;
  if (m_object == nullptr) return unlock();
  m_acquired = !m_object->unlock(count, previous_count);
  return !m_acquired;
}
