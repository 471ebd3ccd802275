// File calls beyond handles and mapping: wide-path opens, file pointers, flushing, length,
// folders, attributes, renames; the C runtime's descriptor calls; the Win32-code and errno maps to
// the file layer's causes; and the lookup of the processes holding a file (/proc).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_time.h"

constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

HANDLE CreateFileW(LPCWSTR file_name, DWORD access, DWORD share_mode, LPSECURITY_ATTRIBUTES security,
                   DWORD creation, DWORD flags_and_attributes, HANDLE template_file);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* new_position, DWORD method);
// The low 32 bits of the new position; the high half through high when given.
DWORD SetFilePointer(HANDLE file, LONG distance_low, LONG* distance_high, DWORD method);
BOOL FlushFileBuffers(HANDLE file);
BOOL SetEndOfFile(HANDLE file);
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);
// FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_READONLY (not writable by us) or NORMAL.
DWORD GetFileAttributesA(LPCSTR path);
// FILE_ATTRIBUTE_READONLY takes every write permission away (chmod); without it the owner may
// write again. The other attributes have no counterpart and change nothing.
BOOL SetFileAttributesA(LPCSTR path, DWORD attributes);
// The last access and modification times of an open file (futimens, nanosecond precision kept to
// the 100 ns ticks); null times stay as they are. There is no settable creation time here, so
// that one is ignored.
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* last_access, const FILETIME* last_write);
BOOL DeleteFileA(LPCSTR path);
BOOL RemoveDirectoryA(LPCSTR path);
// A rename within one file system (a copy across them is the caller's). MOVEFILE_WRITE_THROUGH
// puts the file's data on the disk (fsync) before the rename and the folder's entry after it, so a
// file written whole and renamed over the old one is never found torn or empty after a crash.
BOOL MoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags);

// Byte ranges locked against other handles (open-file-description locks, so per handle as on
// Windows, in every process of ours): a range held elsewhere fails at once with
// ERROR_LOCK_VIOLATION. Handles opened for reading only take shared locks, which other readers'
// locks do not exclude. A count of 0 locks nothing.
BOOL LockFile(HANDLE file, DWORD offset_low, DWORD offset_high, DWORD count_low, DWORD count_high);
BOOL UnlockFile(HANDLE file, DWORD offset_low, DWORD offset_high, DWORD count_low, DWORD count_high);

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;
// The kind of file system that holds a folder (statfs): memory file systems are RAM disks, network
// ones remote, disc images CD-ROMs, the rest fixed; null is the current folder. A path that names
// no folder, a Windows drive root ("C:\") among them (there are no drive letters here), is
// DRIVE_NO_ROOT_DIR.
UINT GetDriveTypeA(LPCSTR root);

// The C runtime's descriptor calls of the framework.
int _fileno(std::FILE* stream);
// fopen(path, "a") whose descriptor child processes do not inherit (the run-time's "aN");
// null with errno set on failure.
std::FILE* _fopen_append_noinherit(const char* path);
// 0 or an errno value.
int _chsize_s(int fd, std::int64_t size);

namespace platform {

// What the file layer reads of a file's statistics: seconds since 1970 (0 when unknown).
struct descriptor_status {
  std::int64_t size = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;
  std::int64_t accessed = 0;
  bool folder = false;
};
bool get_descriptor_status(int fd, descriptor_status& status);
// Whether a handle opened with a share mode that takes no lock of its own (others may write), or
// with one that lets others read (`holds_shared`), may use the file beside the handles holding it:
// a writer is refused by any holder's share lock, a reader by an exclusive one. The lock is taken
// for a moment and given back. FALSE with ERROR_SHARING_VIOLATION when refused.
BOOL probe_file_sharing(HANDLE file, bool writes, bool holds_shared);
// A second handle on the same open file (position, share lock and range locks shared until both
// are closed); INVALID_HANDLE_VALUE with the error on failure.
HANDLE duplicate_file_handle(HANDLE file);
bool get_path_status(const char* path, descriptor_status& status);
// Both names lead to one file (device and inode).
bool same_file(const char* first, const char* second);
// The name is a symbolic link (not followed).
bool is_link(const char* path);

// The file layer's cause (file::exception) of a Win32 error code and of an errno value.
int os_error_to_file_cause(int code);
int errno_to_file_cause(int error_number);

// Calls found(pid, path) for every process of this user that holds a file whose last path
// component equals name (open descriptors and mapped files, read from /proc).
void find_processes_using_file(const char* name, const std::function<void(DWORD, const char*)>& found);
// Calls found(pid, descriptor target) for every open descriptor, in every process whose
// descriptors we may read (this one included), that leads to the same file as path (the link
// targets compared with the path's real path). Processes that cannot be read are skipped.
void enum_open_handles(const char* path, const std::function<void(DWORD, const char*)>& found);
// The names in a folder (without "." and ".."), each with whether it is a folder; false when
// the folder cannot be read. Without follow_links a link is never reported as a folder, so a
// walk built on it stays inside the tree.
bool list_folder(const char* folder, std::vector<std::pair<std::string, bool>>& entries, bool follow_links = true);

// Opens relative (components separated by '/') below folder for writing, created or emptied,
// making the folders on the way. No symbolic link below folder is followed, and a component that
// is "..", or a last one that is no regular file, is refused: what an archive or a peer names
// cannot land outside folder whatever already stands inside it. INVALID_HANDLE_VALUE with the
// error on failure (ERROR_CANT_RESOLVE_FILENAME for a link as the last component).
HANDLE create_file_below(const char* folder, const char* relative);
// How open_file_below finds the file: in one call by the kernel where it offers that (openat2),
// or component by component; both refuse the same names. The walk is the fallback on kernels
// without openat2.
enum class below_lookup { kernel, walk };
// Opens relative below folder for reading: no symbolic link below folder is followed, ".." is
// refused, and only a regular file opens. What a peer asks to read cannot come from outside folder
// whatever links stand inside it. The file's size comes back through size when asked, read by the
// same look that checked its kind.
HANDLE open_file_below(const char* folder, const char* relative, std::int64_t* size = nullptr,
                       below_lookup lookup = below_lookup::kernel);
// Opens a file for reading, links followed, only when it is a regular file: a FIFO, socket or
// device is refused without waiting for a writer or reading for ever (ERROR_ACCESS_DENIED, a
// folder too). The kind is read from the opened descriptor, so nothing can be put in the file's
// place between the look and the open. For whole-file reads of files the user keeps; the size
// comes back through size when asked.
HANDLE open_regular_file(const char* path, std::int64_t* size = nullptr);
// The same as a C stream for reading ("rb"); null with errno set on failure (EACCES for what is
// no regular file).
std::FILE* open_regular_stream(const char* path);
// Reads up to want bytes at offset without moving the handle's position (ReadFile moves it); FALSE
// with the error on failure, TRUE with 0 bytes at the end.
BOOL read_file_at(HANDLE file, std::int64_t offset, void* buffer, DWORD want, DWORD* got);

// The executable's name without folders; empty when the process cannot be read.
std::string process_image_name(DWORD pid);

}  // namespace platform
