/*
 * Creates a path's folders one by one from the outermost inwards, and narrows an already open file
 * to its owner through its descriptor.
 */
#include "platform/kernel/private_folders.h"

#include <errno.h>
#include <sys/stat.h>

#include "platform/kernel/kernel.h"

namespace platform {

bool make_private_folders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    // For "/a/b" the parts are "/a", then "/a/b"; searching from 1 skips the root slash, and npos
    // takes the whole path.
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

bool make_file_private(void* file_handle) {
  const int fd = file_handle_fd(static_cast<HANDLE>(file_handle));
  return fd >= 0 && ::fchmod(fd, 0600) == 0;
}

}  // namespace platform
