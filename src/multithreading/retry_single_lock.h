// A scoped lock that keeps trying to take its object, with a pause between attempts.
#pragma once

#include "values/datetime.h"

class sync_object;

class retry_single_lock {
public:
  retry_single_lock(sync_object* object, const duration& timeout, const duration& retry_delay,
                    int32 retry_count = default_retry_count, bool lock_now = true);
  ~retry_single_lock();
  retry_single_lock(const retry_single_lock&) = delete;
  retry_single_lock& operator=(const retry_single_lock&) = delete;

  // Attempts of `timeout` each, `retry_delay` apart, at most retry_count of them (negative:
  // until one succeeds).
  bool lock();
  bool unlock();
  bool is_locked() const { return m_acquired; }
  void set_retry_count(int32 count) { m_retry_count = count; }

  // A bound on the attempts: an object that is never given back must not hold its taker for ever.
  static constexpr int32 default_retry_count = 100;

private:
  sync_object* m_object;
  bool m_acquired = false;
  duration m_timeout;
  duration m_retry_delay;
  int32 m_retry_count;
};
