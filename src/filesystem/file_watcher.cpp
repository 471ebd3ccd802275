// The folder watcher's front.
#include "filesystem/file_watcher.h"

#include "os/windows/os_file_watcher.h"

namespace file_watcher {

// Creates the platform's watcher, holds it through its base type and forwards the watch calls to
// it, with a busy flag raised around each wait.
file_watcher::file_watcher(quelm::application* app)
    : object(app), m_impl(adopt_new(static_cast<file_watcher_impl*>(new os_file_watcher(app)))) {}

file_watcher::~file_watcher() = default;

bool file_watcher::update() {
  m_busy = true;
  try {
    const bool answer = m_impl->update();
    m_busy = false;
    return answer;
  } catch (...) {
    // The flag must drop on this way out too, or is_busy would stay true after a failed wait.
    m_busy = false;
    throw;
  }
}

uint64 file_watcher::add_watch(const string& folder, file_watch_listener* listener, bool recursive, bool extra) {
  return m_impl->add_watch(folder, listener, recursive, extra);
}

void file_watcher::remove_watch(uint64 watch_id) { m_impl->remove_watch(watch_id); }

void file_watcher::remove_watch(const string& folder) { m_impl->remove_watch(folder); }

}  // namespace file_watcher
