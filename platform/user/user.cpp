// Per-thread message queues: one record per thread that called a message function, found by thread
// id in a process-wide table; waits on a condition variable of the record.
#include "platform/user/user.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/kernel/kernel_sync.h"

namespace {

struct message_queue {
  std::mutex lock;
  std::condition_variable posted;
  std::deque<MSG> messages;
  // A message came since the owner last got or peeked (what wakes MsgWaitForMultipleObjects).
  bool unseen = false;
  // Auto-reset event mirroring `unseen`, made on the first MsgWaitForMultipleObjects.
  HANDLE wake_event = nullptr;

  ~message_queue() {
    if (wake_event != nullptr) CloseHandle(wake_event);
  }
};

// Leaked on purpose: threads ending during process exit still unregister through it.
std::mutex& table_lock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::unordered_map<DWORD, std::shared_ptr<message_queue>>& queue_table() {
  static auto* table = new std::unordered_map<DWORD, std::shared_ptr<message_queue>>;
  return *table;
}

// Owns the calling thread's queue; its end removes the queue so a later thread with the same id
// starts without one.
struct queue_owner {
  std::shared_ptr<message_queue> queue;
  DWORD thread_id = 0;
  ~queue_owner() {
    if (!queue) return;
    std::lock_guard guard(table_lock());
    auto it = queue_table().find(thread_id);
    if (it != queue_table().end() && it->second == queue) queue_table().erase(it);
  }
};

thread_local queue_owner t_queue;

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

HWND const thread_messages_only = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

bool matches(const MSG& msg, UINT first, UINT last) {
  if (msg.message == WM_QUIT) return true;
  if (first == 0 && last == 0) return true;
  return first <= msg.message && msg.message <= last;
}

// Under the queue lock: the queue's messages have now been looked at.
void mark_seen(message_queue& queue) {
  queue.unseen = false;
  if (queue.wake_event != nullptr) ResetEvent(queue.wake_event);
}

// Under the queue lock.
bool take(message_queue& queue, LPMSG msg, UINT first, UINT last, bool remove) {
  for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it) {
    if (matches(*it, first, last)) {
      *msg = *it;
      if (remove) queue.messages.erase(it);
      return true;
    }
  }
  return false;
}

BOOL post(DWORD thread_id, UINT message, WPARAM w_param, LPARAM l_param) {
  own_queue();
  std::shared_ptr<message_queue> target;
  {
    std::lock_guard guard(table_lock());
    auto it = queue_table().find(thread_id);
    if (it != queue_table().end()) target = it->second;
  }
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
  target->unseen = true;
  if (target->wake_event != nullptr) SetEvent(target->wake_event);
  target->posted.notify_all();
  return TRUE;
}

bool bad_window(HWND window) {
  if (window == nullptr || window == thread_messages_only) return false;
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return true;
}

BOOL get(LPMSG msg, HWND window, UINT first, UINT last) {
  message_queue& queue = own_queue();
  if (msg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (bad_window(window)) return -1;
  std::unique_lock guard(queue.lock);
  mark_seen(queue);
  while (!take(queue, msg, first, last, true)) {
    queue.posted.wait(guard);
    mark_seen(queue);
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
  std::lock_guard guard(queue.lock);
  mark_seen(queue);
  return take(queue, msg, first, last, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

}  // namespace

BOOL PostThreadMessageA(DWORD thread_id, UINT message, WPARAM w_param, LPARAM l_param) {
  return post(thread_id, message, w_param, l_param);
}
BOOL PostThreadMessageW(DWORD thread_id, UINT message, WPARAM w_param, LPARAM l_param) {
  return post(thread_id, message, w_param, l_param);
}

void PostQuitMessage(int exit_code) {
  post(GetCurrentThreadId(), WM_QUIT, static_cast<WPARAM>(static_cast<std::intptr_t>(exit_code)), 0);
}

BOOL GetMessageA(LPMSG msg, HWND window, UINT first, UINT last) { return get(msg, window, first, last); }
BOOL GetMessageW(LPMSG msg, HWND window, UINT first, UINT last) { return get(msg, window, first, last); }

BOOL PeekMessageA(LPMSG msg, HWND window, UINT first, UINT last, UINT remove) {
  return peek(msg, window, first, last, remove);
}
BOOL PeekMessageW(LPMSG msg, HWND window, UINT first, UINT last, UINT remove) {
  return peek(msg, window, first, last, remove);
}

BOOL AttachThreadInput(DWORD attach_thread_id, DWORD attach_to_thread_id, BOOL) {
  SetLastError(attach_thread_id == attach_to_thread_id ? ERROR_INVALID_PARAMETER : ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds,
                                DWORD wake_mask) {
  message_queue& queue = own_queue();
  if (wait_all) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return WAIT_FAILED;
  }
  if (count >= MAXIMUM_WAIT_OBJECTS || (count > 0 && handles == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<HANDLE> all(handles, handles + count);
  if ((wake_mask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE)) != 0) {
    std::lock_guard guard(queue.lock);
    if (queue.wake_event == nullptr) {
      queue.wake_event = CreateEventW(nullptr, FALSE, queue.unseen ? TRUE : FALSE, nullptr);
      if (queue.wake_event == nullptr) return WAIT_FAILED;
    }
    all.push_back(queue.wake_event);
  }
  if (all.empty()) {
    // Nothing can wake the wait but its time-out.
    if (milliseconds == INFINITE) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
    Sleep(milliseconds);
    return WAIT_TIMEOUT;
  }
  return WaitForMultipleObjects(static_cast<DWORD>(all.size()), all.data(), FALSE, milliseconds);
}
