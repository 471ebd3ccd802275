// Takes several synchronisation objects at once (all or none) and releases them together;
// retry_multi_lock keeps trying with a pause between attempts and holds a reference per object.
#pragma once

#include <vector>

#include "multithreading/wait_result.h"
#include "platform/kernel/win_types.h"
#include "values/datetime.h"

class sync_object;

class multi_lock {
public:
  // The first `count` objects of the array; invalid_argument_exception for an empty array, a
  // count below 1 or above the array's size, or a null object. Nothing is locked yet.
  multi_lock(int32 count, sync_object* const* objects, int32 array_size);
  multi_lock(const std::vector<sync_object*>& objects, bool initial_lock);
  template <typename Iterator>
  multi_lock(Iterator first, Iterator last, bool initial_lock) : multi_lock(std::vector<sync_object*>(first, last), initial_lock) {}
  ~multi_lock();
  multi_lock(const multi_lock&) = delete;
  multi_lock& operator=(const multi_lock&) = delete;

  // Waits for every object at once: 0 when all are held, -1 timed out, -3 failed, -10 abandoned.
  wait_result lock(const duration& limit = duration::infinite());
  bool unlock();
  // Releases held semaphores by `count`; true when one was found.
  bool unlock(int32 count, int32* previous_count);
  bool is_locked(int32 index) const;

private:
  std::vector<sync_object*> m_objects;
  std::vector<HANDLE> m_handles;
  std::vector<bool> m_locked;
};

class retry_multi_lock {
public:
  // invalid_argument_exception for an empty list or a null object.
  retry_multi_lock(const std::vector<sync_object*>& objects, const duration& timeout, const duration& retry_delay,
                   bool initial_lock, int32 retry_count = default_retry_count);
  ~retry_multi_lock();
  retry_multi_lock(const retry_multi_lock&) = delete;
  retry_multi_lock& operator=(const retry_multi_lock&) = delete;

  wait_result lock();
  bool unlock();
  bool unlock(int32 count, int32* previous_count);
  bool is_locked(int32 index) const;
  void set_retry_count(int32 count) { m_retry_count = count; }

  // A bound on the attempts, as for retry_single_lock.
  static constexpr int32 default_retry_count = 100;

private:
  std::vector<sync_object*> m_objects;  // one reference held on each
  std::vector<HANDLE> m_handles;
  std::vector<bool> m_locked;
  duration m_timeout;
  duration m_retry_delay;
  int32 m_retry_count;
};
