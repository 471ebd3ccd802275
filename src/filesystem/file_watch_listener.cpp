// The listener's defaults.
#include "filesystem/file_watch_listener.h"

#include "filesystem/listener_thread.h"

namespace file_watcher {

// Detaches a dying listener from the thread it is registered with, and supplies a handler that
// ignores changes.
file_watch_listener::~file_watch_listener() {
  if (m_listener_thread != nullptr) m_listener_thread->remove_listener(this);
}

void file_watch_listener::handle_file_action(uint64, const string&, const string&, int) {}

}  // namespace file_watcher
