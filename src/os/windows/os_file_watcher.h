// file_watcher::os_file_watcher: the platform's folder watcher, one change notification per watch.
// Changes are read and handed to the listeners by update, on the thread that calls it; names reach
// the listeners as UTF-8, whole.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "filesystem/file_watcher_impl.h"

namespace file_watcher {

class os_file_watcher;

// One watch: its notification handle and what it reports to.
struct watch_struct {
  void* m_handle = nullptr;  // the change notification; null when not open
  uint32 m_filter = 0;
  bool m_stop = false;
  os_file_watcher* m_watcher = nullptr;
  file_watch_listener* m_listener = nullptr;
  uint32 m_extra = 0;
  string m_folder;
  uint64 m_id = 0;
  bool m_recursive = false;
};

class os_file_watcher : virtual public file_watcher_impl {
public:
  // Names, sizes, last writes and creations.
  static constexpr uint32 notify_filter = 0x59;

  explicit os_file_watcher(quelm::application* app = nullptr);
  os_file_watcher(const os_file_watcher&) = delete;
  os_file_watcher& operator=(const os_file_watcher&) = delete;
  ~os_file_watcher() override;

  uint64 add_watch(const string& folder, file_watch_listener* listener, bool recursive, bool extra) override;
  void remove_watch(uint64 watch_id) override;
  // Paths compare case-sensitively here.
  void remove_watch(const string& folder) override;
  // Waits up to a second for a change or a message to the calling thread, then delivers every
  // change that is waiting, watch by watch, in the order they happened. A listener may add and
  // remove watches from inside its call.
  bool update() override;
  void handle_action(uint64 watch_id, const string& file_name, uint32 os_action) override;
  // Empty when no watch has that id.
  string get_folder_name(uint64 watch_id);

  // The listener's kind of a platform action code; 0 for a code it has none for.
  static int action_of(uint32 os_action);

private:
  void close_watch(std::unique_ptr<watch_struct> watch);
  void close_retired();
  void deliver(uint64 watch_id);

  // Held while listeners are called, so a removal from another thread returns only once its
  // listener is out of reach.
  std::recursive_mutex m_lock;
  std::map<uint64, std::unique_ptr<watch_struct>> m_watches;
  // Handles of watches removed while update may be waiting on them: closed by update.
  std::vector<void*> m_retired;
  uint64 m_id_counter = 0;
};

}  // namespace file_watcher
