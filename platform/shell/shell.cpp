// Known folders: XDG base directories, with their defaults under $HOME.
#include "platform/shell/shell.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/kernel/kernel.h"
#include "platform/kernel/private_folders.h"

namespace {

// Turns folder ids into paths taken from environment variables, which are read anew on each call.
// The helpers answer with an empty string when they find no folder; known_folder picks a helper by
// id and turns that empty string into false with ERROR_PATH_NOT_FOUND. SHGetSpecialFolderPathA
// builds on known_folder and adds the length limit, the optional creation and the copy into the
// caller's buffer.
std::string xdg_folder(const char* variable, const char* default_below_home) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return std::string();
  return std::string(home) + default_below_home;
}

std::string home_folder() {
  const char* home = std::getenv("HOME");
  return home != nullptr && home[0] == '/' ? std::string(home) : std::string();
}

// A folder of $XDG_CONFIG_HOME/user-dirs.dirs (lines NAME="$HOME/x" or NAME="/abs"), else the
// default that xdg-user-dir answers: $HOME/Desktop for the desktop, $HOME for the others.
std::string user_dir(const char* name) {
  const std::string home = home_folder();
  if (home.empty()) return std::string();
  const std::string config = xdg_folder("XDG_CONFIG_HOME", "/.config");
  std::ifstream in(config + "/user-dirs.dirs");
  const std::string key = std::string("XDG_") + name + "_DIR=";
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t start = line.find_first_not_of(" \t");
    // The key ends in '=' and must begin at the first non-blank character, so lines that start
    // with '#' fall out here too.
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::string value = line.substr(start + key.size());
    // The size test keeps a value of one lone quote from counting as both the opening and the
    // closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // With HOME=/home/u, "$HOME/Music" becomes /home/u/Music.
    if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    // A value that is still not absolute is passed over and the search goes on, so the first
    // usable line wins.
    if (!value.empty() && value[0] == '/') return value;
  }
  return std::strcmp(name, "DESKTOP") == 0 ? home + "/Desktop" : home;
}

}  // namespace

namespace platform {

bool known_folder(int csidl, std::string& folder) {
  folder.clear();
  switch (csidl) {
    case CSIDL_APPDATA: folder = xdg_folder("XDG_CONFIG_HOME", "/.config"); break;
    case CSIDL_LOCAL_APPDATA: folder = xdg_folder("XDG_DATA_HOME", "/.local/share"); break;
    case CSIDL_COMMON_APPDATA: {
      const char* common = std::getenv("ZELQ_COMMON_APPDATA");
      folder = common != nullptr && common[0] == '/' ? std::string(common) : std::string("/var/lib");
      break;
    }
    case CSIDL_PROFILE: folder = home_folder(); break;
    case CSIDL_BITBUCKET: {
      // The base is tested before the suffix goes on; otherwise a missing home would give
      // "/Trash", which is not empty and would pass as a result.
      const std::string data = xdg_folder("XDG_DATA_HOME", "/.local/share");
      if (!data.empty()) folder = data + "/Trash";
      break;
    }
    case CSIDL_DESKTOPDIRECTORY: folder = user_dir("DESKTOP"); break;
    case CSIDL_PERSONAL: folder = user_dir("DOCUMENTS"); break;
    case CSIDL_MYMUSIC: folder = user_dir("MUSIC"); break;
    case CSIDL_MYVIDEO: folder = user_dir("VIDEOS"); break;
    case CSIDL_MYPICTURES: folder = user_dir("PICTURES"); break;
    case CSIDL_ZELQ_DOWNLOADS: folder = user_dir("DOWNLOAD"); break;
    default: SetLastError(ERROR_NOT_SUPPORTED); return false;
  }
  if (folder.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return true;
}

}  // namespace platform

BOOL SHGetSpecialFolderPathA(void*, LPSTR path, int csidl, BOOL create) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string folder;
  if (!platform::known_folder(csidl, folder)) return FALSE;
  // A length equal to MAX_PATH is refused as well, because the closing NUL needs a byte of its
  // own.
  if (folder.size() >= MAX_PATH) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Creation comes before the copy, so the caller's buffer is untouched when it fails.
  if (create && !platform::make_private_folders(folder)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::memcpy(path, folder.c_str(), folder.size() + 1);
  return TRUE;
}
