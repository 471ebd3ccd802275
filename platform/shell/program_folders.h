// The folders of program launchers (the desktop-entry folders of the XDG menu).
#pragma once

#include <string>

namespace platform {

// The user's: $XDG_DATA_HOME/applications. The machine's: the first absolute folder of
// $XDG_DATA_DIRS (default /usr/local/share) / "applications". False without a home or folder.
bool programs_folder(bool common, std::string& folder);

}  // namespace platform
