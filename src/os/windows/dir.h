// windows::dir: the layer-one folder service of this system, with what it adds to
// file::dir::system: the folder part of a path, the containing-folder test with the folder-state
// cache, drive folding of install paths and the trash that is not the user's trash.
#pragma once

#include "filesystem/dir_system.h"

namespace windows {

// "C:\Program Files\zelq" becomes "_C\Program Files\zelq": the drive name moves behind a "_" so
// the path can stand inside another one. A text without ':' comes back unchanged.
string drive_folded(const string& text);

class dir : virtual public ::file::dir::system {
public:
  explicit dir(quelm::application* app = nullptr) : object(app), ::file::dir::system(app) {}

  // Archive and web folders as the base lists them; a local folder is walked with the folder
  // search (file_find), sorted by name, a link never taken for a folder (so recursion stays in
  // the tree).
  ::file::listing& ls(quelm::application* app, ::file::listing& l) override;
  ::file::listing& rls(quelm::application* app, ::file::listing& l) override;
  // The text before the last run of separators ('/' or '\\'), trailing ones skipped first; empty
  // without a separator.
  virtual ::file::path folder_of(const ::file::path& p);
  // Whether the folder holding the path exists. A path without a folder part is held by the
  // current folder: true without a look. False leaves the reason as the thread's last error.
  virtual bool parent_is(const ::file::path& p, quelm::application* app);
  // For an absolute path: trash_that_is_not_trash / the current local time
  // ("%04d-%02d-%02d %02d-%02d-%02d") / the path's folder below the root; empty otherwise.
  virtual ::file::path trash_that_is_not_trash(const ::file::path& p);
  // The trash folder, under the user's zelq folder.
  virtual ::file::path trash_root();
  // Without a configured time folder, the installation's data folder's "time".
  ::file::path time_default() override;
  virtual ::file::path log();
  // A folder of the installation's data folder; empty for a name that is not below it.
  virtual ::file::path roaming_install_sub(const string& name);
  // The base's start-up, then the time folder and its time-square tree are made: false when the
  // time folder cannot be.
  bool initialize() override;
};

}  // namespace windows
