// Threads on detached pthreads. Every open thread handle is a manual-reset event of the waitable
// core that is set when the thread ends; a side table maps those handles to the thread's record
// (kernel thread id, suspend count, exit code, last priority set).
#include "platform/kernel/kernel_thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/kernel/kernel_sync.h"

namespace {

// find_record turns this value into the record of whichever thread is calling, without consulting
// the handle table. To refer to the same thread from another one, a real handle has to be made
// with DuplicateHandle.
HANDLE const current_thread_pseudo = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));

// Shared by the thread itself and its open handles, so it outlives whichever goes first. lock
// guards the fields once the thread has started, and changed announces that the thread is running
// or that its suspend count fell to zero.
struct thread_record {
  std::mutex lock;
  std::condition_variable changed;
  DWORD tid = 0;
  bool running = false;  // the id is known and the thread runs (or waits to be resumed)
  DWORD suspend_count = 0;
  bool ended = false;
  // Stays STILL_ACTIVE until self_holder is destroyed, even when the routine has already returned.
  DWORD exit_code = STILL_ACTIVE;
  DWORD result = 0;  // the routine's result, published as exit_code at the end
  // One event for each open handle to this thread; add_handle appends and close_thread_handle
  // removes.
  std::vector<HANDLE> events;
  bool priority_set = false;
  // The Windows value last set successfully, meaningful only with priority_set. GetThreadPriority
  // prefers it because several priorities can share a nice value after clamping.
  int priority = THREAD_PRIORITY_NORMAL;
};

using record_ptr = std::shared_ptr<thread_record>;

// Leaked on purpose: threads that end during process exit still report through them.
std::mutex& thread_table_lock() {
  static auto* lock = new std::mutex;
  return *lock;
}
// The returned reference may be used only while thread_table_lock is held.
std::unordered_map<HANDLE, record_ptr>& handle_table() {
  static auto* table = new std::unordered_map<HANDLE, record_ptr>;
  return *table;
}

DWORD own_tid() { return GetCurrentThreadId(); }

// Marks the thread ended when its thread-local storage goes, after the routine returned and after
// the thread-local state made later (message queue, owned mutexes) is gone.
struct self_holder {
  record_ptr record;
  ~self_holder() {
    if (!record) return;
    std::lock_guard guard(record->lock);
    record->ended = true;
    record->exit_code = record->result;
    // The events are set under the record's lock. close_thread_handle takes an event off this list
    // under the same lock before closing it, so a closed handle is not signalled here.
    for (HANDLE event : record->events) SetEvent(event);
    record->changed.notify_all();
  }
};

thread_local self_holder t_self;

// The record of the calling thread; made on first use for threads not created here.
record_ptr self_record() {
  // Threads started by CreateThread find the record that thread_main stored. Others, such as the
  // main thread, get one here, with result 0 as their exit code when they end.
  if (!t_self.record) {
    auto record = std::make_shared<thread_record>();
    record->tid = own_tid();
    record->running = true;
    t_self.record = std::move(record);
  }
  return t_self.record;
}

// Under no lock. Adds a handle (an event set at once when the thread has ended) for the record.
HANDLE add_handle(const record_ptr& record) {
  // Manual-reset, so that once the thread has ended every wait on the handle succeeds, not just
  // the first.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return nullptr;
  {
    std::lock_guard guard(record->lock);
    record->events.push_back(event);
    // Adding the event and testing ended happen under one lock. A thread ending at the same moment
    // either finds the event in the list or has set ended already, so the signal is not lost.
    if (record->ended) SetEvent(event);
  }
  // The record's lock was released above. The two locks are not held together anywhere in this
  // code, which rules out a deadlock between them.
  std::lock_guard guard(thread_table_lock());
  handle_table().emplace(event, record);
  return event;
}

// Returns a shared pointer, so the record stays valid even if another thread closes the handle
// right afterwards.
record_ptr find_record(HANDLE handle) {
  if (handle == current_thread_pseudo) return self_record();
  std::lock_guard guard(thread_table_lock());
  auto it = handle_table().find(handle);
  return it == handle_table().end() ? nullptr : it->second;
}

// The kernel thread id to act on, or 0 (last error set) for a bad or ended thread.
DWORD live_tid(HANDLE handle, record_ptr* out = nullptr) {
  record_ptr record = find_record(handle);
  if (!record) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  std::lock_guard guard(record->lock);
  // The kernel may give the id of an ended thread to a new one, so the id is withheld even though
  // the handle is still open.
  if (record->ended) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (out != nullptr) *out = record;
  // Not 0 for a live thread, because CreateThread hands out its handle only after the new thread
  // has stored its id.
  return record->tid;
}

// Allocated by CreateThread and owned by thread_main once the thread exists; if pthread_create
// fails, CreateThread deletes it.
struct start_block {
  record_ptr record;
  LPTHREAD_START_ROUTINE routine;
  LPVOID parameter;
};

void* thread_main(void* argument) {
  std::unique_ptr<start_block> block(static_cast<start_block*>(argument));
  thread_record& record = *block->record;
  // Has to come before the routine runs: self_record would otherwise make a second record, and the
  // end of the thread would not reach the handles of this one.
  t_self.record = block->record;
  {
    std::unique_lock guard(record.lock);
    record.tid = own_tid();
    // Set before the wait below, so CreateThread can return the id of a thread that was created
    // suspended.
    record.running = true;
    record.changed.notify_all();
    // The one point where the suspend count holds the thread back; after it the routine runs
    // regardless of the count.
    record.changed.wait(guard, [&] { return record.suspend_count == 0; });
  }
  const DWORD result = block->routine(block->parameter);
  std::lock_guard guard(record.lock);
  // Stored in result, not exit_code, so GetExitCodeThread does not report the end before the
  // thread-local state is gone.
  record.result = result;
  return nullptr;
}

// ---- priorities ----

int base_nice() {
  static const int nice = [] {
    // getpriority can return -1 as a valid nice value, so errno, cleared beforehand, is what tells
    // an error.
    errno = 0;
    const int value = ::getpriority(PRIO_PROCESS, 0);
    return errno != 0 ? 0 : value;
  }();
  return nice;
}

// Nice values run the other way from priorities: lower means more processor time. Idle and
// time-critical are absolute, the others are offsets from base_nice. nice is left alone when the
// priority is unknown.
bool nice_of_priority(int priority, int& nice) {
  int offset = 0;
  switch (priority) {
    case THREAD_PRIORITY_IDLE: nice = 19; return true;
    case THREAD_PRIORITY_LOWEST: offset = 10; break;
    case THREAD_PRIORITY_BELOW_NORMAL: offset = 5; break;
    case THREAD_PRIORITY_NORMAL: offset = 0; break;
    case THREAD_PRIORITY_ABOVE_NORMAL: offset = -5; break;
    case THREAD_PRIORITY_HIGHEST: offset = -10; break;
    case THREAD_PRIORITY_TIME_CRITICAL: nice = -20; return true;
    default: return false;
  }
  // With a base of 15, lowest would be 25 and becomes 19.
  nice = std::clamp(base_nice() + offset, -20, 19);
  return true;
}

// The reverse mapping, for nice values this code did not set. The limits 3 and 8 lie about halfway
// between the offsets 0, 5 and 10, so each value goes to the nearest priority: with base 0, nice 7
// is below normal and nice 8 is lowest.
int priority_of_nice(int nice) {
  if (nice >= 19) return THREAD_PRIORITY_IDLE;
  if (nice <= -20) return THREAD_PRIORITY_TIME_CRITICAL;
  const int offset = nice - base_nice();
  if (offset >= 8) return THREAD_PRIORITY_LOWEST;
  if (offset >= 3) return THREAD_PRIORITY_BELOW_NORMAL;
  if (offset > -3) return THREAD_PRIORITY_NORMAL;
  if (offset > -8) return THREAD_PRIORITY_ABOVE_NORMAL;
  return THREAD_PRIORITY_HIGHEST;
}

bool process_mask(DWORD_PTR& mask) {
  DWORD_PTR system = 0;
  return GetProcessAffinityMask(GetCurrentProcess(), &mask, &system) != FALSE;
}

}  // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stack_size, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creation_flags, DWORD* thread_id) {
  if (start == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto record = std::make_shared<thread_record>();
  record->suspend_count = (creation_flags & CREATE_SUSPENDED) ? 1 : 0;
  // The handle is registered before the thread starts, so its event is already in the record even
  // if the routine ends at once.
  HANDLE handle = add_handle(record);
  if (handle == nullptr) return nullptr;

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // Nobody joins these threads; waiting for their end goes through the handle's event.
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (stack_size != 0) {
    // Sanitized builds and the fault handler's alternate stack need more than the bare minimum.
    const SIZE_T floor = std::max<SIZE_T>(PTHREAD_STACK_MIN, 256 * 1024);
    pthread_attr_setstacksize(&attributes, std::max(stack_size, floor));
  }
  auto* block = new start_block{record, start, parameter};
  pthread_t pthread{};
  const int error = ::pthread_create(&pthread, &attributes, thread_main, block);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    // thread_main never ran, so the block is still owned here.
    delete block;
    platform::close_thread_handle(handle);
    // pthread_create returns its error instead of setting errno. The last error is set after the
    // clean-up so that the calls made there cannot replace it.
    SetLastError(error == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : platform::win32_error_from_errno(error));
    return nullptr;
  }
  DWORD id = 0;
  {
    std::unique_lock guard(record->lock);
    // Waits for the new thread to store its kernel id, which only that thread can find out. A
    // suspended thread gets this far too.
    record->changed.wait(guard, [&] { return record->running; });
    id = record->tid;
  }
  if (thread_id != nullptr) *thread_id = id;
  return handle;
}

HANDLE GetCurrentThread() { return current_thread_pseudo; }

// Returns the count before the call. For a thread created suspended the first call returns 1 and
// lets it start; a second returns 0 and changes nothing.
DWORD ResumeThread(HANDLE thread) {
  record_ptr record = find_record(thread);
  if (!record) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  std::lock_guard guard(record->lock);
  const DWORD previous = record->suspend_count;
  if (previous > 0 && --record->suspend_count == 0) record->changed.notify_all();
  return previous;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exit_code) {
  record_ptr record = find_record(thread);
  if (!record || exit_code == nullptr) {
    // A bad handle is reported ahead of a null exit_code when both are wrong.
    SetLastError(record ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard guard(record->lock);
  *exit_code = record->exit_code;
  return TRUE;
}

// Unlike live_tid, this also answers for an ended thread as long as the handle is open.
DWORD GetThreadId(HANDLE thread) {
  record_ptr record = find_record(thread);
  if (!record) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  std::lock_guard guard(record->lock);
  return record->tid;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  int nice = 0;
  if (!nice_of_priority(priority, nice)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  record_ptr record;
  const DWORD tid = live_tid(thread, &record);
  if (tid == 0) return FALSE;
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (errno != 0) {
    SetLastError(errno == ESRCH ? ERROR_INVALID_HANDLE : platform::win32_error_from_errno(errno));
    return FALSE;
  }
  // On Linux setpriority with a thread id affects that thread alone. Skipping the call when the
  // value already matches avoids a needless permission error.
  if (current != nice && ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0) {
    const int error = errno;
    if (error == EACCES || error == EPERM)
      SetLastError(ERROR_PRIVILEGE_NOT_HELD);
    else
      SetLastError(error == ESRCH ? ERROR_INVALID_HANDLE : platform::win32_error_from_errno(error));
    return FALSE;
  }
  // Recorded only after the kernel accepted the value, so a failed call leaves the earlier
  // priority in place.
  std::lock_guard guard(record->lock);
  record->priority_set = true;
  record->priority = priority;
  return TRUE;
}

int GetThreadPriority(HANDLE thread) {
  record_ptr record;
  const DWORD tid = live_tid(thread, &record);
  if (tid == 0) return THREAD_PRIORITY_ERROR_RETURN;
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (errno != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  std::lock_guard guard(record->lock);
  int expected = 0;
  // The value last set stands while the thread still runs at its nice value.
  if (record->priority_set && nice_of_priority(record->priority, expected) && expected == nice)
    return record->priority;
  // Reached when no priority was set through this code or when the nice value was changed by other
  // means since.
  return priority_of_nice(nice);
}

DWORD_PTR SetThreadAffinityMask(HANDLE thread, DWORD_PTR mask) {
  DWORD_PTR allowed = 0;
  // Processors outside the process mask are refused as a whole: with processors 0 to 3 allowed
  // (0xF), the mask 0x11 fails because of bit 4.
  if (mask == 0 || !process_mask(allowed) || (mask & ~allowed) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const DWORD tid = live_tid(thread);
  if (tid == 0) return 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  // The old set is read before the change because the function returns the previous mask. 0 is
  // kept for failure.
  if (::sched_getaffinity(static_cast<pid_t>(tid), sizeof(set), &set) != 0) {
    platform::set_last_error_from_errno();
    return 0;
  }
  DWORD_PTR previous = 0;
  // The mask has 64 bits, so processors from number 64 on do not appear in the result.
  for (int cpu = 0; cpu < 64; ++cpu) {
    if (CPU_ISSET(cpu, &set)) previous |= DWORD_PTR{1} << cpu;
  }
  CPU_ZERO(&set);
  for (int cpu = 0; cpu < 64; ++cpu) {
    if (mask & (DWORD_PTR{1} << cpu)) CPU_SET(cpu, &set);
  }
  if (::sched_setaffinity(static_cast<pid_t>(tid), sizeof(set), &set) != 0) {
    platform::set_last_error_from_errno();
    return 0;
  }
  return previous;
}

BOOL DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process, HANDLE* target, DWORD, BOOL,
                     DWORD options) {
  if (source_process != GetCurrentProcess() || target_process != GetCurrentProcess()) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (target == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  record_ptr record = find_record(source);
  if (!record) {
    // Only thread handles are duplicated here.
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // The copy is a new event tied to the same record, so each handle can be closed without
  // affecting the other. For the pseudo handle this yields a real handle to the calling thread.
  HANDLE handle = add_handle(record);
  if (handle == nullptr) return FALSE;
  *target = handle;
  // The source is closed only once the copy exists, so a failed duplication leaves it open. The
  // pseudo handle has nothing to close.
  if ((options & DUPLICATE_CLOSE_SOURCE) && source != current_thread_pseudo) platform::close_thread_handle(source);
  return TRUE;
}

namespace platform {

// Returns false for a handle that is not in the thread table and leaves it untouched. Closing does
// not stop the thread, which holds its own reference to the record.
bool close_thread_handle(HANDLE handle) {
  record_ptr record;
  {
    std::lock_guard guard(thread_table_lock());
    auto it = handle_table().find(handle);
    if (it == handle_table().end()) return false;
    record = std::move(it->second);
    handle_table().erase(it);
  }
  {
    std::lock_guard guard(record->lock);
    auto& events = record->events;
    // Must happen before close_sync_handle, or a thread ending in between would signal a closed
    // event.
    events.erase(std::remove(events.begin(), events.end(), handle), events.end());
  }
  close_sync_handle(handle);
  return true;
}

bool set_thread_name(DWORD thread_id, const char* name) {
  // The value -1 stands for the calling thread.
  const DWORD tid = thread_id == static_cast<DWORD>(-1) ? GetCurrentThreadId() : thread_id;
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/comm";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The kernel keeps 15 bytes and a terminator; a name cut in the middle of a UTF-8 sequence
  // would show as a broken character.
  std::string text = name != nullptr ? name : "";
  // Starting at byte 15, the cut moves back while it would fall on a continuation byte. With 14
  // ASCII letters and a two-byte character, byte 15 is the second half, so 14 bytes are kept.
  if (text.size() > 15) {
    std::size_t cut = 15;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

}  // namespace platform
