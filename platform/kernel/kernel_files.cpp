// File calls on POSIX descriptors, the cause maps and the /proc lookup of file holders.
#include "platform/kernel/kernel_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kernel/kernel_text.h"

namespace {

int fd_of(HANDLE file) {
  const int fd = platform::file_handle_fd(file);
  if (fd < 0) SetLastError(ERROR_INVALID_HANDLE);
  return fd;
}

BOOL fail_errno() {
  platform::set_last_error_from_errno();
  return FALSE;
}

void fill_status(const struct stat& info, platform::descriptor_status& status) {
  status.size = info.st_size;
  status.modified = info.st_mtim.tv_sec;
  status.changed = info.st_ctim.tv_sec;
  status.accessed = info.st_atim.tv_sec;
  status.folder = S_ISDIR(info.st_mode);
}

std::string last_component(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

HANDLE CreateFileW(LPCWSTR file_name, DWORD access, DWORD share_mode, LPSECURITY_ATTRIBUTES security,
                   DWORD creation, DWORD flags_and_attributes, HANDLE template_file) {
  const std::string name = file_name != nullptr ? platform::utf8_of_utf16(file_name) : std::string();
  return CreateFileA(name.c_str(), access, share_mode, security, creation, flags_and_attributes, template_file);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* new_position, DWORD method) {
  const int fd = fd_of(file);
  if (fd < 0) return FALSE;
  const int whence = method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : method == FILE_BEGIN ? SEEK_SET : -1;
  if (whence < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const off_t at = ::lseek(fd, static_cast<off_t>(distance.QuadPart), whence);
  if (at < 0) {
    // Windows names a seek before the start this way.
    SetLastError(errno == EINVAL ? 131 /* ERROR_NEGATIVE_SEEK */ : platform::win32_error_from_errno(errno));
    return FALSE;
  }
  if (new_position != nullptr) new_position->QuadPart = at;
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance_low, LONG* distance_high, DWORD method) {
  LARGE_INTEGER distance{};
  distance.QuadPart = distance_high != nullptr
                          ? static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distance_high)) << 32) |
                                                      static_cast<std::uint32_t>(distance_low))
                          : static_cast<std::int64_t>(distance_low);
  LARGE_INTEGER at{};
  if (!SetFilePointerEx(file, distance, &at, method)) return INVALID_SET_FILE_POINTER;
  if (distance_high != nullptr) *distance_high = static_cast<LONG>(static_cast<std::uint64_t>(at.QuadPart) >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(at.QuadPart);
}

BOOL FlushFileBuffers(HANDLE file) {
  const int fd = fd_of(file);
  if (fd < 0) return FALSE;
  return ::fsync(fd) == 0 || errno == EINVAL ? TRUE : fail_errno();
}

BOOL SetEndOfFile(HANDLE file) {
  const int fd = fd_of(file);
  if (fd < 0) return FALSE;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0 || ::ftruncate(fd, at) != 0) return fail_errno();
  return TRUE;
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
  if (path == nullptr || *path == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (::mkdir(path, 0777) == 0) return TRUE;
  SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : platform::win32_error_from_errno(errno));
  return FALSE;
}

DWORD GetFileAttributesA(LPCSTR path) {
  struct stat info {};
  if (path == nullptr || ::stat(path, &info) != 0) {
    platform::set_last_error_from_errno(path == nullptr ? ENOENT : errno);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (S_ISDIR(info.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  return ::access(path, W_OK) == 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) {
  struct stat info {};
  if (path == nullptr || ::stat(path, &info) != 0) return fail_errno();
  const mode_t writable = S_IWUSR | S_IWGRP | S_IWOTH;
  mode_t mode = info.st_mode & 07777;
  mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? (mode & ~writable) : (mode | S_IWUSR);
  if (mode == (info.st_mode & 07777)) return TRUE;
  return ::chmod(path, mode) == 0 ? TRUE : fail_errno();
}

BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME* last_access, const FILETIME* last_write) {
  const int fd = fd_of(file);
  if (fd < 0) return FALSE;
  // Ticks of 100 ns since 1601 to a timespec since 1970.
  const auto to_timespec = [](const FILETIME* time) {
    struct timespec out {};
    if (time == nullptr) {
      out.tv_nsec = UTIME_OMIT;
      return out;
    }
    constexpr std::int64_t ticks_1601_to_1970 = 116444736000000000LL;
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(time->dwHighDateTime) << 32) | time->dwLowDateTime) -
        ticks_1601_to_1970;
    std::int64_t seconds = ticks / 10000000, rest = ticks % 10000000;
    if (rest < 0) {
      rest += 10000000;
      --seconds;
    }
    out.tv_sec = static_cast<time_t>(seconds);
    out.tv_nsec = static_cast<long>(rest * 100);
    return out;
  };
  const struct timespec times[2] = {to_timespec(last_access), to_timespec(last_write)};
  return ::futimens(fd, times) == 0 ? TRUE : fail_errno();
}

BOOL DeleteFileA(LPCSTR path) { return path != nullptr && ::unlink(path) == 0 ? TRUE : fail_errno(); }

BOOL RemoveDirectoryA(LPCSTR path) { return path != nullptr && ::rmdir(path) == 0 ? TRUE : fail_errno(); }

namespace {

// The file's data on the disk before a rename makes it the target: without this a crash soon
// after the rename can leave the new name on an empty or partly written file.
bool sync_file(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
  const int error = errno;
  ::close(fd);
  errno = error;
  return synced;
}

// The folder entry of the renamed file on the disk (best effort: some file systems refuse it).
void sync_folder_of(const char* path) {
  std::string folder(path);
  const std::size_t slash = folder.find_last_of('/');
  folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : folder.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

BOOL rename_written_through(LPCSTR existing, LPCSTR target, DWORD flags);

}  // namespace

BOOL MoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags) {
  if (existing == nullptr || target == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if ((flags & MOVEFILE_WRITE_THROUGH) != 0) return rename_written_through(existing, target, flags);
  if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) {
    // Refused atomically when the target exists, so a file landing there meanwhile is kept.
    if (::renameat2(AT_FDCWD, existing, AT_FDCWD, target, RENAME_NOREPLACE) == 0) return TRUE;
    if (errno == EEXIST) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    if (errno != EINVAL && errno != ENOSYS) return fail_errno();
    if (::access(target, F_OK) == 0) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
  }
  if (::rename(existing, target) != 0) return fail_errno();
  return TRUE;
}

namespace {

BOOL rename_written_through(LPCSTR existing, LPCSTR target, DWORD flags) {
  struct stat status{};
  if (::stat(existing, &status) == 0 && S_ISREG(status.st_mode) && !sync_file(existing)) return fail_errno();
  if (!MoveFileExA(existing, target, flags & ~MOVEFILE_WRITE_THROUGH)) return FALSE;
  sync_folder_of(target);
  return TRUE;
}

}  // namespace

int _fileno(std::FILE* stream) { return stream != nullptr ? ::fileno(stream) : -1; }

std::FILE* _fopen_append_noinherit(const char* path) { return std::fopen(path, "ae"); }

UINT GetDriveTypeA(LPCSTR root) {
  struct stat info {};
  const char* path = root != nullptr && *root != '\0' ? root : ".";
  if (::stat(path, &info) != 0 || !S_ISDIR(info.st_mode)) return DRIVE_NO_ROOT_DIR;
  struct statfs system {};
  if (::statfs(path, &system) != 0) return DRIVE_UNKNOWN;
  switch (static_cast<unsigned long>(system.f_type)) {
    case 0x01021994ul:  // tmpfs
    case 0x858458F6ul:  // ramfs
      return DRIVE_RAMDISK;
    case 0x6969ul:      // nfs
    case 0x517Bul:      // smb
    case 0xFF534D42ul:  // cifs
    case 0xFE534D42ul:  // smb2
      return DRIVE_REMOTE;
    case 0x9660ul:      // iso9660
    case 0x15013346ul:  // udf
      return DRIVE_CDROM;
    default:
      return DRIVE_FIXED;
  }
}

int _chsize_s(int fd, std::int64_t size) {
  if (fd < 0 || size < 0) return EINVAL;
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

namespace platform {

bool same_file(const char* first, const char* second) {
  struct stat a {}, b {};
  if (first == nullptr || second == nullptr || ::stat(first, &a) != 0 || ::stat(second, &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool is_link(const char* path) {
  struct stat info {};
  return path != nullptr && ::lstat(path, &info) == 0 && S_ISLNK(info.st_mode);
}

bool get_descriptor_status(int fd, descriptor_status& status) {
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) return false;
  fill_status(info, status);
  return true;
}

bool get_path_status(const char* path, descriptor_status& status) {
  struct stat info {};
  if (path == nullptr || ::stat(path, &info) != 0) return false;
  fill_status(info, status);
  return true;
}

int os_error_to_file_cause(int code) {
  switch (code) {
    case 0: return 0;
    case 2: case 6: case 18: case 107: return 2;
    case 3: case 15: case 17: case 34: case 52: case 53: case 55: case 67: case 70: case 85: case 111: case 123:
    case 124: case 125: case 144: case 154: case 161: case 206: case 208: case 267: return 3;
    case 4: case 36: case 68: case 113: return 4;
    case 5: case 12: case 19: case 29: case 54: case 58: case 64: case 65: case 71: case 80: case 82: case 86:
    case 170: case 183: case 999: return 5;
    case 11: case 26: case 60: case 66: case 114: case 182: case 191: case 193: return 6;
    case 16: case 145: return 7;
    case 62: return 8;
    case 24: case 25: case 27: case 30: case 131: case 132: return 9;
    case 20: case 21: case 22: case 23: case 57: case 59: case 88: case 117: case 995: case 996: case 997: return 10;
    case 32: return 11;
    case 33: case 108: case 167: return 12;
    case 39: case 112: return 13;
    case 38: return 14;
    default: return 1;
  }
}

int errno_to_file_cause(int error_number) {
  switch (error_number) {
    case EPERM: case EACCES: return 5;
    case ENOENT: case ENFILE: return 2;
    case EIO: case EINVAL: return 10;
    case EBADF: return 6;
    case EMFILE: return 4;
    case ENOSPC: return 13;
    case EDEADLK: return 11;
    default: return 1;
  }
}

namespace {

// Every open descriptor of every process whose descriptor folder can be read (with own_only, of
// the user's own processes only), as the process id and the absolute path the descriptor names.
void for_each_open_file(bool own_only, const std::function<void(DWORD, const char*)>& each) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return;
  const uid_t me = ::getuid();
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const unsigned long pid = std::strtoul(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || pid == 0) continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    struct stat owner {};
    if (own_only && (::stat(base.c_str(), &owner) != 0 || owner.st_uid != me)) continue;
    const std::string fd_folder = base + "/fd";
    DIR* fds = ::opendir(fd_folder.c_str());
    if (fds == nullptr) continue;
    while (const dirent* fd = ::readdir(fds)) {
      if (fd->d_name[0] == '.') continue;
      char target[4096];
      const std::string link = fd_folder + "/" + fd->d_name;
      const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = '\0';
      if (target[0] == '/') each(static_cast<DWORD>(pid), target);
    }
    ::closedir(fds);
  }
  ::closedir(proc);
}

}  // namespace

void find_processes_using_file(const char* name, const std::function<void(DWORD, const char*)>& found) {
  if (name == nullptr || *name == '\0') return;
  // Only the user's own processes: others' descriptors are not ours to read.
  for_each_open_file(true, [&](DWORD pid, const char* target) {
    if (last_component(target) == name) found(pid, target);
  });
}

void enum_open_handles(const char* path, const std::function<void(DWORD, const char*)>& found) {
  if (path == nullptr || *path == '\0') return;
  char* real = ::realpath(path, nullptr);
  if (real == nullptr) return;
  const std::string wanted = real;
  std::free(real);
  for_each_open_file(false, [&](DWORD pid, const char* target) {
    if (wanted == target) found(pid, target);
  });
}

bool list_folder(const char* folder, std::vector<std::pair<std::string, bool>>& entries, bool follow_links) {
  DIR* listing = folder != nullptr ? ::opendir(folder) : nullptr;
  if (listing == nullptr) return false;
  while (const dirent* entry = ::readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    bool is_folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN || (entry->d_type == DT_LNK && follow_links)) {
      struct stat info {};
      const std::string path = std::string(folder) + "/" + entry->d_name;
      is_folder = (follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) == 0 &&
                  S_ISDIR(info.st_mode);
    }
    entries.emplace_back(entry->d_name, is_folder);
  }
  ::closedir(listing);
  return true;
}

std::string process_image_name(DWORD pid) {
  char target[4096];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n > 0) {
    target[n] = '\0';
    return last_component(target);
  }
  return std::string();
}

}  // namespace platform

namespace {

BOOL range_lock(HANDLE file, DWORD offset_low, DWORD offset_high, DWORD count_low, DWORD count_high, bool lock) {
  const int fd = fd_of(file);
  if (fd < 0) return FALSE;
  const auto offset = static_cast<std::int64_t>((std::uint64_t{offset_high} << 32) | offset_low);
  const auto count = static_cast<std::int64_t>((std::uint64_t{count_high} << 32) | count_low);
  if (count == 0) return TRUE;
  if (offset < 0 || count < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct flock range {};
  const int mode = ::fcntl(fd, F_GETFL);
  range.l_type = !lock ? F_UNLCK : (mode >= 0 && (mode & O_ACCMODE) == O_RDONLY) ? F_RDLCK : F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = offset;
  range.l_len = count;
  if (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
    if (errno == EAGAIN || errno == EACCES) {
      SetLastError(ERROR_LOCK_VIOLATION);
      return FALSE;
    }
    return fail_errno();
  }
  return TRUE;
}

}  // namespace

BOOL LockFile(HANDLE file, DWORD offset_low, DWORD offset_high, DWORD count_low, DWORD count_high) {
  return range_lock(file, offset_low, offset_high, count_low, count_high, true);
}

BOOL UnlockFile(HANDLE file, DWORD offset_low, DWORD offset_high, DWORD count_low, DWORD count_high) {
  return range_lock(file, offset_low, offset_high, count_low, count_high, false);
}

namespace platform {

BOOL probe_file_sharing(HANDLE file, bool writes, bool holds_shared) {
  const int fd = fd_of(file);
  if (fd < 0) return FALSE;
  if (holds_shared && !writes) return TRUE;  // its own shared lock already asked
  if (::flock(fd, (writes ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    if (holds_shared) ::flock(fd, LOCK_SH | LOCK_NB);
    SetLastError(errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : win32_error_from_errno(errno));
    return FALSE;
  }
  ::flock(fd, holds_shared ? LOCK_SH : LOCK_UN);
  return TRUE;
}

HANDLE duplicate_file_handle(HANDLE file) {
  const int fd = fd_of(file);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    set_last_error_from_errno();
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = file_handle_from_fd(copy);
  if (handle == INVALID_HANDLE_VALUE) ::close(copy);
  return handle;
}

}  // namespace platform

namespace {

// Closes a descriptor when its scope ends.
struct fd_guard {
  int fd = -1;
  ~fd_guard() {
    if (fd >= 0) ::close(fd);
  }
};

HANDLE fail_below(int error_number) {
  platform::set_last_error_from_errno(error_number);
  if (error_number == ELOOP) SetLastError(1921 /* ERROR_CANT_RESOLVE_FILENAME */);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

namespace platform {

namespace {

// The relative path's components without empty ones and "."; 0, or EACCES for a "..", EISDIR
// when none is left.
int split_below(const char* folder, const char* relative, std::vector<std::string>& parts) {
  if (folder == nullptr || relative == nullptr || *folder == '\0') return EINVAL;
  parts.clear();
  for (const char* at = relative;;) {
    const char* end = std::strchr(at, '/');
    const std::string part = end != nullptr ? std::string(at, end) : std::string(at);
    if (part == "..") return EACCES;
    if (!part.empty() && part != ".") parts.push_back(part);
    if (end == nullptr) break;
    at = end + 1;
  }
  return parts.empty() ? EISDIR : 0;
}

// The folder below `folder` that holds the last of the components, opened one component at a
// time without following a link (made on the way when asked). -1 with errno on failure.
int open_parent_below(const char* folder, const std::vector<std::string>& parts, bool make) {
  fd_guard here{::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (here.fd < 0) return -1;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (make && ::mkdirat(here.fd, parts[i].c_str(), 0777) != 0 && errno != EEXIST) return -1;
    const int next = ::openat(here.fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return -1;
    ::close(here.fd);
    here.fd = next;
  }
  const int parent = here.fd;
  here.fd = -1;
  return parent;
}

// openat2(2), which glibc does not wrap; -1 with errno (ENOSYS where the kernel lacks it).
int open_how_resolved(int at, const char* path, int flags, std::uint64_t resolve) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.resolve = resolve;
  return static_cast<int>(::syscall(SYS_openat2, at, path, &how, sizeof how));
}

std::atomic<bool> g_kernel_lookup_missing{false};

// The file the components name below folder, looked up by the kernel refusing every link. With
// no link anywhere on the way the whole path is one lookup; a link, which folder's own path may
// hold, sends the lookup below folder's descriptor, where none is followed and none may lead
// out. -1 with errno on failure.
int open_below_by_kernel(const char* folder, const std::vector<std::string>& parts, int flags) {
  std::string below;
  for (const std::string& part : parts) (below += '/') += part;
  const std::string whole = folder + below;
  const int fd = open_how_resolved(AT_FDCWD, whole.c_str(), flags, RESOLVE_NO_SYMLINKS);
  if (fd >= 0 || errno != ELOOP) return fd;
  // The folder itself is only a place to look from: a path descriptor is all it needs.
  fd_guard root{::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC)};
  if (root.fd < 0) return -1;
  return open_how_resolved(root.fd, below.c_str() + 1, flags,
                           RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);
}

// O_NONBLOCK keeps a planted FIFO from holding the open; the type check after it refuses it. On
// a regular file, the only kind that comes back, Linux ignores the flag: reads, pread and sendfile
// wait for the disk as they would without it, so it stays set.
constexpr int read_regular_flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// 0 when the open descriptor is a regular file (its size through size), else the errno that
// refuses it: EISDIR for a folder, EACCES for a FIFO, socket or device.
int regular_file_refusal(int fd, std::int64_t* size) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno;
  if (!S_ISREG(info.st_mode)) return S_ISDIR(info.st_mode) ? EISDIR : EACCES;
  if (size != nullptr) *size = info.st_size;
  return 0;
}

// The open descriptor as a handle when it is a regular file; the guard keeps it otherwise.
HANDLE regular_file_handle(fd_guard& file, std::int64_t* size) {
  std::int64_t found = 0;
  if (const int refused = regular_file_refusal(file.fd, &found); refused != 0) return fail_below(refused);
  HANDLE handle = file_handle_from_fd(file.fd);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  file.fd = -1;
  if (size != nullptr) *size = found;
  return handle;
}

}  // namespace

HANDLE create_file_below(const char* folder, const char* relative) {
  std::vector<std::string> parts;
  if (const int refused = split_below(folder, relative, parts); refused != 0) return fail_below(refused);
  fd_guard here{open_parent_below(folder, parts, true)};
  if (here.fd < 0) return fail_below(errno);
  // O_NONBLOCK keeps a planted FIFO from holding the open; the type check below refuses it.
  fd_guard file{::openat(here.fd, parts.back().c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666)};
  if (file.fd < 0) return fail_below(errno);
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return fail_below(errno);
  if (!S_ISREG(info.st_mode)) return fail_below(EACCES);
  const int mode = ::fcntl(file.fd, F_GETFL);
  if (mode < 0 || ::fcntl(file.fd, F_SETFL, mode & ~O_NONBLOCK) != 0 || ::ftruncate(file.fd, 0) != 0) return fail_below(errno);
  HANDLE handle = file_handle_from_fd(file.fd);
  if (handle != INVALID_HANDLE_VALUE) file.fd = -1;
  return handle;
}

HANDLE open_file_below(const char* folder, const char* relative, std::int64_t* size, below_lookup lookup) {
  std::vector<std::string> parts;
  if (const int refused = split_below(folder, relative, parts); refused != 0) return fail_below(refused);
  constexpr int flags = read_regular_flags;
  fd_guard file;
  if (lookup == below_lookup::kernel && !g_kernel_lookup_missing.load(std::memory_order_relaxed)) {
    file.fd = open_below_by_kernel(folder, parts, flags);
    // Missing, or refused by a system call filter: the walk answers the same. A link on the way
    // is refused either way, but only the walk tells a link as the last component (ELOOP) from
    // one before it (ENOTDIR), so a refused link is answered by the walk too.
    if (file.fd < 0 && errno == ENOSYS) g_kernel_lookup_missing.store(true, std::memory_order_relaxed);
    if (file.fd < 0 && (errno == ENOSYS || errno == EPERM || errno == ELOOP)) lookup = below_lookup::walk;
    else if (file.fd < 0) return fail_below(errno);
  } else {
    lookup = below_lookup::walk;
  }
  if (lookup == below_lookup::walk) {
    fd_guard here{open_parent_below(folder, parts, false)};
    if (here.fd < 0) return fail_below(errno);
    file.fd = ::openat(here.fd, parts.back().c_str(), flags);
    if (file.fd < 0) return fail_below(errno);
  }
  return regular_file_handle(file, size);
}

HANDLE open_regular_file(const char* path, std::int64_t* size) {
  if (path == nullptr || *path == '\0') return fail_below(ENOENT);
  fd_guard file{::open(path, read_regular_flags & ~O_NOFOLLOW)};
  if (file.fd < 0) return fail_below(errno);
  return regular_file_handle(file, size);
}

std::FILE* open_regular_stream(const char* path) {
  if (path == nullptr || *path == '\0') {
    errno = ENOENT;
    return nullptr;
  }
  fd_guard file{::open(path, read_regular_flags & ~O_NOFOLLOW)};
  if (file.fd < 0) return nullptr;
  const int refused = regular_file_refusal(file.fd, nullptr);
  if (refused != 0) {
    errno = refused;
    return nullptr;
  }
  std::FILE* stream = ::fdopen(file.fd, "rb");
  if (stream != nullptr) file.fd = -1;
  return stream;
}

BOOL read_file_at(HANDLE file, std::int64_t offset, void* buffer, DWORD want, DWORD* got) {
  if (got != nullptr) *got = 0;
  const int fd = fd_of(file);
  if (fd < 0) return FALSE;
  if (offset < 0 || (buffer == nullptr && want > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ssize_t read;
  do {
    read = ::pread(fd, buffer, want, offset);
  } while (read < 0 && errno == EINTR);
  if (read < 0) return fail_errno();
  if (got != nullptr) *got = static_cast<DWORD>(read);
  return TRUE;
}

}  // namespace platform
