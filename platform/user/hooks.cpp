// Keyboard hooks of a thread: the procedures a thread installed with SetWindowsHookEx, run by the
// display pump before a key reaches a window of that thread.
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "platform/user/window_internal.h"

namespace platform {
namespace {

struct hook {
  DWORD thread = 0;
  HOOKPROC procedure = nullptr;
};

// Newest first. Hooks are kept in one list for every thread: a hook may be removed from any
// thread, and its thread runs it while it is listed.
std::mutex hooks_lock;
std::vector<std::shared_ptr<hook>>& hooks() {
  static auto* list = new std::vector<std::shared_ptr<hook>>();
  return *list;
}

HHOOK handle_of(const hook* h) { return reinterpret_cast<HHOOK>(const_cast<struct hook*>(h)); }

// The hook after the given one on the same thread (the first one for null).
std::shared_ptr<hook> next_on_thread(DWORD thread, const hook* after) {
  std::lock_guard hold(hooks_lock);
  bool past = after == nullptr;
  for (const auto& h : hooks()) {
    if (h->thread != thread) continue;
    if (past) return h;
    past = h.get() == after;
  }
  return nullptr;
}

HHOOK set_hook(int id, HOOKPROC procedure, DWORD thread_id) {
  if (procedure == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (id != WH_KEYBOARD || thread_id == 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto made = std::make_shared<hook>(hook{thread_id, procedure});
  std::lock_guard hold(hooks_lock);
  hooks().insert(hooks().begin(), made);
  return handle_of(made.get());
}

}  // namespace

bool keyboard_hooks_take(HWND window, WPARAM virtual_key, LPARAM keystroke) {
  const DWORD thread = GetCurrentThreadId();
  if (GetWindowThreadProcessId(window, nullptr) != thread) return false;
  const auto first = next_on_thread(thread, nullptr);
  if (first == nullptr) return false;
  return first->procedure(HC_ACTION, virtual_key, keystroke) != 0;
}

}  // namespace platform

HHOOK SetWindowsHookExW(int id, HOOKPROC procedure, HINSTANCE, DWORD thread_id) {
  return platform::set_hook(id, procedure, thread_id);
}

HHOOK SetWindowsHookExA(int id, HOOKPROC procedure, HINSTANCE, DWORD thread_id) {
  return platform::set_hook(id, procedure, thread_id);
}

BOOL UnhookWindowsHookEx(HHOOK handle) {
  std::lock_guard hold(platform::hooks_lock);
  auto& list = platform::hooks();
  const auto found = std::find_if(list.begin(), list.end(),
                                  [handle](const auto& h) { return platform::handle_of(h.get()) == handle; });
  if (found == list.end()) {
    SetLastError(ERROR_INVALID_HOOK_HANDLE);
    return FALSE;
  }
  list.erase(found);
  return TRUE;
}

LRESULT CallNextHookEx(HHOOK handle, int code, WPARAM w_param, LPARAM l_param) {
  const auto* current = reinterpret_cast<const platform::hook*>(handle);
  const DWORD thread = GetCurrentThreadId();
  std::shared_ptr<platform::hook> next;
  {
    std::lock_guard hold(platform::hooks_lock);
    const auto& list = platform::hooks();
    const bool listed = std::any_of(list.begin(), list.end(), [current](const auto& h) { return h.get() == current; });
    if (!listed) return 0;
  }
  next = platform::next_on_thread(thread, current);
  return next != nullptr ? next->procedure(code, w_param, l_param) : 0;
}
