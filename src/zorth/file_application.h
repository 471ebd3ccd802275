// The second layer's file and folder services of an application. The file service answers
// "uifs://" paths through the signed-in user's web file system, opens "ifs://" and "uifs://"
// paths there, falls back to the session's provider set for paths the system's file service
// cannot open, and hands enciphered files to the system's crypto service. The folder service
// keeps a local copy of every web resource its matter lookup finds, and knows the host of the
// maker's web API.
#pragma once

#include "filesystem/file_application.h"

namespace vantorp {
class user;
}

namespace fs {
class data;
}

namespace file::zorth {

class application : virtual public ::file::application {
public:
  explicit application(quelm::application* app = nullptr);
  ~application() override;

  // "uifs://" paths (any letter case) are the user's web file system's: false without a user.
  bool exists(const var& p) override;
  // "uifs://" paths: the user's web file system's length, a null var without a user.
  var length(const var& p) override;
  // The system's file service first (the user's web file system for "ifs://" and "uifs://"),
  // then the session's provider set; null when neither opens it.
  smart_pointer<file> get_file(const var& name, open_flags flags, result_pointer* result = nullptr) override;
  // The text enciphered with the key and written to the path by the system's crypto service;
  // false when there is none or it fails.
  bool crypto_put_file(const var& p, const string& text, const string& key) override;
  bool crypto_get_file(const var& p, string& text, const string& key) override;

  // A new file in the time-square tree under the folder service's time-square folder, open for
  // writing; file::exception when it cannot be made.
  virtual smart_pointer<file> time_square_file(const string& prefix, const string& suffix);

  // Only the exact prefixes "ifs://" and "uifs://" are the user's web file system's: the file
  // of the path opened there, null for any other path and when nobody is signed in.
  static smart_pointer<file> user_file_system_open(const var& p, open_flags flags, result_pointer* result,
                                                   quelm::application* app);
  // The web file system of the signed-in user of the application's session; null when no user
  // can be had.
  static ::fs::data* user_file_system(quelm::application* app);
};

}  // namespace file::zorth

namespace file::dir::zorth {

class application : virtual public ::file::dir::application {
public:
  explicit application(quelm::application* app = nullptr);
  ~application() override;

  // The matter file of the relative name. A web resource is answered from its local copy: the
  // first lookup downloads it there and records "yes" beside it, and later lookups answer from
  // that copy (the empty path after a "no" the matter lookup recorded). A failed download is not
  // recorded, so a later lookup tries again.
  path matter_file(const string& name, bool folder) override;

  // The host of the maker's web API, as the folder service answers it.
  virtual path api_host();
};

}  // namespace file::dir::zorth
