// The session's remote file systems: the FTP file system (zorth/ftpfs.h), the remote native one
// (filesystem/fs/remote_native.h) and the user's web file system (filesystem/fs/ifs.h). They take
// part in the session's provider set from its start.
#pragma once

#include "filesystem/fs/data.h"
#include "filesystem/fs/ifs.h"
#include "filesystem/fs/remote_native.h"
#include "zorth/ftpfs.h"
