// Wait-all locks over several sync objects.
#include "multithreading/multi_lock.h"

#include "multithreading/semaphore.h"
#include "multithreading/sync_object.h"
#include "object_model/exception/exception.h"
#include "platform/kernel/kernel_sync.h"

namespace {

wait_result all_result(DWORD os_result, std::size_t count) {
  // A wait-all reports the first abandoned mutex as WAIT_ABANDONED_0 + i; its index is kept.
  return wait_result(os_result, static_cast<uint32>(count));
}

// A successful wait reports WAIT_OBJECT_0, which is 0, plus an index. With 3 objects, 0 to 2 and
// 128 to 130 count as taken, while WAIT_TIMEOUT (258) and WAIT_FAILED do not.
bool all_taken(DWORD os_result, std::size_t count) {
  return os_result < count || (os_result >= WAIT_ABANDONED_0 && os_result < WAIT_ABANDONED_0 + count);
}

// Builds three parallel vectors: index i means the same object in each. The handles are read once
// here, and later waits use these copies.
void fill(std::vector<sync_object*>& objects, std::vector<HANDLE>& handles, std::vector<bool>& locked,
          sync_object* const* list, std::size_t count) {
  // The count is tested before the list is touched, so an empty vector's data pointer is never
  // read. The upper bound is what one WaitForMultipleObjectsEx call accepts.
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS) throw invalid_argument_exception(get_thread_app());
  for (std::size_t i = 0; i < count; ++i) {
    if (list[i] == nullptr) throw invalid_argument_exception(get_thread_app());
    objects.push_back(list[i]);
    handles.push_back(list[i]->get_os_handle());
  }
  locked.assign(count, false);
}

// A flag is cleared only when the object's unlock reports success, so one that failed stays marked
// and the next call tries it again.
bool release_all(const std::vector<sync_object*>& objects, std::vector<bool>& locked) {
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (locked[i]) locked[i] = !objects[i]->unlock();
  }
  return true;
}

// Handles only objects that are marked held and are semaphores; others keep their flag for
// release_all. The result tells that a held semaphore was found, not that its release worked.
bool release_semaphores(const std::vector<sync_object*>& objects, std::vector<bool>& locked, int32 count,
                        int32* previous_count) {
  bool found = false;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (!locked[i]) continue;
    if (auto* counted = dynamic_cast<semaphore*>(objects[i])) {
      found = true;
      locked[i] = !counted->unlock(count, previous_count);
    }
  }
  return found;
}

// 1 second and 500,000,000 nanoseconds give 1000 + 500 = 1500; less than a millisecond gives 0.
// The cap is INFINITE - 1 because Sleep(INFINITE) would never return.
DWORD pause_milliseconds(const duration& delay) {
  const int64 ms = delay.get_seconds() * 1000 + delay.get_nanoseconds() / 1000000;
  return ms <= 0 ? 0 : ms >= static_cast<int64>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(ms);
}

}  // namespace

multi_lock::multi_lock(int32 count, sync_object* const* objects, int32 array_size) {
  if (objects == nullptr || array_size < 1 || count < 1 || count > array_size) {
    throw invalid_argument_exception(get_thread_app());
  }
  fill(m_objects, m_handles, m_locked, objects, static_cast<std::size_t>(count));
}

multi_lock::multi_lock(const std::vector<sync_object*>& objects, bool initial_lock) {
  fill(m_objects, m_handles, m_locked, objects.data(), objects.size());
  // The wait's result is dropped here, so a caller who needs to know whether it worked asks
  // is_locked.
  if (initial_lock) lock(duration::infinite());
}

// No references are held on the objects, so they must outlive this lock.
multi_lock::~multi_lock() { unlock(); }

wait_result multi_lock::lock(const duration& limit) {
  // TRUE asks for all objects together: none is taken until all can be, so a time-out leaves
  // nothing to give back.
  const DWORD result = WaitForMultipleObjectsEx(static_cast<DWORD>(m_handles.size()), m_handles.data(), TRUE,
                                                wait_milliseconds(limit), FALSE);
  // An abandoned mutex is owned all the same: every object is held and must be given back.
  if (all_taken(result, m_handles.size())) m_locked.assign(m_handles.size(), true);
  return all_result(result, m_handles.size());
}

bool multi_lock::unlock() { return release_all(m_objects, m_locked); }

bool multi_lock::unlock(int32 count, int32* previous_count) {
  return release_semaphores(m_objects, m_locked, count, previous_count);
}

bool multi_lock::is_locked(int32 index) const {
  return index >= 0 && static_cast<std::size_t>(index) < m_locked.size() && m_locked[static_cast<std::size_t>(index)];
}

retry_multi_lock::retry_multi_lock(const std::vector<sync_object*>& objects, const duration& timeout,
                                   const duration& retry_delay, bool initial_lock, int32 retry_count)
    : m_timeout(timeout), m_retry_delay(retry_delay), m_retry_count(retry_count) {
  // Runs before any add_ref: when it throws, the destructor does not run, and no reference may be
  // outstanding then.
  fill(m_objects, m_handles, m_locked, objects.data(), objects.size());
  for (sync_object* object : m_objects) object->add_ref();
  if (initial_lock) lock();
}

retry_multi_lock::~retry_multi_lock() {
  // Must come before the releases, since dropping the last reference could destroy an object that
  // is still locked.
  unlock();
  for (sync_object* object : m_objects) object->release();
}

wait_result retry_multi_lock::lock() {
  DWORD result = WAIT_FAILED;
  for (int32 attempts = 0;;) {
    result = WaitForMultipleObjectsEx(static_cast<DWORD>(m_handles.size()), m_handles.data(), TRUE,
                                      wait_milliseconds(m_timeout), FALSE);
    if (all_taken(result, m_handles.size())) {
      m_locked.assign(m_handles.size(), true);
      break;
    }
    // Counted and tested before the pause, so no sleep follows the last attempt. A retry count of
    // 3 gives up to three waits and two pauses; 0 and 1 both give one wait, and a negative count
    // retries without end. A failed wait is retried just like a time-out.
    ++attempts;
    if (m_retry_count >= 0 && attempts >= m_retry_count) break;
    Sleep(pause_milliseconds(m_retry_delay));
  }
  return all_result(result, m_handles.size());
}

bool retry_multi_lock::unlock() { return release_all(m_objects, m_locked); }

bool retry_multi_lock::unlock(int32 count, int32* previous_count) {
  return release_semaphores(m_objects, m_locked, count, previous_count);
}

bool retry_multi_lock::is_locked(int32 index) const {
  return index >= 0 && static_cast<std::size_t>(index) < m_locked.size() && m_locked[static_cast<std::size_t>(index)];
}
