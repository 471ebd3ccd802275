// The session's remote file systems: the FTP file system, the remote native one
// (filesystem/fs/remote_native.h) and the user's web file system (filesystem/fs/ifs.h). They
// take part in the session's provider set from its start; while the FTP client is not there the
// FTP file system offers no roots and accepts no path.
#pragma once

#include "filesystem/fs/data.h"
#include "filesystem/fs/ifs.h"
#include "filesystem/fs/remote_native.h"

class ftpfs : virtual public fs::data {
public:
  explicit ftpfs(quelm::application* app = nullptr) : object(app), fs::data(app) {}

  ::file::listing& list_roots(::file::listing& l) override { return l; }
  bool accepts_path(const ::file::path& p) override {
    (void)p;
    return false;
  }
};
