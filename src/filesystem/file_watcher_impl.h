// file_watcher::file_watcher_impl: the platform's folder watcher behind file_watcher::file_watcher.
#pragma once

#include "object_model/object.h"
#include "text/string.h"

namespace file_watcher {

class file_watch_listener;

// The watch id of a watch that could not be made.
inline constexpr uint64 invalid_watch_id = ~uint64{0};

class file_watcher_impl : virtual public ::object {
public:
  explicit file_watcher_impl(quelm::application* app = nullptr) : object(app) {}

  // The new watch's id, or invalid_watch_id (and nothing kept) when the folder cannot be watched.
  // The extra flag is kept with the watch for its owner.
  virtual uint64 add_watch(const string& folder, file_watch_listener* listener, bool recursive, bool extra) = 0;
  // Once these return, the watch's listener is not called again for it.
  virtual void remove_watch(uint64 watch_id) = 0;
  // The first watch whose folder is that folder.
  virtual void remove_watch(const string& folder) = 0;
  // Waits a while for changes and hands each to its listener; true.
  virtual bool update() = 0;
  // One change of the platform (its action code) to the watch's listener.
  virtual void handle_action(uint64 watch_id, const string& file_name, uint32 os_action) = 0;
};

}  // namespace file_watcher
