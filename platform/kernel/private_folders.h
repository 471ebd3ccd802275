// Folders and files of the user's own: readable by the owner alone.
#pragma once

#include <string>

namespace platform {

// Makes the folder and each missing folder on its way, mode 0700; folders already there stay as
// they are. False when one cannot be made.
bool make_private_folders(const std::string& path);

// Makes an open file readable and writable by its owner alone (mode 0600), whatever the umask and
// the folder it stands in. False when the mode cannot be set.
bool make_file_private(void* file_handle);

}  // namespace platform
