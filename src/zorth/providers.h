// The session's remote file systems: the FTP file system (zorth/ftpfs.h), the remote native one
// and the user's remote file system. They take part in the session's provider set from its start;
// while the network services behind the last two are not there they offer no roots and accept no
// path.
#pragma once

#include "filesystem/fs/data.h"
#include "zorth/ftpfs.h"

namespace fs {

class remote_native : virtual public data {
public:
  explicit remote_native(quelm::application* app = nullptr) : object(app), data(app) {}

  ::file::listing& list_roots(::file::listing& l) override { return l; }
  bool accepts_path(const ::file::path& p) override {
    (void)p;
    return false;
  }
};

}  // namespace fs

class ifs : virtual public fs::data {
public:
  explicit ifs(quelm::application* app = nullptr) : object(app), fs::data(app) {}

  ::file::listing& list_roots(::file::listing& l) override { return l; }
  bool accepts_path(const ::file::path& p) override {
    (void)p;
    return false;
  }
};
