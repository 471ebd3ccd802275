// Folder change notifications under their Windows names, on inotify: a notification is a waitable
// handle, signalled once something covered by its filter changed, until re-armed.
#pragma once

#include "platform/kernel/kernel_sync.h"

constexpr DWORD FILE_NOTIFY_CHANGE_FILE_NAME = 0x00000001;
constexpr DWORD FILE_NOTIFY_CHANGE_DIR_NAME = 0x00000002;
constexpr DWORD FILE_NOTIFY_CHANGE_ATTRIBUTES = 0x00000004;
constexpr DWORD FILE_NOTIFY_CHANGE_SIZE = 0x00000008;
constexpr DWORD FILE_NOTIFY_CHANGE_LAST_WRITE = 0x00000010;
constexpr DWORD FILE_NOTIFY_CHANGE_LAST_ACCESS = 0x00000020;
constexpr DWORD FILE_NOTIFY_CHANGE_CREATION = 0x00000040;
constexpr DWORD FILE_NOTIFY_CHANGE_SECURITY = 0x00000100;

constexpr DWORD ERROR_DIRECTORY = 267;

// INVALID_HANDLE_VALUE on failure: ERROR_PATH_NOT_FOUND / ERROR_FILE_NOT_FOUND for a folder that
// is not there, ERROR_DIRECTORY for a path that is no folder, ERROR_INVALID_PARAMETER for an empty
// or unknown filter. Names and directory names are not told apart (inotify reports both alike).
// With watch_subtree every folder below is watched, those made later included from the next
// re-arm on; symbolic links are not followed. The handle also closes with CloseHandle.
HANDLE FindFirstChangeNotificationW(LPCWSTR path, BOOL watch_subtree, DWORD notify_filter);
HANDLE FindFirstChangeNotificationA(LPCSTR path, BOOL watch_subtree, DWORD notify_filter);
// Re-arms: the changes seen so far are consumed, so the handle is unsignalled until the next one.
BOOL FindNextChangeNotification(HANDLE change_handle);
BOOL FindCloseChangeNotification(HANDLE change_handle);

// ---- change records ----

constexpr DWORD FILE_ACTION_ADDED = 1;
constexpr DWORD FILE_ACTION_REMOVED = 2;
constexpr DWORD FILE_ACTION_MODIFIED = 3;
constexpr DWORD FILE_ACTION_RENAMED_OLD_NAME = 4;
constexpr DWORD FILE_ACTION_RENAMED_NEW_NAME = 5;
constexpr DWORD ERROR_NOTIFY_ENUM_DIR = 1022;

struct FILE_NOTIFY_INFORMATION {
  DWORD NextEntryOffset;
  DWORD Action;
  DWORD FileNameLength;  // in bytes
  WCHAR FileName[1];
};

namespace platform {

// The changes seen by a notification handle, as FILE_NOTIFY_INFORMATION records packed 4-byte
// aligned (the last has NextEntryOffset 0). Names are UTF-16, relative to the watched folder,
// with '/' between the subfolders of a subtree. The first call starts the recording; from then on
// FindNextChangeNotification drops nothing that was not yet read. A rename inside the watch
// gives the old and the new name; moves across its border read as removed or added. Files that
// appear in a folder made inside a watched subtree before that folder was watched are reported
// as added. Waits up to `milliseconds` for the first record: FALSE with WAIT_TIMEOUT when none
// came, ERROR_NOTIFY_ENUM_DIR once when the kernel's queue overflowed (changes were lost; the
// handle stays armed), ERROR_INSUFFICIENT_BUFFER when the first record does not fit (it stays).
// Records that do not fit wait for the next call.
BOOL read_change_records(HANDLE change_handle, void* buffer, DWORD length, DWORD* returned, DWORD milliseconds);

}  // namespace platform
