// file_watcher::file_watcher: the front of the folder watcher; owns the platform's watcher and
// waits on it.
#pragma once

#include "containers/smart_pointer.h"
#include "filesystem/file_watcher_impl.h"

namespace file_watcher {

class file_watcher : virtual public ::object {
public:
  explicit file_watcher(quelm::application* app = nullptr);
  file_watcher(const file_watcher&) = delete;
  file_watcher& operator=(const file_watcher&) = delete;
  ~file_watcher() override;

  // One wait of the platform watcher, during which changes reach their listeners.
  virtual bool update();
  uint64 add_watch(const string& folder, file_watch_listener* listener, bool recursive, bool extra);
  void remove_watch(uint64 watch_id);
  void remove_watch(const string& folder);
  bool is_busy() const { return m_busy; }
  file_watcher_impl* impl() const { return m_impl.get(); }

protected:
  smart_pointer<file_watcher_impl> m_impl;
  bool m_busy = false;
};

}  // namespace file_watcher
