// Known folders: XDG base directories, with their defaults under $HOME.
#include "platform/shell/shell.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kernel/kernel.h"

namespace {

std::string xdg_folder(const char* variable, const char* default_below_home) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return std::string();
  return std::string(home) + default_below_home;
}

bool make_folders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

}  // namespace

BOOL SHGetSpecialFolderPathA(void*, LPSTR path, int csidl, BOOL create) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string folder;
  switch (csidl) {
    case CSIDL_APPDATA: folder = xdg_folder("XDG_CONFIG_HOME", "/.config"); break;
    case CSIDL_LOCAL_APPDATA: folder = xdg_folder("XDG_DATA_HOME", "/.local/share"); break;
    case CSIDL_COMMON_APPDATA: folder = "/var/lib"; break;
    default: SetLastError(ERROR_NOT_SUPPORTED); return FALSE;
  }
  if (folder.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (folder.size() >= MAX_PATH) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (create && !make_folders(folder)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::memcpy(path, folder.c_str(), folder.size() + 1);
  return TRUE;
}
