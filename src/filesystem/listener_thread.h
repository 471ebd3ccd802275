// file_watcher::listener_thread: the thread that serves folder watches. Watches are added on it
// (requests posted to it), it waits for their changes and calls their listeners on itself.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "filesystem/file_watch_listener.h"
#include "filesystem/file_watcher.h"
#include "multithreading/event.h"
#include "multithreading/thread.h"

namespace file_watcher {

// The message that carries an add request to the listener thread.
inline constexpr uint32 add_message = 0x15431;

class listener_thread : virtual public ::thread, virtual public file_watcher, virtual public file_watch_listener {
public:
  // A watch to be made on the listener thread; the requester waits on the event.
  class add : virtual public ::object {
  public:
    explicit add(quelm::application* app = nullptr) : object(app), m_event(app, false, true) {}

    string m_folder;
    file_watch_listener* m_listener = nullptr;
    bool m_recursive = false;
    bool m_extra = false;
    uint64 m_watch_id = invalid_watch_id;
    ::event m_event;
  };

  explicit listener_thread(quelm::application* app = nullptr);
  ~listener_thread() override;

  // Makes the watch on the listener thread (started on first use) and waits for it; the listener
  // is registered only when the watch was made. invalid_watch_id when it could not be, and for a
  // listener registered with another listener thread.
  virtual uint64 add_watch(const string& folder, file_watch_listener* listener, bool recursive);
  virtual void remove_watch(uint64 watch_id);
  using file_watcher::remove_watch;
  // Removes the listener's watches and the listener; after this it is not called again.
  virtual void remove_listener(file_watch_listener* listener);
  bool has_listener(file_watch_listener* listener);
  std::size_t listener_count();

  // Pumps the queue and waits for changes until asked to quit. A file_watcher::exception from a
  // wait is outlived; any other ends the thread.
  int32 run() override;
  void install_message_routing(thread_startup* startup) override;
  using ::thread::install_message_routing;
  void on_add_watch(signal_details* details);

protected:
  std::mutex m_listeners_lock;
  std::vector<file_watch_listener*> m_listeners;
  std::vector<std::pair<uint64, file_watch_listener*>> m_watch_listeners;
  std::mutex m_start_lock;
};

}  // namespace file_watcher
