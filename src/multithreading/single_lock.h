// The scoped lock over one synchronisation object (or a critical section).
#pragma once

#include <cstddef>

#include "object_model/types.h"

class duration;
class sync_object;
class critical_section;

class single_lock {
public:
  // A null object makes every lock a no-op that reports success (the timed lock reports failure).
  explicit single_lock(sync_object* object, bool lock_now = true);
  // Over a critical section: the lock enters it (timed locks try without waiting).
  explicit single_lock(critical_section* section, bool lock_now = true);
  explicit single_lock(std::nullptr_t, bool lock_now = true) : single_lock(static_cast<sync_object*>(nullptr), lock_now) {}
  ~single_lock();
  single_lock(const single_lock&) = delete;
  single_lock& operator=(const single_lock&) = delete;

  bool lock();
  bool lock(const duration& limit);
  // Releases only what this lock took; never throws. True when nothing is held any more.
  bool unlock();
  bool unlock(int32 count, int32* previous_count);
  bool is_locked() const { return m_acquired; }

private:
  sync_object* m_object = nullptr;
  critical_section* m_section = nullptr;
  bool m_acquired = false;
};
