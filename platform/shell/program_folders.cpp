// Desktop-entry folders from the XDG base directories.
#include "platform/shell/program_folders.h"

#include <cstdlib>

#include "platform/shell/shell.h"

namespace platform {

// Builds the path of the launcher folder, the user's through known_folder and the machine's from
// XDG_DATA_DIRS, where the first absolute entry wins.
bool programs_folder(bool common, std::string& folder) {
  folder.clear();
  if (!common) {
    if (!known_folder(CSIDL_LOCAL_APPDATA, folder)) return false;
    folder += "/applications";
    return true;
  }
  std::string dirs;
  if (const char* value = std::getenv("XDG_DATA_DIRS"); value != nullptr) dirs = value;
  std::size_t start = 0;
  // With <=, an empty list still takes one pass with an empty entry; start then becomes 1, the
  // loop ends and the fixed default applies.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string entry = dirs.substr(start, end - start);
    while (entry.size() > 1 && entry.back() == '/') entry.pop_back();
    // Relative entries are not XDG folders and are skipped.
    if (!entry.empty() && entry[0] == '/') {
      folder = entry + "/applications";
      return true;
    }
    start = end + 1;
  }
  folder = "/usr/local/share/applications";
  return true;
}

}  // namespace platform
