// Short (8.3) path names. Linux keeps no short names: the short form of an existing path is the
// path itself, as on a Windows volume with short names switched off.
#pragma once

#include "platform/kernel/kernel.h"

// The existing path into the buffer: its length without the terminator when it fits, else the
// size needed with the terminator (buffer untouched). 0 with ERROR_FILE_NOT_FOUND when nothing is
// there, ERROR_INVALID_PARAMETER for a null path.
DWORD GetShortPathNameW(LPCWSTR long_path, LPWSTR short_path, DWORD size);
DWORD GetShortPathNameA(LPCSTR long_path, LPSTR short_path, DWORD size);
