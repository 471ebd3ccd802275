// Folders of the user's own: made with every missing folder above them, readable by the owner alone.
#pragma once

#include <string>

namespace platform {

// Makes the folder and each missing folder on its way, mode 0700; folders already there stay as
// they are. False when one cannot be made.
bool make_private_folders(const std::string& path);

}  // namespace platform
