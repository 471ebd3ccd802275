// The folder watch's thread over a change notification and its records.
#include "os/windows/folder_watch.h"

#include <vector>

#include "os/windows/change_records.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_notify.h"

namespace windows {

// Watches a folder tree on a thread of its own and passes each change to on_action. watch stores
// the folder before it starts the thread, because run reads it from there. run then loops over
// batches of change records, translating each platform code on the way, until it is asked to quit
// or a read fails.
folder_watch::folder_watch(quelm::application* app) : object(app), ::file::folder_watch(app), ::thread(app) {}

bool folder_watch::watch(const string& folder) {
  ::file::folder_watch::watch(folder);
  return begin_thread(thread_priority_normal, 0, 0);
}

::file::folder_watch::e_action folder_watch::translate_os_action(uint32 os_action) {
  switch (os_action) {
    case FILE_ACTION_ADDED: return action_added;
    case FILE_ACTION_REMOVED: return action_removed;
    case FILE_ACTION_MODIFIED: return action_modified;
    case FILE_ACTION_RENAMED_OLD_NAME: return action_rename_old;
    case FILE_ACTION_RENAMED_NEW_NAME: return action_rename_new;
    default: return action_unexpected;
  }
}

int32 folder_watch::run() {
  constexpr DWORD names_and_writes = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE |
                                     FILE_NOTIFY_CHANGE_CREATION;
  HANDLE handle = FindFirstChangeNotificationA(m_folder.c_str(), TRUE, names_and_writes);
  if (handle == INVALID_HANDLE_VALUE) {
    set_exit_code(static_cast<int32>(GetLastError()));
    return get_exit_code();
  }
  std::vector<unsigned char> buffer(32768);
  while (get_run()) {
    DWORD got = 0;
    if (!platform::read_change_records(handle, buffer.data(), static_cast<DWORD>(buffer.size()), &got, 500)) {
      const DWORD error = GetLastError();
      // A timeout after 500 ms only gives the loop a chance to see a quit request.
      // ERROR_NOTIFY_ENUM_DIR means the changes were too many to record, so that batch goes
      // unreported and watching continues.
      if (error == WAIT_TIMEOUT || error == ERROR_NOTIFY_ENUM_DIR) continue;
      break;
    }
    for_each_change_record(buffer.data(), got, [this](DWORD action, const string& name) {
      on_action(translate_os_action(action), name);
    });
  }
  FindCloseChangeNotification(handle);
  set_exit_code(0);
  return 0;
}

}  // namespace windows
