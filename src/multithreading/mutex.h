// The framework mutex: a kernel mutex, recursive for its owning thread and released only by it;
// named ones are shared with other processes. Includes the critical section and the scoped
// locks, which every user of a mutex takes it with.
#pragma once

#include "multithreading/critical_section.h"
#include "multithreading/single_lock.h"
#include "multithreading/sync_object.h"

class mutex : virtual public sync_object {
public:
  // Unnamed, or named: a name beginning "Global\\" is seen machine-wide, any other in the
  // user's session. An existing mutex of that name is opened (already_exists is then true);
  // when it is asked for initially owned it is taken before the constructor returns, as a
  // fresh one would be. resource_exception when no handle can be had.
  explicit mutex(quelm::application* app = nullptr, bool initially_owned = false, const char* name = nullptr,
                 SECURITY_ATTRIBUTES* security = nullptr);
  // Adopts an open handle (owned) and keeps a copy of the name.
  mutex(quelm::application* app, const char* name, HANDLE handle);
  // Shares the source's handle without owning it; the name is copied.
  mutex(const mutex& source);
  mutex& operator=(const mutex&) = delete;

  // True also when the mutex was abandoned by a thread that ended holding it: the caller owns
  // it then and must give it back (wait() tells the abandonment).
  using sync_object::lock;
  bool lock(const duration& limit) override;
  using sync_object::unlock;
  bool unlock() override;

  bool already_exists() const { return m_already_exists; }
  // The application the mutex was made for.
  quelm::application* owner() const { return get_app(); }
  // True when the calling thread holds the mutex.
  bool is_owned_by_current_thread() const;
  bool is_held_by_caller() override { return is_owned_by_current_thread(); }

  // Opens a mutex that exists under the name (in this or another process) for waiting; null
  // when there is none or it may not be opened. The result is handed over as a new object.
  static mutex* open_mutex(quelm::application* app, const char* name);

private:
  bool m_already_exists = false;
};
