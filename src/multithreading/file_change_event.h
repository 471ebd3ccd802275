// A waitable that is signalled when something changes in a folder; unlocking it re-arms it for
// the next change.
#pragma once

#include "multithreading/event_base.h"

class file_change_event : virtual public event_base {
public:
  // The notify filter takes the system's FILE_NOTIFY_CHANGE_* flags. runtime_error
  // "file_change_event: failed to create event" when the folder cannot be watched.
  file_change_event(quelm::application* app, const char* path, bool watch_subtree, uint32 notify_filter);
  file_change_event(const file_change_event&) = delete;
  file_change_event& operator=(const file_change_event&) = delete;

  using sync_object::lock;
  bool lock(const duration& limit) override;
  wait_result wait(const duration& limit) override;
  // Infinite; -3 when the wait does not succeed.
  wait_result wait() override;
  using sync_object::unlock;
  // Re-arms the notification; true even when that fails (next() tells).
  bool unlock() override;

  bool next();
  bool close();
};
