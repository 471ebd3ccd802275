// Locks of the framework: the sync-object base, the recursive owner-tracked `mutex`, the
// operating-system `critical_section` and the scoped `single_lock`.
#pragma once

#include "object_model/types.h"

struct CRITICAL_SECTION;
struct SECURITY_ATTRIBUTES;

// Wait value meaning "no time-out".
inline constexpr uint32 lock_wait_infinite = 0xFFFFFFFFu;

// Anything `single_lock` can take.
class sync_object {
public:
  sync_object() = default;
  sync_object(const sync_object&) = delete;
  sync_object& operator=(const sync_object&) = delete;
  virtual ~sync_object();

  // Takes the object, waiting at most `wait_ms` milliseconds; true when taken.
  virtual bool lock(uint32 wait_ms = lock_wait_infinite) = 0;
  // Releases one taking by the calling thread; false when the caller does not hold it.
  virtual bool unlock() = 0;
  // Tries to take the object without waiting: true when that fails, false (after releasing it
  // again) when it succeeds.
  bool is_locked();
  // Whether the calling thread holds the object; objects that do not track their owner answer
  // is_locked().
  virtual bool is_held_by_caller();
};

// Unnamed recursive mutex: the holding thread may lock it again and must unlock as often. A name
// throws not_supported_exception until the waitable core offers named mutexes.
class mutex : public sync_object {
public:
  explicit mutex(quelm::application* owner = nullptr, bool initially_owned = false, const char* name = nullptr,
                 SECURITY_ATTRIBUTES* security = nullptr);
  // A copy is a new mutex of the same owner that no thread holds.
  mutex(const mutex& source);
  mutex& operator=(const mutex&) = delete;
  ~mutex() override;

  bool lock(uint32 wait_ms = lock_wait_infinite) override;
  bool unlock() override;

  quelm::application* owner() const { return m_owner; }
  // True when the calling thread holds the mutex.
  bool is_owned_by_current_thread() const;
  bool is_held_by_caller() override { return is_owned_by_current_thread(); }

private:
  quelm::application* m_owner;
  CRITICAL_SECTION* m_section;
};

// An operating-system critical section in its own heap block.
class critical_section : public sync_object {
public:
  critical_section();
  ~critical_section() override;

  // Initialises a section with spin count 4000 and no flags; false on failure.
  static bool init(CRITICAL_SECTION* section);

  // Only an infinite wait or no wait (try) are offered by a critical section; other waits poll.
  bool lock(uint32 wait_ms = lock_wait_infinite) override;
  bool unlock() override;

  CRITICAL_SECTION* section() { return m_section; }
  bool is_held_by_caller() override;

private:
  CRITICAL_SECTION* m_section;
};

// Scoped lock on a sync object; a null object means no locking and counts as taken.
class single_lock {
public:
  explicit single_lock(sync_object* object, bool lock_now = true);
  ~single_lock();
  single_lock(const single_lock&) = delete;
  single_lock& operator=(const single_lock&) = delete;

  // True at once when already acquired or no object is held; else locks and records the result.
  bool lock(uint32 wait_ms = lock_wait_infinite);
  // Releases only what this lock took; never throws.
  bool unlock();
  bool is_locked() const { return m_acquired; }

private:
  sync_object* m_object;
  bool m_acquired = false;
};
