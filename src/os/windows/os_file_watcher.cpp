// The platform's folder watcher over change notifications and their records.
#include "os/windows/os_file_watcher.h"

#include <cstring>

#include "filesystem/file_watch_listener.h"
#include "os/windows/change_records.h"
#include "object_model/exception/debug_print.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_notify.h"
#include "platform/kernel/kernel_text.h"
#include "platform/user/user.h"

namespace file_watcher {

namespace {

// Opens one change notification per watched folder and turns its records into listener calls.
// Watches live in a map keyed by id; update waits without the lock, then has deliver read each
// watch's records until a read fails, and handle_action passes them on one at a time. The lock is
// recursive because listeners run while it is held and may call back into the watcher on the same
// thread. Removing a watch only queues its handle, since a wait may still be using it; a later
// update or the destructor closes it.
constexpr DWORD record_buffer_size = 32768;
constexpr DWORD wait_ms = 1000;

}  // namespace

os_file_watcher::os_file_watcher(quelm::application* app) : object(app), file_watcher_impl(app) {}

os_file_watcher::~os_file_watcher() {
  std::lock_guard guard(m_lock);
  while (!m_watches.empty()) {
    auto watch = std::move(m_watches.begin()->second);
    m_watches.erase(m_watches.begin());
    close_watch(std::move(watch));
  }
  close_retired();
}

uint64 os_file_watcher::add_watch(const string& folder, file_watch_listener* listener, bool recursive, bool extra) {
  std::lock_guard guard(m_lock);
  // The id is used up even when the folder cannot be opened, so a failed call leaves a gap in the
  // numbering. The first id is 1.
  const uint64 candidate = ++m_id_counter;
  HANDLE handle = FindFirstChangeNotificationA(folder.c_str(), recursive ? TRUE : FALSE, notify_filter);
  if (handle == INVALID_HANDLE_VALUE) return invalid_watch_id;
  // Starts the recording of the notification's changes; nothing fits in the probe, so whatever
  // already happened stays for update.
  char probe[4];
  platform::read_change_records(handle, probe, sizeof probe, nullptr, 0);
  auto watch = std::make_unique<watch_struct>();
  watch->m_handle = handle;
  watch->m_filter = notify_filter;
  watch->m_watcher = this;
  watch->m_listener = listener;
  watch->m_extra = extra ? 1 : 0;
  watch->m_folder = folder;
  watch->m_id = candidate;
  watch->m_recursive = recursive;
  m_watches.emplace(candidate, std::move(watch));
  return candidate;
}

void os_file_watcher::remove_watch(uint64 watch_id) {
  std::lock_guard guard(m_lock);
  auto it = m_watches.find(watch_id);
  if (it == m_watches.end()) return;
  auto watch = std::move(it->second);
  m_watches.erase(it);
  close_watch(std::move(watch));
}

void os_file_watcher::remove_watch(const string& folder) {
  std::lock_guard guard(m_lock);
  // Of several watches on one folder only the one with the lowest id, the oldest, is removed. The
  // return must follow at once, because the removal erases the element this loop stands on.
  for (const auto& [id, watch] : m_watches) {
    if (watch->m_folder == folder) {
      remove_watch(id);
      return;
    }
  }
}

string os_file_watcher::get_folder_name(uint64 watch_id) {
  std::lock_guard guard(m_lock);
  auto it = m_watches.find(watch_id);
  return it == m_watches.end() ? string() : it->second->m_folder;
}

void os_file_watcher::close_watch(std::unique_ptr<watch_struct> watch) {
  watch->m_stop = true;
  if (watch->m_handle != nullptr) m_retired.push_back(watch->m_handle);
  watch->m_handle = nullptr;
}

void os_file_watcher::close_retired() {
  for (void* handle : m_retired) FindCloseChangeNotification(handle);
  m_retired.clear();
}

// A rename comes as two records, so a listener sees the old name deleted and the new one added.
// The 0 for other codes makes handle_action drop the record.
int os_file_watcher::action_of(uint32 os_action) {
  switch (os_action) {
    case FILE_ACTION_ADDED:
    case FILE_ACTION_RENAMED_NEW_NAME:
      return action_add;
    case FILE_ACTION_REMOVED:
    case FILE_ACTION_RENAMED_OLD_NAME:
      return action_delete;
    case FILE_ACTION_MODIFIED:
      return action_modified;
    default:
      return 0;
  }
}

void os_file_watcher::handle_action(uint64 watch_id, const string& file_name, uint32 os_action) {
  const int kind = action_of(os_action);
  if (kind == 0) return;
  std::lock_guard guard(m_lock);
  auto it = m_watches.find(watch_id);
  if (it == m_watches.end() || it->second->m_stop || it->second->m_listener == nullptr) return;
  // Copied: the listener may remove its watch while it is called.
  const string folder = it->second->m_folder;
  it->second->m_listener->handle_file_action(watch_id, folder, file_name, kind);
}

void os_file_watcher::deliver(uint64 watch_id) {
  std::vector<unsigned char> buffer(record_buffer_size);
  for (;;) {
    HANDLE handle = nullptr;
    {
      // Looked up anew on each pass: a listener called during the last one may have removed this
      // watch, and its handle must not be read again.
      auto it = m_watches.find(watch_id);
      if (it == m_watches.end() || it->second->m_stop) return;
      handle = it->second->m_handle;
    }
    DWORD got = 0;
    if (!platform::read_change_records(handle, buffer.data(), record_buffer_size, &got, 0)) {
      // A lost batch leaves the watch armed: later changes are still reported.
      if (GetLastError() == ERROR_NOTIFY_ENUM_DIR) {
        debug_print("file_watcher: changes in %s were lost (too many at once)\n", get_folder_name(watch_id).c_str());
        continue;
      }
      return;
    }
    ::windows::for_each_change_record(buffer.data(), got, [this, watch_id](DWORD action, const string& name) {
      handle_action(watch_id, name, action);
    });
  }
}

bool os_file_watcher::update() {
  std::vector<HANDLE> handles;
  {
    // The handles are gathered under the lock, but the wait below runs without it, so other
    // threads can add and remove watches meanwhile. Retired handles are closed before the
    // gathering, when this call is not yet waiting on anything.
    std::lock_guard guard(m_lock);
    close_retired();
    for (const auto& [id, watch] : m_watches) {
      // The wait takes at most one handle fewer than MAXIMUM_WAIT_OBJECTS, which is 64, so
      // gathering stops at 63.
      if (handles.size() + 1 >= MAXIMUM_WAIT_OBJECTS) break;  // the rest is read after the wait
      handles.push_back(watch->m_handle);
    }
  }
  // Messages that came since the last look are the owner's to handle first; the alertable wait
  // lets the thread's completed reads run.
  if ((GetQueueStatus(QS_ALLINPUT) & 0xFFFFu) == 0)
    MsgWaitForMultipleObjectsEx(static_cast<DWORD>(handles.size()), handles.empty() ? nullptr : handles.data(), wait_ms,
                                QS_ALLINPUT, MWMO_ALERTABLE);
  std::lock_guard guard(m_lock);
  std::vector<uint64> ids;
  ids.reserve(m_watches.size());
  // The ids are copied because listeners may change the map during delivery. A watch removed
  // meanwhile is skipped by deliver; one added meanwhile has its turn in the next update.
  for (const auto& entry : m_watches) ids.push_back(entry.first);
  for (uint64 id : ids) deliver(id);
  return true;
}

}  // namespace file_watcher
