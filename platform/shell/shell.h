// Shell known folders on the XDG base directories.
#pragma once

#include "platform/kernel/win_types.h"

constexpr int CSIDL_APPDATA = 0x001A;         // roaming application data: $XDG_CONFIG_HOME
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;   // local application data: $XDG_DATA_HOME
constexpr int CSIDL_COMMON_APPDATA = 0x0023;  // common application data: /var/lib ($ZELQ_COMMON_APPDATA)
constexpr int CSIDL_PERSONAL = 0x0005;        // documents: XDG_DOCUMENTS_DIR of user-dirs.dirs
constexpr int CSIDL_BITBUCKET = 0x000A;       // the trash: $XDG_DATA_HOME/Trash
constexpr int CSIDL_MYMUSIC = 0x000D;         // XDG_MUSIC_DIR
constexpr int CSIDL_MYVIDEO = 0x000E;         // XDG_VIDEOS_DIR
constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;  // XDG_DESKTOP_DIR
constexpr int CSIDL_MYPICTURES = 0x0027;      // XDG_PICTURES_DIR
constexpr int CSIDL_PROFILE = 0x0028;         // $HOME
constexpr int CSIDL_PROGRAM_FILESX86 = 0x002A;  // no such folder here: ERROR_NOT_SUPPORTED
// Not a CSIDL on the original platform (a known-folder id there): XDG_DOWNLOAD_DIR.
constexpr int CSIDL_ZELQ_DOWNLOADS = 0x7F01;

// The folder in UTF-8 without a trailing '/'. An XDG variable counts only when it is an
// absolute path; else the default under $HOME. FALSE (ERROR_PATH_NOT_FOUND) without a home,
// FALSE (ERROR_NOT_SUPPORTED) for other folders. `create` makes the folder (mode 0700).
BOOL SHGetSpecialFolderPathA(void* owner, LPSTR path, int csidl, BOOL create);

#include <string>

namespace platform {
// The same folders without the MAX_PATH limit; false (with the last error set) when unknown.
bool known_folder(int csidl, std::string& folder);
}  // namespace platform
