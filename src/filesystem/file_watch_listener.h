// file_watcher::file_watch_listener: what receives the changes of a watched folder, and the kinds
// of change it is told.
#pragma once

#include "object_model/types.h"
#include "text/string.h"

namespace file_watcher {

class listener_thread;

enum e_action : int {
  action_add = 1,       // also the new name of a rename
  action_delete = 2,    // also the old name of a rename
  action_modified = 4,
};

class file_watch_listener {
public:
  file_watch_listener() = default;
  file_watch_listener(const file_watch_listener&) = delete;
  file_watch_listener& operator=(const file_watch_listener&) = delete;
  // A listener that goes while registered takes its watches with it, so no change reaches it
  // afterwards.
  virtual ~file_watch_listener();

  // Called on the listener thread, once per change; the file name is relative to the folder.
  virtual void handle_file_action(uint64 watch_id, const string& folder, const string& file_name, int action);

  // The listener thread this listener is registered with; null when none (or when it went).
  listener_thread* m_listener_thread = nullptr;
};

}  // namespace file_watcher
