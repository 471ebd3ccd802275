// The listener thread: add requests, its loop and its listener list.
#include "filesystem/listener_thread.h"

#include <algorithm>

#include "filesystem/file_watcher_exception.h"
#include "multithreading/signal_details.h"
#include "platform/user/user.h"

namespace file_watcher {

// Runs folder watches on a thread of their own. add_watch posts a request to the thread's queue
// and blocks; on_add_watch makes the watch on the thread, stores its id and sets the event, after
// which the requester registers the listener. run alternates between emptying the queue and
// update(). m_listeners_lock guards both listener lists, while m_start_lock covers only the start
// of the thread.
listener_thread::listener_thread(quelm::application* app) : object(app), ::thread(app), file_watcher(app) {}

listener_thread::~listener_thread() {
  std::lock_guard guard(m_listeners_lock);
  for (file_watch_listener* listener : m_listeners) {
    // Listeners can outlive the thread, so their pointers back to it are cleared.
    if (listener->m_listener_thread == this) listener->m_listener_thread = nullptr;
  }
  m_listeners.clear();
}

uint64 listener_thread::add_watch(const string& folder, file_watch_listener* listener, bool recursive) {
  // A listener knows one thread, the one that forgets it when either goes.
  if (listener != nullptr && listener->m_listener_thread != nullptr && listener->m_listener_thread != this) {
    return invalid_watch_id;
  }
  {
    // Test and start form one step, so two first callers cannot both find no thread and start it
    // twice.
    std::lock_guard guard(m_start_lock);
    if (get_os_data() == nullptr && !begin_synch(nullptr, thread_priority_normal)) return invalid_watch_id;
  }
  smart_pointer<add> request(adopt_new(new add(get_app())));
  request->m_folder = folder;
  request->m_listener = listener;
  request->m_recursive = recursive;
  request->m_event.reset_event();
  request->add_ref();  // the message's reference, dropped by the handler (or by a failed post)
  if (!post_message(add_message, 0, request.get())) return invalid_watch_id;
  // The thread may end before it takes the request.
  while (!request->m_event.wait(duration::milliseconds(100)).signaled()) {
    if (has_ended()) return invalid_watch_id;
  }
  const uint64 id = request->m_watch_id;
  // A watch without a listener is not registered, so remove_listener cannot find it; it has to be
  // removed by its id.
  if (id == invalid_watch_id || listener == nullptr) return id;
  std::lock_guard guard(m_listeners_lock);
  m_watch_listeners.emplace_back(id, listener);
  // One listener may own several watches: two watches give two pairs in m_watch_listeners but one
  // entry here.
  if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end()) {
    m_listeners.push_back(listener);
    listener->m_listener_thread = this;
  }
  return id;
}

void listener_thread::remove_watch(uint64 watch_id) {
  file_watcher::remove_watch(watch_id);
  std::lock_guard guard(m_listeners_lock);
  // Only the pair goes. The listener stays registered, even without watches, until
  // remove_listener.
  std::erase_if(m_watch_listeners, [&](const auto& entry) { return entry.first == watch_id; });
}

void listener_thread::remove_listener(file_watch_listener* listener) {
  std::vector<uint64> ids;
  {
    std::lock_guard guard(m_listeners_lock);
    for (const auto& [id, owner] : m_watch_listeners) {
      // The ids are collected before the pairs are erased, since the pairs are the record of which
      // watches the listener owns.
      if (owner == listener) ids.push_back(id);
    }
    std::erase_if(m_watch_listeners, [&](const auto& entry) { return entry.second == listener; });
    std::erase(m_listeners, listener);
    if (listener->m_listener_thread == this) listener->m_listener_thread = nullptr;
  }
  for (uint64 id : ids) file_watcher::remove_watch(id);
}

bool listener_thread::has_listener(file_watch_listener* listener) {
  std::lock_guard guard(m_listeners_lock);
  return std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end();
}

std::size_t listener_thread::listener_count() {
  std::lock_guard guard(m_listeners_lock);
  return m_listeners.size();
}

void listener_thread::install_message_routing(thread_startup* startup) {
  ::thread::install_message_routing(startup);
  add_message_handler<listener_thread>(add_message, this, &listener_thread::on_add_watch);
}

void listener_thread::on_add_watch(signal_details* details) {
  details->handled = true;
  auto* carried = reinterpret_cast<::object*>(details->lparam);
  if (carried == nullptr) return;
  // The request takes its own reference before the message's is released, so it survives a
  // requester that has stopped waiting. add derives virtually from object, which rules out a
  // static_cast.
  smart_pointer<add> request(dynamic_cast<add*>(carried));
  carried->release();
  if (request.is_null()) return;
  try {
    request->m_watch_id = file_watcher::add_watch(request->m_folder, request->m_listener, request->m_recursive,
                                                  request->m_extra);
  } catch (...) {
    // The failure is turned into an id so that the event below is still set and the requester
    // wakes.
    request->m_watch_id = invalid_watch_id;
  }
  request->m_event.set_event();
}

int32 listener_thread::run() {
  try {
    for (;;) {
      if (!get_run()) return 0;
      MSG msg{};
      // The message is only looked at and stays queued for defer_pump_message. The continue below
      // empties the queue before update() runs.
      if (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        if (!defer_pump_message()) return 0;
        continue;
      }
      try {
        update();
      } catch (const exception&) {
      }
    }
  } catch (...) {
    return 0;
  }
}

}  // namespace file_watcher
