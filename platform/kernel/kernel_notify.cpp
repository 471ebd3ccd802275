// Change notifications: one inotify descriptor per notification, waited on as a descriptor
// waitable of the core; subtrees are watched folder by folder.
#include "platform/kernel/kernel_notify.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/kernel/kernel_text.h"

#include <poll.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/kernel/kernel_utf16.h"

namespace {

// Turns folder changes into waitable handles and, on request, into packed change records.
// first_change opens an inotify descriptor, watches the folders and gives descriptor and
// watch_state to the core as one waitable, whose close hook frees both. drain empties the
// descriptor and keeps the folder map current; it queues records only after read_change_records
// has switched recording on. notify_lock guards the table and the states in it. The close hook
// takes it while the core lock is held, so the calls that make or close handles run with
// notify_lock released.
struct watch_state {
  int fd = -1;
  bool subtree = false;
  // Computed once and used again for folders that join the watch later.
  std::uint32_t mask = 0;
  std::unordered_map<int, std::string> folders;  // watch descriptor -> folder path
  // Change records, kept once read_change_records asked for them.
  std::string root;
  bool recording = false;
  // Set when the kernel dropped events; cleared when read_change_records reports it.
  bool overflow = false;
  // Action and UTF-8 path relative to root, oldest first. Records are taken only from the front,
  // and not during a drain, whose saved positions must stay valid.
  std::deque<std::pair<DWORD, std::string>> pending;
};

constexpr DWORD known_filters = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                                FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_LAST_ACCESS |
                                FILE_NOTIFY_CHANGE_CREATION | FILE_NOTIFY_CHANGE_SECURITY;

// Leaked on purpose, like the core's tables: handles may close during process exit.
std::mutex& notify_lock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::unordered_map<HANDLE, watch_state*>& notifications() {
  static auto* table = new std::unordered_map<HANDLE, watch_state*>;
  return *table;
}

std::uint32_t mask_of(DWORD filter, bool subtree) {
  std::uint32_t mask = IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
  if (filter & (FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME)) {
    mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
  }
  if (filter & (FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY)) mask |= IN_ATTRIB;
  if (filter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE)) mask |= IN_MODIFY | IN_CLOSE_WRITE;
  if (filter & FILE_NOTIFY_CHANGE_LAST_ACCESS) mask |= IN_ACCESS;
  if (filter & FILE_NOTIFY_CHANGE_CREATION) mask |= IN_CREATE | IN_MOVED_TO;
  // New folders must be seen to be watched in their turn.
  if (subtree) mask |= IN_CREATE | IN_MOVED_TO;
  return mask;
}

// Watches the folder and, for a subtree, every folder below it (links not followed).
void add_folder(watch_state& state, const std::string& path, int depth = 0) {
  // The watch is set before the folder is read, so a subfolder made in between is seen by the
  // listing or by an event. Adding a folder that is already watched returns the same descriptor,
  // so after a move inside the tree the entry simply gets its new path.
  const int wd = ::inotify_add_watch(state.fd, path.c_str(), state.mask);
  if (wd < 0) return;
  state.folders[wd] = path;
  // The limit bounds the recursion: a folder at depth 65 is still watched itself, but its
  // subfolders are not visited.
  if (!state.subtree || depth > 64) return;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string child = path + "/" + name;
    bool folder = entry->d_type == DT_DIR;
    // Some file systems do not give the type in the listing, so it has to be asked for.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      folder = ::lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    if (folder) add_folder(state, child, depth + 1);
  }
  ::closedir(dir);
}

// The name of an entry of a watched folder, relative to the watch's root.
std::string relative_name(const watch_state& state, const std::string& folder, const char* name) {
  // With root "/tmp/a", folder "/tmp/a/b" and name "c" this gives "b/c". It also holds for root
  // "/", whose subfolders are stored as "//etc": two characters are cut, leaving "etc".
  std::string relative = folder.size() > state.root.size() ? folder.substr(state.root.size() + 1) + "/" : std::string();
  return relative + name;
}

// What lies in a folder that was made before its watch existed: reported as added, so nothing
// written into it in the meantime is missed.
void report_contents(watch_state& state, const std::string& folder, int depth = 0) {
  if (depth > 64) return;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string child = folder + "/" + name;
    state.pending.emplace_back(FILE_ACTION_ADDED, relative_name(state, folder, name.c_str()));
    struct stat info {};
    if (::lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) report_contents(state, child, depth + 1);
  }
  ::closedir(dir);
}

// One event as change records: renames pair by cookie within one read, a half that finds no
// partner is a removal (or, for the new name, an addition).
void record(watch_state& state, const inotify_event& event, std::unordered_map<std::uint32_t, std::size_t>& moves) {
  if (event.mask & IN_Q_OVERFLOW) {
    state.overflow = true;
    return;
  }
  // This also skips IN_IGNORED, which carries no name.
  if (event.len == 0) return;  // the watched folder itself
  auto it = state.folders.find(event.wd);
  if (it == state.folders.end()) return;
  std::string name = relative_name(state, it->second, event.name);
  if (event.mask & IN_CREATE) {
    state.pending.emplace_back(FILE_ACTION_ADDED, std::move(name));
  } else if (event.mask & IN_DELETE) {
    state.pending.emplace_back(FILE_ACTION_REMOVED, std::move(name));
  } else if (event.mask & IN_MOVED_FROM) {
    // Remembers where the old name will stand in the queue, so that drain can still change its
    // action if no new name follows.
    moves[event.cookie] = state.pending.size();
    state.pending.emplace_back(FILE_ACTION_RENAMED_OLD_NAME, std::move(name));
  } else if (event.mask & IN_MOVED_TO) {
    auto move = moves.find(event.cookie);
    if (move != moves.end()) {
      moves.erase(move);
      state.pending.emplace_back(FILE_ACTION_RENAMED_NEW_NAME, std::move(name));
    } else {
      // Without its old half the entry came from outside the watched folders, or the old half was
      // in an earlier read.
      state.pending.emplace_back(FILE_ACTION_ADDED, std::move(name));
    }
  } else if (event.mask & (IN_MODIFY | IN_ATTRIB)) {
    state.pending.emplace_back(FILE_ACTION_MODIFIED, std::move(name));
  }
  // IN_CLOSE_WRITE only wakes the waiters; the write itself was reported as IN_MODIFY.
}

// Reads every pending event; folders made in a watched subtree join the watch.
void drain(watch_state& state) {
  // The alignment lets the buffer be read as inotify_event; the kernel pads the names so that the
  // following events are aligned too.
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    const ssize_t got = ::read(state.fd, buffer, sizeof buffer);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      return;
    }
    std::unordered_map<std::uint32_t, std::size_t> moves;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Moves on before the event is handled, so the continue below cannot stall the loop. With a
      // 16-byte header and a len of 16 the step is 32.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // Recorded before the map changes, since the record needs the folder path that the map holds
      // for this event.
      if (state.recording) record(state, *event, moves);
      if (event->mask & IN_IGNORED) {
        // The kernel has dropped this watch, for example because the folder was deleted.
        state.folders.erase(event->wd);
        continue;
      }
      if (state.subtree && (event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len > 0) {
        auto it = state.folders.find(event->wd);
        if (it != state.folders.end()) {
          // Built as a copy first: add_folder inserts into the map, which may make the iterator
          // invalid.
          const std::string folder = it->second + "/" + event->name;
          // The watch comes before the listing, so an entry made between the two still arrives as
          // an event.
          add_folder(state, folder);
          if (state.recording) report_contents(state, folder);
        }
      }
    }
    // What is left in moves are old names with no new name in this read: the entries left the
    // watched folders, so the records become removals.
    for (const auto& move : moves) state.pending[move.second].first = FILE_ACTION_REMOVED;
  }
}

// The core's close hook: runs under the core lock and does not call back into it.
void close_notification(void* context, int fd) {
  auto* state = static_cast<watch_state*>(context);
  {
    std::lock_guard guard(notify_lock());
    // The hook is given the state and not the handle, so the table is searched by value. The entry
    // goes before the state is deleted, so a lookup cannot find a dead pointer.
    for (auto it = notifications().begin(); it != notifications().end(); ++it) {
      if (it->second == state) {
        notifications().erase(it);
        break;
      }
    }
  }
  ::close(fd);
  delete state;
}

HANDLE first_change(const std::string& path, bool subtree, DWORD filter) {
  // At least one filter bit must be set, and no bit outside the known ones.
  if (filter == 0 || (filter & ~known_filters) != 0 || path.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : platform::win32_error_from_errno(errno));
    return INVALID_HANDLE_VALUE;
  }
  if (!S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return INVALID_HANDLE_VALUE;
  }
  // Owned here until make_fd_waitable succeeds, so each failure before that must free it and, once
  // open, the descriptor.
  auto* state = new watch_state;
  state->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state->fd < 0) {
    platform::set_last_error_from_errno();
    delete state;
    return INVALID_HANDLE_VALUE;
  }
  state->subtree = subtree;
  state->mask = mask_of(filter, subtree);
  std::string root = path;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  {
    std::lock_guard guard(notify_lock());
    state->root = root;
    add_folder(*state, root);
  }
  // The root itself could not be watched. Subfolders that cannot be watched are skipped without
  // failing the call.
  if (state->folders.empty()) {
    platform::set_last_error_from_errno();
    ::close(state->fd);
    delete state;
    return INVALID_HANDLE_VALUE;
  }
  const int fd = state->fd;
  // Called without notify_lock, to keep to the lock order that the close hook sets.
  HANDLE handle = platform::make_fd_waitable(fd, close_notification, state);
  if (handle == nullptr) {
    ::close(fd);
    delete state;
    return INVALID_HANDLE_VALUE;
  }
  std::lock_guard guard(notify_lock());
  notifications()[handle] = state;
  return handle;
}

}  // namespace

HANDLE FindFirstChangeNotificationW(LPCWSTR path, BOOL watch_subtree, DWORD notify_filter) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return first_change(platform::utf8_of_utf16(path), watch_subtree != FALSE, notify_filter);
}

HANDLE FindFirstChangeNotificationA(LPCSTR path, BOOL watch_subtree, DWORD notify_filter) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return first_change(path, watch_subtree != FALSE, notify_filter);
}

// Discards the events that woke the waiter, so the handle can be waited on again. Once recording
// is on, they are kept as records for read_change_records instead.
BOOL FindNextChangeNotification(HANDLE change_handle) {
  std::lock_guard guard(notify_lock());
  auto it = notifications().find(change_handle);
  if (it == notifications().end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  drain(*it->second);
  return TRUE;
}

BOOL FindCloseChangeNotification(HANDLE change_handle) {
  {
    // The lock is held for the check alone: CloseHandle leads to close_notification, which takes
    // the same lock and would block on it.
    std::lock_guard guard(notify_lock());
    if (notifications().find(change_handle) == notifications().end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  return CloseHandle(change_handle);
}

namespace platform {

// Waits at most once for changes, then packs as many queued records as fit. The first call
// switches recording on, so changes drained before it are not reported.
BOOL read_change_records(HANDLE change_handle, void* buffer, DWORD length, DWORD* returned, DWORD milliseconds) {
  if (returned != nullptr) *returned = 0;
  if (buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int fd = -1;
  {
    std::lock_guard guard(notify_lock());
    auto it = notifications().find(change_handle);
    if (it == notifications().end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    watch_state& state = *it->second;
    state.recording = true;
    drain(state);
    // The descriptor stays -1 when there is something to report already, and the wait is skipped.
    if (state.pending.empty() && !state.overflow) fd = state.fd;
  }
  // Waits without the lock, or every other notification call would be held up until a change
  // arrives.
  if (fd >= 0 && milliseconds != 0) {
    pollfd ready{fd, POLLIN, 0};
    const int timeout = milliseconds == INFINITE ? -1 : static_cast<int>(milliseconds);
    while (::poll(&ready, 1, timeout) < 0 && errno == EINTR) {
    }
  }
  std::lock_guard guard(notify_lock());
  // Looked up again, because the handle may have been closed during the wait and its state
  // deleted.
  auto it = notifications().find(change_handle);
  if (it == notifications().end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  watch_state& state = *it->second;
  drain(state);
  // Reported ahead of queued records, since the list is known to have gaps; the records stay
  // queued for the next call.
  if (state.overflow) {
    state.overflow = false;
    SetLastError(ERROR_NOTIFY_ENUM_DIR);
    return FALSE;
  }
  if (state.pending.empty()) {
    SetLastError(WAIT_TIMEOUT);
    return FALSE;
  }
  auto* out = static_cast<unsigned char*>(buffer);
  DWORD used = 0;
  DWORD last = 0;
  bool any = false;
  constexpr DWORD header = offsetof(FILE_NOTIFY_INFORMATION, FileName);
  while (!state.pending.empty()) {
    const std::u16string name = utf16_of_utf8(state.pending.front().second);
    const DWORD bytes = static_cast<DWORD>(name.size() * sizeof(char16_t));
    // Rounds up to a multiple of 4 so that the next record is aligned. With a 12-byte header and
    // the 10 bytes of "a.txt", (22 + 3) & ~3 gives 24.
    const DWORD size = (header + bytes + 3) & ~DWORD{3};
    // A record that does not fit stays in the queue for the next call.
    if (used + size > length) break;
    FILE_NOTIFY_INFORMATION record{};
    record.Action = state.pending.front().first;
    record.FileNameLength = bytes;
    // Clears the padding as well, so no old bytes of the buffer remain between records.
    std::memset(out + used, 0, size);
    std::memcpy(out + used, &record, header);
    std::memcpy(out + used + header, name.data(), bytes);
    if (any) {
      const DWORD next = used - last;
      // Writes the distance into the start of the previous record, now that a successor exists.
      // The last record keeps 0, which marks the end of the list.
      std::memcpy(out + last, &next, sizeof next);
    }
    last = used;
    used += size;
    any = true;
    state.pending.pop_front();
  }
  // Not even the first record fits: the caller can come back with a larger buffer, as nothing has
  // been removed.
  if (!any) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (returned != nullptr) *returned = used;
  return TRUE;
}

}  // namespace platform
