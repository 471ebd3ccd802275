// Shell known folders on the XDG base directories.
#pragma once

#include "platform/kernel/win_types.h"

constexpr int CSIDL_APPDATA = 0x001A;         // roaming application data: $XDG_CONFIG_HOME
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;   // local application data: $XDG_DATA_HOME
constexpr int CSIDL_COMMON_APPDATA = 0x0023;  // common application data: /var/lib

// The folder in UTF-8 without a trailing '/'. An XDG variable counts only when it is an
// absolute path; else the default under $HOME. FALSE (ERROR_PATH_NOT_FOUND) without a home,
// FALSE (ERROR_NOT_SUPPORTED) for other folders. `create` makes the folder (mode 0700).
BOOL SHGetSpecialFolderPathA(void* owner, LPSTR path, int csidl, BOOL create);
