// The waitable core: events, mutexes, semaphores and descriptor-backed waitables behind one lock,
// with a condition variable (or, when descriptors take part, an eventfd and poll) per waiting
// thread registered on every object it waits for. Named mutexes add a lock file per name.
#include "platform/kernel/kernel_sync.h"
#include "platform/kernel/kernel_text.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

enum class sync_kind : std::uint32_t { event, mutex, semaphore, descriptor };

struct owner_record;

struct waiter {
  std::condition_variable changed;
  // The thread's eventfd while its wait polls descriptors, else -1.
  int wake_fd = -1;
};

struct sync_object {
  sync_kind kind;
  // References: the handles, every wait in progress and an owning thread's record.
  std::uint32_t refs = 1;
  std::vector<waiter*> waiters;
  // The name-table key of a named object.
  std::string name_key;
  // event
  bool manual_reset = false;
  bool signalled = false;
  // mutex
  owner_record* owner = nullptr;
  std::uint32_t recursion = 0;
  bool abandoned = false;
  // Named mutex: its lock file (byte 0 read-locked while this process has it open, byte 1
  // write-locked while a thread here owns it, byte 2 = 1 while owned, left so by an owner that
  // ended without releasing).
  int lock_fd = -1;
  bool lock_writable = false;
  // semaphore
  LONG count = 0;
  LONG maximum = 0;
  // descriptor
  int fd = -1;
  platform::fd_close_hook on_close = nullptr;
  void* close_context = nullptr;
};

// Leaked on purpose: threads that end during process exit still abandon their mutexes through these.
std::mutex& core_lock() {
  static auto* lock = new std::mutex;
  return *lock;
}
// Handles are serial numbers above every user-space address, never reused, so that a stale handle
// is refused rather than taken for a later object (or for a file handle, which is an address).
std::unordered_map<std::uintptr_t, sync_object*>& live_objects() {
  static auto* map = new std::unordered_map<std::uintptr_t, sync_object*>;
  return *map;
}
// Named objects of this process by namespace and name; entries hold no reference.
std::unordered_map<std::string, sync_object*>& name_table() {
  static auto* map = new std::unordered_map<std::string, sync_object*>;
  return *map;
}
std::uintptr_t g_next_handle = std::uintptr_t{1} << 62;

// Under the core lock.
HANDLE add_handle(sync_object* object) {
  g_next_handle += 4;
  live_objects().emplace(g_next_handle, object);
  return reinterpret_cast<HANDLE>(g_next_handle);
}

// Under the core lock.
void release_ref(sync_object* object) {
  if (--object->refs != 0) return;
  if (!object->name_key.empty()) name_table().erase(object->name_key);
  // Closing the lock file drops this process's locks on it.
  if (object->lock_fd >= 0) ::close(object->lock_fd);
  if (object->kind == sync_kind::descriptor && object->fd >= 0) {
    if (object->on_close != nullptr) {
      object->on_close(object->close_context, object->fd);
    } else {
      ::close(object->fd);
    }
  }
  delete object;
}

void notify(sync_object* object) {
  for (waiter* w : object->waiters) {
    if (w->wake_fd >= 0) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t written = ::write(w->wake_fd, &one, sizeof one);
    } else {
      w->changed.notify_one();
    }
  }
}

// ---- lock files of named mutexes ------------------------------------------------------------

bool set_lock(int fd, short type, off_t start, int command = F_OFD_SETLK) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = start;
  range.l_len = 1;
  for (;;) {
    if (::fcntl(fd, command, &range) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Whether another open file description holds a lock on byte 0, that is, whether some process
// has the mutex open.
bool held_open_elsewhere(int fd) {
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 1;
  if (::fcntl(fd, F_OFD_GETLK, &range) != 0) return false;
  return range.l_type != F_UNLCK;
}

// Marks this process as having the mutex open. Another process may hold byte 0 for an instant
// while it tests for holders, so a refusal is retried for a while.
bool hold_open(int fd) {
  for (int attempt = 0; attempt < 2000; ++attempt) {
    if (set_lock(fd, F_RDLCK, 0)) return true;
    if (errno != EAGAIN && errno != EACCES) return false;
    ::usleep(500);
  }
  return false;
}

// A folder for lock files: ours alone (0700), or shared and sticky (01777). Never a symbolic link.
bool lock_folder(const std::string& path, bool shared) {
  const mode_t mode = shared ? 01777 : 0700;
  if (::mkdir(path.c_str(), mode) == 0) {
    // The umask may have narrowed the mode.
    if (::chmod(path.c_str(), mode) != 0) return false;
  } else if (errno != EEXIST) {
    return false;
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  if (shared) {
    if ((info.st_mode & 01777) != 01777) {
      errno = EACCES;
      return false;
    }
  } else if (info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
    errno = EACCES;
    return false;
  }
  return true;
}

std::string session_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    std::string path = std::string(runtime) + "/zelq";
    if (lock_folder(path, false)) return path + "/";
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string base = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string path = base + "/zelq-" + std::to_string(::getuid()) + "-sync";
  if (lock_folder(path, false)) return path + "/";
  return {};
}

std::string global_folder() {
  const std::string path = "/tmp/zelq-global";
  if (lock_folder(path, true)) return path + "/";
  return {};
}

// The name as a file name: bytes outside [A-Za-z0-9._-] percent-encoded, so that no name can
// leave the folder; a long name keeps its start and gains a hash of the whole.
std::string file_name_of(const std::string& name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "mutex.";
  for (unsigned char c : name) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
        c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  if (out.size() > 200) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    out.resize(160);
    out += '~';
    for (int shift = 60; shift >= 0; shift -= 4) out += hex[(hash >> shift) & 15];
  }
  return out;
}

struct parsed_name {
  bool global = false;
  std::string name;  // UTF-8, without the namespace prefix
};

std::string name_utf8(LPCWSTR text) { return platform::utf8_of_utf16(text); }

parsed_name parse_name(const std::string& text) {
  parsed_name parsed;
  if (text.rfind("Global\\", 0) == 0) {
    parsed.global = true;
    parsed.name = text.substr(7);
  } else if (text.rfind("Local\\", 0) == 0) {
    parsed.name = text.substr(6);
  } else {
    parsed.name = text;
  }
  return parsed;
}

std::string table_key(const parsed_name& parsed) { return (parsed.global ? "G:" : "L:") + parsed.name; }

// Opens (creating when asked) the lock file of a named mutex; -1 with the last error set.
int open_lock_file(const parsed_name& parsed, bool create, bool& writable) {
  const std::string folder = parsed.global ? global_folder() : session_folder();
  if (folder.empty()) {
    platform::set_last_error_from_errno();
    return -1;
  }
  const std::string path = folder + file_name_of(parsed.name);
  const int flags = O_CLOEXEC | O_NOFOLLOW;
  int fd = create ? ::open(path.c_str(), flags | O_RDWR | O_CREAT, parsed.global ? 0644 : 0600) : -1;
  // Another user's file in the sticky folder may refuse O_CREAT, then write access.
  if (fd < 0) fd = ::open(path.c_str(), flags | O_RDWR);
  writable = fd >= 0;
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), flags | O_RDONLY);
  if (fd < 0) {
    platform::set_last_error_from_errno();
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  return fd;
}

// Takes this process's exclusive hold of a named mutex (no wait).
bool lock_file(sync_object* object) {
  return object->lock_writable && set_lock(object->lock_fd, F_WRLCK, 1);
}

// Under the file lock: reads whether the last owner ended without releasing, then marks it owned.
void mark_owned(sync_object* object) {
  char mark = 0;
  if (::pread(object->lock_fd, &mark, 1, 2) == 1 && mark == 1) object->abandoned = true;
  mark = 1;
  [[maybe_unused]] const ssize_t written = ::pwrite(object->lock_fd, &mark, 1, 2);
}

// Gives up the exclusive hold; a clean release clears the owned mark, an abandonment leaves it.
void unlock_file(sync_object* object, bool clean) {
  if (object->lock_fd < 0) return;
  if (clean) {
    const char mark = 0;
    [[maybe_unused]] const ssize_t written = ::pwrite(object->lock_fd, &mark, 1, 2);
  }
  set_lock(object->lock_fd, F_UNLCK, 1);
}

// ---- owners -----------------------------------------------------------------------------------

// The mutexes a thread owns; when the thread ends they are abandoned.
struct owner_record {
  std::vector<sync_object*> owned;
};

// Under the core lock.
void abandon_all(owner_record* record) {
  for (sync_object* object : record->owned) {
    if (object->owner == record) {
      object->owner = nullptr;
      object->recursion = 0;
      object->abandoned = true;
      unlock_file(object, false);
      notify(object);
    }
    release_ref(object);
  }
  record->owned.clear();
}

// Plain pointers only in the thread's slots, so that calls made by later thread-exit code (and by
// static destructors on the main thread) never meet a destroyed record.
thread_local owner_record* t_owner = nullptr;
thread_local bool t_owner_ended = false;

struct owner_guard {
  bool armed = false;
  ~owner_guard() {
    owner_record* record = t_owner;
    if (record == nullptr) return;
    {
      std::lock_guard guard(core_lock());
      abandon_all(record);
      t_owner = nullptr;
    }
    delete record;
    t_owner_ended = true;
  }
};
thread_local owner_guard t_owner_guard;

owner_record* current_owner() {
  if (t_owner == nullptr) {
    t_owner = new owner_record;
    // Registers the guard for this thread's end; after it has run, a late record is kept for the
    // rest of the thread's exit.
    if (!t_owner_ended) t_owner_guard.armed = true;
  }
  return t_owner;
}

DWORD sync_fail(DWORD code) {
  SetLastError(code);
  return code;
}

bool has_name(LPCSTR name) { return name != nullptr && name[0] != '\0'; }
bool has_name(LPCWSTR name) { return name != nullptr && name[0] != u'\0'; }

// Under the core lock.
sync_object* find(HANDLE handle) {
  auto it = live_objects().find(reinterpret_cast<std::uintptr_t>(handle));
  return it == live_objects().end() ? nullptr : it->second;
}

sync_object* find(HANDLE handle, sync_kind kind) {
  sync_object* object = find(handle);
  return object != nullptr && object->kind == kind ? object : nullptr;
}

bool descriptor_ready(int fd) {
  pollfd entry{fd, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, 0);
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return true;  // a broken descriptor must not hold its waiter for ever
  }
}

// Under the core lock.
bool can_take(const sync_object* object, const owner_record* me) {
  switch (object->kind) {
    case sync_kind::event:
      return object->signalled;
    case sync_kind::semaphore:
      return object->count > 0;
    case sync_kind::mutex:
      return object->owner == nullptr || (object->owner == me && object->recursion < 0x7FFFFFFFu);
    case sync_kind::descriptor:
      return descriptor_ready(object->fd);
  }
  return false;
}

// Under the core lock, after can_take: the hold another process could contest.
bool take_external(sync_object* object) {
  if (object->kind != sync_kind::mutex || object->lock_fd < 0 || object->owner != nullptr) return true;
  return lock_file(object);
}

// Under the core lock, after take_external; returns true when the take ends an abandonment.
bool take(sync_object* object, owner_record* me) {
  switch (object->kind) {
    case sync_kind::event:
      if (!object->manual_reset) object->signalled = false;
      return false;
    case sync_kind::semaphore:
      --object->count;
      return false;
    case sync_kind::descriptor:
      return false;
    case sync_kind::mutex: {
      if (object->owner == nullptr) {
        if (object->lock_fd >= 0) mark_owned(object);
        object->owner = me;
        ++object->refs;
        me->owned.push_back(object);
      }
      ++object->recursion;
      const bool was_abandoned = object->abandoned;
      object->abandoned = false;
      return was_abandoned;
    }
  }
  return false;
}

sync_object* new_object(sync_kind kind) {
  auto* object = new (std::nothrow) sync_object{};
  if (object == nullptr) {
    sync_fail(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  object->kind = kind;
  return object;
}

// Under the core lock: the named object of that kind, a new handle to it and ERROR_ALREADY_EXISTS;
// null with ERROR_INVALID_HANDLE when the name belongs to another kind; null and no error change
// when the name is free.
HANDLE open_existing(const std::string& key, sync_kind kind, bool& found) {
  auto it = name_table().find(key);
  found = it != name_table().end();
  if (!found) return nullptr;
  if (it->second->kind != kind) {
    sync_fail(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ++it->second->refs;
  SetLastError(ERROR_ALREADY_EXISTS);
  return add_handle(it->second);
}

// Under the core lock.
HANDLE publish(sync_object* object, const std::string& key) {
  if (!key.empty()) {
    object->name_key = key;
    name_table().emplace(key, object);
  }
  SetLastError(ERROR_SUCCESS);
  return add_handle(object);
}

std::string key_of(LPCWSTR name) { return has_name(name) ? table_key(parse_name(name_utf8(name))) : std::string(); }
std::string key_of(LPCSTR name) { return has_name(name) ? table_key(parse_name(name)) : std::string(); }

HANDLE create_event(const std::string& key, BOOL manual_reset, BOOL initial_state) {
  std::lock_guard guard(core_lock());
  bool found = false;
  if (!key.empty()) {
    HANDLE existing = open_existing(key, sync_kind::event, found);
    if (found) return existing;
  }
  sync_object* object = new_object(sync_kind::event);
  if (object == nullptr) return nullptr;
  object->manual_reset = manual_reset != FALSE;
  object->signalled = initial_state != FALSE;
  return publish(object, key);
}

HANDLE create_semaphore(const std::string& key, LONG initial_count, LONG maximum_count) {
  if (maximum_count <= 0 || initial_count < 0 || initial_count > maximum_count) {
    sync_fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard guard(core_lock());
  bool found = false;
  if (!key.empty()) {
    HANDLE existing = open_existing(key, sync_kind::semaphore, found);
    if (found) return existing;
  }
  sync_object* object = new_object(sync_kind::semaphore);
  if (object == nullptr) return nullptr;
  object->count = initial_count;
  object->maximum = maximum_count;
  return publish(object, key);
}

HANDLE create_mutex(const std::string& utf8_name, bool initial_owner) {
  owner_record* me = current_owner();
  std::lock_guard guard(core_lock());
  if (utf8_name.empty()) {
    sync_object* object = new_object(sync_kind::mutex);
    if (object == nullptr) return nullptr;
    if (initial_owner) take(object, me);
    return publish(object, {});
  }
  const parsed_name parsed = parse_name(utf8_name);
  const std::string key = table_key(parsed);
  bool found = false;
  HANDLE existing = open_existing(key, sync_kind::mutex, found);
  if (found) return existing;

  bool writable = false;
  const int fd = open_lock_file(parsed, true, writable);
  if (fd < 0) return nullptr;
  // Byte 0 taken for writing succeeds only when no other process has the mutex open.
  bool exists = true;
  if (writable && set_lock(fd, F_WRLCK, 0)) {
    exists = false;
    set_lock(fd, F_RDLCK, 0);  // converted in place: never a moment without a hold
  } else if (!writable) {
    exists = held_open_elsewhere(fd);
  }
  if (exists && !hold_open(fd)) {
    ::close(fd);
    sync_fail(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  sync_object* object = new_object(sync_kind::mutex);
  if (object == nullptr) {
    ::close(fd);
    return nullptr;
  }
  object->lock_fd = fd;
  object->lock_writable = writable;
  // The system gives initial ownership only to the creator of a mutex.
  if (initial_owner && !exists && lock_file(object)) take(object, me);
  HANDLE handle = publish(object, key);
  if (exists) SetLastError(ERROR_ALREADY_EXISTS);
  return handle;
}

HANDLE open_mutex(const std::string& utf8_name) {
  std::lock_guard guard(core_lock());
  const parsed_name parsed = parse_name(utf8_name);
  const std::string key = table_key(parsed);
  bool found = false;
  HANDLE existing = open_existing(key, sync_kind::mutex, found);
  if (found) {
    if (existing != nullptr) SetLastError(ERROR_SUCCESS);
    return existing;
  }
  bool writable = false;
  const int fd = open_lock_file(parsed, false, writable);
  if (fd < 0) {
    if (GetLastError() == ERROR_PATH_NOT_FOUND) SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  // A lock file that no process holds open is what a mutex leaves behind when it goes.
  if (!held_open_elsewhere(fd) || !hold_open(fd)) {
    ::close(fd);
    sync_fail(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  sync_object* object = new_object(sync_kind::mutex);
  if (object == nullptr) {
    ::close(fd);
    return nullptr;
  }
  object->lock_fd = fd;
  object->lock_writable = writable;
  return publish(object, key);
}

// The calling thread's eventfd for waits that poll descriptors.
struct wake_descriptor {
  int fd = -1;
  ~wake_descriptor() {
    if (fd >= 0) ::close(fd);
  }
};
thread_local wake_descriptor t_wake;

int wake_fd() {
  if (t_wake.fd < 0) t_wake.fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return t_wake.fd;
}

// ---- asynchronous reads ----------------------------------------------------------------------
// A thread's reads wait in its own list until one of its alertable waits finds them readable: the
// read and the routine then run on that thread, as the system runs completion routines.

struct pending_read {
  HANDLE file;
  int fd;  // a duplicate of the handle's descriptor, ours to close
  void* buffer;
  DWORD size;
  LPOVERLAPPED overlapped;
  LPOVERLAPPED_COMPLETION_ROUTINE routine;
};

struct pending_reads {
  std::vector<pending_read> list;
  ~pending_reads() {
    for (const pending_read& read : list) ::close(read.fd);
  }
};
thread_local pending_reads t_reads;

bool any_read_ready() {
  for (const pending_read& read : t_reads.list) {
    if (descriptor_ready(read.fd)) return true;
  }
  return false;
}

// Outside the core lock: reads each ready descriptor and calls its routine (which may start new
// reads or wait again); those started meanwhile wait for the next alertable wait.
void complete_ready_reads() {
  std::vector<pending_read> ready;
  auto& list = t_reads.list;
  for (auto it = list.begin(); it != list.end();) {
    if (descriptor_ready(it->fd)) {
      ready.push_back(*it);
      it = list.erase(it);
    } else {
      ++it;
    }
  }
  for (const pending_read& read : ready) {
    ssize_t got = -1;
    do {
      got = ::read(read.fd, read.buffer, read.size);
    } while (got < 0 && errno == EINTR);
    DWORD error = ERROR_SUCCESS;
    if (got < 0) {
      error = platform::win32_error_from_errno(errno);
      got = 0;
    } else if (got == 0 && read.size > 0) {
      struct stat info {};
      error = ::fstat(read.fd, &info) == 0 && S_ISREG(info.st_mode) ? ERROR_HANDLE_EOF : ERROR_BROKEN_PIPE;
    }
    ::close(read.fd);
    if (read.overlapped != nullptr) {
      read.overlapped->Internal = error;
      read.overlapped->InternalHigh = static_cast<ULONG_PTR>(got);
    }
    read.routine(error, static_cast<DWORD>(got), read.overlapped);
  }
}

// A mutex owned in another process gives no wake-up here; such waits look again this often.
constexpr auto external_poll_interval = std::chrono::milliseconds(5);

DWORD wait_core(DWORD count, const HANDLE* handles, bool wait_all, DWORD milliseconds, bool alertable = false) {
  // An alertable sleep waits on no object, only for the thread's reads.
  const bool sleeping = alertable && count == 0;
  if ((count == 0 && !sleeping) || count > MAXIMUM_WAIT_OBJECTS || (handles == nullptr && count != 0)) {
    sync_fail(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  owner_record* me = current_owner();
  sync_object* objects[MAXIMUM_WAIT_OBJECTS];
  std::unique_lock lock(core_lock());
  bool descriptors = false;
  bool external = false;
  for (DWORD i = 0; i < count; ++i) {
    objects[i] = find(handles[i]);
    if (objects[i] == nullptr) {
      sync_fail(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    // Taking one object twice in one atomic step has no meaning.
    if (wait_all && std::find(objects, objects + i, objects[i]) != objects + i) {
      sync_fail(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
    descriptors = descriptors || objects[i]->kind == sync_kind::descriptor;
    external = external || objects[i]->lock_fd >= 0;
  }
  for (DWORD i = 0; i < count; ++i) ++objects[i]->refs;
  const bool reads = alertable && !t_reads.list.empty();
  descriptors = descriptors || reads;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  waiter self;
  if (descriptors) {
    self.wake_fd = wake_fd();
    if (self.wake_fd < 0) {
      for (DWORD i = 0; i < count; ++i) release_ref(objects[i]);
      platform::set_last_error_from_errno();
      return WAIT_FAILED;
    }
  }
  bool registered = false;
  DWORD result = sleeping ? 0 : WAIT_TIMEOUT;
  for (;;) {
    bool done = false;
    if (reads && any_read_ready()) {
      result = WAIT_IO_COMPLETION;
      done = true;
    } else if (sleeping) {
      // Nothing to take: only the time or a read ends the sleep.
    } else if (wait_all) {
      bool all = true;
      for (DWORD i = 0; i < count && all; ++i) all = can_take(objects[i], me);
      // Every hold another process could contest is had first, or none is kept.
      DWORD held = 0;
      for (; all && held < count; ++held) {
        if (!take_external(objects[held])) all = false;
      }
      if (all) {
        DWORD abandoned_index = count;
        for (DWORD i = 0; i < count; ++i) {
          if (take(objects[i], me) && abandoned_index == count) abandoned_index = i;
        }
        result = abandoned_index < count ? WAIT_ABANDONED_0 + abandoned_index : WAIT_OBJECT_0;
        done = true;
      } else {
        for (DWORD i = 0; i + 1 < held; ++i) {
          if (objects[i]->kind == sync_kind::mutex && objects[i]->owner == nullptr) unlock_file(objects[i], false);
        }
      }
    } else {
      for (DWORD i = 0; i < count; ++i) {
        if (can_take(objects[i], me) && take_external(objects[i])) {
          result = take(objects[i], me) ? WAIT_ABANDONED_0 + i : WAIT_OBJECT_0 + i;
          done = true;
          break;
        }
      }
    }
    if (done) break;
    if (milliseconds == 0) break;
    if (!registered) {
      for (DWORD i = 0; i < count; ++i) objects[i]->waiters.push_back(&self);
      registered = true;
    }
    auto until = milliseconds == INFINITE ? std::chrono::steady_clock::time_point::max() : deadline;
    if (external) until = std::min(until, std::chrono::steady_clock::now() + external_poll_interval);
    if (descriptors) {
      pollfd entries[MAXIMUM_WAIT_OBJECTS + 1];
      nfds_t used = 0;
      entries[used++] = pollfd{self.wake_fd, POLLIN, 0};
      for (DWORD i = 0; i < count; ++i) {
        if (objects[i]->kind == sync_kind::descriptor) entries[used++] = pollfd{objects[i]->fd, POLLIN, 0};
      }
      std::vector<pollfd> read_entries;
      if (reads) {
        read_entries.assign(entries, entries + used);
        for (const pending_read& read : t_reads.list) read_entries.push_back(pollfd{read.fd, POLLIN, 0});
      }
      int timeout = -1;
      if (until != std::chrono::steady_clock::time_point::max()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, 0x7FFFFFFF));
      }
      lock.unlock();
      if (reads) {
        ::poll(read_entries.data(), read_entries.size(), timeout);
      } else {
        ::poll(entries, used, timeout);
      }
      std::uint64_t drained = 0;
      [[maybe_unused]] const ssize_t got = ::read(self.wake_fd, &drained, sizeof drained);
      lock.lock();
    } else if (until == std::chrono::steady_clock::time_point::max()) {
      self.changed.wait(lock);
    } else {
      self.changed.wait_until(lock, until);
    }
    // One last look when the time is up: a change may have come together with the deadline.
    if (milliseconds != INFINITE && std::chrono::steady_clock::now() >= deadline) milliseconds = 0;
  }
  for (DWORD i = 0; i < count; ++i) {
    if (registered) {
      auto& list = objects[i]->waiters;
      auto it = std::find(list.begin(), list.end(), &self);
      if (it != list.end()) list.erase(it);
    }
    release_ref(objects[i]);
  }
  if (result == WAIT_IO_COMPLETION) {
    lock.unlock();
    complete_ready_reads();
  }
  return result;
}

}  // namespace

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCSTR name) {
  return create_event(key_of(name), manual_reset, initial_state);
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCWSTR name) {
  return create_event(key_of(name), manual_reset, initial_state);
}

BOOL SetEvent(HANDLE event) {
  std::lock_guard guard(core_lock());
  sync_object* object = find(event, sync_kind::event);
  if (object == nullptr) {
    sync_fail(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  object->signalled = true;
  notify(object);
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  std::lock_guard guard(core_lock());
  sync_object* object = find(event, sync_kind::event);
  if (object == nullptr) {
    sync_fail(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  object->signalled = false;
  return TRUE;
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCSTR name) {
  return create_mutex(has_name(name) ? std::string(name) : std::string(), initial_owner != FALSE);
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCWSTR name) {
  return create_mutex(has_name(name) ? name_utf8(name) : std::string(), initial_owner != FALSE);
}

HANDLE CreateMutexExW(LPSECURITY_ATTRIBUTES, LPCWSTR name, DWORD flags, DWORD) {
  if ((flags & ~CREATE_MUTEX_INITIAL_OWNER) != 0) {
    sync_fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return create_mutex(has_name(name) ? name_utf8(name) : std::string(), (flags & CREATE_MUTEX_INITIAL_OWNER) != 0);
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) {
  if (!has_name(name)) {
    sync_fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return open_mutex(name_utf8(name));
}

BOOL ReleaseMutex(HANDLE mutex) {
  owner_record* me = current_owner();
  std::lock_guard guard(core_lock());
  sync_object* object = find(mutex, sync_kind::mutex);
  if (object == nullptr) {
    sync_fail(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (object->owner != me) {
    sync_fail(ERROR_NOT_OWNER);
    return FALSE;
  }
  if (--object->recursion == 0) {
    object->owner = nullptr;
    unlock_file(object, true);
    auto it = std::find(me->owned.begin(), me->owned.end(), object);
    if (it != me->owned.end()) me->owned.erase(it);
    notify(object);
    release_ref(object);  // the owner's reference; the handle still holds one
  }
  return TRUE;
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initial_count, LONG maximum_count, LPCSTR name) {
  return create_semaphore(key_of(name), initial_count, maximum_count);
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initial_count, LONG maximum_count, LPCWSTR name) {
  return create_semaphore(key_of(name), initial_count, maximum_count);
}

HANDLE CreateSemaphoreExW(LPSECURITY_ATTRIBUTES, LONG initial_count, LONG maximum_count, LPCWSTR name,
                          DWORD flags, DWORD) {
  if (flags != 0) {
    sync_fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return create_semaphore(key_of(name), initial_count, maximum_count);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG release_count, LONG* previous_count) {
  std::lock_guard guard(core_lock());
  sync_object* object = find(semaphore, sync_kind::semaphore);
  if (object == nullptr) {
    sync_fail(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (release_count <= 0) {
    sync_fail(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Compared without overflow: the count stays as it was when the release would pass the maximum.
  if (release_count > object->maximum - object->count) {
    sync_fail(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  if (previous_count != nullptr) *previous_count = object->count;
  object->count += release_count;
  notify(object);
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) { return wait_core(1, &object, false, milliseconds); }

DWORD WaitForSingleObjectEx(HANDLE object, DWORD milliseconds, BOOL alertable) {
  return wait_core(1, &object, false, milliseconds, alertable != FALSE);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds) {
  return wait_core(count, handles, wait_all != FALSE, milliseconds);
}

DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds,
                               BOOL alertable) {
  return wait_core(count, handles, wait_all != FALSE, milliseconds, alertable != FALSE);
}

DWORD SleepEx(DWORD milliseconds, BOOL alertable) {
  if (alertable == FALSE) {
    Sleep(milliseconds);
    return 0;
  }
  return wait_core(0, nullptr, false, milliseconds, true);
}

BOOL ReadFileEx(HANDLE file, LPVOID buffer, DWORD size, LPOVERLAPPED overlapped,
                LPOVERLAPPED_COMPLETION_ROUTINE routine) {
  const int fd = platform::file_handle_fd(file);
  if (fd < 0) return sync_fail(ERROR_INVALID_HANDLE), FALSE;
  if (routine == nullptr || (buffer == nullptr && size > 0)) return sync_fail(ERROR_INVALID_PARAMETER), FALSE;
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return platform::set_last_error_from_errno(), FALSE;
  try {
    t_reads.list.push_back(pending_read{file, own, buffer, size, overlapped, routine});
  } catch (...) {
    ::close(own);
    return sync_fail(ERROR_NOT_ENOUGH_MEMORY), FALSE;
  }
  if (overlapped != nullptr) {
    overlapped->Internal = 259;  // STATUS_PENDING
    overlapped->InternalHigh = 0;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL CancelIo(HANDLE file) {
  bool found = false;
  auto& list = t_reads.list;
  for (auto it = list.begin(); it != list.end();) {
    if (it->file == file) {
      ::close(it->fd);
      it = list.erase(it);
      found = true;
    } else {
      ++it;
    }
  }
  if (!found) return sync_fail(ERROR_NOT_FOUND), FALSE;
  return TRUE;
}

namespace platform {

bool close_sync_handle(HANDLE handle) {
  std::lock_guard guard(core_lock());
  sync_object* object = find(handle);
  if (object == nullptr) return false;
  live_objects().erase(reinterpret_cast<std::uintptr_t>(handle));
  release_ref(object);
  return true;
}

HANDLE make_fd_waitable(int fd, fd_close_hook on_close, void* context) {
  if (fd < 0) {
    sync_fail(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::lock_guard guard(core_lock());
  sync_object* object = new_object(sync_kind::descriptor);
  if (object == nullptr) return nullptr;
  object->fd = fd;
  object->on_close = on_close;
  object->close_context = context;
  return publish(object, {});
}


int fd_of_waitable(HANDLE handle) {
  std::lock_guard guard(core_lock());
  sync_object* object = find(handle, sync_kind::descriptor);
  return object != nullptr ? object->fd : -1;
}

}  // namespace platform

// ---- condition variables --------------------------------------------------------------------
// The variable itself is a wake counter; sleepers wait on one of a few shared condition
// variables picked by its address, so a variable needs no teardown (the system offers none).
namespace {

struct condition_stripe {
  std::mutex lock;
  std::condition_variable changed;
};

condition_stripe& stripe_of(const CONDITION_VARIABLE* variable) {
  static auto* stripes = new condition_stripe[16];
  return stripes[(reinterpret_cast<std::uintptr_t>(variable) >> 4) % 16];
}

// The pointer-sized field holds the counter; copying its bytes keeps the compiler's aliasing rules.
std::uintptr_t wake_count(const CONDITION_VARIABLE* variable) {
  std::uintptr_t count;
  std::memcpy(&count, &variable->Ptr, sizeof count);
  return count;
}

void count_wake(PCONDITION_VARIABLE variable) {
  const std::uintptr_t count = wake_count(variable) + 1;
  std::memcpy(&variable->Ptr, &count, sizeof count);
}

}  // namespace

void InitializeConditionVariable(PCONDITION_VARIABLE variable) { variable->Ptr = nullptr; }

BOOL SleepConditionVariableCS(PCONDITION_VARIABLE variable, LPCRITICAL_SECTION section, DWORD milliseconds) {
  if (variable == nullptr || section == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (__atomic_load_n(&section->OwningThread, __ATOMIC_RELAXED) != GetCurrentThreadId()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  condition_stripe& stripe = stripe_of(variable);
  std::unique_lock lock(stripe.lock);
  // Read while the section is held: a wake sent after the caller tested its state counts.
  const std::uintptr_t seen = wake_count(variable);
  const LONG depth = section->RecursionCount;
  for (LONG i = 0; i < depth; ++i) LeaveCriticalSection(section);
  bool woken = true;
  if (milliseconds == INFINITE) {
    stripe.changed.wait(lock, [&] { return wake_count(variable) != seen; });
  } else {
    woken = stripe.changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                    [&] { return wake_count(variable) != seen; });
  }
  lock.unlock();
  for (LONG i = 0; i < depth; ++i) EnterCriticalSection(section);
  if (!woken) {
    SetLastError(ERROR_TIMEOUT);
    return FALSE;
  }
  return TRUE;
}

void WakeConditionVariable(PCONDITION_VARIABLE variable) { WakeAllConditionVariable(variable); }

void WakeAllConditionVariable(PCONDITION_VARIABLE variable) {
  condition_stripe& stripe = stripe_of(variable);
  {
    std::lock_guard guard(stripe.lock);
    count_wake(variable);
  }
  stripe.changed.notify_all();
}

namespace platform {

bool waitable_ready(HANDLE handle) {
  owner_record* me = current_owner();
  std::lock_guard guard(core_lock());
  sync_object* object = find(handle);
  if (object == nullptr || !can_take(object, me)) return false;
  // A free named mutex may still be owned in another process.
  if (object->kind == sync_kind::mutex && object->lock_fd >= 0 && object->owner == nullptr) {
    if (!lock_file(object)) return false;
    unlock_file(object, false);
  }
  return true;
}

bool mutex_owned_by_caller(HANDLE mutex) {
  owner_record* me = t_owner;
  if (me == nullptr) return false;
  std::lock_guard guard(core_lock());
  sync_object* object = find(mutex, sync_kind::mutex);
  return object != nullptr && object->owner == me;
}

}  // namespace platform
