// file::folder_watch: a watch on one folder (sub-folders included) that tells its listener each
// change with the change kind and the changed name. The platform class does the watching.
#pragma once

#include "object_model/object.h"
#include "text/string.h"

namespace file {

class folder_watch : virtual public ::object {
public:
  enum e_action : int {
    action_added = 0,
    action_removed = 1,
    action_rename_old = 2,
    action_rename_new = 3,
    action_modified = 4,
    action_unexpected = 5,
  };

  class listener {
  public:
    virtual ~listener() = default;
    // On the watch's own thread; the name is relative to the watched folder.
    virtual void on_folder_change(e_action action, const string& folder, const string& name) = 0;
  };

  explicit folder_watch(quelm::application* app = nullptr) : object(app) {}

  // Stores the folder; true. The platform class starts watching.
  virtual bool watch(const string& folder);
  // Tells the listener, when there is one.
  virtual void on_action(e_action action, const string& name);

  string m_folder;
  listener* m_listener = nullptr;
};

}  // namespace file
