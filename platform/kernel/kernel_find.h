// Folder searches under their Windows names (FindFirstFileW, FindNextFileW, FindClose) and the
// run-time's _wfullpath: one folder read with opendir(3)/readdir(3), each entry described with
// fstatat(2) on the folder's descriptor.
#pragma once

#include <cstddef>

#include "platform/kernel/kernel_files.h"

constexpr DWORD ERROR_NO_MORE_FILES = 18;

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};

// The pattern is a folder and a name pattern ('*' any run, '?' one character, letter case
// ignored as the Windows search does; "x.*" also matches "x" without a dot, so "*.*" is every
// entry). The folder's "." and ".." are entries like any other. The entries are read when the
// search starts and handed out one by one. INVALID_HANDLE_VALUE when nothing matches
// (ERROR_FILE_NOT_FOUND) or the folder cannot be read (ERROR_PATH_NOT_FOUND or the errno's code).
// Attributes: FILE_ATTRIBUTE_DIRECTORY for a folder (a link to one included), READONLY when we
// may not write it, NORMAL otherwise; the creation time is the status-change time.
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* found);
// FALSE with ERROR_NO_MORE_FILES after the last entry.
BOOL FindNextFileW(HANDLE search, WIN32_FIND_DATAW* found);
BOOL FindClose(HANDLE search);

// The absolute form of a path (relative ones below the current folder), "." and ".." parts and
// doubled separators resolved by text; null when it does not fit in size units with its
// terminator or the current folder cannot be read.
WCHAR* _wfullpath(WCHAR* absolute, const WCHAR* relative, std::size_t size);
