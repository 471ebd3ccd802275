// windows::folder_watch: a folder watch on a thread of its own that reads the folder's changes
// (its whole subtree) and tells each one. Asking the thread to quit ends the watch within half
// a second.
#pragma once

#include "filesystem/folder_watch.h"
#include "multithreading/thread.h"

namespace windows {

class folder_watch : virtual public ::file::folder_watch, virtual public ::thread {
public:
  explicit folder_watch(quelm::application* app = nullptr);

  // Stores the folder and starts the thread; what the start answers.
  bool watch(const string& folder) override;
  // The change kind of a platform action code; action_unexpected for a code it does not know.
  virtual e_action translate_os_action(uint32 os_action);
  // 0 when the watch ended, or the system's error when the folder could not be watched.
  int32 run() override;
};

}  // namespace windows
