// Per-thread message queues: one record per thread that called a message function, found by thread
// id in a process-wide table; waits on a condition variable of the record. Message-only windows
// live in a process-wide table; those with a name listen on a Unix-domain socket for the user's
// other processes, served by one listener thread and a few bounded worker threads.
#include "platform/user/user.h"
#include "platform/kernel/kernel_text.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/kernel/kernel_sync.h"
#include "platform/user/window_internal.h"

namespace {

using steady = std::chrono::steady_clock;

// Whether the message the thread is handling came through an A function: texts it carries are
// then UTF-8, else UTF-16.
thread_local bool t_ansi_message = false;

// Marks the calling thread's message as coming through an A function while it runs.
struct ansi_scope {
  bool previous;
  // The outer value is kept and put back, so nested sends unwind in order: a SendMessageW made
  // while a SendMessageA is being handled reads false as long as it runs and true again once it
  // returns.
  explicit ansi_scope(bool ansi) : previous(t_ansi_message) { t_ansi_message = ansi; }
  ~ansi_scope() { t_ansi_message = previous; }
};

// A message sent to a window of another thread (or from another process): run by the owner
// thread, then the sender is woken.
struct sent_message {
  HWND window = nullptr;
  UINT message = 0;
  WPARAM w_param = 0;
  LPARAM l_param = 0;
  // The sender's text form, which the owner thread must read the message's texts in.
  bool ansi = false;
  // Written under `lock` just before the status turns to done, so it means something only once the
  // sender has seen done.
  LRESULT result = 0;
  // Changed only under `lock`. A record goes from queued to running to done, or from queued to
  // cancelled. Leaving queued decides who wins: run_sent skips a cancelled record, and a sender
  // cannot withdraw one that is already running.
  enum class state { queued, running, done, cancelled } status = state::queued;
  std::mutex lock;
  std::condition_variable finished;
  // WM_COPYDATA from another process: the copied bytes and the structure lParam points at.
  std::vector<unsigned char> data;
  // Kept inside the record, with lpData pointing into `data`, so both outlive the handling of the
  // message. The record is shared by pointer and stays where it is, because lParam holds the
  // address of this member.
  COPYDATASTRUCT copy{};
  // Run by the owner thread with the result, before the sender is told: the answer to another
  // process leaves before the owner can go on (and perhaps end the process).
  std::function<void(LRESULT)> answer;
};

// A timer is known by its window and id together; SetTimer on the same pair changes the entry
// instead of adding one. `due` is on the steady clock, so setting the wall clock does not move it.
struct window_timer {
  HWND window;
  UINT_PTR id;
  std::chrono::milliseconds period;
  steady::time_point due;
  TIMERPROC procedure;
};

// The lock guards every member. It is released while a window procedure runs, since the procedure
// may post or send to this same queue. Other threads hold the queue by shared pointer, so it can
// outlive its thread for as long as a sender still uses it.
struct message_queue {
  std::mutex lock;
  std::condition_variable posted;
  std::deque<MSG> messages;
  // Kept apart from the posted messages: sent ones run before a posted one is looked at, pass no
  // filter and do not count towards the message limit.
  std::deque<std::shared_ptr<sent_message>> sent;
  std::vector<window_timer> timers;
  // A message came since the owner last got or peeked (what wakes MsgWaitForMultipleObjects).
  bool unseen = false;
  // Auto-reset event mirroring `unseen`, made on the first MsgWaitForMultipleObjects.
  HANDLE wake_event = nullptr;
  // Eventfd written on every wake, made when a display loop first waits on the queue.
  int wake_fd = -1;

  // Runs when the last holder lets go, which may be another thread than the owner. That is why the
  // handles are closed here and not when the thread ends: a late wake() still finds them open.
  ~message_queue() {
    if (wake_event != nullptr) CloseHandle(wake_event);
    if (wake_fd >= 0) ::close(wake_fd);
  }
};

// Leaked on purpose: threads ending during process exit still unregister through it.
std::mutex& table_lock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::unordered_map<DWORD, std::shared_ptr<message_queue>>& queue_table() {
  // Read and changed under table_lock only. That lock is not held while a queue's own lock is
  // taken, so the two have no order to respect.
  static auto* table = new std::unordered_map<DWORD, std::shared_ptr<message_queue>>;
  return *table;
}

void destroy_thread_windows(DWORD thread_id);

// Owns the calling thread's queue; its end removes the queue so a later thread with the same id
// starts without one, takes its windows away and lets waiting senders go.
struct queue_owner {
  std::shared_ptr<message_queue> queue;
  DWORD thread_id = 0;
  ~queue_owner() {
    if (!queue) return;
    // The windows must go while the queue is still in the table, because remove_window finds the
    // queue by thread id to drop the timers of each window.
    destroy_thread_windows(thread_id);
    {
      std::lock_guard guard(table_lock());
      auto it = queue_table().find(thread_id);
      // Only the thread's own entry is erased; an entry with the same id but a different queue is
      // left alone.
      if (it != queue_table().end() && it->second == queue) queue_table().erase(it);
    }
    std::deque<std::shared_ptr<sent_message>> left;
    {
      std::lock_guard guard(queue->lock);
      // The list is moved out first so that the record locks below are taken without holding the
      // queue lock.
      left.swap(queue->sent);
    }
    for (auto& record : left) {
      std::lock_guard guard(record->lock);
      // The sender waiting in send_to_thread sees this state and returns false with
      // ERROR_INVALID_WINDOW_HANDLE, instead of waiting for a thread that will run nothing more.
      record->status = sent_message::state::cancelled;
      record->finished.notify_all();
    }
  }
};

// An empty pointer means the thread has not used its queue yet. send_to_thread and exchange test
// for that to decide whether the caller has sent messages of its own to run while it waits.
thread_local queue_owner t_queue;

// Makes the queue on the first call and enters it in the table, from which moment other threads
// can post to this one. Later calls take no lock. The reference stays good for the life of the
// thread, since t_queue holds a share.
message_queue& own_queue() {
  if (!t_queue.queue) {
    auto queue = std::make_shared<message_queue>();
    t_queue.thread_id = GetCurrentThreadId();
    std::lock_guard guard(table_lock());
    queue_table()[t_queue.thread_id] = queue;
    t_queue.queue = std::move(queue);
  }
  return *t_queue.queue;
}

// Hands out a share of the queue, so the caller can go on using it after the table lock is
// released even if the owner thread ends. Null when the thread has made no queue or has already
// removed it.
std::shared_ptr<message_queue> queue_of(DWORD thread_id) {
  std::lock_guard guard(table_lock());
  auto it = queue_table().find(thread_id);
  return it == queue_table().end() ? nullptr : it->second;
}

// The window filter -1 selects only messages that belong to no window, such as those of
// PostThreadMessage. It is not a real handle: matches() tests for it and bad_window lets it
// through.
HWND const thread_messages_only = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

// Under the queue lock: wakes the owner, whatever it waits in.
void wake(message_queue& queue) {
  queue.unseen = true;
  if (queue.wake_event != nullptr) SetEvent(queue.wake_event);
  // The eventfd adds up the writes, so several wakes before the reader looks still leave it
  // readable once. It does not block; a write can only be refused when the counter is full, and
  // then it is readable anyway, so the result is not needed.
  if (queue.wake_fd >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(queue.wake_fd, &one, sizeof one);
  }
  queue.posted.notify_all();
}

// ---- windows ----------------------------------------------------------------------------------

struct class_record {
  WNDPROC procedure = nullptr;
  HINSTANCE instance = nullptr;
};

// Handle, names, thread and token are set before the record enters the table and then stay as they
// are. The procedure and the user data can change later, through set_long under the window lock.
struct window_record {
  HWND handle = nullptr;
  std::string class_name;
  std::string name;
  WNDPROC procedure = nullptr;
  LONG_PTR user_data = 0;
  DWORD thread_id = 0;
  // Listening for the user's other processes (a named window whose socket we bound).
  int listen_fd = -1;
  std::string socket_path;
  // Never zero. It goes out in the replies of the listener so that another process can tell this
  // window from a later one that took over the same name.
  std::uint64_t token = 0;
};

// A window of another process, known by its socket and the token its listener answers with.
struct remote_window {
  std::string name;
  std::string path;
  // What the window answered when it was found. A different token in a later reply means that the
  // path now belongs to another window and this handle is dead.
  std::uint64_t token = 0;
};

// Guards the class, window and remote tables and the handle counter. It is not recursive and is
// released before a window procedure runs or a socket is used: a procedure may create, find or
// destroy windows itself.
std::mutex& window_lock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::map<std::string, class_record>& class_table() {
  static auto* table = new std::map<std::string, class_record>;
  return *table;
}
// Ordered by handle, which is creation order.
std::map<HWND, std::shared_ptr<window_record>>& window_table() {
  static auto* table = new std::map<HWND, std::shared_ptr<window_record>>;
  return *table;
}
std::map<HWND, remote_window>& remote_table() {
  static auto* table = new std::map<HWND, remote_window>;
  return *table;
}
// One counter serves local and remote windows, so a handle is found in at most one of the two
// tables.
std::uintptr_t g_next_window = 0x10000;

// Under the window lock.
HWND next_window_handle() {
  // The first handle is 0x10002, the next 0x10004. Because values only go up, the order of the
  // window table is the order of creation, which the search after a given child depends on.
  g_next_window += 2;
  return reinterpret_cast<HWND>(g_next_window);
}

// The returned share keeps the record alive after the lock is released, even if the window is
// destroyed meanwhile. A caller that needs the window still to exist must look again.
std::shared_ptr<window_record> find_window(HWND window) {
  std::lock_guard guard(window_lock());
  auto it = window_table().find(window);
  return it == window_table().end() ? nullptr : it->second;
}

// Copies the entry out, so that the caller can talk to the other process without holding the
// window lock.
bool find_remote(HWND window, remote_window& out) {
  std::lock_guard guard(window_lock());
  auto it = remote_table().find(window);
  if (it == remote_table().end()) return false;
  out = it->second;
  return true;
}

// ---- text -------------------------------------------------------------------------------------

std::string narrow(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// Names are kept as UTF-8 whichever form they came in, so a class registered through the W
// function is found by the A function and the socket path of a window name is the same for both.
std::string narrow(const char16_t* text) { return platform::utf8_of_utf16(text); }

// ---- the socket folder and the wire -------------------------------------------------------------

bool private_folder(const std::string& path) {
  ::mkdir(path.c_str(), 0700);
  struct stat info {};
  // The result of mkdir is ignored, because a folder that already exists is fine if it passes
  // these tests. lstat does not follow links, so a symbolic link in its place is refused. Mode
  // 0750 fails, since 0750 & 077 is 050; mode 0700 passes.
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 077) == 0;
}

// The processes of a user must come to the same folder to find each other's windows, so it is
// worked out from the environment and the effective uid alone. The folders are made on the way. An
// empty result means that no private folder could be had, and windows then stay local to the
// process.
std::string socket_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string base;
  struct stat info {};
  // A runtime folder that is unset, relative, not a directory or owned by another user is passed
  // over for the one under /tmp.
  if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) &&
      info.st_uid == ::geteuid()) {
    base = std::string(runtime) + "/zelq";
    ::mkdir(base.c_str(), 0700);
  } else {
    base = "/tmp/zelq-" + std::to_string(::geteuid());
    // In a folder everybody may write to, only a folder of our own that nobody else may change.
    if (!private_folder(base)) return {};
  }
  const std::string folder = base + "/windows";
  // The inner folder is tested in both cases, so even under the runtime folder the sockets never
  // go where another user has any access.
  return private_folder(folder) ? folder : std::string();
}

// Turns a window name of any length and content into a fixed-length file name by hashing its bytes
// to 64 bits; the multiplication wraps. Two names may share a path, which is why the request also
// carries the name and deliver_remote compares it.
std::string socket_path_for(const std::string& name) {
  const std::string folder = socket_folder();
  if (folder.empty()) return {};
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : name) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  static const char digits[] = "0123456789abcdef";
  std::string file(16, '0');
  // Fills the digits from the right, four bits at a time. A hash of 0x2a leaves fourteen zeros and
  // then 2a.
  for (int i = 15; i >= 0; --i, hash >>= 4) file[static_cast<std::size_t>(i)] = digits[hash & 15];
  const std::string path = folder + "/w" + file + ".sock";
  // Strictly less, to leave room for the closing zero. Callers copy size() + 1 bytes into sun_path
  // relying on this test, and take an empty path as failure.
  return path.size() < sizeof(sockaddr_un{}.sun_path) ? path : std::string();
}

constexpr std::uint32_t wire_magic = 0x5A574D31;  // "ZWM1"
constexpr std::uint32_t wire_send = 1;
constexpr std::uint32_t wire_probe = 2;
constexpr std::uint32_t status_delivered = 0;
constexpr std::uint32_t status_no_window = 1;
constexpr std::uint32_t status_refused = 2;
// The listener checks the announced lengths against these limits before it allocates anything. The
// data limit is 16 * 1,048,576 = 16,777,216 bytes.
constexpr std::uint32_t wire_name_limit = 4096;
constexpr std::uint32_t wire_data_limit = 16u << 20;
constexpr unsigned max_connection_workers = 8;

// Followed on the wire by the name, the class name and the data, in that order and without closing
// zeros; the three lengths say where each ends. Numbers are in the machine's own byte order, as
// both ends run on the same machine.
struct wire_request {
  std::uint32_t magic;
  std::uint32_t kind;
  std::uint32_t message;
  std::uint32_t name_length;
  std::uint32_t class_length;
  std::uint32_t data_length;
  std::uint64_t w_param;
  std::int64_t l_param;
  std::uint64_t copy_data_word;
};
// Six 32-bit fields and three 64-bit ones are 24 + 24 = 48 bytes. With no padding, the structure
// can be copied to and from the socket as it stands.
static_assert(sizeof(wire_request) == 48, "a fixed request header");

// The token is filled in only when the window was found under the requested name; with
// status_no_window it stays 0, which no window has.
struct wire_reply {
  std::uint32_t magic;
  std::uint32_t status;
  std::int64_t result;
  std::uint64_t token;
};
static_assert(sizeof(wire_reply) == 24, "a fixed reply");

// Whole reads and writes; false on an error, a time-out or the peer's end.
bool read_exact(int fd, void* buffer, std::size_t size) {
  auto* p = static_cast<unsigned char*>(buffer);
  // A size of zero succeeds without touching the socket, which an empty class name or empty data
  // needs.
  while (size > 0) {
    const ssize_t got = ::recv(fd, p, size, 0);
    if (got < 0 && errno == EINTR) continue;
    // Zero means that the peer closed its end. With a receive time-out set, an expired wait
    // arrives here as -1 with EAGAIN.
    if (got <= 0) return false;
    p += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool write_exact(int fd, const void* buffer, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  while (size > 0) {
    // MSG_NOSIGNAL turns a peer that has gone into an error return; a plain send would raise
    // SIGPIPE, which ends the process by default.
    const ssize_t sent = ::send(fd, p, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    p += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

void set_socket_timeout(int fd, int milliseconds) {
  // 2500 ms becomes 2 s and 500,000 µs. A limit of zero would tell the socket to wait for ever, so
  // callers pass at least 1.
  timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// Returns a connected socket that the caller must close, or -1. start_listening also uses it just
// to learn whether somebody still listens at a path.
int connect_to(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::vector<unsigned char> build_request(std::uint32_t kind, const std::string& name, const std::string& class_name,
                                         UINT message, WPARAM w_param, LPARAM l_param) {
  wire_request header{wire_magic, kind, message, static_cast<std::uint32_t>(name.size()),
                      static_cast<std::uint32_t>(class_name.size()), 0, w_param, l_param, 0};
  // A pointer means nothing in another process, so for WM_COPYDATA the structure is taken apart:
  // dwData goes in the header, the bytes behind lpData go at the end of the frame, and l_param is
  // sent as 0. A null lpData counts as no data, whatever cbData says. Other messages carry both
  // parameters as plain numbers.
  const COPYDATASTRUCT* copy = nullptr;
  if (kind == wire_send && message == WM_COPYDATA && l_param != 0) {
    copy = reinterpret_cast<const COPYDATASTRUCT*>(l_param);
    header.copy_data_word = copy->dwData;
    header.data_length = copy->lpData != nullptr ? copy->cbData : 0;
    header.l_param = 0;
  }
  // A name of 5 bytes with no class name and 10 bytes of data makes a frame of 48 + 5 + 0 + 10 =
  // 63 bytes.
  std::vector<unsigned char> frame(sizeof header + name.size() + class_name.size() + header.data_length);
  std::memcpy(frame.data(), &header, sizeof header);
  std::memcpy(frame.data() + sizeof header, name.data(), name.size());
  std::memcpy(frame.data() + sizeof header + name.size(), class_name.data(), class_name.size());
  if (header.data_length > 0) {
    std::memcpy(frame.data() + sizeof header + name.size() + class_name.size(), copy->lpData, header.data_length);
  }
  return frame;
}

void run_own_sent();

// One exchange with a window of another process: false when nothing answered (the error says why).
// While it waits, a thread with a queue runs what is sent to its own windows, as a sending thread
// does on Windows, so that a receiver answering back to the sender cannot deadlock the two.
bool exchange(const std::string& path, const std::vector<unsigned char>& frame, int timeout_ms, wire_reply& reply) {
  const int fd = connect_to(path);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // This limits single socket calls, not the whole exchange. With no limit asked for, writing the
  // request and reading the reply still get 5 seconds each time they block; only the wait for the
  // first byte of the reply is unlimited. 0 is raised to 1 because zero would switch the time-out
  // off.
  set_socket_timeout(fd, timeout_ms >= 0 ? std::max(timeout_ms, 1) : 5000);
  if (!write_exact(fd, frame.data(), frame.size())) {
    // Saved first, since close may change errno.
    const int error = errno;
    ::close(fd);
    SetLastError(error == EAGAIN || error == EWOULDBLOCK ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // Only a thread that already has a queue can have been sent anything, so others sleep straight
  // through and no queue is made for them.
  const bool pump = t_queue.queue != nullptr;
  const auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  bool answered = false;
  for (;;) {
    // The longest sleep before looking again. With 25 ms left, a pumping thread sleeps 10 ms and
    // another one 25; with 4 ms left both sleep 4. -1 stands for no limit, used when there is
    // neither a queue nor a deadline.
    int slice = pump ? 10 : -1;
    if (timeout_ms >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
      if (left <= 0) break;
      slice = slice < 0 ? static_cast<int>(left) : std::min<int>(slice, static_cast<int>(left));
    }
    pollfd ready{fd, POLLIN, 0};
    const int n = ::poll(&ready, 1, slice);
    // An interrupted poll is no failure: it falls through to the pump and the loop works out the
    // time left afresh.
    if (n < 0 && errno != EINTR) break;
    if (n > 0) {
      answered = true;
      break;
    }
    if (pump) run_own_sent();
  }
  // The answer is there (or the peer hung up); the rest of it comes at once.
  const bool ok = answered && read_exact(fd, &reply, sizeof reply) && reply.magic == wire_magic;
  ::close(fd);
  // No answer in time is a time-out. An answer that broke off or lacks the magic counts as a
  // window that is not there.
  if (!ok) SetLastError(answered ? ERROR_INVALID_WINDOW_HANDLE : ERROR_TIMEOUT);
  return ok;
}

// The listener's own wake-up and its table of listening sockets.
struct listener_state {
  std::mutex lock;
  // Maps each listening socket to its window. An entry is removed, and its socket closed, under
  // the lock in one step, so a descriptor found here is still the one that was entered.
  std::map<int, HWND> sockets;
  int wake_fd = -1;
  bool running = false;
  // Atomic because workers count themselves out without taking the lock.
  std::atomic<unsigned> workers{0};
};
listener_state& listener() {
  // Not freed, since the detached listener and worker threads may still use it while the process
  // ends.
  static auto* state = new listener_state;
  return *state;
}

void deliver_remote(int connection, HWND window);

void listener_loop() {
  listener_state& state = listener();
  for (;;) {
    std::vector<pollfd> fds;
    {
      // The set is rebuilt on each pass. A socket added or removed while poll sleeps is noticed
      // because wake_listener makes the eventfd, always the first entry, readable.
      std::lock_guard guard(state.lock);
      fds.push_back(pollfd{state.wake_fd, POLLIN, 0});
      for (const auto& entry : state.sockets) fds.push_back(pollfd{entry.first, POLLIN, 0});
    }
    const int ready = ::poll(fds.data(), fds.size(), -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      // Reading sets the counter back to zero; otherwise the next poll would return at once, again
      // and again.
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = ::read(state.wake_fd, &count, sizeof count);
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if ((fds[i].revents & POLLIN) == 0) continue;
      HWND window = nullptr;
      {
        // The socket may have been closed since poll returned, and its number given to something
        // else. Looking it up again and accepting under the same lock makes sure the connection
        // was made to this window.
        std::lock_guard guard(state.lock);
        auto it = state.sockets.find(fds[i].fd);
        if (it == state.sockets.end()) continue;
        window = it->second;
        const int connection = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        // Only the user's own processes may talk to our windows.
        ucred peer{};
        socklen_t size = sizeof peer;
        // The kernel supplies these credentials, so they do not depend on anything the peer
        // writes.
        if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
          ::close(connection);
          continue;
        }
        // A bounded number of peers is served at once; the rest are turned away.
        if (state.workers.load() >= max_connection_workers) {
          ::close(connection);
          continue;
        }
        // Counted before the thread starts, so connections arriving close together cannot slip
        // past the limit. The worker takes itself off when it ends; if the thread cannot be made,
        // the handler below does it instead.
        ++state.workers;
        try {
          std::thread(deliver_remote, connection, window).detach();
        } catch (...) {
          --state.workers;
          ::close(connection);
        }
      }
    }
  }
}

// Under the listener lock.
void wake_listener(listener_state& state) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(state.wake_fd, &one, sizeof one);
}

// Needs the handle and a name already set in the record. On failure the record is unchanged and
// listen_fd stays -1, so a later stop_listening does nothing.
bool start_listening(window_record& record) {
  const std::string path = socket_path_for(record.name);
  if (path.empty()) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EADDRINUSE) {
      ::close(fd);
      return false;
    }
    // A socket left by a process that ended is taken over; a live one keeps its window.
    const int probe = connect_to(path);
    // Connecting succeeds only if a process is listening there. That one keeps the name and this
    // window goes without a socket. A refused connection means that only the file is left, which
    // is then removed so the second bind can succeed.
    if (probe >= 0) {
      ::close(probe);
      ::close(fd);
      return false;
    }
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return false;
    }
  }
  ::chmod(path.c_str(), 0600);
  if (::listen(fd, 16) != 0) {
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  listener_state& state = listener();
  // Held until the socket is in the table. A listener thread started below stops at this lock on
  // its first pass, so it starts out with the new socket in its set.
  std::lock_guard guard(state.lock);
  // The one listener thread is started with the first window that needs it and then serves all
  // later ones.
  if (!state.running) {
    state.wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state.wake_fd < 0) {
      ::close(fd);
      ::unlink(path.c_str());
      return false;
    }
    try {
      std::thread(listener_loop).detach();
    } catch (...) {
      ::close(state.wake_fd);
      // Put back so that the next named window tries again from the start.
      state.wake_fd = -1;
      ::close(fd);
      ::unlink(path.c_str());
      return false;
    }
    state.running = true;
  }
  state.sockets[fd] = record.handle;
  // The listener may be asleep in a poll that does not include this socket yet.
  wake_listener(state);
  record.listen_fd = fd;
  record.socket_path = path;
  return true;
}

void stop_listening(window_record& record) {
  // Covers windows that never listened, and makes a second call harmless.
  if (record.listen_fd < 0) return;
  listener_state& state = listener();
  {
    // Entry and socket go together under the lock: listener_loop accepts under the same lock and
    // so never uses a descriptor that is closed or taken by something else. The wake makes it drop
    // the socket from its poll set.
    std::lock_guard guard(state.lock);
    state.sockets.erase(record.listen_fd);
    wake_listener(state);
    ::close(record.listen_fd);
  }
  ::unlink(record.socket_path.c_str());
  record.listen_fd = -1;
}

// ---- running sent messages --------------------------------------------------------------------

LRESULT call_procedure(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  // The window is looked up when the message is run, not when it was sent. If it was destroyed in
  // between, the result is 0. No lock is held during the call, so the procedure may use every
  // function here.
  auto record = find_window(window);
  if (record == nullptr || record->procedure == nullptr) return 0;
  return record->procedure(window, message, w_param, l_param);
}

void run_sent(const std::shared_ptr<sent_message>& record) {
  {
    std::lock_guard guard(record->lock);
    // Claims the record. One cancelled by its sender is dropped here without being run, because
    // what its parameters point at may be gone.
    if (record->status != sent_message::state::queued) return;
    record->status = sent_message::state::running;
  }
  LRESULT result = 0;
  {
    // The procedure must see the text form of the sender, not the one this thread happened to be
    // using.
    ansi_scope form(record->ansi);
    result = call_procedure(record->window, record->message, record->w_param, record->l_param);
  }
  // Done before the record is marked and without its lock, as the write may block on a slow peer.
  // It also comes while the worker still waits in send_to_thread, which keeps the connection open.
  if (record->answer) record->answer(result);
  std::lock_guard guard(record->lock);
  record->result = result;
  record->status = sent_message::state::done;
  record->finished.notify_all();
}

// Runs every message sent to the calling thread's windows; the queue lock is held on entry and exit.
void run_all_sent(message_queue& queue, std::unique_lock<std::mutex>& guard) {
  // The list is tested afresh each time, because a procedure can cause more messages to be sent
  // here. The lock is given up around each one, so callers must not rely on anything they read
  // from the queue before this call.
  while (!queue.sent.empty()) {
    auto record = std::move(queue.sent.front());
    queue.sent.pop_front();
    guard.unlock();
    run_sent(record);
    guard.lock();
  }
}

// Called from inside waits, so procedures can be entered again while the thread is still in the
// middle of an earlier send.
void run_own_sent() {
  message_queue& queue = own_queue();
  std::unique_lock guard(queue.lock);
  run_all_sent(queue, guard);
}

// Hands a message to the owner thread of a window and waits for its result, running what is sent
// to the caller meanwhile. timeout_ms < 0: no limit. False with the error when nothing came back.
bool send_to_thread(const std::shared_ptr<sent_message>& record, DWORD thread_id, int timeout_ms,
                    LRESULT& result, const std::function<bool()>* keep_waiting = nullptr) {
  // A thread that has ended, or has no queue, fails at once instead of being waited for.
  auto target = queue_of(thread_id);
  if (target == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  {
    std::lock_guard guard(target->lock);
    target->sent.push_back(record);
    wake(*target);
  }
  // A connection worker has no queue and so only waits; a thread with one also runs what is sent
  // to it.
  const bool on_framework_thread = t_queue.queue != nullptr;
  const auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  std::unique_lock guard(record->lock);
  for (;;) {
    if (record->status == sent_message::state::done) {
      result = record->result;
      return true;
    }
    if (record->status == sent_message::state::cancelled) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    const bool late = timeout_ms >= 0 && steady::now() >= deadline;
    const bool abandoned = keep_waiting != nullptr && !(*keep_waiting)();
    // Only a message that has not started can be withdrawn. Once it runs, the owner may be using
    // memory of the sender, so the wait goes on past the limit: with a limit of 100 ms, a message
    // started after 90 ms that takes 500 ms still returns its result, after about 590 ms.
    if ((late || abandoned) && record->status == sent_message::state::queued) {
      record->status = sent_message::state::cancelled;
      SetLastError(ERROR_TIMEOUT);
      return false;
    }
    // Woken at once when the message is done. The 10 ms cap is there because messages for the
    // caller signal the caller's own queue and not this condition, and because keep_waiting can
    // only be asked, not waited for.
    record->finished.wait_for(guard, std::chrono::milliseconds(10));
    if (on_framework_thread) {
      // The record lock must be free while procedures run here; otherwise the owner thread could
      // not mark the message done.
      guard.unlock();
      run_own_sent();
      guard.lock();
    }
  }
}

// Which messages of another process may reach a window, and in what form.
bool admit_remote(UINT message, WPARAM& w_param, LPARAM& l_param) {
  // WM_COPYDATA passes because its structure is rebuilt from bytes sent along. Messages from
  // WM_USER up to WM_APP keep their parameters, those from WM_APP to 0xFFFF lose them, and the
  // rest are refused. So 0x0401 arrives as sent, 0x8001 arrives with both parameters 0, and
  // WM_CLOSE (0x0010) does not arrive.
  if (message == WM_COPYDATA) return true;
  if (message >= WM_USER && message < WM_APP) return true;
  if (message >= WM_APP && message <= 0xFFFF) {
    w_param = 0;
    l_param = 0;
    return true;
  }
  return false;
}

// A worker serving one connection of the user's other processes.
void deliver_remote(int connection, HWND window) {
  // Every way out closes the connection and frees the worker's place. Being declared first it is
  // destroyed last, after everything below that uses the connection.
  struct finish {
    int fd;
    ~finish() {
      ::close(fd);
      --listener().workers;
    }
  } done{connection};
  set_socket_timeout(connection, 5000);
  wire_request request{};
  if (!read_exact(connection, &request, sizeof request) || request.magic != wire_magic) return;
  if (request.name_length > wire_name_limit || request.class_length > wire_name_limit ||
      request.data_length > wire_data_limit) {
    return;
  }
  std::string name(request.name_length, '\0');
  std::string class_name(request.class_length, '\0');
  auto record = std::make_shared<sent_message>();
  // One byte more than announced, left at zero. Received text is therefore terminated, and lpData
  // points at something even when the data is empty.
  record->data.resize(request.data_length + 1);
  if (!read_exact(connection, name.data(), name.size()) ||
      !read_exact(connection, class_name.data(), class_name.size()) ||
      !read_exact(connection, record->data.data(), request.data_length)) {
    return;
  }
  // Starts out as no window; the later steps change the status as they get further.
  wire_reply reply{wire_magic, status_no_window, 0, 0};
  auto target = find_window(window);
  // The name is compared although it led to the socket, since different names can hash to one
  // path. An empty class name accepts any class.
  if (target == nullptr || target->name != name || (!class_name.empty() && target->class_name != class_name)) {
    write_exact(connection, &reply, sizeof reply);
    return;
  }
  reply.token = target->token;
  // Answered by the worker alone, so a window can be found even while its thread is busy.
  if (request.kind == wire_probe) {
    reply.status = status_delivered;
    write_exact(connection, &reply, sizeof reply);
    return;
  }
  WPARAM w_param = request.w_param;
  LPARAM l_param = request.l_param;
  if (request.kind != wire_send || !admit_remote(request.message, w_param, l_param)) {
    reply.status = status_refused;
    write_exact(connection, &reply, sizeof reply);
    return;
  }
  record->window = window;
  record->message = request.message;
  record->w_param = w_param;
  if (request.message == WM_COPYDATA) {
    record->copy.dwData = static_cast<ULONG_PTR>(request.copy_data_word);
    record->copy.cbData = request.data_length;
    // Points into the record, which the queue and this function both hold, so the bytes stay until
    // the procedure is done with them.
    record->copy.lpData = record->data.data();
    l_param = reinterpret_cast<LPARAM>(&record->copy);
  }
  record->l_param = l_param;
  // The sender waits as long as it likes; once it has gone, a message not yet run is dropped.
  const std::function<bool()> peer_waits = [connection] {
    // Returns at once. Nothing to report means the sender is still there; a closed connection
    // makes poll return 1 and so ends the wait. POLLRDHUP also fires when only the sending half is
    // shut, so a sender must keep both halves open until it has its reply.
    pollfd probe{connection, POLLRDHUP, 0};
    return ::poll(&probe, 1, 0) == 0;
  };
  // Runs on the owner thread with its own copy of the prepared reply. The connection is still open
  // then, because this worker does not leave send_to_thread while the message is running.
  record->answer = [connection, reply](LRESULT result) mutable {
    reply.status = status_delivered;
    reply.result = result;
    write_exact(connection, &reply, sizeof reply);
  };
  LRESULT result = 0;
  // No time limit: the end of the wait is decided by peer_waits. The result is not used here, as
  // the answer has already been sent by the owner thread.
  send_to_thread(record, target->thread_id, -1, result, &peer_waits);
}

// ---- window life ------------------------------------------------------------------------------

void remove_window(const std::shared_ptr<window_record>& record) {
  // Expects the record to be out of the window table already, so that no new lookup can reach it
  // while its socket and timers go.
  stop_listening(*record);
  auto queue = queue_of(record->thread_id);
  if (queue != nullptr) {
    std::lock_guard guard(queue->lock);
    auto& timers = queue->timers;
    // Without this the timers would go on producing WM_TIMER for a window that no longer exists.
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [&](const window_timer& t) { return t.window == record->handle; }),
                 timers.end());
  }
}

void destroy_thread_windows(DWORD thread_id) {
  std::vector<std::shared_ptr<window_record>> mine;
  {
    // The records are gathered under the lock and taken down after it is released, because the
    // steps below take other locks and call the window layer. Their procedures get no WM_DESTROY:
    // the thread is already ending.
    std::lock_guard guard(window_lock());
    for (auto it = window_table().begin(); it != window_table().end();) {
      if (it->second->thread_id == thread_id) {
        mine.push_back(it->second);
        it = window_table().erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& record : mine) {
    remove_window(record);
    platform::window_layer_forget(record->handle);
  }
}

template <typename C>
ATOM register_class(const wnd_class_ex_of<C>* window_class) {
  // cbSize must match the structure of the form called, so a caller built with another layout is
  // refused before the other fields are read.
  if (window_class == nullptr || window_class->cbSize != sizeof(wnd_class_ex_of<C>) ||
      window_class->lpszClassName == nullptr || window_class->lpszClassName[0] == 0 ||
      window_class->lpfnWndProc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string name = narrow(window_class->lpszClassName);
  std::lock_guard guard(window_lock());
  if (class_table().count(name) != 0) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  // Only the procedure and the instance are kept; the name is the key.
  class_table()[name] = class_record{window_class->lpfnWndProc, window_class->hInstance};
  return static_cast<ATOM>(0xC000 + class_table().size());
}

BOOL unregister_class(const std::string& name) {
  std::lock_guard guard(window_lock());
  auto it = class_table().find(name);
  if (it == class_table().end()) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return FALSE;
  }
  // Every window of the process counts, whichever thread made it. The class stays until the last
  // of them is gone.
  for (const auto& entry : window_table()) {
    if (entry.second->class_name == name) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
  }
  class_table().erase(it);
  return TRUE;
}

template <typename C>
HWND create_window(DWORD ex_style, const C* class_name, const C* window_name, DWORD style, int x, int y, int width,
                   int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter) {
  // The thread needs its queue before the window can be found; other threads may send to the
  // window as soon as it is in the table.
  own_queue();
  auto record = std::make_shared<window_record>();
  record->class_name = narrow(class_name);
  record->name = narrow(window_name);
  record->thread_id = GetCurrentThreadId();
  {
    std::lock_guard guard(window_lock());
    auto it = class_table().find(record->class_name);
    if (it == class_table().end()) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    // The window gets its own copy of the procedure, so replacing it with SetWindowLongPtr affects
    // this window only.
    record->procedure = it->second.procedure;
    record->handle = next_window_handle();
    std::uint64_t token = 0;
    platform::random_bytes(&token, sizeof token);
    // Setting the lowest bit keeps the token from being zero: 6 becomes 7, and 7 stays 7.
    record->token = token | 1;
    // Entered before the first message, because the procedure may already use the handle in
    // WM_NCCREATE.
    window_table()[record->handle] = record;
  }
  // Message-only windows have nothing to show and never reach the window layer. If the layer
  // refuses the window, it is taken out again before its procedure has seen any message.
  if (parent != HWND_MESSAGE &&
      !platform::window_layer_create(record->handle, parent, record->class_name, record->name, style, ex_style, x, y,
                                     width, height, menu)) {
    std::lock_guard guard(window_lock());
    window_table().erase(record->handle);
    return nullptr;
  }
  create_struct_of<C> create{parameter, instance, menu,   parent,        height, width,
                             y,         x,        static_cast<LONG>(style), window_name, class_name, ex_style};
  const HWND handle = record->handle;
  // The procedure can refuse the window with 0 from WM_NCCREATE, in which case WM_CREATE is not
  // sent, or with -1 from WM_CREATE. Either way the record is removed without a WM_DESTROY.
  if (record->procedure(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == 0 ||
      record->procedure(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    {
      std::lock_guard guard(window_lock());
      window_table().erase(handle);
    }
    platform::window_layer_forget(handle);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Reachable from the user's other processes by its name; when that cannot be had (another live
  // window of the name, no private folder) the window still serves this process.
  if (parent == HWND_MESSAGE && !record->name.empty()) start_listening(*record);
  // The layer is told only now, when the procedure has accepted the window.
  if (parent != HWND_MESSAGE) platform::window_layer_created(handle);
  return handle;
}

template <typename C>
HWND find_window_by(HWND parent, HWND child_after, const C* class_text, const C* name_text) {
  if (parent != nullptr && parent != HWND_MESSAGE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  // A null text matches anything, while an empty one matches only an empty name; the flags keep
  // the two apart once narrow has made both into strings.
  const bool any_class = class_text == nullptr;
  const bool any_name = name_text == nullptr;
  const std::string class_name = narrow(class_text);
  const std::string name = narrow(name_text);
  {
    std::lock_guard guard(window_lock());
    // Starts at the first handle above child_after. This works even if that window has been
    // destroyed meanwhile, since handles are compared and not looked up.
    auto it = child_after == nullptr ? window_table().begin() : window_table().upper_bound(child_after);
    for (; it != window_table().end(); ++it) {
      const window_record& record = *it->second;
      if ((any_class || record.class_name == class_name) && (any_name || record.name == name)) return record.handle;
    }
    // A window of another process comes last in the search, so there is nothing after it. This
    // ends a caller's loop that passes each result back in as child_after.
    if (child_after != nullptr && remote_table().count(child_after) != 0) return nullptr;
  }
  // Other processes can only be asked by name, because the name gives the socket path.
  if (any_name || name.empty()) return nullptr;
  const std::string path = socket_path_for(name);
  if (path.empty()) return nullptr;
  wire_reply reply{};
  if (!exchange(path, build_request(wire_probe, name, class_name, 0, 0, 0), 2000, reply) ||
      reply.status != status_delivered) {
    // Not finding a window is an ordinary outcome, so the error left by the exchange is cleared.
    SetLastError(ERROR_SUCCESS);
    return nullptr;
  }
  std::lock_guard guard(window_lock());
  // Finding the same window again gives the same handle. If its process was restarted the token
  // differs, and the window gets a new handle.
  for (const auto& entry : remote_table()) {
    if (entry.second.path == path && entry.second.token == reply.token) return entry.first;
  }
  // A window of this process answering through its socket is the local one, found above.
  const HWND handle = next_window_handle();
  remote_table()[handle] = remote_window{name, path, reply.token};
  return handle;
}

LRESULT send_message(HWND window, UINT message, WPARAM w_param, LPARAM l_param, int timeout_ms, bool& ok) {
  ok = false;
  if (auto record = find_window(window)) {
    // Within a thread the procedure is called directly, ahead of everything queued, and the time
    // limit does not apply.
    if (record->thread_id == GetCurrentThreadId()) {
      ok = true;
      return record->procedure != nullptr ? record->procedure(window, message, w_param, l_param) : 0;
    }
    auto sent = std::make_shared<sent_message>();
    sent->window = window;
    sent->message = message;
    sent->w_param = w_param;
    sent->l_param = l_param;
    // Carried along because the mark is per thread and the owner thread has its own.
    sent->ansi = t_ansi_message;
    LRESULT result = 0;
    ok = send_to_thread(sent, record->thread_id, timeout_ms, result);
    return ok ? result : 0;
  }
  remote_window remote;
  if (!find_remote(window, remote)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  wire_reply reply{};
  if (!exchange(remote.path, build_request(wire_send, remote.name, std::string(), message, w_param, l_param),
                timeout_ms, reply)) {
    return 0;
  }
  // An answer with another token comes from a window that took over the name after this handle was
  // made, so the handle is reported as invalid.
  if (reply.token != remote.token || reply.status == status_no_window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // A refused message also ends here: ok is true and the result is the 0 that the receiver left in
  // its reply.
  ok = true;
  return static_cast<LRESULT>(reply.result);
}

LRESULT send_message_timeout(HWND window, UINT message, WPARAM w_param, LPARAM l_param, UINT timeout,
                             DWORD_PTR* result) {
  bool ok = false;
  // Negative means no limit further down, so large values are capped. INFINITE becomes 0x7FFFFFFF
  // ms, which is about 24.8 days.
  const int limit = timeout > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(timeout);
  const LRESULT value = send_message(window, message, w_param, l_param, limit, ok);
  // On failure *result is left as it was.
  if (!ok) return 0;
  if (result != nullptr) *result = static_cast<DWORD_PTR>(value);
  return 1;
}

BOOL post_message(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  if (window == nullptr) return PostThreadMessageW(GetCurrentThreadId(), message, w_param, l_param);
  auto record = find_window(window);
  if (record == nullptr) {
    remote_window remote;
    // Messages can be sent to a window of another process but not posted. The two errors tell a
    // known remote window from an unknown handle.
    SetLastError(find_remote(window, remote) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  auto target = queue_of(record->thread_id);
  if (target == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::lock_guard guard(target->lock);
  // The limit is on the receiving queue; a thread that does not read its messages makes its
  // posters fail instead of using memory without end.
  if (target->messages.size() >= platform::message_queue_limit) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return FALSE;
  }
  target->messages.push_back(MSG{window, message, w_param, l_param, GetTickCount(), POINT{0, 0}});
  wake(*target);
  return TRUE;
}

// ---- getting ----------------------------------------------------------------------------------

bool matches(const MSG& msg, HWND window, UINT first, UINT last) {
  if (window == thread_messages_only && msg.hwnd != nullptr) return false;
  if (window != nullptr && window != thread_messages_only && msg.hwnd != window) return false;
  // WM_QUIT passes whatever range was asked for, so a loop that reads only some messages can still
  // end.
  if (msg.message == WM_QUIT) return true;
  // 0 and 0 mean no range at all. Otherwise both ends belong to it: 0x100 to 0x108 accepts 0x108.
  if (first == 0 && last == 0) return true;
  return first <= msg.message && msg.message <= last;
}

// Under the queue lock: the queue's messages have now been looked at.
void mark_seen(message_queue& queue) {
  queue.unseen = false;
  if (queue.wake_event != nullptr) ResetEvent(queue.wake_event);
}

// Under the queue lock.
bool take(message_queue& queue, LPMSG msg, HWND window, UINT first, UINT last, bool remove) {
  // The oldest match wins. Messages that do not match keep their place, and with remove false so
  // does the match.
  for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it) {
    if (matches(*it, window, first, last)) {
      *msg = *it;
      if (remove) queue.messages.erase(it);
      return true;
    }
  }
  return false;
}

// Under the queue lock: a WM_TIMER for the first due timer that passes the filter; otherwise the
// time of the next one (steady::time_point::max() for none).
bool take_timer(message_queue& queue, LPMSG msg, HWND window, UINT first, UINT last, bool remove,
                steady::time_point& next) {
  // Timer messages are made when somebody looks and are never queued. They come after posted
  // messages, since both callers try take() first.
  next = steady::time_point::max();
  const auto now = steady::now();
  for (auto& timer : queue.timers) {
    const MSG candidate{timer.window, WM_TIMER, timer.id, reinterpret_cast<LPARAM>(timer.procedure), GetTickCount(),
                        POINT{0, 0}};
    // A timer that the filter excludes does not count for `next` either, so the caller is not
    // woken for a message it would not take.
    if (!matches(candidate, window, first, last)) continue;
    if (timer.due <= now) {
      *msg = candidate;
      // Counted from now and not from the old due time, so missed periods are not made up for:
      // with a period of 100, a timer due at 1000 and taken at 1350 is next due at 1450. When only
      // peeked at, it stays due.
      if (remove) timer.due = now + timer.period;
      return true;
    }
    next = std::min(next, timer.due);
  }
  return false;
}

BOOL post(DWORD thread_id, UINT message, WPARAM w_param, LPARAM l_param) {
  // Makes the caller's queue first, so that a thread can post to itself, for instance with
  // PostQuitMessage, before it has ever asked for a message.
  own_queue();
  std::shared_ptr<message_queue> target = queue_of(thread_id);
  if (!target) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  std::lock_guard guard(target->lock);
  if (target->messages.size() >= platform::message_queue_limit) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return FALSE;
  }
  target->messages.push_back(MSG{nullptr, message, w_param, l_param, GetTickCount(), POINT{0, 0}});
  wake(*target);
  return TRUE;
}

// A thread may only read messages of its own windows. No filter and the thread-messages filter are
// always allowed; for anything else the error is set here and the caller just returns.
bool bad_window(HWND window) {
  if (window == nullptr || window == thread_messages_only) return false;
  auto record = find_window(window);
  if (record != nullptr && record->thread_id == GetCurrentThreadId()) return false;
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return true;
}

BOOL get(LPMSG msg, HWND window, UINT first, UINT last) {
  message_queue& queue = own_queue();
  if (msg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    // -1 and not FALSE, so that callers can tell an error from WM_QUIT. It also counts as true in
    // a plain while loop.
    return -1;
  }
  if (bad_window(window)) return -1;
  std::unique_lock guard(queue.lock);
  for (;;) {
    // Comes first because it releases the lock. From here to the wait the lock is held without a
    // break, so a message posted in between cannot be missed.
    run_all_sent(queue, guard);
    mark_seen(queue);
    if (take(queue, msg, window, first, last, true)) break;
    steady::time_point next;
    if (take_timer(queue, msg, window, first, last, true, next)) break;
    if (next == steady::time_point::max()) {
      // Every wake leads back to the top, so waking for nothing, or for a message that the filter
      // excludes, does no harm.
      queue.posted.wait(guard);
    } else {
      queue.posted.wait_until(guard, next);
    }
  }
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL peek(LPMSG msg, HWND window, UINT first, UINT last, UINT remove) {
  message_queue& queue = own_queue();
  if (msg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (bad_window(window)) return FALSE;
  std::unique_lock guard(queue.lock);
  run_all_sent(queue, guard);
  // Counts as having looked even when nothing matches or nothing is removed. A later
  // MsgWaitForMultipleObjects then waits for something new, unless it is given
  // MWMO_INPUTAVAILABLE.
  mark_seen(queue);
  const bool removing = (remove & PM_REMOVE) != 0;
  if (take(queue, msg, window, first, last, removing)) return TRUE;
  steady::time_point next;
  return take_timer(queue, msg, window, first, last, removing, next) ? TRUE : FALSE;
}

LRESULT dispatch(const MSG* msg) {
  if (msg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A timer set with a procedure carries it in lParam and goes there instead of to the window's
  // procedure.
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  // Messages posted to the thread have no window to go to; the loop that got them must handle them
  // itself.
  if (msg->hwnd == nullptr) return 0;
  return call_procedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

}  // namespace

BOOL PostThreadMessageA(DWORD thread_id, UINT message, WPARAM w_param, LPARAM l_param) {
  return post(thread_id, message, w_param, l_param);
}
BOOL PostThreadMessageW(DWORD thread_id, UINT message, WPARAM w_param, LPARAM l_param) {
  return post(thread_id, message, w_param, l_param);
}

void PostQuitMessage(int exit_code) {
  // The exit code travels in wParam. The message joins the end of the queue like any other, so
  // messages posted earlier are got first.
  post(GetCurrentThreadId(), WM_QUIT, static_cast<WPARAM>(static_cast<std::intptr_t>(exit_code)), 0);
}

// The A and W forms are the same, as messages are queued as plain numbers and no text in them is
// converted.
BOOL GetMessageA(LPMSG msg, HWND window, UINT first, UINT last) { return get(msg, window, first, last); }
BOOL GetMessageW(LPMSG msg, HWND window, UINT first, UINT last) { return get(msg, window, first, last); }

BOOL PeekMessageA(LPMSG msg, HWND window, UINT first, UINT last, UINT remove) {
  return peek(msg, window, first, last, remove);
}
BOOL PeekMessageW(LPMSG msg, HWND window, UINT first, UINT last, UINT remove) {
  return peek(msg, window, first, last, remove);
}

BOOL AttachThreadInput(DWORD attach_thread_id, DWORD attach_to_thread_id, BOOL) {
  // Input queues are never joined, so the call fails either way; only the error tells a thread
  // attached to itself from a call that is not offered.
  SetLastError(attach_thread_id == attach_to_thread_id ? ERROR_INVALID_PARAMETER : ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}

namespace {
DWORD message_wait(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds, DWORD wake_mask,
                   DWORD flags);
}  // namespace

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds,
                                DWORD wake_mask) {
  return message_wait(count, handles, wait_all, milliseconds, wake_mask, 0);
}

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wake_mask,
                                  DWORD flags) {
  return message_wait(count, handles, (flags & MWMO_WAITALL) != 0, milliseconds, wake_mask, flags);
}

DWORD GetQueueStatus(UINT flags) {
  message_queue& queue = own_queue();
  std::lock_guard guard(queue.lock);
  DWORD held = 0;
  if (!queue.messages.empty()) held |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
  if (!queue.sent.empty()) held |= QS_SENDMESSAGE;
  const steady::time_point now = steady::now();
  // A timer counts only once it is due, as its message does not exist before that.
  for (const window_timer& timer : queue.timers)
    if (timer.due <= now) held |= QS_TIMER;
  const DWORD added = queue.unseen ? held : 0;
  queue.unseen = false;
  // The high half says what is in the queue, the low half what is new since the last look. With
  // one fresh posted message and QS_POSTMESSAGE (0x0008), the first call gives 0x00080008 and a
  // second one 0x00080000.
  return ((held & flags) << 16) | (added & flags);
}

namespace {
DWORD message_wait(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds, DWORD wake_mask,
                   DWORD flags) {
  message_queue& queue = own_queue();
  const BOOL alertable = (flags & MWMO_ALERTABLE) != 0 ? TRUE : FALSE;
  if (wait_all) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return WAIT_FAILED;
  }
  // One of the 64 places is kept for the queue's own event, so at most 63 handles are accepted.
  if (count >= MAXIMUM_WAIT_OBJECTS || (count > 0 && handles == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<HANDLE> all(handles, handles + count);
  if ((wake_mask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE | QS_SENDMESSAGE)) != 0) {
    std::unique_lock guard(queue.lock);
    // Messages sent to this thread's windows are run here, as Windows does in such a wait.
    run_all_sent(queue, guard);
    if (queue.wake_event == nullptr) {
      // Auto-reset, and signalled from the start if something came before the event existed;
      // without that, such a message would not end the first wait.
      queue.wake_event = CreateEventW(nullptr, FALSE, queue.unseen ? TRUE : FALSE, nullptr);
      if (queue.wake_event == nullptr) return WAIT_FAILED;
    }
    // Messages already seen but still queued wake this wait only when asked.
    if ((flags & MWMO_INPUTAVAILABLE) != 0 && (!queue.messages.empty() || queue.unseen)) return WAIT_OBJECT_0 + count;
    // Put last, so its index equals count: with two handles, a result of WAIT_OBJECT_0 + 2 means
    // that messages are there.
    all.push_back(queue.wake_event);
  }
  if (all.empty()) {
    // Nothing can wake the wait but its time-out (or, alertable, a completed read).
    if (milliseconds == INFINITE && !alertable) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
    return SleepEx(milliseconds, alertable) == WAIT_IO_COMPLETION ? WAIT_IO_COMPLETION : WAIT_TIMEOUT;
  }
  return WaitForMultipleObjectsEx(static_cast<DWORD>(all.size()), all.data(), FALSE, milliseconds, alertable);
}
}  // namespace

// ---- windows ----------------------------------------------------------------------------------

ATOM RegisterClassExA(const WNDCLASSEXA* window_class) { return register_class(window_class); }
ATOM RegisterClassExW(const WNDCLASSEXW* window_class) { return register_class(window_class); }
BOOL UnregisterClassA(LPCSTR class_name, HINSTANCE) { return unregister_class(narrow(class_name)); }
BOOL UnregisterClassW(LPCWSTR class_name, HINSTANCE) { return unregister_class(narrow(class_name)); }

HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter) {
  return create_window(ex_style, class_name, window_name, style, x, y, width, height, parent, menu, instance,
                       parameter);
}

HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter) {
  return create_window(ex_style, class_name, window_name, style, x, y, width, height, parent, menu, instance,
                       parameter);
}

BOOL DestroyWindow(HWND window) {
  auto record = find_window(window);
  if (record == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Only the owner thread may run the procedure. Called from another thread, the window goes away
  // without WM_DESTROY and WM_NCDESTROY.
  const bool owner = record->thread_id == GetCurrentThreadId();
  if (owner && record->procedure != nullptr) record->procedure(window, WM_DESTROY, 0, 0);
  // Children go after their parent's WM_DESTROY and before its WM_NCDESTROY, as on Windows.
  for (HWND child : platform::children_of(window)) DestroyWindow(child);
  if (owner && record->procedure != nullptr) record->procedure(window, WM_NCDESTROY, 0, 0);
  {
    std::lock_guard guard(window_lock());
    // Whoever removes the entry does the rest of the work, so socket, timers and layer are
    // released once even if the procedure destroyed the window itself.
    if (window_table().erase(window) == 0) return TRUE;  // destroyed meanwhile by its procedure
  }
  remove_window(record);
  platform::window_layer_forget(window);
  return TRUE;
}

BOOL IsWindow(HWND window) {
  // A local window is answered from the table. One of another process has to be asked, which can
  // take up to about 2 seconds, and it must answer with the token it had when it was found.
  if (find_window(window) != nullptr) return TRUE;
  remote_window remote;
  if (!find_remote(window, remote)) return FALSE;
  wire_reply reply{};
  return exchange(remote.path, build_request(wire_probe, remote.name, std::string(), 0, 0, 0), 2000, reply) &&
                 reply.status == status_delivered && reply.token == remote.token
             ? TRUE
             : FALSE;
}

HWND FindWindowExA(HWND parent, HWND child_after, LPCSTR class_name, LPCSTR window_name) {
  return find_window_by(parent, child_after, class_name, window_name);
}
HWND FindWindowExW(HWND parent, HWND child_after, LPCWSTR class_name, LPCWSTR window_name) {
  return find_window_by(parent, child_after, class_name, window_name);
}
HWND FindWindowA(LPCSTR class_name, LPCSTR window_name) {
  return find_window_by<char>(nullptr, nullptr, class_name, window_name);
}
HWND FindWindowW(LPCWSTR class_name, LPCWSTR window_name) {
  return find_window_by<char16_t>(nullptr, nullptr, class_name, window_name);
}

DWORD GetWindowThreadProcessId(HWND window, DWORD* process_id) {
  auto record = find_window(window);
  // Only windows of this process are known by thread; a handle from another process gives 0 like
  // an unknown one.
  if (record == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (process_id != nullptr) *process_id = GetCurrentProcessId();
  return record->thread_id;
}

namespace {

LONG_PTR set_long(HWND window, int index, LONG_PTR value) {
  LONG_PTR layer_previous = 0;
  // User data and procedure are kept in the record here. Other indexes are offered to the window
  // layer, and those it does not take end as ERROR_INVALID_PARAMETER if the window exists.
  if (index != GWLP_USERDATA && index != GWLP_WNDPROC &&
      platform::window_layer_long(window, index, &value, true, layer_previous)) {
    // The previous value may well be 0, so the error is cleared to let the caller tell that from a
    // failure.
    SetLastError(ERROR_SUCCESS);
    return layer_previous;
  }
  std::lock_guard guard(window_lock());
  auto it = window_table().find(window);
  if (it == window_table().end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  window_record& record = *it->second;
  LONG_PTR previous = 0;
  if (index == GWLP_USERDATA) {
    previous = record.user_data;
    record.user_data = value;
  } else if (index == GWLP_WNDPROC && value != 0) {
    // A null procedure never gets here: the condition above sends it to the error branch. Messages
    // already running finish in the old procedure, and the next one uses the new.
    previous = reinterpret_cast<LONG_PTR>(record.procedure);
    record.procedure = reinterpret_cast<WNDPROC>(value);
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  SetLastError(ERROR_SUCCESS);
  return previous;
}

LONG_PTR get_long(HWND window, int index) {
  LONG_PTR layer_value = 0;
  if (index != GWLP_USERDATA && index != GWLP_WNDPROC &&
      platform::window_layer_long(window, index, nullptr, false, layer_value)) {
    return layer_value;
  }
  std::lock_guard guard(window_lock());
  auto it = window_table().find(window);
  if (it == window_table().end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (index == GWLP_USERDATA) return it->second->user_data;
  if (index == GWLP_WNDPROC) return reinterpret_cast<LONG_PTR>(it->second->procedure);
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

LRESULT default_procedure(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  LRESULT result = 0;
  if (platform::window_layer_default(window, message, w_param, l_param, result)) return result;
  // create_window gives up on a 0 from WM_NCCREATE, so a procedure that passes everything on to
  // the default must get TRUE for it.
  return message == WM_NCCREATE ? TRUE : 0;
}

}  // namespace

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) { return set_long(window, index, value); }
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) { return set_long(window, index, value); }
LONG_PTR GetWindowLongPtrA(HWND window, int index) { return get_long(window, index); }
LONG_PTR GetWindowLongPtrW(HWND window, int index) { return get_long(window, index); }

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  return default_procedure(window, message, w_param, l_param);
}
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  return default_procedure(window, message, w_param, l_param);
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  // Set around the whole send, so a procedure called directly on this thread sees it, and
  // send_message copies it into the record for another thread.
  ansi_scope ansi(true);
  bool ok = false;
  return send_message(window, message, w_param, l_param, -1, ok);
}
LRESULT SendMessageW(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  ansi_scope ansi(false);
  bool ok = false;
  return send_message(window, message, w_param, l_param, -1, ok);
}
LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM w_param, LPARAM l_param, UINT, UINT timeout,
                            DWORD_PTR* result) {
  ansi_scope ansi(true);
  return send_message_timeout(window, message, w_param, l_param, timeout, result);
}
LRESULT SendMessageTimeoutW(HWND window, UINT message, WPARAM w_param, LPARAM l_param, UINT, UINT timeout,
                            DWORD_PTR* result) {
  ansi_scope ansi(false);
  return send_message_timeout(window, message, w_param, l_param, timeout, result);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  return post_message(window, message, w_param, l_param);
}
BOOL PostMessageW(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  return post_message(window, message, w_param, l_param);
}
LRESULT DispatchMessageA(const MSG* msg) { return dispatch(msg); }
LRESULT DispatchMessageW(const MSG* msg) { return dispatch(msg); }
BOOL TranslateMessage(const MSG*) { return FALSE; }

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure) {
  auto record = find_window(window);
  if (record == nullptr || record->thread_id != GetCurrentThreadId()) {
    // Thread timers without a window are not offered here.
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  message_queue& queue = own_queue();
  // Anything shorter than 10 ms is raised to 10, including 0.
  const auto period = std::chrono::milliseconds(std::max<UINT>(elapse, 10));
  std::lock_guard guard(queue.lock);
  for (auto& timer : queue.timers) {
    // Setting a timer that exists starts its period anew and replaces its procedure.
    if (timer.window == window && timer.id == id) {
      timer.period = period;
      timer.due = steady::now() + period;
      timer.procedure = procedure;
      return id;
    }
  }
  queue.timers.push_back(window_timer{window, id, period, steady::now() + period, procedure});
  queue.posted.notify_all();
  return id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  auto record = find_window(window);
  if (record == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The timer lives in the queue of the window's thread, so other threads may stop it too. As
  // WM_TIMER is never queued, none is left over to be got after this.
  auto queue = queue_of(record->thread_id);
  if (queue == nullptr) return FALSE;
  std::lock_guard guard(queue->lock);
  auto& timers = queue->timers;
  const auto before = timers.size();
  timers.erase(std::remove_if(timers.begin(), timers.end(),
                              [&](const window_timer& t) { return t.window == window && t.id == id; }),
               timers.end());
  return timers.size() < before ? TRUE : FALSE;
}

namespace platform {

bool message_is_ansi() { return t_ansi_message; }

// The queue owns the descriptor and closes it, so the caller only polls and reads it. Returns -1
// when it could not be made; the next call tries again.
int queue_wake_fd() {
  message_queue& queue = own_queue();
  std::lock_guard guard(queue.lock);
  if (queue.wake_fd < 0) {
    queue.wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Makes up for messages that came before the descriptor existed, which would otherwise not
    // wake the first poll.
    if (queue.unseen && queue.wake_fd >= 0) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t written = ::write(queue.wake_fd, &one, sizeof one);
    }
  }
  return queue.wake_fd;
}

int queue_next_timer_ms() {
  message_queue& queue = own_queue();
  std::lock_guard guard(queue.lock);
  // -1 means no timer, in the form poll takes as a wait without end.
  if (queue.timers.empty()) return -1;
  auto next = steady::time_point::max();
  for (const auto& timer : queue.timers) next = std::min(next, timer.due);
  // Rounded up: 0.4 ms left gives 1. Rounding down would give 0 and keep the caller spinning until
  // the timer is due.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - steady::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 0x7FFFFFFF));
}

bool queue_has_messages() {
  message_queue& queue = own_queue();
  std::lock_guard guard(queue.lock);
  // Timers are not counted; callers learn about those from queue_next_timer_ms.
  return !queue.messages.empty() || !queue.sent.empty();
}

std::string window_socket_folder() { return socket_folder(); }

namespace {

// Maps the user namespace the child made: its uid 0 is ours and, when the other identity is not
// ours, its uid 1 is the other one (which newuidmap allows only from our subordinate range).
bool map_child_namespace(pid_t child, unsigned uid) {
  const std::string own = std::to_string(::geteuid());
  // After the process id come groups of inner uid, outer uid and length. With child 500, our uid
  // 1000 and the other uid 100001 the command is: newuidmap 500 0 1000 1 1 100001 1.
  std::vector<std::string> words = {"newuidmap", std::to_string(child), "0", own, "1"};
  if (uid != ::geteuid()) words.insert(words.end(), {"1", std::to_string(uid), "1"});
  std::vector<char*> argv;
  // These pointers lead into the strings of `words`, which must not change until the program has
  // been started.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t mapper = 0;
  if (::posix_spawnp(&mapper, "newuidmap", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return ::waitpid(mapper, &status, 0) == mapper && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Returns 0 when the text was delivered, 1 when the connection was made but the exchange failed or
// the message was not delivered, 2 when the window could not be reached or the child did not end
// normally, and 3 for bad arguments or a failed setup. A child process does the sending, so this
// process keeps its own identity.
int send_text_as_user(const char* window_name, const char* text, unsigned uid) {
  if (window_name == nullptr || text == nullptr) return 3;
  const bool root = ::geteuid() == 0;
  // Inside a namespace the identity is its uid 1, or its uid 0 when the identity is ours.
  const uid_t namespace_uid = uid == ::geteuid() ? 0 : 1;
  const std::string name = window_name;
  const std::string path = socket_path_for(name);
  if (path.empty()) return 2;
  COPYDATASTRUCT copy{0x80000000u, static_cast<DWORD>(std::strlen(text)), const_cast<char*>(text)};
  // Built before the fork, because the child must not allocate memory: another thread may have
  // held the allocator's lock at that moment.
  const std::vector<unsigned char> frame =
      build_request(wire_send, name, std::string(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Without root the child takes the identity inside a user namespace of its own: unshared, then
  // told by the parent once its map is written.
  int unshared[2] = {-1, -1};
  // `unshared` carries the child's news to the parent, `mapped` the parent's answer to the child.
  // Both are closed on exec, so newuidmap does not inherit them and hold them open.
  int mapped[2] = {-1, -1};
  if (!root && (::pipe2(unshared, O_CLOEXEC) != 0 || ::pipe2(mapped, O_CLOEXEC) != 0)) return 3;
  const pid_t child = ::fork();
  if (child < 0) return 3;
  if (child == 0) {
    // Only calls that are safe after fork from here on. The effective uid (which the peer sees)
    // becomes the other user's; file access stays ours (root's, or the namespace's uid 0, which
    // is ours) so that the socket can be reached.
    uid_t inner = static_cast<uid_t>(uid);
    if (!root) {
      char ready = 1;
      if (::unshare(CLONE_NEWUSER) != 0 || ::write(unshared[1], &ready, 1) != 1) ::_exit(3);
      // Until the map is written the child has no usable uid in its namespace, so it waits here. A
      // byte of 0 tells it that the mapping failed.
      if (::read(mapped[0], &ready, 1) != 1 || ready != 1) ::_exit(3);
      inner = namespace_uid;
    }
    // Only the effective uid changes; -1 leaves the real and the saved one alone.
    if (::setresuid(static_cast<uid_t>(-1), inner, static_cast<uid_t>(-1)) != 0) ::_exit(3);
    ::setfsuid(0);
    // Changing the effective uid moves the file access uid along with it, hence the call above to
    // set it back to 0. setfsuid reports no errors, but it returns the previous value, and -1 is
    // not a valid uid, so this call reads the current one without changing it.
    if (static_cast<unsigned>(::setfsuid(static_cast<uid_t>(-1))) != 0) ::_exit(3);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) ::_exit(2);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(2);
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::size_t done = 0;
    // A stream socket may take only part of the frame at a time, so sending goes on from where it
    // stopped. The reply is gathered in the same way.
    while (done < frame.size()) {
      const ssize_t n = ::send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
      if (n <= 0) ::_exit(1);
      done += static_cast<std::size_t>(n);
    }
    wire_reply reply{};
    std::size_t got = 0;
    while (got < sizeof reply) {
      const ssize_t n = ::recv(fd, reinterpret_cast<char*>(&reply) + got, sizeof reply - got, 0);
      if (n <= 0) ::_exit(1);
      got += static_cast<std::size_t>(n);
    }
    ::_exit(reply.status == status_delivered ? 0 : 1);
  }
  if (!root) {
    ::close(unshared[1]);
    ::close(mapped[0]);
    char ready = 0;
    // The child's unshare is answered at once; a child that died first closes the pipe.
    const bool made = ::read(unshared[0], &ready, 1) == 1 && map_child_namespace(child, uid);
    // Written in both cases, since the child is blocked until it gets a byte.
    const char answer = made ? 1 : 0;
    [[maybe_unused]] const ssize_t told = ::write(mapped[1], &answer, 1);
    ::close(unshared[0]);
    ::close(mapped[1]);
  }
  // Bounded: a child that hangs is killed after ten seconds.
  int status = 0;
  // 1000 rounds of 10 ms make the ten seconds.
  for (int waited = 0; waited < 1000; ++waited) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    // A child ended by a signal has no exit code and counts as 2.
    if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
    ::usleep(10000);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return 2;
}

}  // namespace platform
